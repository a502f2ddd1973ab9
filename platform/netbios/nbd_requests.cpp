// What local programs ask of the NetBIOS service over its unix socket (names, listens, datagrams,
// look-ups), the bounds each program and each user meets, and the one rule of who may touch what.
//
// On the machine's service every local user's programs share one table, and root's print jobs use
// it too: each program acts only for its own names, calls (and queries, before a call) only its own
// user's names, sends datagrams to those and to everyone's group names, and a user's programs hold
// no more than their share of places and names, the rest being kept for root.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/netbios/nbd_service_internal.h"
#include "platform/netbios/netbios.h"

namespace platform::netbios::service {

bool RoomFor(const Requester& who, std::size_t held, std::size_t heldByUsers, std::size_t heldByThisUser,
             std::size_t total, std::size_t keptForRoot, std::size_t perUser) {
  if (held >= total) return false;
  if (who.IsRoot()) return true;
  return heldByUsers < total - keptForRoot && heldByThisUser < perUser;
}

bool IsPrintMonitorName(const Name& name, const std::string& computerName) {
  const std::size_t n = std::min<std::size_t>(computerName.size(), 14);
  if (name[15] != 0 || std::memcmp(name.data(), computerName.data(), n) != 0) return false;
  const std::uint8_t index = name[n];
  if (index < 0x01 || index > 0x40) return false;
  for (std::size_t i = n + 1; i < 15; ++i)
    if (name[i] != ' ') return false;
  return true;
}

// --- who may touch what ---

Requester Service::ProgramRequester(int key) const {
  Requester who;
  who.kind = Requester::kProgram;
  who.client = key;
  auto it = clients_.find(key);
  if (it != clients_.end()) {
    who.uidKnown = it->second.uidKnown;
    who.uid = it->second.uid;
  }
  return who;
}

bool Service::OwnerOf(const Entry& e, uid_t& uid) const {
  if (e.keptUntil > 0) {
    uid = e.keptFor;
    return true;
  }
  auto it = clients_.find(e.client);
  if (it == clients_.end() || !it->second.uidKnown) return false;
  uid = it->second.uid;
  return true;
}

bool Service::Allowed(const Requester& who, const Entry& e, Use use) const {
  switch (use) {
    case Use::kSee:
      // Group names are everyone's: a datagram to one reaches each of its holders, whoever they are.
      return e.group || Allowed(who, e, Use::kCall);
    case Use::kCall: {
      // The network is one: a node elsewhere reaches every name this machine holds, as any NetBIOS
      // node's. A program of this machine reaches only its own user's names; for it the others are
      // not here, and it looks for them on the network. A session carries one program's data to
      // another, so this holds for group names too: another user's would take the call as well as
      // a unique name would.
      if (who.kind == Requester::kNetwork) return true;
      uid_t owner = 0;
      return who.uidKnown && OwnerOf(e, owner) && owner == who.uid;
    }
    case Use::kOwn:
      return who.kind == Requester::kProgram && e.keptUntil == 0 && e.client == who.client;
    case Use::kTakeOver:
      return who.kind == Requester::kProgram && who.uidKnown && e.keptUntil > 0 && !e.group && e.keptFor == who.uid;
  }
  return false;
}

bool Service::MayAdd(const Requester& who, const Name& name) const {
  // The print monitor's names are root's on the machine's service: every print job takes one, so
  // a user who held them all would stop printing for everyone.
  return !options_.machine || who.IsRoot() || !IsPrintMonitorName(name, computerName_);
}

Entry* Service::FindVisible(int lana, const Name& name, const Requester& who, Use use) {
  for (Entry& e : entries_)
    if (e.lana == lana && e.name == name && e.registered && Allowed(who, e, use)) return &e;
  return nullptr;
}

bool Service::BoundsHoldForTesting() const {
  std::map<uid_t, std::size_t> names;
  for (const Entry& e : entries_) {
    if (e.keptUntil == 0 && clients_.count(e.client) == 0) return false;
    uid_t owner = 0;
    if (!OwnerOf(e, owner)) continue;
    if (owner != 0 && ++names[owner] > kMaxNamesPerUser) return false;
    if (owner != 0 && IsPrintMonitorName(e.name, computerName_)) return false;
  }
  for (const auto& [key, c] : clients_)
    if (c.listens.size() > kMaxListensPerProgram) return false;
  return entries_.size() <= kMaxNames;
}

// --- programs ---

bool Service::PlaceFor(const Requester& who) const {
  if (!options_.machine) return clients_.size() < kMaxClients;
  std::size_t users = 0, mine = 0;
  for (const auto& [key, c] : clients_) {
    if (!(c.uidKnown && c.uid == 0)) ++users;
    if (who.SameUser(c.uidKnown, c.uid)) ++mine;
  }
  return RoomFor(who, clients_.size(), users, mine, kMaxClients, kClientsKeptForRoot, kMaxClientsPerUser);
}

int Service::AddClient(int fd, uid_t uid, bool uidKnown) {
  Client c;
  c.fd = fd;
  c.uid = uid;
  c.uidKnown = uidKnown;
  c.greetBy = NowMs() + kGreetingMs;
  const int key = nextClient_++;
  clients_[key] = std::move(c);
  return key;
}

void Service::AcceptClient() {
  // A bounded number each turn, so that a flood of connections leaves the loop to everything else.
  for (int taken = 0; taken < 64; ++taken) {
    const int fd = AcceptOn(listenFd_, "program");
    if (fd < 0) return;
    // Whose the program is comes from the system, never from what it says.
    ucred cred{};
    socklen_t len = sizeof cred;
    const bool known = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred;
    const uid_t uid = known ? cred.uid : 0;
    Requester who;
    who.kind = Requester::kProgram;
    who.uidKnown = known;
    who.uid = uid;
    if (!PlaceFor(who)) {
      // The program reads why in answer to its greeting.
      MsgWriter w(Msg::kResult, 0);
      w.U8(NRC_MAXAPPS).U8(0).U32(0);
      SendMsg(fd, w.data());
      LogSeldom(refusedLoggedAt_, "a program of uid %s refused: %s", std::to_string(uid),
                clients_.size() >= kMaxClients ? "the service has no place left"
                                               : "its user holds all the places a user may hold");
      closer_.Close(fd);
      continue;
    }
    AddClient(fd, uid, known);
  }
}

bool Service::AnyKept() const {
  return std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.keptUntil > 0; });
}

bool Service::ClientGone(int key) {
  auto it = clients_.find(key);
  if (it == clients_.end()) return true;
  pollfd p{it->second.fd, POLLRDHUP, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0) {
    DropClient(key);
    return true;
  }
  return false;
}

void Service::DropClient(int key) {
  auto it = clients_.find(key);
  if (it == clients_.end()) return;
  const Client gone = std::move(it->second);
  clients_.erase(it);
  // Whatever the program left unread in its connection (descriptors too) goes with it, on the
  // closer's thread.
  closer_.Close(gone.fd);
  for (std::size_t i = entries_.size(); i-- > 0;) {
    Entry& e = entries_[i];
    if (e.client != key) continue;
    if (e.keep && e.registered && !e.group && gone.uidKnown && cfg_.nameLingerMs > 0) {
      // Stays on the wire (answered and defended) for the next program of the same user.
      e.client = 0;
      e.listened = false;
      e.keptUntil = NowMs() + cfg_.nameLingerMs;
      e.keptFor = gone.uid;
      continue;
    }
    RemoveEntry(i);
  }
  if (clients_.empty()) idleSince_ = NowMs();
}

void Service::ReapDoomed() {
  while (!doomed_.empty()) {
    const int key = doomed_.back();
    doomed_.pop_back();
    DropClient(key);
  }
}

bool Service::Send(int key, const std::vector<std::uint8_t>& msg, int fdToPass, bool mayLose) {
  auto it = clients_.find(key);
  if (it == clients_.end()) return false;
  if (SendMsg(it->second.fd, msg, fdToPass)) return true;
  // A datagram may be lost when its program's queue is full, as on the wire; a program that does
  // not take the answers it asked for loses its place instead of holding the service.
  if (mayLose && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  doomed_.push_back(key);
  return false;
}

void Service::Reply(int key, std::uint32_t id, std::uint8_t rc, std::uint8_t num, std::uint32_t address) {
  MsgWriter w(Msg::kResult, id);
  w.U8(rc).U8(num).U32(address);
  Send(key, w.data());
}

void Service::OnClientMessage(int key) {
  auto it = clients_.find(key);
  if (it == clients_.end()) return;
  std::vector<std::uint8_t> msg;
  std::vector<int> passed;
  const int r = RecvMsgWithFds(it->second.fd, msg, passed);
  const bool gavePassed = !passed.empty();
  for (int fd : passed) closer_.Close(fd);
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (r <= 0) return DropClient(key);
  if (gavePassed) {
    // No request carries a descriptor: a program that sends one is not one of ours.
    LogSeldom(passedLoggedAt_, "a program of uid %s passed descriptors to the service: disconnected",
              std::to_string(it->second.uid));
    return DropClient(key);
  }
  MsgReader rd(msg);
  std::uint8_t type = 0;
  std::uint32_t id = 0;
  if (!rd.U8(type) || !rd.U32(id)) return;
  if (!it->second.greeted && static_cast<Msg>(type) != Msg::kHello) return DropClient(key);
  switch (static_cast<Msg>(type)) {
    case Msg::kHello: {
      it->second.greeted = true;
      // The greeting's answer carries the LANAs and ports of this service, which the programs of
      // a machine's service use instead of their own settings.
      MsgWriter w(Msg::kResult, id);
      w.U8(NRC_GOODRET).U8(0).U32(0);
      WriteServiceSettings(w, cfg_);
      Send(key, w.data());
      break;
    }
    case Msg::kAddName:
      AddName(key, id, rd);
      break;
    case Msg::kDeleteName:
      DeleteName(key, id, rd);
      break;
    case Msg::kKeepName:
      KeepName(key, id, rd);
      break;
    case Msg::kReset:
      ResetLana(key, id, rd);
      break;
    case Msg::kDgSend:
      DatagramRequest(key, id, rd);
      break;
    case Msg::kListen:
      ListenRequest(key, id, rd);
      break;
    case Msg::kUnlisten:
      Unlisten(key, id);
      break;
    case Msg::kLookup:
      Lookup(key, id, rd);
      break;
    default:
      Reply(key, id, NRC_ILLCMD);
      break;
  }
}

// --- names ---

bool Service::NameRoomFor(const Requester& who) const {
  if (!options_.machine) return entries_.size() < kMaxNames;
  std::size_t users = 0, mine = 0;
  for (const Entry& e : entries_) {
    uid_t owner = 0;
    const bool known = OwnerOf(e, owner);
    if (!(known && owner == 0)) ++users;
    if (who.SameUser(known, owner)) ++mine;
  }
  return RoomFor(who, entries_.size(), users, mine, kMaxNames, kNamesKeptForRoot, kMaxNamesPerUser);
}

namespace {

// The lowest name number this program has free on `lana` (2..254), or 0.
std::uint8_t FreeNumber(const std::vector<Entry>& entries, int key, int lana) {
  std::uint8_t used[256] = {};
  for (const Entry& e : entries)
    if (e.client == key && e.lana == lana) used[e.num] = 1;
  for (int n = 2; n <= 254; ++n)
    if (used[n] == 0) return static_cast<std::uint8_t>(n);
  return 0;
}

}  // namespace

void Service::AddName(int key, std::uint32_t id, MsgReader& r) {
  std::uint8_t lana = 0, group = 0;
  Name name{};
  if (!r.U8(lana) || !r.U8(group) || !r.NameField(name)) return Reply(key, id, NRC_ILLCMD);
  // An optional last byte asks that a unique name be kept after its program (as kKeepName does).
  std::uint8_t keepByte = 0;
  const bool keep = r.U8(keepByte) && keepByte != 0 && group == 0;
  if (lana >= lanas_.size()) return Reply(key, id, NRC_BRIDGE);
  if (name[0] == 0 || name[0] == '*') return Reply(key, id, NRC_NOWILD);
  const Requester who = ProgramRequester(key);
  if (!MayAdd(who, name)) return Reply(key, id, NRC_DUPNAME);
  // Names of programs that are gone (a killed program whose hang-up is not processed yet) do not
  // count.
  std::vector<int> holders;
  for (const Entry& e : entries_)
    if (e.lana == lana && e.name == name && e.client != key && clients_.count(e.client) != 0) holders.push_back(e.client);
  for (int holder : holders) ClientGone(holder);
  if (Reclaim(key, id, lana, name, group != 0, keep)) return;
  bool groupRegistered = false;
  for (const Entry& e : entries_) {
    if (e.lana != lana || e.name != name) continue;
    if (!group || !e.group || e.client == key) return Reply(key, id, NRC_DUPNAME);
    if (e.registered) groupRegistered = true;
  }
  const std::uint8_t num = FreeNumber(entries_, key, lana);
  if (num == 0 || !NameRoomFor(who)) return Reply(key, id, NRC_NAMTFUL);
  Entry e;
  e.lana = lana;
  e.name = name;
  e.group = group != 0;
  e.num = num;
  e.client = key;
  e.registered = groupRegistered;
  e.keep = keep;
  entries_.push_back(e);
  if (groupRegistered) return Reply(key, id, NRC_GOODRET, e.num);
  Registration reg;
  reg.trn = NextTrn();
  reg.lana = lana;
  reg.name = name;
  reg.client = key;
  reg.reqId = id;
  reg.sendsLeft = cfg_.registrationRetries - 1;
  reg.due = NowMs() + cfg_.registrationTimeoutMs;
  SendRegistration(reg, false);
  registrations_.push_back(reg);
}

// A name kept after its program went away: the same user's program takes it over as it stands (it
// was never released, so there is nothing to register again); anybody else is refused, as for any
// name in the table. False when the name is not kept.
bool Service::Reclaim(int key, std::uint32_t id, int lana, const Name& name, bool group, bool keep) {
  auto kept = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.keptUntil > 0 && e.lana == lana && e.name == name;
  });
  if (kept == entries_.end()) return false;
  if (group || !Allowed(ProgramRequester(key), *kept, Use::kTakeOver)) {
    Reply(key, id, NRC_DUPNAME);
    return true;
  }
  const std::uint8_t num = FreeNumber(entries_, key, lana);
  if (num == 0) {
    Reply(key, id, NRC_NAMTFUL);
    return true;
  }
  kept->client = key;
  kept->num = num;
  kept->keep = keep;  // kept after the new program only when it asks again
  kept->keptUntil = 0;
  Reply(key, id, NRC_GOODRET, kept->num);
  return true;
}

void Service::KeepName(int key, std::uint32_t id, MsgReader& r) {
  std::uint8_t lana = 0;
  Name name{};
  if (!r.U8(lana) || !r.NameField(name)) return Reply(key, id, NRC_ILLCMD);
  const Requester who = ProgramRequester(key);
  for (Entry& e : entries_) {
    if (e.lana != lana || e.name != name || !Allowed(who, e, Use::kOwn)) continue;
    if (e.group) return Reply(key, id, NRC_ILLCMD);  // a group name is not one program's to keep
    e.keep = true;
    return Reply(key, id, NRC_GOODRET);
  }
  Reply(key, id, NRC_NOWILD);
}

void Service::DeleteName(int key, std::uint32_t id, MsgReader& r) {
  std::uint8_t lana = 0;
  Name name{};
  if (!r.U8(lana) || !r.NameField(name)) return Reply(key, id, NRC_ILLCMD);
  const Requester who = ProgramRequester(key);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].lana == lana && entries_[i].name == name && Allowed(who, entries_[i], Use::kOwn)) {
      RemoveEntry(i);
      return Reply(key, id, NRC_GOODRET);
    }
  }
  Reply(key, id, NRC_NOWILD);
}

void Service::ResetLana(int key, std::uint32_t id, MsgReader& r) {
  std::uint8_t lana = 0;
  r.U8(lana);
  const Requester who = ProgramRequester(key);
  for (std::size_t i = entries_.size(); i-- > 0;)
    if (entries_[i].lana == lana && Allowed(who, entries_[i], Use::kOwn)) RemoveEntry(i);
  EndListens(key, [&](const Listen& l) { return l.lana == lana; }, NRC_CMDCAN);
  Reply(key, id, NRC_GOODRET);
}

void Service::Lookup(int key, std::uint32_t id, MsgReader& r) {
  std::uint8_t lana = 0;
  Name name{};
  if (!r.U8(lana) || !r.NameField(name) || lana >= lanas_.size()) return Reply(key, id, NRC_BRIDGE);
  const Entry* e = FindVisible(lana, name, ProgramRequester(key), Use::kCall);
  Reply(key, id, e != nullptr ? NRC_GOODRET : NRC_NOCALL, 0, lanas_[lana].cfg.address);
}

// --- listens ---

void Service::ListenRequest(int key, std::uint32_t id, MsgReader& r) {
  auto it = clients_.find(key);
  if (it == clients_.end()) return;
  Listen l;
  l.reqId = id;
  std::uint8_t lana = 0;
  auto refuse = [&](std::uint8_t rc) { ListenDone(key, id, rc); };
  if (!r.U8(lana) || !r.NameField(l.local) || !r.NameField(l.caller)) return refuse(NRC_ILLCMD);
  l.lana = lana;
  if (lana >= lanas_.size()) return refuse(NRC_BRIDGE);
  const Requester who = ProgramRequester(key);
  const auto listenedFor = [&](const Entry& e) {
    return e.lana == lana && e.name == l.local && e.registered && Allowed(who, e, Use::kOwn);
  };
  if (std::none_of(entries_.begin(), entries_.end(), listenedFor)) return refuse(NRC_NOWILD);
  if (lanas_[lana].tcp < 0) return refuse(NRC_OSRESNOTAV);
  if (it->second.listens.size() >= kMaxListensPerProgram) return refuse(NRC_TOOMANY);
  it->second.listens.push_back(l);
  for (Entry& e : entries_)
    if (listenedFor(e)) e.listened = true;
  // A call that came while no LISTEN was posted takes this one, oldest first.
  for (std::size_t i = 0; i < incoming_.size(); ++i) {
    if (incoming_[i].waiting && HandOver(incoming_[i])) {
      close(incoming_[i].fd);
      incoming_.erase(incoming_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void Service::Unlisten(int key, std::uint32_t id) {
  auto it = clients_.find(key);
  if (it == clients_.end()) return;
  std::vector<Listen>& listens = it->second.listens;
  for (std::size_t i = 0; i < listens.size(); ++i) {
    if (listens[i].reqId == id) return FinishListen(key, i, NRC_CMDCAN, Name{}, -1);
  }
}

void Service::FinishListen(int key, std::size_t index, std::uint8_t rc, const Name& caller, int fd) {
  auto it = clients_.find(key);
  if (it == clients_.end()) return;
  std::vector<Listen>& listens = it->second.listens;
  const std::uint32_t reqId = listens[index].reqId;
  listens.erase(listens.begin() + static_cast<std::ptrdiff_t>(index));
  ListenDone(key, reqId, rc, caller, fd);
}

void Service::ListenDone(int key, std::uint32_t reqId, std::uint8_t rc, const Name& caller, int fd) {
  MsgWriter w(Msg::kListenDone, reqId);
  w.U8(rc).NameField(caller);
  Send(key, w.data(), fd);
}

// --- datagrams ---

void Service::DatagramRequest(int key, std::uint32_t id, MsgReader& r) {
  std::uint8_t lana = 0, num = 0;
  Name dest{};
  if (!r.U8(lana) || !r.U8(num) || !r.NameField(dest)) return Reply(key, id, NRC_ILLCMD);
  std::vector<std::uint8_t> data = r.Rest();
  if (lana >= lanas_.size()) return Reply(key, id, NRC_BRIDGE);
  if (data.size() > wire::kMaxDatagramData) return Reply(key, id, NRC_BUFLEN);
  const Requester who = ProgramRequester(key);
  const Entry* source = nullptr;
  for (const Entry& e : entries_)
    if (e.lana == lana && e.num == num && e.registered && Allowed(who, e, Use::kOwn)) source = &e;
  if (source == nullptr) return Reply(key, id, NRC_ILLNN);
  const Name sourceName = source->name;
  Reply(key, id, SendDatagram(lana, who, sourceName, dest, data));
}

}  // namespace platform::netbios::service
