// The inside of the NetBIOS service (psa_nbd): its tables, its bounds and the class that runs them.
// nbd_service.cpp holds the loop, the ports and what comes from the network; nbd_requests.cpp what
// local programs ask of it over the unix socket, and the one rule of who may touch what.
#pragma once
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/netbios/nb_common.h"
#include "platform/netbios/nbd_service.h"

namespace platform::netbios::service {

using wire::Name;

// What one user's programs may hold at once (root's programs are bound only by the totals), and
// the part of each total kept for root, so that no other user keeps the print backend from its
// service. Past a bound a request gets the NetBIOS code that says so and the service goes on.
constexpr std::size_t kMaxClients = 1000;          // connected programs
constexpr std::size_t kClientsKeptForRoot = 100;
constexpr std::size_t kMaxClientsPerUser = 64;     // a program more: refused (NRC_MAXAPPS)
constexpr std::size_t kMaxNames = 4096;            // entries of the name table
constexpr std::size_t kNamesKeptForRoot = 512;
constexpr std::size_t kMaxNamesPerUser = 254;      // one NetBIOS name table's worth (NRC_NAMTFUL)
constexpr std::size_t kMaxListensPerProgram = 64;  // LISTENs posted by one program (NRC_TOOMANY)
constexpr std::size_t kMaxQueries = 256;           // name queries waiting for an answer
constexpr std::size_t kMaxQueriesPerUser = 32;     // a datagram more to an unknown name: NRC_NORES
constexpr std::size_t kMaxIncoming = 64;           // session requests not yet answered
constexpr std::size_t kMaxIncomingPerUser = 16;    // ... from one local user's programs
constexpr std::size_t kMaxResolved = 1024;         // remembered answers of the network
// How long a program has to greet the service after it connected.
constexpr std::int64_t kGreetingMs = 5000;
// Descriptors the service asks for: every bound above fits well inside.
constexpr unsigned long kDescriptorLimit = 4096;

// Who asks: a connected program (its user known from the socket), a program of this machine that
// reached the service's ports (its user read from the system's socket table), or a node of the
// network. A local program whose user could not be told is nobody's.
struct Requester {
  enum Kind { kProgram, kLocal, kNetwork } kind = kNetwork;
  bool uidKnown = false;
  uid_t uid = 0;
  int client = 0;  // kProgram: the program's key

  bool IsRoot() const { return uidKnown && uid == 0; }
  // Whether a holder whose user is (uidKnown, uid) is this requester's user; the programs whose user
  // could not be told count as one user.
  bool SameUser(bool knownOther, uid_t uidOther) const { return knownOther == uidKnown && uidOther == uid; }
};

// Whether a user's program may take one more of what the service holds `total` of at most: `held`
// are held in all, `heldByUsers` by users other than root, `heldByThisUser` by this one. Root is
// bound by the total alone; the others share what is not kept for root, each up to `perUser`.
bool RoomFor(const Requester& who, std::size_t held, std::size_t heldByUsers, std::size_t heldByThisUser,
             std::size_t total, std::size_t keptForRoot, std::size_t perUser);

// What a requester does with a name of the table.
enum class Use {
  kSee,       // find it: a datagram, a node status
  kCall,      // reach its program by a session: a call, and the name query or look-up before one
  kOwn,       // act as its holder: delete, keep, listen, reset, send from it
  kTakeOver,  // take over a name kept after its program went away
};

struct Listen {
  std::uint32_t reqId = 0;
  int lana = 0;
  Name local{}, caller{};
};

struct Client {
  int fd = -1;
  uid_t uid = 0;
  bool uidKnown = false;  // the peer's credentials could be read
  bool greeted = false;
  std::int64_t greetBy = 0;
  std::vector<Listen> listens;  // posted, oldest first
};

struct Entry {
  int lana = 0;
  Name name{};
  bool group = false;
  std::uint8_t num = 0;
  int client = 0;
  bool registered = false;
  bool listened = false;  // its program has posted a LISTEN for it
  // Its program asked to keep the name for a while after it goes away (unique names only).
  bool keep = false;
  // Kept after its program went away (client 0): registered and defended until keptUntil, when
  // it is released; an ADD NAME of the same user on the same LANA takes it over at once.
  std::int64_t keptUntil = 0;
  uid_t keptFor = 0;
};

struct Registration {
  std::uint16_t trn = 0;
  int lana = 0;
  Name name{};
  int client = 0;
  std::uint32_t reqId = 0;
  int sendsLeft = 0;
  std::int64_t due = 0;
};

struct Query {
  std::uint16_t trn = 0;
  int lana = 0;
  Name name{};
  int sendsLeft = 0;
  std::int64_t due = 0;
  std::vector<wire::Datagram> waiting;
  uid_t uid = 0;  // the user whose datagram started it
};

struct Incoming {
  int fd = -1;
  int lana = 0;
  Requester caller;
  std::vector<std::uint8_t> buf;
  std::int64_t deadline = 0;
  // A whole request that waits for a LISTEN of its called name (until the deadline).
  bool waiting = false;
  Name called{}, calling{};
};

struct Resolved {
  std::uint32_t address = 0;
  bool group = false;
  std::int64_t expires = 0;
};

struct LanaSockets {
  LanaConfig cfg;
  int nsUnicast = -1, nsBroadcast = -1, dgUnicast = -1, dgBroadcast = -1, tcp = -1;
};

// Closes descriptors on a thread of its own: a socket a program passed could linger in its close
// (SO_LINGER with data nobody reads), and so could the connection of a program that left such a
// socket unread in it. The service's loop never waits for that.
class Closer {
 public:
  Closer();
  // Descriptors still queued are closed after the service has gone; nothing waits for them.
  ~Closer();
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;
  // A socket is reset rather than lingering; the close itself happens on the closer's thread.
  void Close(int fd);

 private:
  std::shared_ptr<struct CloserState> state_;
};

// The user owning the local socket bound to sockAddr:sockPort that talks to (or sent to)
// peerAddr:peerPort, from the system's socket table; false when there is no such socket here.
bool LocalSocketOwner(int protocol, std::uint32_t sockAddr, std::uint16_t sockPort, std::uint32_t peerAddr,
                      std::uint16_t peerPort, uid_t& uid);

// Whether `name` has the form of the print monitor's local names on this machine (the computer
// name cut to 14 characters, 0x01 to 0x40, blanks, a zero byte): on the machine's service they are
// kept for root's programs, which print.
bool IsPrintMonitorName(const Name& name, const std::string& computerName);

class Service {
 public:
  explicit Service(ServiceOptions options) : options_(std::move(options)) {}
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  int Run(int readyFd);

  // For the request fuzzer: settings whose LANAs have no sockets, programs on descriptors the caller
  // made, one message handled, the timers run and the programs that must go dropped.
  void UseConfigForTesting(const Config& cfg);
  int AddClientForTesting(int fd, uid_t uid);
  void HandleClientForTesting(int key);
  void TimersForTesting();
  // Whether the tables keep their bounds: every name held belongs to a program that is there (or is
  // kept), no program has more LISTENs than it may, no user other than root more names than one may,
  // and only root's programs hold the print monitor's names.
  bool BoundsHoldForTesting() const;

 private:
  bool Open();
  bool PortFailure(const char* what, std::uint32_t address, std::uint16_t port, int error);
  void Loop();
  bool TryExit();
  void Timers();
  void ReapDoomed();

  // Accepting on a listening socket that may meet the descriptor limit: false when none was taken
  // (nothing waits, or the limit was met and the newcomer refused).
  int AcceptOn(int listenFd, const char* what);

  // Programs (nbd_requests.cpp).
  void AcceptClient();
  int AddClient(int fd, uid_t uid, bool uidKnown);
  bool PlaceFor(const Requester& who) const;
  void DropClient(int key);
  bool ClientGone(int key);
  void OnClientMessage(int key);
  bool Send(int key, const std::vector<std::uint8_t>& msg, int fdToPass = -1, bool mayLose = false);
  void Reply(int key, std::uint32_t id, std::uint8_t rc, std::uint8_t num = 0, std::uint32_t address = 0);
  void AddName(int key, std::uint32_t id, MsgReader& r);
  void DeleteName(int key, std::uint32_t id, MsgReader& r);
  void KeepName(int key, std::uint32_t id, MsgReader& r);
  void ResetLana(int key, std::uint32_t id, MsgReader& r);
  void Lookup(int key, std::uint32_t id, MsgReader& r);
  bool Reclaim(int key, std::uint32_t id, int lana, const Name& name, bool group, bool keep);
  bool NameRoomFor(const Requester& who) const;
  void ListenRequest(int key, std::uint32_t id, MsgReader& r);
  void Unlisten(int key, std::uint32_t id);
  void FinishListen(int key, std::size_t index, std::uint8_t rc, const Name& caller, int fd);
  // Tells a program that its LISTEN `reqId` ended with `rc` (with the caller's name and the
  // session's socket when one came).
  void ListenDone(int key, std::uint32_t reqId, std::uint8_t rc, const Name& caller = Name{}, int fd = -1);
  // Ends, in one pass, the program's LISTENs that `ends` picks, each with `rc`.
  template <typename Pick>
  void EndListens(int key, Pick ends, std::uint8_t rc);
  void DatagramRequest(int key, std::uint32_t id, MsgReader& r);

  // The one rule of who may do what with an entry of the table, and of who may add a name.
  Requester ProgramRequester(int key) const;
  bool OwnerOf(const Entry& e, uid_t& uid) const;
  bool Allowed(const Requester& who, const Entry& e, Use use) const;
  bool MayAdd(const Requester& who, const Name& name) const;
  // The first registered entry of `name` on `lana` that `who` may use as `use`.
  Entry* FindVisible(int lana, const Name& name, const Requester& who, Use use);
  // Who sent from address:port to the service's own sockAddr:sockPort over `protocol`.
  Requester WireRequester(int protocol, std::uint32_t sockAddr, std::uint16_t sockPort, std::uint32_t address,
                          std::uint16_t port);
  bool IsOwnAddress(std::uint32_t address);

  // The table and the network (nbd_service.cpp).
  bool AnyKept() const;
  void RemoveEntry(std::size_t index);
  Entry* FindRegistered(int lana, const Name& name);
  // NRC_GOODRET, or NRC_NORES when the name must be looked for and no more queries may wait.
  std::uint8_t SendDatagram(int lana, const Requester& who, const Name& source, const Name& dest,
                            const std::vector<std::uint8_t>& data);
  void Deliver(int lana, const wire::Datagram& d, const Requester& who);
  void OnNameService(int lana, int fd);
  void OnDatagramSocket(int lana, int fd);
  void OnAccept(int lana);
  void OnIncoming(std::size_t index);
  bool HandOver(Incoming& in);
  void Refuse(Incoming& in);
  void SendRegistration(const Registration& reg, bool demand);
  void SendQuery(const Query& q);
  void SendRelease(int lana, const Name& name, bool group);
  void Remember(int lana, const Name& name, const Resolved& r);
  std::uint16_t NextTrn() { return static_cast<std::uint16_t>(++trn_ == 0 ? ++trn_ : trn_); }

  bool IdleNow() const { return options_.idleExit && clients_.empty() && !AnyKept(); }

  ServiceOptions options_;
  Config cfg_;
  std::string computerName_;
  std::vector<LanaSockets> lanas_;
  std::string failure_;  // why the service could not start, for the program that started it
  int listenFd_ = -1;
  std::string socketPath_;
  ino_t socketInode_ = 0;
  // Held open so that, at the descriptor limit, one can be freed to take a newcomer and refuse it.
  int spareFd_ = -1;
  // When the log last told of running out of descriptors, of a refused program, of one that passed
  // descriptors (each said at most once a second).
  std::int64_t limitLoggedAt_ = -1000000;
  std::int64_t refusedLoggedAt_ = -1000000;
  std::int64_t passedLoggedAt_ = -1000000;
  std::map<int, Client> clients_;
  std::vector<int> doomed_;  // programs to drop once the current work is done
  int nextClient_ = 1;
  std::vector<Entry> entries_;
  std::vector<Registration> registrations_;
  std::vector<Query> queries_;
  std::vector<Incoming> incoming_;
  std::map<std::pair<int, Name>, Resolved> cache_;
  std::vector<std::uint32_t> ownAddresses_;
  std::int64_t ownAddressesAt_ = -1000000;
  std::uint16_t trn_ = 0;
  std::uint16_t dgmId_ = 0;
  std::int64_t idleSince_ = 0;
  Closer closer_;
};

template <typename Pick>
void Service::EndListens(int key, Pick ends, std::uint8_t rc) {
  auto it = clients_.find(key);
  if (it == clients_.end()) return;
  std::vector<Listen>& listens = it->second.listens;
  auto first = std::stable_partition(listens.begin(), listens.end(), [&](const Listen& l) { return !ends(l); });
  const std::vector<Listen> ended(first, listens.end());
  listens.erase(first, listens.end());
  for (const Listen& l : ended) ListenDone(key, l.reqId, rc);
}

std::int64_t NowMs();
void Log(const char* fmt, const std::string& a = "", const std::string& b = "");
// Log, at most once a second however often it happens (`last`: when it last did), so that a flood
// does not fill the log.
void LogSeldom(std::int64_t& last, const char* fmt, const std::string& a = "", const std::string& b = "");

}  // namespace platform::netbios::service
