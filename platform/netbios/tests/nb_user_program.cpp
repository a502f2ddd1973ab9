// A NetBIOS program for tests that need one run by another user: carries out its arguments in order
// and prints each step's result on its standard output as "<step> <name> <return code>".
//   add:NAME    ADD NAME                    keep:NAME   ask the name table to keep it
//   group:NAME  ADD GROUP NAME              hold        wait until standard input closes
//   del:NAME    DELETE NAME
//   dgrecv:NAME receive one datagram to NAME (* for any of this program's names, within 10 s) and
//               print its text as "got <text>"
//   problem     print what NbTakeServiceProblem() gives, as "problem <text>"
//   box:NAME    ADD NAME of NAME in a print server's form (padded with 0x02, 0x01 last)
//   boxgroup:NAME  ADD GROUP NAME of the same
//   serve:NAME  listen for calls to NAME in a print server's form (print "listening"), until standard
//               input closes; each call is printed as "called", and what came in it as "received <n>"
//   places:N    open N more connections to the service and greet on each; "places <taken> <rc>", rc
//               the first refusal's code (0 when none); they stay open until the program ends
//   names:N     ADD NAME of N names of this program's own; "names <added> <rc of the first failure, or 0>"
//   monitor     ADD NAME of the print monitor's first local name on this computer
//   listens:N   post N LISTENs for a name of this program's (added first); "listens <pending> <rc>",
//               rc the code of the first that ended at once (0 when none)
//   passlinger  pass the service a TCP connection whose close would linger for an hour (its peer
//               reads nothing); "passed <errno>" (0: sent; the system may refuse it), and when it was
//               sent "dropped" or "kept", whether the service ended the connection that carried it
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/netbios/nb_common.h"
#include "platform/netbios/netbios.h"
#include "platform/netbios/tests/nb_test_env.h"
#include "platform/system_info.h"

namespace {

UCHAR g_nums[256] = {};  // the name number of each name added, by its first letter

bool InputClosed() {
  pollfd p{0, POLLIN, 0};
  char c = 0;
  return poll(&p, 1, 0) > 0 && read(0, &c, 1) <= 0;
}

void PutBoxName(UCHAR out[16], const std::string& name) {
  std::memset(out, 0x02, 15);
  std::memcpy(out, name.data(), std::min<std::size_t>(name.size(), 15));
  out[15] = 0x01;
}

std::string ServiceSocket() {
  const char* machine = std::getenv("PSADMIN_NBD_MACHINE");
  return std::string(machine != nullptr ? machine : "/run/psadmin") + "/nbd.sock";
}

std::vector<int> g_held;  // connections kept open until the program ends

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t colon = arg.find(':');
    const std::string step = arg.substr(0, colon);
    const std::string name = colon == std::string::npos ? "" : arg.substr(colon + 1);
    NCB n{};
    n.ncb_lana_num = 0;
    nbtest::PutName(n.ncb_name, name.c_str());
    UCHAR rc = 0;
    if (step == "add" || step == "group") {
      n.ncb_command = step == "add" ? NCBADDNAME : NCBADDGRNAME;
      rc = Netbios(&n);
      if (rc == NRC_GOODRET && !name.empty()) g_nums[static_cast<unsigned char>(name[0])] = n.ncb_num;
    } else if (step == "keep") {
      rc = NbKeepName(0, n.ncb_name);
    } else if (step == "del") {
      n.ncb_command = NCBDELNAME;
      rc = Netbios(&n);
    } else if (step == "problem") {
      std::printf("problem %s\n", NbTakeServiceProblem().c_str());
      continue;
    } else if (step == "hold") {
      std::printf("holding\n");
      pollfd p{0, POLLIN, 0};
      char c = 0;
      while (poll(&p, 1, -1) > 0 && read(0, &c, 1) == 1) {
      }
      continue;
    } else if (step == "box" || step == "boxgroup") {
      n.ncb_command = step == "box" ? NCBADDNAME : NCBADDGRNAME;
      PutBoxName(n.ncb_name, name);
      rc = Netbios(&n);
    } else if (step == "serve") {
      std::printf("listening\n");
      for (;;) {
        NbEvent called;
        NCB listen{};
        listen.ncb_command = NCBLISTEN | ASYNCH;
        PutBoxName(listen.ncb_name, name);
        nbtest::PutName(listen.ncb_callname, "*");
        listen.ncb_event = &called;
        Netbios(&listen);
        while (!called.Wait(100) && !InputClosed()) {
        }
        if (listen.ncb_cmd_cplt == NRC_PENDING) {
          NCB cancel{};
          cancel.ncb_command = NCBCANCEL;
          cancel.ncb_buffer = reinterpret_cast<UCHAR*>(&listen);
          Netbios(&cancel);
          called.Wait(10000);
          rc = NRC_GOODRET;
          break;
        }
        if (listen.ncb_retcode != NRC_GOODRET) {
          rc = listen.ncb_retcode;
          break;
        }
        std::printf("called\n");
        std::size_t received = 0;
        char buf[4096];
        for (;;) {
          NCB r = nbtest::SessionBlock(NCBRECV, listen.ncb_lsn, buf, sizeof buf);
          r.ncb_lana_num = 0;
          if (Netbios(&r) != NRC_GOODRET) break;
          received += r.ncb_length;
        }
        std::printf("received %zu\n", received);
      }
    } else if (step == "places") {
      int taken = 0, refused = 0;
      for (int k = 0; k < std::atoi(name.c_str()); ++k) {
        int fd = -1;
        const int answer = nbtest::GreetService(ServiceSocket(), fd);
        if (answer == NRC_GOODRET) {
          ++taken;
          g_held.push_back(fd);
          continue;
        }
        if (refused == 0) refused = answer;
        if (fd >= 0) close(fd);
      }
      std::printf("places %d %d\n", taken, refused);
      continue;
    } else if (step == "names") {
      int added = 0;
      for (int k = 0; k < std::atoi(name.c_str()); ++k) {
        const std::string text = "PL" + std::to_string(getpid() % 100000) + "_" + std::to_string(k);
        rc = nbtest::AddName(text.c_str());
        if (rc != NRC_GOODRET) break;
        ++added;
      }
      std::printf("names %d %d\n", added, rc);
      continue;
    } else if (step == "monitor") {
      n.ncb_command = NCBADDNAME;
      const std::string computer = platform::ComputerName().substr(0, 14);
      std::memset(n.ncb_name, ' ', 15);
      std::memcpy(n.ncb_name, computer.data(), computer.size());
      n.ncb_name[computer.size()] = 0x01;
      n.ncb_name[15] = 0;
      rc = Netbios(&n);
    } else if (step == "listens") {
      if (nbtest::AddName("LISTENER") != NRC_GOODRET) return 1;
      static std::vector<std::unique_ptr<NCB>> posted;  // pending until the program ends
      int pending = 0;
      UCHAR first = 0;
      for (int k = 0; k < std::atoi(name.c_str()); ++k) {
        auto l = std::make_unique<NCB>();
        l->ncb_command = NCBLISTEN | ASYNCH;
        nbtest::PutName(l->ncb_name, "LISTENER");
        nbtest::PutName(l->ncb_callname, "*");
        Netbios(l.get());
        posted.push_back(std::move(l));
      }
      // A LISTEN past the bound ends at once; the others stay pending. Counted once the count has
      // not changed for a second (within 20 s).
      int stableFor = 0;
      for (int wait = 0; wait < 200 && stableFor < 10; ++wait) {
        usleep(100000);
        int now = 0;
        for (const auto& l : posted) {
          if (l->ncb_cmd_cplt == NRC_PENDING) {
            ++now;
          } else if (first == 0) {
            first = l->ncb_cmd_cplt;
          }
        }
        stableFor = now == pending ? stableFor + 1 : 0;
        pending = now;
      }
      std::printf("listens %d %d\n", pending, first);
      continue;
    } else if (step == "passlinger") {
      // A connection whose peer reads nothing, its send queue full, told to linger for an hour.
      const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof sa;
      bind(server, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      listen(server, 1);
      getsockname(server, reinterpret_cast<sockaddr*>(&sa), &len);
      const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int small = 4096;
      setsockopt(tcp, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
      if (connect(tcp, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return 1;
      fcntl(tcp, F_SETFL, O_NONBLOCK);
      char junk[4096] = {};
      while (send(tcp, junk, sizeof junk, MSG_NOSIGNAL) > 0) {
      }
      const linger hour{1, 3600};
      setsockopt(tcp, SOL_SOCKET, SO_LINGER, &hour, sizeof hour);
      int fd = -1;
      nbtest::GreetService(ServiceSocket(), fd);
      platform::netbios::MsgWriter request(platform::netbios::Msg::kLookup, 7);
      request.U8(0).NameField(platform::netbios::wire::Name{});
      const bool passed = platform::netbios::SendMsg(fd, request.data(), tcp);
      std::printf("passed %d\n", passed ? 0 : errno);
      // Where the service refused it, this copy is the last: it must not linger here either.
      if (!passed) {
        const linger none{1, 0};
        setsockopt(tcp, SOL_SOCKET, SO_LINGER, &none, sizeof none);
      }
      close(tcp);
      if (passed) {
        pollfd p{fd, POLLIN, 0};
        std::vector<std::uint8_t> reply;
        const bool dropped = poll(&p, 1, 10000) > 0 && platform::netbios::RecvMsg(fd, reply, nullptr) == 0;
        std::printf(dropped ? "dropped\n" : "kept\n");
      }
      close(fd);
      close(server);
      continue;
    } else if (step == "dgrecv" && !name.empty()) {
      char buf[600] = {};
      NbEvent done;
      n.ncb_command = NCBDGRECV | ASYNCH;
      n.ncb_num = name == "*" ? 0xFF : g_nums[static_cast<unsigned char>(name[0])];
      n.ncb_buffer = reinterpret_cast<UCHAR*>(buf);
      n.ncb_length = sizeof buf - 1;
      n.ncb_event = &done;
      rc = Netbios(&n);
      if (rc == NRC_GOODRET) {
        if (!done.Wait(10000)) {
          NCB cancel{};
          cancel.ncb_command = NCBCANCEL;
          cancel.ncb_buffer = reinterpret_cast<UCHAR*>(&n);
          Netbios(&cancel);
          done.Wait(10000);
        }
        rc = n.ncb_retcode;
        if (rc == NRC_GOODRET) std::printf("got %.*s\n", static_cast<int>(n.ncb_length), buf);
      }
    } else {
      std::fprintf(stderr, "unknown step %s\n", arg.c_str());
      return 2;
    }
    std::printf("%s %s %d\n", step.c_str(), name.c_str(), rc);
  }
  return 0;
}
