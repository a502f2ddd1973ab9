// Drives the machine NetBIOS service's handling of what local programs send it (it runs as root and
// every local user may connect): programs of several users (root among them) connect, send
// requests built from the input (greetings, names added, kept, deleted and reset, LISTENs and their
// cancels, datagrams, look-ups), raw messages cut short or far too long, some with descriptors
// attached, and go away; the timers run between them. The service must not crash, and its tables
// must keep their bounds after every step (no name without its program, no program past its
// LISTENs, no user past its names, the print monitor's names root's alone). The network side is
// left out: its LANA has no sockets, so what the service would send there goes nowhere.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/netbios/nb_common.h"
#include "platform/netbios/nbd_service_internal.h"
#include "platform/netbios/netbios.h"

namespace {

namespace nb = platform::netbios;
namespace svc = platform::netbios::service;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::vector<std::uint8_t> Bytes(std::size_t n) {
    std::vector<std::uint8_t> out;
    while (n-- > 0 && at_ < size_) out.push_back(data_[at_++]);
    return out;
  }
  nb::wire::Name Name() {
    // A few names, so that programs meet on the same ones; sometimes the print monitor's form.
    static const char* const kNames[] = {"ALPHA", "BRAVO", "*", "", "SHARED"};
    nb::wire::Name n{};
    const std::uint8_t pick = Byte();
    if (pick % 7 == 6) {
      const std::vector<std::uint8_t> raw = Bytes(16);
      std::copy(raw.begin(), raw.end(), n.begin());
      return n;
    }
    const char* text = kNames[pick % 5];
    std::memset(n.data(), ' ', 15);
    std::memcpy(n.data(), text, std::strlen(text));
    n[15] = static_cast<std::uint8_t>(pick >> 4);
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct Program {
  int key = 0;
  int fd = -1;  // the program's end
};

// Takes whatever the service sent a program, closing any descriptor that came along.
void Drain(const Program& p) {
  std::vector<std::uint8_t> msg;
  std::vector<int> fds;
  while (nb::RecvMsgWithFds(p.fd, msg, fds) > 0) {
    for (int fd : fds) close(fd);
  }
  for (int fd : fds) close(fd);
}

std::vector<std::uint8_t> Request(Input& in) {
  const auto type = static_cast<nb::Msg>(in.Byte() % 10);
  nb::MsgWriter w(type, in.Byte());
  const std::uint8_t lana = in.Byte() % 3;  // one LANA; the others do not exist
  switch (type) {
    case nb::Msg::kHello:
      w.U32(in.Byte());
      break;
    case nb::Msg::kAddName:
      w.U8(lana).U8(in.Byte() & 1).NameField(in.Name());
      if ((in.Byte() & 1) != 0) w.U8(1);
      break;
    case nb::Msg::kDeleteName:
    case nb::Msg::kKeepName:
    case nb::Msg::kLookup:
      w.U8(lana).NameField(in.Name());
      break;
    case nb::Msg::kReset:
      w.U8(lana);
      break;
    case nb::Msg::kDgSend: {
      w.U8(lana).U8(in.Byte()).NameField(in.Name());
      const std::vector<std::uint8_t> data = in.Bytes(in.Byte() * 3u);
      w.Bytes(data.data(), data.size());
      break;
    }
    case nb::Msg::kListen:
      w.U8(lana).NameField(in.Name()).NameField(in.Name());
      break;
    default:
      break;
  }
  return w.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  nb::ServiceOptions options;
  options.machine = true;
  svc::Service service(options);
  nb::Config cfg;
  cfg.lanas.push_back({0x7F000001, 0x7FFFFFFF});
  cfg.registrationTimeoutMs = 0;  // names register at the next turn of the timers
  cfg.registrationRetries = 1;
  cfg.queryTimeoutMs = 0;
  cfg.queryRetries = 1;
  cfg.nameLingerMs = (in.Byte() & 1) != 0 ? 0 : 60000;
  service.UseConfigForTesting(cfg);
  std::vector<Program> programs;
  static const uid_t kUsers[] = {0, 1000, 65534};
  for (int step = 0; step < 200 && !in.empty(); ++step) {
    const std::uint8_t op = in.Byte();
    if (programs.size() < 8 && (programs.empty() || op % 8 == 0)) {
      int ends[2];
      if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) break;
      programs.push_back({service.AddClientForTesting(ends[0], kUsers[in.Byte() % 3]), ends[1]});
      continue;
    }
    Program& p = programs[in.Byte() % programs.size()];
    if (p.fd < 0) continue;
    switch (op % 8) {
      case 1:
      case 2:
      case 3: {
        // A request, whole or cut short, sometimes with a descriptor riding along.
        std::vector<std::uint8_t> msg = Request(in);
        if (op % 8 == 3) msg.resize(in.Byte() % (msg.size() + 1));
        int passed = -1;
        if ((in.Byte() & 7) == 0) passed = open("/dev/null", O_RDONLY | O_CLOEXEC);
        nb::SendMsg(p.fd, msg, passed);
        if (passed >= 0) close(passed);
        service.HandleClientForTesting(p.key);
        break;
      }
      case 4: {
        // Raw bytes, up to far more than any request.
        std::vector<std::uint8_t> msg = in.Bytes(in.Byte());
        msg.resize(msg.size() + (in.Byte() & 1) * 70000u, 0x41);
        nb::SendMsg(p.fd, msg);
        service.HandleClientForTesting(p.key);
        break;
      }
      case 5:
        service.TimersForTesting();
        break;
      case 6:
        // The program goes away.
        close(p.fd);
        p.fd = -1;
        service.HandleClientForTesting(p.key);
        break;
      default:
        // A turn with nothing to read.
        service.HandleClientForTesting(p.key);
        break;
    }
    for (const Program& q : programs)
      if (q.fd >= 0) Drain(q);
    if (!service.BoundsHoldForTesting()) std::abort();
  }
  for (const Program& p : programs)
    if (p.fd >= 0) close(p.fd);
  return 0;
}
