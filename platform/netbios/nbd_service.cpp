// The machine's NetBIOS name table and ports: registers and defends the names of the programs that
// are connected over the unix socket, answers name queries, carries datagrams and accepts sessions
// for listening programs, handing the connected socket over.
#include "platform/netbios/nbd_service.h"

#include <sys/resource.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/fd_io.h"
#include "platform/netbios/nb_common.h"
#include "platform/netbios/nbd_service_internal.h"
#include "platform/netbios/netbios.h"
#include "platform/ownership.h"
#include "platform/paths.h"
#include "platform/system_info.h"

namespace platform::netbios::service {

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void Log(const char* fmt, const std::string& a, const std::string& b) {
  std::fprintf(stderr, fmt, a.c_str(), b.c_str());
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void LogSeldom(std::int64_t& last, const char* fmt, const std::string& a, const std::string& b) {
  const std::int64_t now = NowMs();
  if (now - last < 1000) return;
  last = now;
  Log(fmt, a, b);
}

namespace {

bool IsWildcard(const Name& n) { return n[0] == '*'; }

#ifdef SO_PASSRIGHTS
constexpr int kSoPassRights = SO_PASSRIGHTS;
#else
constexpr int kSoPassRights = 83;  // Linux 6.16 and later; older systems refuse the option
#endif

constexpr std::uint32_t kTtl = 300000;
constexpr std::int64_t kSessionRequestWaitMs = 10000;
// How long a session request for a name whose program listens for it waits for that program to
// post its next LISTEN when none is posted at the moment (see Service::OnIncoming).
constexpr std::int64_t kWaitForListenMs = 1000;
constexpr std::int64_t kCacheMs = 30000;
// Walks requests that repeat their packet until answered: one not yet due waits; one with sends
// left goes out again (`resend`) and is due once more after `timeoutMs`; the others leave the list
// and end through `finish`.
template <typename Pending, typename Resend, typename Finish>
void RepeatOrEnd(std::vector<Pending>& pending, std::int64_t now, std::int64_t timeoutMs, Resend resend,
                 Finish finish) {
  for (std::size_t i = 0; i < pending.size();) {
    Pending& p = pending[i];
    if (p.due > now) {
      ++i;
      continue;
    }
    if (p.sendsLeft > 0) {
      --p.sendsLeft;
      p.due = now + timeoutMs;
      resend(p);
      ++i;
      continue;
    }
    Pending done = std::move(p);
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    finish(done);
  }
}

}  // namespace

Service::~Service() {
  if (spareFd_ >= 0) close(spareFd_);
  if (listenFd_ >= 0) close(listenFd_);
  for (LanaSockets& l : lanas_)
    for (int fd : {l.nsUnicast, l.dgUnicast, l.nsBroadcast, l.dgBroadcast, l.tcp})
      if (fd >= 0) close(fd);
  for (Incoming& in : incoming_) close(in.fd);
  for (auto& [key, c] : clients_) closer_.Close(c.fd);
}

int Service::Run(int readyFd) {
  cfg_ = LoadConfig();
  // Held for the life of the service (the system drops it when the process ends, however it ends):
  // whoever takes this lock knows the service has gone.
  // The file is truncated: a link or another user's file planted under its name is refused, never
  // followed, and the service does not start.
  const std::string pidPath = JoinPath(options_.folder, "nbd.pid");
  int pidFd = OpenOwnFile(pidPath, 0600);
  if (pidFd < 0) {
    failure_ = pidPath + " is no file of this user's (" + std::strerror(errno) + "): not starting";
    Log("%s%s", failure_);
  }
  if (pidFd >= 0 && flock(pidFd, LOCK_EX) == 0) {
    std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(pidFd, 0) == 0) {
      ssize_t w = pwrite(pidFd, pid.data(), pid.size(), 0);
      (void)w;
    }
  }
  // Room for every program, name and session the bounds allow, with descriptors to spare.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < kDescriptorLimit) {
    files.rlim_cur = files.rlim_max == RLIM_INFINITY ? kDescriptorLimit
                                                     : std::min<rlim_t>(files.rlim_max, kDescriptorLimit);
    setrlimit(RLIMIT_NOFILE, &files);
  }
  spareFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  computerName_ = ComputerName();
  std::random_device rd;
  trn_ = static_cast<std::uint16_t>(rd());
  dgmId_ = static_cast<std::uint16_t>(rd());
  bool ok = pidFd >= 0 && Open();
  TellStarter(readyFd, ok, failure_);
  if (!ok) return 1;
  idleSince_ = NowMs();
  Loop();
  return 0;
}

bool Service::PortFailure(const char* what, std::uint32_t address, std::uint16_t port, int error) {
  failure_ = std::string("cannot open the NetBIOS ") + what + " port (UDP " + std::to_string(port) + ") on " +
             AddressText(address) + ": " +
             (error == EADDRINUSE ? "another program (another NetBIOS service?) holds it; the service does not share it"
                                  : std::strerror(error));
  Log("%s%s", failure_);
  return false;
}

bool Service::Open() {
  for (const LanaConfig& l : cfg_.lanas) {
    LanaSockets s;
    s.cfg = l;
    // The unicast ports are this service's alone: a socket that shared them would take queries
    // and datagrams meant for this machine and answer in its place. The broadcast reception is
    // shared with this user's other nodes only.
    s.nsUnicast = OpenUdp(l.address, cfg_.nameServicePort, UdpSharing::kExclusive);
    if (s.nsUnicast < 0) return PortFailure("name service", l.address, cfg_.nameServicePort, errno);
    s.dgUnicast = OpenUdp(l.address, cfg_.datagramPort, UdpSharing::kExclusive);
    if (s.dgUnicast < 0) return PortFailure("datagram", l.address, cfg_.datagramPort, errno);
    s.nsBroadcast = OpenUdp(l.broadcast, cfg_.nameServicePort, UdpSharing::kSameUser);
    s.dgBroadcast = OpenUdp(l.broadcast, cfg_.datagramPort, UdpSharing::kSameUser);
    if (s.nsBroadcast < 0 || s.dgBroadcast < 0) Log("no broadcast reception on %s%s", AddressText(l.broadcast));
    s.tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int one = 1;
    setsockopt(s.tcp, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(cfg_.sessionPort);
    sa.sin_addr.s_addr = htonl(l.address);
    if (s.tcp < 0 || bind(s.tcp, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(s.tcp, 32) != 0) {
      Log("no session port on %s%s", AddressText(l.address));
      if (s.tcp >= 0) close(s.tcp);
      s.tcp = -1;
    }
    lanas_.push_back(s);
  }
  socketPath_ = JoinPath(options_.folder, "nbd.sock");
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  if (socketPath_.size() >= sizeof un.sun_path) return false;
  std::memcpy(un.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  listenFd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) return false;
  // No request carries a descriptor: where the system can refuse them, a program cannot even send
  // one (its connections take this from the listening socket). Elsewhere they are closed on
  // arrival without being waited for (see Closer).
  const int no = 0;
  setsockopt(listenFd_, SOL_SOCKET, kSoPassRights, &no, sizeof no);
  unlink(socketPath_.c_str());
  // A user's service: only this user (and root) may connect, whatever the umask: the socket file
  // takes the socket's mode less the umask, and is set again before anyone can be accepted. The
  // machine's service takes every local user; each program may touch only what is its own or its
  // user's (see the peer credentials in AcceptClient).
  const mode_t mode = options_.machine ? 0666 : 0600;
  if (fchmod(listenFd_, mode) != 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&un), sizeof un) != 0 ||
      chmod(socketPath_.c_str(), mode) != 0 || listen(listenFd_, 64) != 0) {
    Log("cannot listen on %s%s", socketPath_);
    return false;
  }
  struct stat st {};
  if (stat(socketPath_.c_str(), &st) == 0) socketInode_ = st.st_ino;
  return true;
}

void Service::Loop() {
  enum Kind { kListenSock, kClient, kNsSock, kDgSock, kTcp, kIncoming };
  struct Slot {
    Kind kind;
    int a;
    int fd;
  };
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Slot> slots;
    auto add = [&](Kind k, int a, int fd) {
      if (fd < 0) return;
      fds.push_back({fd, POLLIN, 0});
      slots.push_back({k, a, fd});
    };
    add(kListenSock, 0, listenFd_);
    for (auto& [key, c] : clients_) add(kClient, key, c.fd);
    for (std::size_t i = 0; i < lanas_.size(); ++i) {
      int l = static_cast<int>(i);
      add(kNsSock, l, lanas_[i].nsUnicast);
      add(kNsSock, l, lanas_[i].nsBroadcast);
      add(kDgSock, l, lanas_[i].dgUnicast);
      add(kDgSock, l, lanas_[i].dgBroadcast);
      add(kTcp, l, lanas_[i].tcp);
    }
    for (std::size_t i = 0; i < incoming_.size(); ++i) add(kIncoming, static_cast<int>(i), incoming_[i].fd);

    std::int64_t now = NowMs();
    std::int64_t next = now + 60000;
    for (const auto& r : registrations_) next = std::min(next, r.due);
    for (const auto& q : queries_) next = std::min(next, q.due);
    for (const auto& in : incoming_) next = std::min(next, in.deadline);
    for (const auto& e : entries_)
      if (e.keptUntil > 0) next = std::min(next, e.keptUntil);
    for (const auto& [key, c] : clients_)
      if (!c.greeted) next = std::min(next, c.greetBy);
    if (IdleNow()) next = std::min(next, idleSince_ + cfg_.idleExitMs);
    int wait = static_cast<int>(std::max<std::int64_t>(0, next - now));
    int r = poll(fds.data(), fds.size(), wait);
    if (r < 0 && errno != EINTR) return;
    if (r > 0) {
      // Incoming sessions are handled last and from the back, so indices stay valid.
      std::vector<std::size_t> incomingReady;
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        const Slot& s = slots[i];
        switch (s.kind) {
          case kListenSock:
            AcceptClient();
            break;
          case kClient:
            if (clients_.count(s.a) != 0 && clients_[s.a].fd == s.fd) OnClientMessage(s.a);
            break;
          case kNsSock:
            OnNameService(s.a, s.fd);
            break;
          case kDgSock:
            OnDatagramSocket(s.a, s.fd);
            break;
          case kTcp:
            OnAccept(s.a);
            break;
          case kIncoming:
            incomingReady.push_back(static_cast<std::size_t>(s.a));
            break;
        }
      }
      for (auto it = incomingReady.rbegin(); it != incomingReady.rend(); ++it) OnIncoming(*it);
    }
    ReapDoomed();
    Timers();
    ReapDoomed();
    if (IdleNow() && NowMs() >= idleSince_ + cfg_.idleExitMs && TryExit()) return;
  }
}

int Service::AcceptOn(int listenFd, const char* what) {
  const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
  // Out of descriptors, the newcomer would stay waiting and its socket readable, and the loop would
  // spin on it: it is taken with the descriptor kept for this and refused at once.
  LogSeldom(limitLoggedAt_, "out of descriptors: a new %s connection refused", what);
  if (spareFd_ >= 0) {
    close(spareFd_);
    const int refused = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (refused >= 0) close(refused);
    spareFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  return -1;
}

void Service::UseConfigForTesting(const Config& cfg) {
  cfg_ = cfg;
  computerName_ = ComputerName();
  for (const LanaConfig& l : cfg.lanas) {
    LanaSockets s;
    s.cfg = l;
    s.tcp = open("/dev/null", O_RDONLY | O_CLOEXEC);  // stands for a session port: LISTENs are taken
    lanas_.push_back(s);
  }
}

int Service::AddClientForTesting(int fd, uid_t uid) { return AddClient(fd, uid, true); }

void Service::HandleClientForTesting(int key) {
  OnClientMessage(key);
  ReapDoomed();
}

void Service::TimersForTesting() {
  Timers();
  ReapDoomed();
}

bool Service::TryExit() {
  // The lock file beside our socket, without creating folders: when the whole root is gone (a
  // test that cleaned up before we went idle), leaving must not make it again.
  const std::string lockPath = JoinPath(options_.folder, "nbd.lock");
  int lock = platform::OpenOrCreate(lockPath, O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock >= 0) flock(lock, LOCK_EX);
  pollfd p{listenFd_, POLLIN, 0};
  if (poll(&p, 1, 0) > 0) {
    if (lock >= 0) close(lock);
    return false;
  }
  struct stat st {};
  if (stat(socketPath_.c_str(), &st) == 0 && st.st_ino == socketInode_) unlink(socketPath_.c_str());
  close(listenFd_);
  listenFd_ = -1;
  // The ports are nobody else's while this service holds them: free them before the next service,
  // which waits for this lock, binds them.
  for (LanaSockets& l : lanas_) {
    for (int* fd : {&l.nsUnicast, &l.dgUnicast, &l.nsBroadcast, &l.dgBroadcast, &l.tcp}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }
  if (lock >= 0) close(lock);
  return true;
}

void Service::RemoveEntry(std::size_t index) {
  Entry e = entries_[index];
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  // An ADD NAME still registering this name ends now (its program may be waiting for it).
  for (std::size_t i = registrations_.size(); i-- > 0;) {
    const Registration& r = registrations_[i];
    if (r.client != e.client || r.lana != e.lana || r.name != e.name) continue;
    Reply(r.client, r.reqId, NRC_NAMERR);
    registrations_.erase(registrations_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // Its program's LISTENs for it end too, in one pass over that program's.
  EndListens(e.client, [&](const Listen& l) { return l.lana == e.lana && l.local == e.name; }, NRC_NAMERR);
  if (e.registered && FindRegistered(e.lana, e.name) == nullptr) SendRelease(e.lana, e.name, e.group);
}

Entry* Service::FindRegistered(int lana, const Name& name) {
  for (Entry& e : entries_)
    if (e.lana == lana && e.name == name && e.registered) return &e;
  return nullptr;
}

void Service::Remember(int lana, const Name& name, const Resolved& r) {
  if (cache_.size() >= kMaxResolved) {
    const std::int64_t now = NowMs();
    for (auto it = cache_.begin(); it != cache_.end();) it = it->second.expires < now ? cache_.erase(it) : std::next(it);
    if (cache_.size() >= kMaxResolved) cache_.erase(cache_.begin());
  }
  cache_[{lana, name}] = r;
}

std::uint8_t Service::SendDatagram(int lana, const Requester& who, const Name& source, const Name& dest,
                                   const std::vector<std::uint8_t>& data) {
  const LanaSockets& ls = lanas_[static_cast<std::size_t>(lana)];
  wire::Datagram d;
  d.id = ++dgmId_;
  d.sourceIp = ls.cfg.address;
  d.sourcePort = cfg_.datagramPort;
  d.source = source;
  d.destination = dest;
  d.data = data;
  // Another user's unique name is not here for the sender: the datagram goes where the network
  // says the name is.
  bool localUnique = false, localGroup = false;
  for (const Entry& e : entries_) {
    if (e.lana != lana || e.name != dest || !e.registered || !Allowed(who, e, Use::kSee)) continue;
    if (e.group) localGroup = true;
    else localUnique = true;
  }
  if (localUnique || localGroup) Deliver(lana, d, who);
  if (localUnique) return NRC_GOODRET;
  auto cached = cache_.find({lana, dest});
  if (cached != cache_.end() && cached->second.expires < NowMs()) {
    cache_.erase(cached);
    cached = cache_.end();
  }
  if (localGroup || (cached != cache_.end() && cached->second.group)) {
    d.type = wire::kDgmDirectGroup;
    SendUdp(ls.dgUnicast, ls.cfg.broadcast, cfg_.datagramPort, wire::BuildDatagram(d));
    return NRC_GOODRET;
  }
  if (cached != cache_.end()) {
    d.type = wire::kDgmDirectUnique;
    SendUdp(ls.dgUnicast, cached->second.address, cfg_.datagramPort, wire::BuildDatagram(d));
    return NRC_GOODRET;
  }
  for (Query& q : queries_) {
    if (q.lana == lana && q.name == dest) {
      if (q.waiting.size() < 64) q.waiting.push_back(d);
      return NRC_GOODRET;
    }
  }
  if (queries_.size() >= kMaxQueries) return NRC_NORES;
  if (options_.machine && !who.IsRoot() &&
      static_cast<std::size_t>(std::count_if(queries_.begin(), queries_.end(),
                                             [&](const Query& q) { return q.uid == who.uid; })) >= kMaxQueriesPerUser) {
    return NRC_NORES;
  }
  Query q;
  q.trn = NextTrn();
  q.lana = lana;
  q.name = dest;
  q.uid = who.uid;
  q.sendsLeft = cfg_.queryRetries - 1;
  q.due = NowMs() + cfg_.queryTimeoutMs;
  q.waiting.push_back(d);
  SendQuery(q);
  queries_.push_back(std::move(q));
  return NRC_GOODRET;
}

void Service::Deliver(int lana, const wire::Datagram& d, const Requester& who) {
  const bool unique = d.type == wire::kDgmDirectUnique;
  for (const Entry& e : entries_) {
    if (e.lana != lana || e.name != d.destination || !e.registered) continue;
    if (who.kind == Requester::kNetwork && unique && e.group) continue;
    if (!Allowed(who, e, Use::kSee) || clients_.count(e.client) == 0) continue;
    MsgWriter w(Msg::kDatagram, 0);
    w.U8(static_cast<std::uint8_t>(lana)).U8(e.num).NameField(d.source).Bytes(d.data.data(), d.data.size());
    Send(e.client, w.data(), -1, true);
    if (!e.group) break;
  }
}

void Service::SendRegistration(const Registration& reg, bool demand) {
  const LanaSockets& ls = lanas_[static_cast<std::size_t>(reg.lana)];
  bool group = false;
  for (const Entry& e : entries_)
    if (e.client == reg.client && e.lana == reg.lana && e.name == reg.name) group = e.group;
  wire::NsPacket p;
  p.trnId = reg.trn;
  p.opcode = wire::kOpRegistration;
  p.rd = !demand;
  p.broadcast = true;
  p.questions.push_back({reg.name, wire::kTypeNB, wire::kClassIN});
  wire::NsRecord rr;
  rr.name = reg.name;
  rr.ttl = kTtl;
  rr.rdata = wire::NbRdata(group ? wire::kNbFlagGroup : 0, ls.cfg.address);
  p.additional.push_back(rr);
  SendUdp(ls.nsUnicast, ls.cfg.broadcast, cfg_.nameServicePort, wire::BuildNsPacket(p));
}

void Service::SendQuery(const Query& q) {
  const LanaSockets& ls = lanas_[static_cast<std::size_t>(q.lana)];
  wire::NsPacket p;
  p.trnId = q.trn;
  p.opcode = wire::kOpQuery;
  p.rd = true;
  p.broadcast = true;
  p.questions.push_back({q.name, wire::kTypeNB, wire::kClassIN});
  SendUdp(ls.nsUnicast, ls.cfg.broadcast, cfg_.nameServicePort, wire::BuildNsPacket(p));
}

void Service::SendRelease(int lana, const Name& name, bool group) {
  const LanaSockets& ls = lanas_[static_cast<std::size_t>(lana)];
  wire::NsPacket p;
  p.trnId = NextTrn();
  p.opcode = wire::kOpRelease;
  p.broadcast = true;
  p.questions.push_back({name, wire::kTypeNB, wire::kClassIN});
  wire::NsRecord rr;
  rr.name = name;
  rr.rdata = wire::NbRdata(group ? wire::kNbFlagGroup : 0, ls.cfg.address);
  p.additional.push_back(rr);
  SendUdp(ls.nsUnicast, ls.cfg.broadcast, cfg_.nameServicePort, wire::BuildNsPacket(p));
}

void Service::Timers() {
  std::int64_t now = NowMs();
  RepeatOrEnd(registrations_, now, cfg_.registrationTimeoutMs,
              [&](const Registration& reg) { SendRegistration(reg, false); },
              [&](const Registration& done) {
                for (Entry& e : entries_) {
                  if (e.client == done.client && e.lana == done.lana && e.name == done.name) {
                    e.registered = true;
                    SendRegistration(done, true);
                    Reply(done.client, done.reqId, NRC_GOODRET, e.num);
                    break;
                  }
                }
              });
  RepeatOrEnd(queries_, now, cfg_.queryTimeoutMs, [&](const Query& q) { SendQuery(q); },
              [&](Query& done) {
                // Nobody answered for the name: a group whose members keep quiet still hears a
                // broadcast.
                const LanaSockets& ls = lanas_[static_cast<std::size_t>(done.lana)];
                for (wire::Datagram& d : done.waiting) {
                  d.type = wire::kDgmDirectGroup;
                  SendUdp(ls.dgUnicast, ls.cfg.broadcast, cfg_.datagramPort, wire::BuildDatagram(d));
                }
              });
  bool released = false;
  for (std::size_t i = entries_.size(); i-- > 0;) {
    if (entries_[i].keptUntil > 0 && entries_[i].keptUntil <= now) {
      RemoveEntry(i);
      released = true;
    }
  }
  if (released && clients_.empty() && !AnyKept()) idleSince_ = now;
  // A program that connected and said nothing holds a place it does not use.
  for (const auto& [key, c] : clients_)
    if (!c.greeted && c.greetBy <= now) doomed_.push_back(key);
  for (std::size_t i = incoming_.size(); i-- > 0;) {
    if (incoming_[i].deadline <= now) {
      if (incoming_[i].waiting) Refuse(incoming_[i]);
      close(incoming_[i].fd);
      incoming_.erase(incoming_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

void Service::OnNameService(int lana, int fd) {
  const LanaSockets& ls = lanas_[static_cast<std::size_t>(lana)];
  UdpDatagram in;
  if (!ReceiveUdp(fd, ls.cfg.address, cfg_.nameServicePort, in)) return;
  const std::uint32_t srcAddr = in.address;
  const std::uint16_t srcPort = in.port;
  wire::NsPacket p;
  if (!wire::ParseNsPacket(in.bytes, in.size, p)) return;
  if (p.response) {
    if (p.opcode == wire::kOpRegistration && p.rcode != 0) {
      for (std::size_t i = 0; i < registrations_.size(); ++i) {
        Registration& reg = registrations_[i];
        if (reg.trn != p.trnId || reg.lana != lana) continue;
        Registration failed = reg;
        registrations_.erase(registrations_.begin() + static_cast<std::ptrdiff_t>(i));
        for (std::size_t k = 0; k < entries_.size(); ++k) {
          if (entries_[k].client == failed.client && entries_[k].lana == lana && entries_[k].name == failed.name) {
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(k));
            break;
          }
        }
        Log("name %s refused by %s", wire::NameText(failed.name), AddressText(srcAddr));
        Reply(failed.client, failed.reqId, NRC_DUPNAME);
        break;
      }
    } else if (p.opcode == wire::kOpQuery && p.rcode == 0 && !p.answers.empty()) {
      for (std::size_t i = 0; i < queries_.size(); ++i) {
        Query& q = queries_[i];
        if (q.trn != p.trnId || q.lana != lana) continue;
        std::uint16_t flags = 0;
        std::uint32_t address = 0;
        if (!wire::ReadNbRdata(p.answers[0].rdata, flags, address)) break;
        bool group = (flags & wire::kNbFlagGroup) != 0;
        Remember(lana, q.name, Resolved{address, group, NowMs() + kCacheMs});
        for (wire::Datagram& d : q.waiting) {
          d.type = group ? wire::kDgmDirectGroup : wire::kDgmDirectUnique;
          SendUdp(ls.dgUnicast, group ? ls.cfg.broadcast : address, cfg_.datagramPort, wire::BuildDatagram(d));
        }
        queries_.erase(queries_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    return;
  }
  if (p.questions.empty()) return;
  const wire::NsQuestion& q = p.questions[0];
  if (p.opcode == wire::kOpQuery) {
    // A query comes before a call: a program of this machine learns only of its own user's names
    // (a node status lists everyone's group names too); to it the others are not here, and it
    // finds the name on the network. Who asks is looked up in the system's socket table only when
    // the question is about names held here: for any other name every asker gets the same answer.
    Requester who;
    if (IsWildcard(q.name) || FindRegistered(lana, q.name) != nullptr)
      who = WireRequester(IPPROTO_UDP, ls.cfg.address, cfg_.nameServicePort, srcAddr, srcPort);
    wire::NsPacket resp = wire::AnswerTo(p, wire::kOpQuery);
    wire::NsRecord rr;
    rr.name = q.name;
    rr.ttl = kTtl;
    if (q.type == wire::kTypeNBSTAT) {
      // Node status: the names of this LANA.
      if (!IsWildcard(q.name) && FindVisible(lana, q.name, who, Use::kSee) == nullptr) return;
      std::vector<const Entry*> names;
      for (const Entry& e : entries_)
        if (e.lana == lana && e.registered && names.size() < 64 && Allowed(who, e, Use::kSee)) {
          bool dup = false;
          for (const Entry* o : names) dup = dup || o->name == e.name;
          if (!dup) names.push_back(&e);
        }
      rr.type = wire::kTypeNBSTAT;
      rr.ttl = 0;
      rr.rdata.push_back(static_cast<std::uint8_t>(names.size()));
      for (const Entry* e : names) {
        rr.rdata.insert(rr.rdata.end(), e->name.begin(), e->name.end());
        std::uint16_t flags = static_cast<std::uint16_t>((e->group ? 0x8000 : 0) | 0x0400);
        rr.rdata.push_back(static_cast<std::uint8_t>(flags >> 8));
        rr.rdata.push_back(static_cast<std::uint8_t>(flags));
      }
      rr.rdata.resize(rr.rdata.size() + 46, 0);
    } else {
      Entry* e = FindVisible(lana, q.name, who, Use::kCall);
      if (e == nullptr) {
        if (p.broadcast) return;
        resp.rcode = wire::kRcodeNameError;
        rr.type = 0x000A;
        rr.ttl = 0;
      } else {
        rr.rdata = wire::NbRdata(e->group ? wire::kNbFlagGroup : 0, ls.cfg.address);
      }
    }
    resp.answers.push_back(rr);
    SendUdp(ls.nsUnicast, srcAddr, srcPort, wire::BuildNsPacket(resp));
    return;
  }
  if (p.opcode == wire::kOpRegistration || p.opcode == wire::kOpRefresh) {
    Entry* e = FindRegistered(lana, q.name);
    if (e == nullptr) return;
    bool requestGroup = false;
    std::uint16_t flags = 0;
    std::uint32_t address = 0;
    if (!p.additional.empty() && wire::ReadNbRdata(p.additional[0].rdata, flags, address))
      requestGroup = (flags & wire::kNbFlagGroup) != 0;
    if (address == ls.cfg.address) return;
    if (e->group && requestGroup) return;
    // Defend the name.
    wire::NsPacket resp = wire::AnswerTo(p, wire::kOpRegistration);
    resp.rcode = wire::kRcodeActiveError;
    wire::NsRecord rr;
    rr.name = q.name;
    rr.rdata = wire::NbRdata(e->group ? wire::kNbFlagGroup : 0, ls.cfg.address);
    resp.answers.push_back(rr);
    SendUdp(ls.nsUnicast, srcAddr, srcPort, wire::BuildNsPacket(resp));
  }
}

void Service::OnDatagramSocket(int lana, int fd) {
  const LanaSockets& ls = lanas_[static_cast<std::size_t>(lana)];
  UdpDatagram in;
  if (!ReceiveUdp(fd, ls.cfg.address, cfg_.datagramPort, in)) return;
  wire::Datagram d;
  if (!wire::ParseDatagram(in.bytes, in.size, d)) return;
  if (d.type == wire::kDgmBroadcast) return;
  Deliver(lana, d, Requester{});
}

void Service::OnAccept(int lana) {
  for (int taken = 0; taken < 64; ++taken) {
    const int fd = AcceptOn(lanas_[static_cast<std::size_t>(lana)].tcp, "session");
    if (fd < 0) return;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // messages go out as written
    Incoming in;
    in.fd = fd;
    in.lana = lana;
    sockaddr_in local{}, peer{};
    socklen_t localLen = sizeof local, peerLen = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) == 0 &&
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0) {
      in.caller = WireRequester(IPPROTO_TCP, ntohl(local.sin_addr.s_addr), ntohs(local.sin_port),
                                ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port));
    } else {
      in.caller.kind = Requester::kLocal;  // nobody's
    }
    // Requests not yet answered are bounded, and so are those of one local user's programs.
    const bool bounded = in.caller.kind != Requester::kNetwork && !in.caller.IsRoot();
    const auto sameUser = [&](const Incoming& o) {
      return o.caller.kind != Requester::kNetwork && in.caller.SameUser(o.caller.uidKnown, o.caller.uid);
    };
    if (incoming_.size() >= kMaxIncoming ||
        (bounded && static_cast<std::size_t>(std::count_if(incoming_.begin(), incoming_.end(), sameUser)) >=
                        kMaxIncomingPerUser)) {
      close(fd);
      continue;
    }
    in.deadline = NowMs() + kSessionRequestWaitMs;
    incoming_.push_back(std::move(in));
  }
}

void Service::OnIncoming(std::size_t index) {
  Incoming& in = incoming_[index];
  std::uint8_t buf[512];
  ssize_t n = recv(in.fd, buf, sizeof buf, MSG_DONTWAIT);
  auto drop = [&]() {
    close(in.fd);
    incoming_.erase(incoming_.begin() + static_cast<std::ptrdiff_t>(index));
  };
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) return drop();
  if (in.waiting) return;  // nothing is due from the caller before the answer: ignored
  in.buf.insert(in.buf.end(), buf, buf + n);
  // Keep-alives before the request are skipped.
  while (in.buf.size() >= 4 && in.buf[0] == wire::kSsnKeepAlive) in.buf.erase(in.buf.begin(), in.buf.begin() + 4);
  if (in.buf.size() < 4) return;
  std::uint8_t type = 0;
  std::uint32_t len = 0;
  wire::ReadSessionHeader(in.buf.data(), type, len);
  if (type != wire::kSsnRequest || len > 256) return drop();
  if (in.buf.size() < 4 + len) return;
  if (!wire::ParseSessionRequestBody(in.buf.data() + 4, len, in.called, in.calling)) {
    std::uint8_t r[5];
    wire::PutSessionHeader(wire::kSsnNegative, 1, r);
    r[4] = wire::kSsnErrUnspecified;
    platform::SendAll(in.fd, r, 5);
    return drop();
  }
  if (HandOver(in)) return drop();
  // The name's program listens for it but has none of its LISTENs posted right now: it posts the
  // next one as soon as it has seen one of its sessions end, which may be later than a quick
  // caller's next call. The request waits for it, as a connection waits in a listen queue.
  const Entry* owner = FindVisible(in.lana, in.called, in.caller, Use::kCall);
  if (owner != nullptr && owner->listened && clients_.count(owner->client) != 0) {
    in.waiting = true;
    in.deadline = NowMs() + kWaitForListenMs;
    return;
  }
  Refuse(in);
  drop();
}

// Gives a complete session request to a matching LISTEN: the positive response goes to the caller
// and the connection to the listening program (which gets a descriptor of its own: this one is
// closed after a true result). True as well when the caller has gone meanwhile (the LISTEN stays
// posted); false when no LISTEN matches (nothing was sent).
bool Service::HandOver(Incoming& in) {
  // Only a program of the caller's own user takes a call of this machine's (see Allowed).
  for (const Entry& e : entries_) {
    if (e.lana != in.lana || e.name != in.called || !e.registered || !Allowed(in.caller, e, Use::kCall)) continue;
    auto c = clients_.find(e.client);
    if (c == clients_.end()) continue;
    const std::vector<Listen>& listens = c->second.listens;
    for (std::size_t i = 0; i < listens.size(); ++i) {
      const Listen& l = listens[i];
      if (l.lana != in.lana || l.local != in.called) continue;
      if (!IsWildcard(l.caller) && l.caller != in.calling) continue;
      std::uint8_t ok[4];
      wire::PutSessionHeader(wire::kSsnPositive, 0, ok);
      int flags = fcntl(in.fd, F_GETFL);
      fcntl(in.fd, F_SETFL, flags & ~O_NONBLOCK);
      if (!platform::SendAll(in.fd, ok, 4)) return true;  // the caller has gone: nothing to hand over
      FinishListen(e.client, i, NRC_GOODRET, in.calling, in.fd);
      return true;
    }
  }
  return false;
}

// The negative session response for a request nobody listens for.
void Service::Refuse(Incoming& in) {
  std::uint8_t r[5];
  wire::PutSessionHeader(wire::kSsnNegative, 1, r);
  r[4] = FindVisible(in.lana, in.called, in.caller, Use::kCall) != nullptr ? wire::kSsnErrNotListeningCalled
                                                      : wire::kSsnErrCalledNotPresent;
  platform::SendAll(in.fd, r, 5);
}

}  // namespace platform::netbios::service

namespace platform::netbios {

void TellStarter(int readyFd, bool ok, const std::string& why) {
  if (readyFd < 0) return;
  // The status byte, and after a failure its reason, in one write the starter reads whole.
  std::string status(1, ok ? '\0' : '\1');
  if (!ok) status += why.substr(0, 400);
  ssize_t w = write(readyFd, status.data(), status.size());
  (void)w;
  close(readyFd);
}

int RunService(int readyFd, const ServiceOptions& options) {
  service::Service s(options);
  return s.Run(readyFd);
}

}  // namespace platform::netbios
