// What the NetBIOS service asks of the system: whose a local socket is (so that a query or a call
// from a program of this machine is told apart by its user, as a program on the unix socket is),
// which addresses are this machine's, and closing what programs leave behind without waiting.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/netbios/nbd_service_internal.h"

namespace platform::netbios::service {

bool LocalSocketOwner(int protocol, std::uint32_t sockAddr, std::uint16_t sockPort, std::uint32_t peerAddr,
                      std::uint16_t peerPort, uid_t& uid) {
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return false;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST;
  ask.request.sdiag_family = AF_INET;
  ask.request.sdiag_protocol = static_cast<std::uint8_t>(protocol);
  ask.request.idiag_states = ~0u;
  // A TCP socket is named by its own address first; a UDP one the other way round.
  const bool udp = protocol == IPPROTO_UDP;
  ask.request.id.idiag_src[0] = htonl(udp ? peerAddr : sockAddr);
  ask.request.id.idiag_sport = htons(udp ? peerPort : sockPort);
  ask.request.id.idiag_dst[0] = htonl(udp ? sockAddr : peerAddr);
  ask.request.id.idiag_dport = htons(udp ? sockPort : peerPort);
  ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  bool found = false;
  if (sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof ask)) {
    // The kernel answers at once; the wait is only a bound.
    pollfd p{fd, POLLIN, 0};
    alignas(nlmsghdr) char answer[4096];
    ssize_t n = poll(&p, 1, 1000) > 0 ? recv(fd, answer, sizeof answer, MSG_DONTWAIT) : -1;
    const auto* h = reinterpret_cast<const nlmsghdr*>(answer);
    if (n >= static_cast<ssize_t>(sizeof *h) && NLMSG_OK(h, static_cast<std::size_t>(n)) &&
        h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      // The socket found must be the one asked for (a UDP one may be bound to every address).
      const std::uint32_t bound = ntohl(m->id.idiag_src[0]);
      if ((bound == sockAddr || (udp && bound == 0)) && ntohs(m->id.idiag_sport) == sockPort) {
        uid = m->idiag_uid;
        found = true;
      }
    }
  }
  close(fd);
  return found;
}

bool Service::IsOwnAddress(std::uint32_t address) {
  if ((address >> 24) == 127) return true;
  for (const LanaSockets& l : lanas_)
    if (l.cfg.address == address) return true;
  // The machine's other addresses, read again at most every ten seconds.
  const std::int64_t now = NowMs();
  if (now - ownAddressesAt_ >= 10000) {
    ownAddressesAt_ = now;
    ownAddresses_.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
      for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
        ownAddresses_.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr));
      }
      freeifaddrs(list);
    }
  }
  return std::find(ownAddresses_.begin(), ownAddresses_.end(), address) != ownAddresses_.end();
}

Requester Service::WireRequester(int protocol, std::uint32_t sockAddr, std::uint16_t sockPort, std::uint32_t address,
                                 std::uint16_t port) {
  Requester who;
  if (!IsOwnAddress(address)) return who;  // a node of the network
  who.kind = Requester::kLocal;
  uid_t uid = 0;
  if (LocalSocketOwner(protocol, address, port, sockAddr, sockPort, uid)) {
    who.uidKnown = true;
    who.uid = uid;
  }
  return who;
}

// --- Closer ---

struct CloserState {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<int> fds;
  bool stop = false;
  bool running = false;
};

namespace {

void CloseQueued(const std::shared_ptr<CloserState>& state) {
  std::unique_lock<std::mutex> lk(state->mu);
  for (;;) {
    state->cv.wait(lk, [&] { return state->stop || !state->fds.empty(); });
    if (state->fds.empty()) break;
    const int fd = state->fds.front();
    state->fds.pop_front();
    lk.unlock();
    close(fd);
    lk.lock();
  }
  state->running = false;
}

}  // namespace

Closer::Closer() : state_(std::make_shared<CloserState>()) {}

Closer::~Closer() {
  std::lock_guard<std::mutex> lk(state_->mu);
  state_->stop = true;
  state_->cv.notify_all();
}

void Closer::Close(int fd) {
  if (fd < 0) return;
  // A socket of a program may have been told to linger in its close while data is left that its
  // peer does not read: dropped at once instead (a TCP connection is reset).
  // (Not a socket, the option is refused and nothing changes.)
  const linger abort{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  std::lock_guard<std::mutex> lk(state_->mu);
  state_->fds.push_back(fd);
  if (!state_->running) {
    state_->running = true;
    std::thread([state = state_] { CloseQueued(state); }).detach();
  }
  state_->cv.notify_one();
}

}  // namespace platform::netbios::service
