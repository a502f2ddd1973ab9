// The machine's NetBIOS service (psa_nbd --machine): one name table for the programs of every user,
// which keeps each program to what is its own or its user's. The other user is `nobody`, through
// setpriv; the tests need root and say so when they skip.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/netbios/netbios.h"
#include "platform/netbios/tests/machine_env.h"
#include "platform/netbios/tests/nb_test_env.h"
#include "platform/paths.h"
#include "platform/test_support/temp_root.h"
#include "platform/test_support/watched_program.h"

namespace {

using platform::testing::WatchedProgram;

class MachineService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the machine's service and a second user";
    nbtest::WriteConfig(root_.path(), ports_, {"127.0.0.1"});
  }

  platform::testing::TempRoot root_;
  nbtest::Ports ports_;
  nbtest::MachineFolder machine_;
};

TEST_F(MachineService, UsersShareItButNotWhatIsEachOthers) {
  auto service = machine_.StartService();
  ASSERT_TRUE(machine_.WaitForSocket(*service)) << service->Error();
  struct stat st {};
  ASSERT_EQ(stat((machine_.path() + "/nbd.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);  // every local user reaches it; credentials tell them apart
  EXPECT_EQ(st.st_uid, 0u);

  // The other user's program has its own root with no NetBIOS settings at all: it works on the
  // service's LANA and ports.
  nbtest::OtherUser nobody;
  auto user = nobody.Run({"add:NOBODYPROG", "keep:NOBODYPROG", "add:NOBODYDG", "group:SHAREDGRP", "dgrecv:*", "hold"},
                         machine_.path());
  ASSERT_TRUE(user->WaitForOutput([](const std::string& out, const std::string&) {
    return out.find("group SHAREDGRP") != std::string::npos;
  }, 30000)) << user->Output() << user->Error();
  EXPECT_NE(user->Output().find("add NOBODYPROG 0\nkeep NOBODYPROG 0\nadd NOBODYDG 0\ngroup SHAREDGRP 0\n"),
            std::string::npos)
      << user->Output();

  // This program (root, another user) can neither take nor drop the other user's names.
  EXPECT_EQ(nbtest::AddName("NOBODYPROG"), NRC_DUPNAME);
  NCB del = nbtest::Block(NCBDELNAME);
  nbtest::PutName(del.ncb_name, "NOBODYPROG");
  EXPECT_EQ(Netbios(&del), NRC_NOWILD);
  // Nor listen for calls to them.
  NCB listen = nbtest::Block(NCBLISTEN);
  nbtest::PutName(listen.ncb_name, "NOBODYPROG");
  nbtest::PutName(listen.ncb_callname, "*");
  EXPECT_NE(Netbios(&listen), NRC_GOODRET);

  // A datagram to the other user's unique name does not reach that program (for this program the
  // name is not here, so it goes to the network, where nobody has it), one to a group name both
  // share does; this program's receive for any of its names gets the one to its own name only.
  UCHAR mine = 0;
  ASSERT_EQ(nbtest::AddName("ROOTPROG", &mine), NRC_GOODRET);
  char buf[100] = {};
  NbEvent got;
  NCB recv = nbtest::Block(NCBDGRECV | ASYNCH);
  recv.ncb_num = 0xFF;
  recv.ncb_buffer = reinterpret_cast<UCHAR*>(buf);
  recv.ncb_length = sizeof buf;
  recv.ncb_event = &got;
  ASSERT_EQ(Netbios(&recv), NRC_GOODRET);
  for (const auto& [to, text] : {std::pair<const char*, std::string>{"NOBODYDG", "theirs"}, {"SHAREDGRP", "everyones"},
                                 {"ROOTPROG", "ours"}}) {
    NCB send = nbtest::Block(NCBDGSEND);
    send.ncb_num = mine;
    nbtest::PutName(send.ncb_callname, to);
    send.ncb_buffer = reinterpret_cast<UCHAR*>(const_cast<char*>(text.data()));
    send.ncb_length = static_cast<WORD>(text.size());
    ASSERT_EQ(Netbios(&send), NRC_GOODRET);
    if (std::string(to) == "SHAREDGRP") {
      ASSERT_TRUE(user->WaitForOutput([](const std::string& out, const std::string&) {
        return out.find("dgrecv *") != std::string::npos;
      }, 30000)) << user->Output();
      EXPECT_NE(user->Output().find("got everyones\n"), std::string::npos) << user->Output();
    }
  }
  ASSERT_TRUE(got.Wait(10000));
  EXPECT_EQ(std::string(buf, recv.ncb_length), "ours");

  // The other user's program ends; its kept name stays that user's: root does not take it over.
  user->CloseInput();
  ASSERT_EQ(user->WaitForExit(), 0) << user->Error();
  EXPECT_EQ(nbtest::AddName("NOBODYPROG"), NRC_DUPNAME);
}

// While the machine's folder is there, a user's program never starts a service of its own on the
// machine's ports: it says which service it lacks and how that is started, once. So it is before
// any service ran, and when an administrator stops the service while the program runs.
TEST_F(MachineService, AUserProgramDoesNotStartOneOfItsOwn) {
  const std::string told = "The NetBIOS service of this computer (psa_nbd --machine, socket " + machine_.path() +
                           "/nbd.sock) does not answer, so print servers cannot be reached over NetBIOS. An "
                           "administrator starts it with \"systemctl start psadmin-nbd\" (or runs psa_nbd --machine "
                           "as root).";
  for (const bool stoppedMeanwhile : {false, true}) {
    SCOPED_TRACE(stoppedMeanwhile ? "the service stopped while the program runs" : "no service ran yet");
    nbtest::OtherUser nobody;
    std::unique_ptr<WatchedProgram> service;
    std::unique_ptr<WatchedProgram> user;
    std::string before;
    if (stoppedMeanwhile) {
      service = machine_.StartService();
      ASSERT_TRUE(machine_.WaitForSocket(*service)) << service->Error();
      user = nobody.Run({"add:NOBODYONE", "hold", "add:NOBODYPROG", "problem", "add:NOBODYPROG", "problem"},
                        machine_.path());
      ASSERT_TRUE(nbtest::OtherUser::WaitUntilHolding(*user)) << user->Output() << user->Error();
      before = "add NOBODYONE 0\nholding\n";
      service->Terminate();
      platform::testing::StopMachineNetbios(machine_.path());
      user->CloseInput();
    } else {
      user = nobody.Run({"add:NOBODYPROG", "problem", "add:NOBODYPROG", "problem"}, machine_.path());
    }
    ASSERT_EQ(user->WaitForExit(), 0) << user->Error();
    // NRC_SYSTEM; what the program shows its user comes once.
    EXPECT_EQ(user->Output(), before + "add NOBODYPROG 64\nproblem " + told + "\nadd NOBODYPROG 64\nproblem \n");
    EXPECT_NE(user->Error().find("psadmin: " + told + " Programs do not start a NetBIOS service of their own while " +
                                 machine_.path() + " is there."),
              std::string::npos)
        << user->Error();
    EXPECT_FALSE(std::filesystem::exists(nobody.root() + "/netbios/nbd.sock"));
    EXPECT_FALSE(std::filesystem::exists(nobody.root() + "/netbios/nbd.pid"));
  }
}

// A machine folder that another user could have made is nobody's machine service: programs keep
// to a service of their own root, and the service itself does not start there.
TEST_F(MachineService, AFolderAnotherUserCouldChangeIsNotUsed) {
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
  };
  for (const Case& c : {Case{"another user's", 65534, 0755}, Case{"writable by all", 0, 0777}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(chown(machine_.path().c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(machine_.path().c_str(), c.mode), 0);
    auto refused = machine_.StartService();
    EXPECT_EQ(refused->WaitForExit(), 1);
    EXPECT_NE(refused->Error().find("the machine's NetBIOS service does not use it"), std::string::npos)
        << refused->Error();
    EXPECT_FALSE(std::filesystem::exists(machine_.path() + "/nbd.sock"));
  }
  // The last folder stays: this program uses its own root's service.
  platform::testing::TempRoot own;
  nbtest::WriteConfig(own.path(), ports_, {"127.0.0.1"});
  setenv("PSADMIN_NBD_MACHINE", machine_.path().c_str(), 1);
  EXPECT_EQ(nbtest::AddName("ROOTPROG"), NRC_GOODRET);
  EXPECT_TRUE(std::filesystem::exists(own.path() + "/netbios/nbd.sock"));
  EXPECT_FALSE(std::filesystem::exists(machine_.path() + "/nbd.sock"));
  NCB reset = nbtest::Block(NCBRESET);
  Netbios(&reset);
}

// A user's programs hold no more than one user may (places, names, LISTENs; never the print
// monitor's names), each past its bound getting the code that says so, and root still gets in.
TEST_F(MachineService, AUserAtItsBoundsLeavesRootItsPlacesAndNames) {
  // Hundreds of names: each registered after one short wait.
  nbtest::WriteConfig(root_.path(), ports_, {"127.0.0.1"}, {{"RegistrationTimeoutMs", "1"}, {"RegistrationRetries", "1"}});
  auto service = machine_.StartService();
  ASSERT_TRUE(machine_.WaitForSocket(*service)) << service->Error();
  nbtest::OtherUser nobody;
  const auto until = [](const std::string& marker) {
    return [marker](const std::string& out, const std::string&) { return out.find(marker) != std::string::npos; };
  };
  // One program: LISTENs past its bound end with NRC_TOOMANY (34), the monitor's name is refused as
  // held (NRC_DUPNAME, 13), names past its 253 name numbers with NRC_NAMTFUL (14).
  auto first = nobody.Run({"listens:70", "monitor", "names:300", "hold"}, machine_.path());
  ASSERT_TRUE(first->WaitForOutput(until("holding\n"), 60000)) << first->Output() << first->Error();
  EXPECT_EQ(first->Output(), "listens 64 34\nmonitor  13\nnames 252 14\nholding\n");
  // A second program of the same user: the user's 254th name is taken, the 255th not; of its places
  // the user has 64 in all (the first program's, its own and 62 more): the rest are refused with
  // NRC_MAXAPPS (54).
  auto second = nobody.Run({"names:5", "places:70", "hold"}, machine_.path());
  ASSERT_TRUE(second->WaitForOutput(until("holding\n"), 60000)) << second->Output() << second->Error();
  EXPECT_EQ(second->Output(), "names 1 14\nplaces 62 54\nholding\n");
  // A third program of that user has no place, and says so.
  auto late = nobody.Run({"add:LATE", "problem"}, machine_.path());
  ASSERT_EQ(late->WaitForExit(), 0) << late->Error();
  const std::string told = "The NetBIOS service of this computer (socket " + machine_.path() +
                           "/nbd.sock) has no place for this program: this user's programs already hold all the "
                           "places one user may hold, or the service is full. Close some of them and try again.";
  EXPECT_EQ(late->Output(), "add LATE 54\nproblem " + told + "\n");
  EXPECT_NE(late->Error().find("psadmin: " + told + "\n"), std::string::npos) << late->Error();
  // Root's programs are bound only by the service's totals: a hundred places more, the monitor's
  // name, names of its own.
  WatchedProgram rootProgram({platform::ProgramDirectory() + "/nb_user_program", "monitor", "places:100", "add:ROOTTOO"},
                             {.extraEnvironment = {"PSADMIN_ROOT=" + root_.path(), "PSADMIN_NBD_MACHINE=" + machine_.path()}});
  ASSERT_EQ(rootProgram.WaitForExit(), 0) << rootProgram.Error();
  EXPECT_EQ(rootProgram.Output(), "monitor  0\nplaces 100 0\nadd ROOTTOO 0\n");
  EXPECT_EQ(nbtest::AddName("ROOTSTILL"), NRC_GOODRET);
  for (auto* p : {first.get(), second.get()}) {
    p->CloseInput();
    EXPECT_EQ(p->WaitForExit(), 0);
  }
  NCB reset = nbtest::Block(NCBRESET);
  Netbios(&reset);
}

// What a program passes the service (a socket told to linger in its close for an hour, its peer
// reading nothing) holds nothing: the service goes on answering everyone. A program that connects
// and never greets loses its place.
TEST_F(MachineService, NothingAProgramPassesOrWithholdsHoldsIt) {
  auto service = machine_.StartService();
  ASSERT_TRUE(machine_.WaitForSocket(*service)) << service->Error();
  nbtest::OtherUser nobody;
  auto user = nobody.Run({"passlinger", "add:AFTERPASS"}, machine_.path());
  ASSERT_EQ(user->WaitForExit(), 0) << user->Error();
  // Where the system lets the descriptor through, the program that sent it is disconnected.
  const std::string out = user->Output();
  EXPECT_TRUE(out == "passed 0\ndropped\nadd AFTERPASS 0\n" || out == "passed 1\nadd AFTERPASS 0\n") << out;
  EXPECT_EQ(nbtest::AddName("ROOTAFTER"), NRC_GOODRET);

  const int silent = nbtest::ConnectToService(machine_.path() + "/nbd.sock");
  ASSERT_GE(silent, 0) << std::strerror(errno);
  pollfd p{silent, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 30000), 1);
  char byte = 0;
  EXPECT_EQ(recv(silent, &byte, 1, 0), 0);  // the service ended the connection
  close(silent);
  NCB reset = nbtest::Block(NCBRESET);
  Netbios(&reset);
}

// A service that is stopped (as by SIGSTOP, or stalled) costs a program a bounded wait and an
// answer, NRC_SYSTEM, never a hang; once it runs again it answers as before.
TEST_F(MachineService, AStoppedServiceCostsABoundedWait) {
  auto service = machine_.StartService();
  ASSERT_TRUE(machine_.WaitForSocket(*service)) << service->Error();
  nbtest::OtherUser nobody;
  ASSERT_EQ(kill(service->pid(), SIGSTOP), 0);
  // Connected, the greeting is not answered.
  auto user = nobody.Run({"add:WHILESTOPPED"}, machine_.path());
  int rc = user->WaitForExit();
  EXPECT_EQ(rc, 0) << user->Error();
  EXPECT_EQ(user->Output(), "add WHILESTOPPED 64\n");
  EXPECT_NE(user->Error().find("does not answer"), std::string::npos) << user->Error();
  // Its queue of new programs full (as another user can fill it), not even the connect is taken.
  std::vector<int> queued;
  for (int i = 0; i < 1000; ++i) {
    const int fd = nbtest::ConnectToService(machine_.path() + "/nbd.sock", true);
    if (fd < 0) break;
    queued.push_back(fd);
  }
  auto full = nobody.Run({"add:WHILEFULL"}, machine_.path());
  rc = full->WaitForExit();
  for (int fd : queued) close(fd);
  kill(service->pid(), SIGCONT);
  ASSERT_EQ(rc, 0) << full->Error();
  EXPECT_EQ(full->Output(), "add WHILEFULL 64\n");
  EXPECT_NE(full->Error().find("does not take this program in time"), std::string::npos) << full->Error();
  auto again = nobody.Run({"add:AFTERSTOP"}, machine_.path());
  ASSERT_EQ(again->WaitForExit(), 0) << again->Error();
  EXPECT_EQ(again->Output(), "add AFTERSTOP 0\n");
}

// A program run by root on a user's root (sudo with that user's PSADMIN_ROOT) never starts the
// machine's service with that root's settings: it starts none, and says why.
TEST_F(MachineService, RootOnAUsersRootStartsItWithNoneOfThatRootsSettings) {
  nbtest::OtherUser nobody;
  nbtest::Ports other;
  nbtest::WriteConfig(nobody.root(), other, {"127.0.0.1"});
  WatchedProgram program({platform::ProgramDirectory() + "/nb_user_program", "add:ROOTONUSER"},
                         {.extraEnvironment = {"PSADMIN_ROOT=" + nobody.root(), "PSADMIN_NBD_MACHINE=" + machine_.path()}});
  ASSERT_EQ(program.WaitForExit(), 0) << program.Error();
  EXPECT_EQ(program.Output(), "add ROOTONUSER 64\n");
  EXPECT_NE(program.Error().find("psa_nbd: the machine's NetBIOS service does not start with these settings: the "
                                 "platform root " + nobody.root() + " is not root's alone"),
            std::string::npos)
      << program.Error();
  EXPECT_FALSE(std::filesystem::exists(machine_.path() + "/nbd.sock"));
}

// Out of descriptors (here a limit of 48), the service refuses newcomers at once and says so in its
// log, and takes programs again once descriptors are free.
TEST_F(MachineService, OutOfDescriptorsItRefusesNewcomersAndGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers look at memory through descriptors of their own (a pipe), which a service with
  // none left cannot open: they would report what they could not check.
  GTEST_SKIP() << "a service without descriptors cannot run under the sanitizers; the normal build runs this";
#endif
  WatchedProgram service({"/usr/bin/prlimit", "--nofile=48:48", platform::ProgramDirectory() + "/psa_nbd", "--machine"},
                         {.extraEnvironment = {"PSADMIN_NBD_MACHINE=" + machine_.path()}});
  ASSERT_TRUE(machine_.WaitForSocket(service)) << service.Error();
  const std::string path = machine_.path() + "/nbd.sock";
  std::vector<int> held;
  int refused = 0;
  for (int i = 0; i < 80; ++i) {
    int fd = -1;
    if (nbtest::GreetService(path, fd) == NRC_GOODRET) {
      held.push_back(fd);
    } else {
      ++refused;
      if (fd >= 0) close(fd);
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(service.WaitForError("out of descriptors: a new program connection refused", 10000)) << service.Error();
  for (int fd : held) close(fd);
  bool taken = false;
  for (int i = 0; i < 300 && !taken; ++i) {
    int fd = -1;
    taken = nbtest::GreetService(path, fd) == NRC_GOODRET;
    if (fd >= 0) close(fd);
    if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(taken) << service.Error();
  EXPECT_TRUE(service.Running()) << service.Error();
}

}  // namespace
