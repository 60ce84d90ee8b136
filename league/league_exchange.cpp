/*
 * Moves league data between the netmail directory and the game's files: arriving messages become
 * mail, news, node lists, spy databases and scores, and outgoing ones carry this system's own data
 * or requests. A receiving loop sets tag and screen through receiveAs, takes a message and passes
 * its effect to applyOnce, which holds off maintenance, consults the message ledger and then
 * erases or keeps the message. LeagueRun carries the shared state: configuration, transport,
 * ledgers and maintenance lock. Sends change the one tag in run.config, so the loops set it anew
 * before receiving. Player lists take two steps: importNameLists stores them,
 * mergeArrivedPlayerLists folds them into the databases.
 */
#include "league/league_exchange.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/dosfs.h"
#include "common/file_io.h"
#include "common/file_names.h"
#include "common/maintenance_gate.h"
#include "common/news_record.h"
#include "common/player_store.h"
#include "common/record_file.h"
#include "common/typable_text.h"
#include "league/net_address.h"

namespace gp::league {
namespace {

// The highest database number a three-digit extension can name.
constexpr int kMaxDatabase = 999;

// A league file opened under the shared-file rules. The league works through many small files
// and records in one run; giving up the processor after every transfer only slows it (the locks
// that keep other nodes' records whole are taken as ever).
File openLeagueFile(const std::string &path, OpenMode mode) {
  File file = openFile(path, mode);
  file.yieldAfterTransfer = false;
  return file;
}

// Calls use with every whole user record in file order, a run of records per locked transfer,
// until use gives false.
template <typename Use> void eachUser(File &users, Use use) {
  // Reading starts where the file stands, so callers pass a freshly opened one. After an early
  // stop the position is past the whole chunk, not just past the last user handed to use.
  std::vector<UserRecord> chunk;
  while (readRecords(users, kRecordsPerTransfer, chunk) > 0)
    for (const UserRecord &user : chunk)
      if (!use(user))
        return;
}

// Lines may quote a peer's addresses and names: they reach the console and the log typable.
void say(const LeagueRun &run, const std::string &line) {
  if (run.report)
    run.report(typableText(line));
}

// The tag says which message type the next send or receive deals with. Set it right before
// sending, because a receive loop leaves its own type there.
void setTag(LeagueRun &run, std::string_view word) {
  run.config.tag = leagueTag(run.gameNumber, word);
}

std::string pathOf(const LeagueRun &run, std::string_view name) {
  return pathForName(run.gameDir, name);
}

bool exists(const LeagueRun &run, std::string_view name) { return nameExists(run.gameDir, name); }

// The point is written even when it is 0, as in "1:100/5.0".
std::string addressText(const NetAddress &a) {
  char text[40];
  std::snprintf(text, sizeof text, "%u:%u/%u.%u", a.zone, a.net, a.node, a.point);
  return text;
}

uint16_t ownZone(const LeagueRun &run) { return parseNetAddress(run.config.address).zone; }

// An origin as the log shows it: with the own zone where the message gave none.
std::string originText(const LeagueRun &run, const std::optional<NetAddress> &origin) {
  if (!origin)
    return "nowhere";
  NetAddress shown = *origin;
  if (shown.zone == 0)
    shown.zone = ownZone(run);
  return addressText(shown);
}

// Whether the message taken last comes from the address its payload names; says why not.
bool fromSender(const LeagueRun &run, std::string_view address, std::string_view type) {
  // Systems are compared, not texts, so a message that gave no zone still matches a payload
  // address in the own zone. An empty payload address or an unknown origin counts as a mismatch.
  // lastOrigin belongs to the message taken last, so this has to run before the next receive.
  const std::optional<NetAddress> &origin = run.netmail.lastOrigin();
  if (!address.empty() && origin && sameSystem(parseNetAddress(address), *origin, ownZone(run)))
    return true;
  say(run, std::string(type) + " naming sender \"" + std::string(address) + "\" came from " +
               originText(run, origin) + "; dropped");
  return false;
}

// What became of the message in hand: its effect stored, refused (dropped, nothing to store),
// or not stored (it waits for the next run).
enum class Applied { kStored, kRefused, kFailed };

// Lets a handler of eachPayload answer with a plain bool. False then means refused, and the
// message is dropped; a handler that wants the message kept for the next run has to return
// Applied::kFailed.
Applied asApplied(bool taken) { return taken ? Applied::kStored : Applied::kRefused; }
// The counterpart for handlers that already give an Applied, so eachPayload can wrap either kind
// of answer in the same call.
Applied asApplied(Applied applied) { return applied; }

// Created on first use and kept in the run, so the imports of one run share a single ledger.
MessageLedger &ledgerOf(LeagueRun &run) {
  if (!run.applied)
    run.applied = std::make_shared<MessageLedger>(run.gameDir);
  return *run.applied;
}

// The hold against the daily maintenance while one message is applied: MAINT.LCK opened once a
// run and locked shared for each message (a run of thousands of messages opens it once).
class MessageHold {
public:
  // The first message opens the lock file through holdOffMaintenance; later ones lock the same
  // open file again. An empty flagDir means the flag lies in the game directory.
  explicit MessageHold(LeagueRun &run) {
    if (!run.maintenanceLock) {
      run.maintenanceLock = std::make_shared<File>(
          holdOffMaintenance(run.flagDir.empty() ? run.gameDir : run.flagDir));
    } else if (*run.maintenanceLock) {
      // Tries again until the shared lock is granted, so a message waits here for as long as
      // another process holds the file exclusively.
      while (!run.maintenanceLock->lockWhole(false)) {
      }
    }
    lock_ = run.maintenanceLock.get();
  }
  ~MessageHold() {
    // Only the lock is given up; the file stays open in the run for the next message.
    if (*lock_)
      lock_->unlockWhole();
  }
  // Not copyable, because a copy's destructor would release the lock while the first object still
  // counts on it.
  MessageHold(const MessageHold &) = delete;
  MessageHold &operator=(const MessageHold &) = delete;

private:
  // Borrowed from run.maintenanceLock, which owns the file and has to outlive this object.
  File *lock_;
};

// Applies the message in hand once (see the top of league_exchange.h): apply(turn, key) stores
// its effect, noting it in the turn itself (a record at a place) or leaving the note to this
// function (an effect whose repetition does no harm; noteAfter). Then the message is erased or
// marked, or kept when its effect could not be stored.
template <typename Apply>
Applied applyOnce(LeagueRun &run, std::string_view type, bool noteAfter, Apply apply) {
  // Starts as failed, so that a path which stores nothing and decides nothing leaves the message
  // for the next run.
  Applied applied = Applied::kFailed;
  {
    // The hold is taken before the ledger turn, and the block ends both, the turn first, before
    // the message itself is touched. Erasing comes last on purpose: if the run stops between
    // storing and erasing, the message is met again and its key in the ledger shows that it was
    // applied.
    const MessageHold hold(run);
    MessageLedger::Turn turn = ledgerOf(run).turn();
    const std::string key = run.netmail.lastMessageKey();
    // Without the ledger's turn a repeated message could not be recognised, so nothing is applied
    // and the message is kept.
    if (!turn.held()) {
      say(run, "The " + std::string(type) + " message waits for the next run: " +
                   std::string(kMessageLedgerName) + " could not be written");
    } else if (turn.applied(key)) {
      const std::optional<NetAddress> &origin = run.netmail.lastOrigin();
      say(run, std::string(type) + " message from " +
                   (origin ? addressText(*origin) : std::string("nowhere")) + " with MSGID " +
                   run.netmail.lastMessageId() +
                   " came again; it was applied before and is dropped");
      // Counted as refused, so the repeated message is erased below and the caller does not add it
      // to its total.
      applied = Applied::kRefused;
    } else {
      applied = apply(turn, key);
      // The note follows the effect here, so a stop between the two lets the effect be applied a
      // second time. That is why noteAfter suits only effects that may be repeated without harm;
      // appended records are noted before they are written instead.
      if (applied == Applied::kStored && noteAfter)
        turn.note(key);
    }
    run.crash.step("the message's effect applied");
  }
  // Only a failure keeps the message. A refused one is finished with just like a stored one, or it
  // would come back on the next run.
  if (applied == Applied::kFailed)
    run.netmail.keep();
  else
    run.netmail.done();
  run.crash.step("the message kept or erased");
  return applied;
}

// The node-list address text of the member the message taken last came from ("?" when none:
// the screen lets no message of another system through).
std::string senderMember(const LeagueRun &run) {
  // Gives the node list's spelling rather than the origin's: an origin of 0:100/5 with own zone 1
  // yields the link written "1:100/5". The daily counts are kept under this text and answers are
  // sent to it, so one member does not appear under several spellings.
  const std::optional<NetAddress> &origin = run.netmail.lastOrigin();
  const LinkEntry *member = origin ? memberAt(run.config, *origin) : nullptr;
  return member ? std::string(member->address.view()) : std::string("?");
}

// Counts n of what from the member the message taken last came from against the day's limit;
// false (with a line naming the member and the setting) when that passes it.
bool withinDailyBound(const LeagueRun &run, std::string_view type, std::string_view what,
                      uint64_t n, uint64_t limit, std::string_view setting) {
  // Without a day ledger there is nothing to count with, and the bound does not apply.
  if (!run.ledger)
    return true;
  const std::string member = senderMember(run);
  if (run.ledger->admit(member, what, n, limit))
    return true;
  say(run, std::string(type) + " from " + member + " with " + std::to_string(n) + " " +
               std::string(what) + " would pass " + std::string(setting) + " (" +
               std::to_string(limit) + " a day; " +
               std::to_string(run.ledger->today(member, what)) + " taken today); dropped");
  return false;
}

// The tag of a type, and the league's screen on the netmail, before a receive.
void receiveAs(LeagueRun &run, std::string_view word) {
  // Tag and screen are set together, so that a receive under any type passes through the league's
  // checks.
  run.config.tag = leagueTag(run.gameNumber, word);
  run.netmail.setScreen(leagueScreen(run));
}

// Takes every waiting message of a fixed-size payload type and hands each to use, which gives
// whether it was taken into the league files (or, as Applied, also whether its effect could not
// be stored). use may send: the tag is set anew each time. A use that takes the ledger's turn
// and the message key notes its effect itself.
template <size_t N, typename Use>
size_t eachPayload(LeagueRun &run, std::string_view type, Use use) {
  // Decided at compile time from the handler's parameters. The handler of importNews takes the
  // turn and the key, so it notes its effect itself; the one of importActions takes only the
  // bytes, so applyOnce makes the note after it.
  constexpr bool notesItself = std::is_invocable_v<Use, std::span<const uint8_t, N>,
                                                   MessageLedger::Turn &, const std::string &>;
  size_t taken = 0;
  for (;;) {
    receiveAs(run, type);
    // A fresh zeroed buffer for each round, so nothing of the previous message can show through in
    // the next.
    std::array<uint8_t, N> buffer{};
    const IbbsStatus status = run.netmail.receivePayload(buffer);
    // A file error does not end the import: the loop asks for another message. Any other result
    // except kOk, such as no further message, ends it.
    if (status == IbbsStatus::kFileError)
      continue;
    if (status != IbbsStatus::kOk)
      break;
    run.crash.step("a message taken");
    const Applied applied =
        applyOnce(run, type, !notesItself, [&](MessageLedger::Turn &turn, const std::string &key) {
          const std::span<const uint8_t, N> bytes(buffer);
          // The branch has to be if constexpr: a handler can usually be called in only one of the
          // two ways, and an ordinary if would have to compile both.
          if constexpr (notesItself)
            return asApplied(use(bytes, turn, key));
          else
            return asApplied(use(bytes));
        });
    if (applied == Applied::kStored)
      ++taken;
  }
  return taken;
}

template <typename R> std::vector<R> readAllRecords(const std::string &path) {
  // A file that can't be opened gives the same empty result as a file without records, so callers
  // for whom the difference matters have to check for the file first.
  std::vector<R> records;
  File file = openLeagueFile(path, OpenMode::kRead);
  if (!file)
    return records;
  while (std::optional<R> record = readNextRecord<R>(file))
    records.push_back(*record);
  return records;
}

// Writes bytes as the whole new content of name: into tempName first, made durable, then renamed
// into place, so readers see the old file or the new one and never a part; the new one keeps the
// old one's permissions and owner.
FileStatus replaceWhole(const LeagueRun &run, std::string_view name, std::string_view tempName,
                        std::span<const uint8_t> bytes) {
  return replaceFileWhole(pathOf(run, name), bytes, pathOf(run, tempName));
}

// Records are laid end to end without a header: record i starts at i times R::kSize, the same grid
// that record indexes count on.
template <typename R> std::vector<uint8_t> encodeAll(std::span<const R> records) {
  std::vector<uint8_t> bytes(records.size() * R::kSize);
  for (size_t i = 0; i < records.size(); ++i)
    records[i].encode(std::span<uint8_t, R::kSize>(bytes.data() + i * R::kSize, R::kSize));
  return bytes;
}

// The file is closed again at once, since only its name is needed: as a marker that something was
// sent, or to claim a spy database number.
bool createEmpty(const LeagueRun &run, std::string_view name) {
  return static_cast<bool>(openLeagueFile(pathOf(run, name), OpenMode::kCreate));
}

// The first record of an open record file that passes match, with its index.
template <typename R, typename Match>
std::optional<std::pair<int64_t, R>> findRecord(File &file, Match match) {
  // Going back to the start makes the search independent of earlier reads on the same file. The
  // index returned counts records, not bytes, and is what writeRecordAt takes to put the changed
  // record back in its place.
  if (!file.seek(0))
    return std::nullopt;
  for (int64_t i = 0;; ++i) {
    std::optional<R> record = readNextRecord<R>(file);
    if (!record)
      return std::nullopt;
    if (match(*record))
      return std::pair<int64_t, R>{i, *record};
  }
}

// The returned matcher holds only a view, so the address text must live until the search is over.
// It compares exact text, without filling in zones.
auto withAddress(std::string_view address) {
  return [address](const SpyIndexRecord &r) { return r.address.view() == address; };
}

// A player list carries just names and sex. The level is marked kSpyUnknown, with identity and
// points at 0, until a SPYINFO answer replaces the record.
SpyPlayerRecord spyRecordOf(const NameListEntry &entry) {
  SpyPlayerRecord record;
  record.name = entry.name;
  record.bbsName = entry.bbsName;
  record.sex = entry.sex;
  record.identity = 0;
  record.level = kSpyUnknown;
  record.points = 0;
  return record;
}

// Names this system as the asker, which the receiver checks against the message's origin. It
// leaves the tag set to the request type.
IbbsStatus sendListRequest(LeagueRun &run, std::string_view to) {
  ListRequest request;
  request.address.set(run.config.address);
  std::array<uint8_t, ListRequest::kSize> bytes{};
  request.encode(bytes);
  setTag(run, kTypeListRequest);
  return run.netmail.sendToNode(to, bytes);
}

// Writes the keyword form that readKeywordFile reads back, with the opening line as a ';' comment.
// LinkWith has to come first in each group, because the reader gives the name lines to the link
// before them. The texts must hold no line breaks; importNodeLists sees to that for arrived lists.
FileStatus writeNodeList(const LeagueRun &run, std::span<const LinkEntry> links) {
  std::string text = ";Only the central system operator should change this node list!\n";
  for (const LinkEntry &link : links) {
    text += "LinkWith        " + std::string(link.address.view()) + "\n";
    text += "LinkName        " + std::string(link.name.view()) + "\n";
    text += "LinkLocation    " + std::string(link.location.view()) + "\n\n";
  }
  return replaceWhole(run, kNodeListName, kNodeListTempName,
                      std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
}

// Stores a player list from a member known in GPIBBS.SPY as GPSPYDBT.nnn of its database,
// giving the member a database number first when it has none.
bool storeArrivedList(LeagueRun &run, const NameList &list) {
  // kUpdate is for an index that is already there. Without one, found stays empty and the list is
  // dropped like that of an unknown member.
  File index = openLeagueFile(pathOf(run, kSpyIndexName), OpenMode::kUpdate);
  std::optional<std::pair<int64_t, SpyIndexRecord>> found;
  if (index)
    found = findRecord<SpyIndexRecord>(index, withAddress(list.address.view()));
  if (!found) {
    say(run, "NAMELIST from " + std::string(list.address.view()) +
                 ", a member not known in GPIBBS.SPY yet; dropped");
    return false;
  }
  // A reference into found: the number set further down changes the very record that is then
  // written back at found->first.
  SpyIndexRecord &record = found->second;
  int database = record.database;
  if (database == 0) {
    // Takes the lowest number whose database file does not exist: with files for 1 and 2 present,
    // the member gets 3. Still 0 afterwards means that all 999 are in use.
    for (int k = 1; k <= kMaxDatabase && database == 0; ++k)
      if (!exists(run, spyDatabaseName(k)))
        database = k;
    // Creating the empty database claims the number at once, so another new member in the same run
    // can't be given it too.
    if (database == 0 || !createEmpty(run, spyDatabaseName(database))) {
      say(run, "No spy database number left for " + std::string(list.address.view()));
      return false;
    }
  }
  std::vector<SpyPlayerRecord> records;
  records.reserve(list.players.size());
  for (const NameListEntry &entry : list.players)
    records.push_back(spyRecordOf(entry));
  const std::vector<uint8_t> bytes = encodeAll<SpyPlayerRecord>(records);
  {
    File arrived = openLeagueFile(pathOf(run, arrivedListName(database)), OpenMode::kCreate);
    // A list without players has nothing to write, and that counts as success.
    if (!arrived || (!bytes.empty() && writeLocked(bytes.data(), bytes.size(), 1, arrived) != 1))
      return false;
  }
  // The index learns the number only after the list has been written, so until then the member
  // still counts as having no database.
  if (record.database == 0) {
    record.database = static_cast<uint16_t>(database);
    if (!writeRecordAt(index, found->first, record))
      return false;
  }
  return true;
}

// The merge of one arrived list into the database it belongs to (see mergeArrivedPlayerLists).
std::vector<SpyPlayerRecord> mergedDatabase(const std::vector<SpyPlayerRecord> &old,
                                            const std::vector<SpyPlayerRecord> &arrived) {
  // The arrived list decides who is in the result and in what order; the old database only
  // supplies what was already learnt about a player. With old A and B and arrived B and C, the
  // result is B with its old level and points but the arrived name and sex, then C as arrived, and
  // A is gone. The map's keys are views into old, which must stay unchanged meanwhile.
  std::unordered_map<std::string_view, size_t> firstOf;
  // emplace keeps the first index, so of old records sharing a bbsName the earliest supplies the
  // values.
  for (size_t i = 0; i < old.size(); ++i)
    firstOf.emplace(old[i].bbsName.view(), i);
  std::vector<bool> carried(old.size(), false);
  std::vector<SpyPlayerRecord> merged;
  merged.reserve(arrived.size());
  for (const SpyPlayerRecord &t : arrived) {
    const auto it = firstOf.find(t.bbsName.view());
    if (it == firstOf.end()) {
      merged.push_back(t);
      continue;
    }
    // A known player who appears twice in the arrived list is carried over once only.
    if (carried[it->second])
      continue;
    carried[it->second] = true;
    SpyPlayerRecord m = old[it->second];
    m.name = t.name;
    m.sex = t.sex;
    merged.push_back(m);
  }
  return merged;
}

// "GPSPYDBT.007" gives 7, while "GPSPYDBT.OLD" and "GPSPYDBT.000" give none, 0 being the mark for
// no database.
std::optional<int> databaseOfArrived(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos)
    return std::nullopt;
  const std::string_view ext = name.substr(dot + 1);
  // At most three digits and nothing else: this also means std::stoi below can neither throw nor
  // overflow.
  if (ext.empty() || ext.size() > 3 ||
      !std::all_of(ext.begin(), ext.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int k = std::stoi(std::string(ext));
  return k > 0 ? std::optional<int>(k) : std::nullopt;
}

// Gives 0 both without a user file and when nobody has points.
uint32_t bestPoints(const LeagueRun &run) {
  uint32_t best = 0;
  File users = openLeagueFile(pathOf(run, kUserFileName), OpenMode::kRead);
  if (!users)
    return 0;
  eachUser(users, [&](const UserRecord &user) {
    best = std::max(best, user.points);
    return true;
  });
  return best;
}

// Keeps the first max entries in file order; SIZE_MAX asks for all of them. sendTenBestOnce relies
// on this cut, since it copies the result into an array of fixed size.
std::vector<TenBestEntry> localTenBest(const LeagueRun &run, size_t max) {
  std::vector<TenBestEntry> entries = readAllRecords<TenBestEntry>(pathOf(run, kTenBestName));
  if (entries.size() > max)
    entries.resize(max);
  return entries;
}

// Appends record to a file of records of its size under the whole-file lock (a torn tail, a
// record cut short by a crash, is overwritten, so the records stay on their grid), noted in the
// turn first; with flush, on disk before the note is ended. False when it could not be noted or
// written whole.
template <size_t N>
bool appendOnGrid(LeagueRun &run, MessageLedger::Turn &turn, const std::string &key,
                  EffectPlace place, const std::string &path, const std::array<uint8_t, N> &record,
                  bool flush) {
  File file = openFile(path, OpenMode::kOpenOrCreate);
  // The lock has to come before the size is read: otherwise another node could append in between,
  // and both would write at the same place.
  if (!file || !file.lockWhole(true))
    return false;
  const int64_t size = file.size();
  // Rounds down to a whole record: with N = 100 and 250 bytes in the file, at is 200, and the 50
  // bytes of a torn record are overwritten.
  const int64_t at = size / static_cast<int64_t>(N) * static_cast<int64_t>(N);
  // The order of the tests matters: the turn's note begins only once the size is known and the
  // file stands at the place, and the record is written only after the note.
  if (size < 0 || !file.seek(at) || !turn.begin(key, place, at, record))
    return false;
  run.crash.step("the record's place noted in the ledger");
  // With flush a write counts as stored only if fdatasync succeeds too, so the note is never ended
  // as stored for a record that may exist in memory alone.
  const bool stored = writeLocked(record.data(), record.size(), 1, file) == 1 &&
                      (!flush || ::fdatasync(file.fd()) == 0);
  run.crash.step("the record stored");
  // The turn is ended on failure as well, and told which of the two it was.
  turn.end(stored);
  return stored;
}

} // namespace

// Padded to three digits, so 7 gives "GPSPYDBT.007", a form that databaseOfArrived reads back as
// 7.
std::string arrivedListName(int database) {
  char name[16];
  std::snprintf(name, sizeof name, "GPSPYDBT.%03d", database);
  return name;
}

// The returned function gives nothing to let a message pass, or the reason for refusing it. It
// holds run by reference, so it sees a node list replaced during the run at once, and it must not
// outlive run. The daily count comes last, so a message refused for its origin or signature does
// not use up the member's allowance.
Screen leagueScreen(LeagueRun &run) {
  return [&run](const Arrival &arrival) -> std::optional<std::string> {
    const std::string type(arrival.type);
    const std::string from = originText(run, arrival.origin);
    if (arrival.signature == Signature::kBad)
      return type + " from " + from + " has a signature that does not match the league key";
    std::string member;
    // With an operator configured, a node list is judged by that address alone, and the operator
    // need not be in the list. Without one, it is judged like other types, by membership.
    if (type == kTypeNodeList && !run.config.operatorAddress.empty()) {
      if (!sameSystem(arrival.origin, parseNetAddress(run.config.operatorAddress), ownZone(run)))
        return type + " from " + from + ", not from the operator " + run.config.operatorAddress;
      member = run.config.operatorAddress;
    } else if (const LinkEntry *link = memberAt(run.config, arrival.origin)) {
      member = std::string(link->address.view());
    } else if (type == kTypeNodeList && run.config.links.empty()) {
      member = from; // no node list yet and no operator to ask for
    } else {
      return type + " from " + from + ", a system that is not in the node list (GPNODE.LST)";
    }
    // A good signature is remembered for the member, which is what later makes an unsigned message
    // from the same member refusable even with RequireSignature off.
    if (arrival.signature == Signature::kGood) {
      if (run.ledger && !arrival.again)
        run.ledger->noteSigns(member);
    } else if (run.config.requireSignature) {
      return "unsigned " + type + " from " + member + " (RequireSignature is on" +
             (arrival.keyed ? ")" : "; no LeagueKey or LinkKey for it here)");
    } else if (arrival.keyed && run.ledger && run.ledger->signs(member)) {
      return "unsigned " + type + " from " + member + ", a member that signs its messages";
    }
    // An arrival marked as coming again skips the count, so one message does not use up the day's
    // limit twice.
    if (run.ledger && !arrival.again &&
        !run.ledger->admit(member, type, 1, run.config.bounds.messagesPerNight))
      return type + " from " + member + " past MaxMessagesPerNight (" +
             std::to_string(run.config.bounds.messagesPerNight) + " of each type a day)";
    return std::nullopt;
  };
}

size_t importLeagueMail(LeagueRun &run) {
  size_t appended = 0;
  for (;;) {
    receiveAs(run, kTypeMail);
    LeagueMail mail;
    const IbbsStatus status = run.netmail.receiveLeagueMail(mail);
    if (status == IbbsStatus::kFileError)
      continue;
    if (status != IbbsStatus::kOk)
      break;
    run.crash.step("a message taken");
    // Compared as text with the configured address. Such a message has no effect to store, so it
    // is finished with directly, without applyOnce and the ledger.
    if (mail.recipientAddress.view() != run.config.address) {
      say(run, "League mail for " + std::string(mail.recipientName.view()) + " at " +
                   std::string(mail.recipientAddress.view()) +
                   ", not this system's address; dropped");
      run.netmail.done();
      continue;
    }
    if (!fromSender(run, mail.senderAddress.view(), "League mail"))
      continue;
    // The bound itself is still allowed: with the default of 1000000, a letter carrying 1000000
    // passes and one carrying 1000001 does not. Letters of other kinds are not tested, as their
    // number is not money.
    if (mail.kind == kLeagueMoney && lineNumber(mail) > run.config.bounds.letterMoney) {
      say(run, "League mail from " + senderMember(run) + " carries $" +
                   std::to_string(lineNumber(mail)) + ", more than MaxLetterMoney (" +
                   std::to_string(run.config.bounds.letterMoney) + "); dropped");
      continue;
    }
    // Only acceptances have a daily count of their own; it comes on top of the screen's limit on
    // messages of this type.
    if (mail.kind == kLeagueAccepted &&
        !withinDailyBound(run, "League mail", "acceptances", 1,
                          run.config.bounds.acceptancesPerNight, "MaxAcceptancesPerNight"))
      continue;
    // Cleared here, so the stored record starts out unhandled whatever the sender put into the
    // field.
    mail.handled = 0;
    std::array<uint8_t, LeagueMail::kSize> bytes{};
    mail.encode(bytes.data());
    const Applied applied =
        applyOnce(run, kTypeMail, false, [&](MessageLedger::Turn &turn, const std::string &key) {
          // What was paid for (money, a hitman, an attack) is on disk before its message goes;
          // a letter is written as the news is (a kill never loses it).
          return appendOnGrid(run, turn, key, EffectPlace::kLeagueMail,
                              pathOf(run, kLeagueMailName), bytes, mail.kind >= kLeagueMoney)
                     ? Applied::kStored
                     : Applied::kFailed;
        });
    if (applied == Applied::kStored)
      ++appended;
    else if (applied == Applied::kFailed)
      say(run, "League mail for " + std::string(mail.recipientName.view()) +
                   " could not be written to GPIBBS.MIN; its message waits for the next run");
  }
  return appended;
}

TenBestResult mergeLeagueTenBest(const std::string &gameDir, const LeagueTenBestEntry &entry) {
  File file = openLeagueFile(pathForName(gameDir, kLeagueTenBestName), OpenMode::kOpenOrCreate);
  // The exclusive lock is held until file closes at the return, so reading the table and changing
  // it are one step for other nodes.
  if (!file || !file.lockWhole(true))
    return TenBestResult::kFailed;
  return enterLeagueTenBestEntry(file, entry);
}

// Enters the local scores into the league table under this system's own address, since they do not
// arrive here by message as those of other members do.
void refreshLocalBest(LeagueRun &run) {
  if (!exists(run, kTenBestName))
    return;
  for (const TenBestEntry &best : localTenBest(run, SIZE_MAX)) {
    LeagueTenBestEntry entry;
    entry.name = best.name;
    entry.points = best.points;
    entry.address.set(run.config.address);
    mergeLeagueTenBest(run.gameDir, entry);
  }
}

NodeListImport importNodeLists(LeagueRun &run) {
  std::vector<uint8_t> buffer;
  // The buffer is allocated before any message is taken, so running out of memory leaves the
  // waiting node lists untouched.
  try {
    buffer.resize(kNodeListMaxSize);
  } catch (const std::bad_alloc &) {
    return NodeListImport::kNoMemory;
  }
  if (run.config.operatorAddress.empty())
    say(run, "Warning: no OperatorAddress in INTERBBS.CFG; a node list is taken from any member");
  bool replaced = false;
  for (;;) {
    receiveAs(run, kTypeNodeList);
    size_t produced = 0;
    // A node list varies in length; produced gives the bytes really received, and only that part
    // of the buffer is decoded.
    const IbbsStatus status = run.netmail.receivePayload(buffer, 1, &produced);
    if (status == IbbsStatus::kFileError)
      continue;
    if (status != IbbsStatus::kOk)
      break;
    run.crash.step("a message taken");
    // Each list is stored as it comes (the last one stands): a message goes only once its list
    // is in GPNODE.LST.
    const Applied applied =
        applyOnce(run, kTypeNodeList, true, [&](MessageLedger::Turn &, const std::string &) {
          // The payload is decoded completely before the links in memory are touched, so a damaged
          // list leaves the present one in force.
          std::optional<std::vector<LinkEntry>> links =
              decodeNodeList(std::span<const uint8_t>(buffer.data(), produced));
          if (!links) {
            say(run, "NODELIST of " + std::to_string(produced) +
                         " bytes does not hold the entries its count gives; dropped");
            return Applied::kRefused;
          }
          // An entry without an address could neither be matched to an origin nor be sent to.
          std::erase_if(*links, [](const LinkEntry &link) { return link.address.view().empty(); });
          for (LinkEntry &link : *links) {
            makeTypable(link.address); // controls would break the lines of GPNODE.LST
            makeTypable(link.name);
            makeTypable(link.location);
          }
          // Takes effect at once: the messages that follow in this run are screened against the
          // new members. Pointers that memberAt gave out earlier are no longer valid after this.
          run.config.links = std::move(*links);
          if (const FileStatus written = writeNodeList(run, run.config.links); !written.ok()) {
            say(run,
                std::string(kNodeListName) + " could not be written (" + written.message() + ")");
            return Applied::kFailed;
          }
          return Applied::kStored;
        });
    // A list taken into the run counts even when GPNODE.LST could not be written.
    replaced = replaced || applied != Applied::kRefused;
  }
  return replaced ? NodeListImport::kReplaced : NodeListImport::kUnchanged;
}

// inFile, when given, receives the number of users in the file, while the list stops at
// kMaxListPlayers. The caller can compare the two to tell that players were left out.
NameList buildPlayerList(const LeagueRun &run, size_t *inFile) {
  NameList list;
  list.address.set(run.config.address);
  // Set before the file is opened, so the caller gets 0 and not an old value when there is no user
  // file.
  if (inFile)
    *inFile = 0;
  File users = openLeagueFile(pathOf(run, kUserFileName), OpenMode::kRead);
  if (!users)
    return list;
  if (inFile)
    *inFile = static_cast<size_t>(recordCount<UserRecord>(users));
  eachUser(users, [&](const UserRecord &user) {
    if (list.players.size() >= kMaxListPlayers)
      return false;
    NameListEntry entry;
    entry.name = user.name;
    entry.bbsName = user.bbsName;
    entry.sex = user.sex;
    list.players.push_back(entry);
    return true;
  });
  return list;
}

size_t importListRequests(LeagueRun &run) {
  return eachPayload<ListRequest::kSize>(run, kTypeListRequest, [&](auto bytes) {
    const ListRequest request = ListRequest::decode(bytes);
    // This system's own request, should it come back, is not answered.
    if (request.address.view() == run.config.address)
      return false;
    if (!fromSender(run, request.address.view(), kTypeListRequest))
      return false;
    const NameList list = buildPlayerList(run);
    if (list.players.empty())
      return false;
    // The answer goes to the member that asked, as the node list names it.
    const std::string member = senderMember(run);
    // Changes the tag in the middle of the receive loop, which is allowed because eachPayload sets
    // it again before the next message.
    setTag(run, kTypeNameList);
    return run.netmail.sendToNode(member, list.encode()) == IbbsStatus::kOk;
  });
}

size_t importNews(LeagueRun &run) {
  return eachPayload<NewsEntry::kSize>(
      run, kTypeNews, [&](auto bytes, MessageLedger::Turn &turn, const std::string &key) {
        File file = openLeagueFile(pathOf(run, kNewsTodayName), OpenMode::kAppend);
        if (!file)
          return Applied::kFailed;
        // The nodes append news at once: the entry's place is known under the append turn.
        NewsAppendTurn appending(file);
        std::array<uint8_t, NewsEntry::kSize> entry{};
        decodeLeagueNews(bytes).encode(entry);
        // Checked for a failed size only. The place noted in the turn is read again after
        // cutPartialNewsEntry, since cutting a torn entry shortens the file and the new entry then
        // begins earlier than at.
        const int64_t at = file.size();
        if (!appending.held() || !cutPartialNewsEntry(file) || at < 0 ||
            !turn.begin(key, EffectPlace::kNewsToday, file.size(), entry))
          return Applied::kFailed;
        run.crash.step("the news entry's place noted in the ledger");
        const bool stored = writeLocked(entry.data(), entry.size(), 1, file) == 1;
        // Removes what a failed write may have left, so the next entry starts on a whole-entry
        // boundary.
        if (!stored)
          cutPartialNewsEntry(file);
        run.crash.step("the news entry stored");
        turn.end(stored);
        return stored ? Applied::kStored : Applied::kFailed;
      });
}

size_t importBbsInfo(LeagueRun &run) {
  return eachPayload<BbsInfo::kSize>(run, kTypeBbsInfo, [&](auto bytes) {
    const BbsInfo info = BbsInfo::decode(bytes);
    if (!fromSender(run, info.address.view(), kTypeBbsInfo))
      return false;
    // Points equal to the bound are accepted; anything above refuses the message before the index
    // is opened.
    if (info.points > run.config.bounds.tenBestPoints) {
      say(run, "BBSINFO from " + senderMember(run) + " gives its best " +
                   std::to_string(info.points) + " points, more than MaxTenBestPoints (" +
                   std::to_string(run.config.bounds.tenBestPoints) + "); dropped");
      return false;
    }
    File index = openLeagueFile(pathOf(run, kSpyIndexName), OpenMode::kOpenOrCreate);
    if (!index)
      return false;
    // A member already in the index has just its points changed; its database number and count
    // stay as they were.
    if (auto found = findRecord<SpyIndexRecord>(index, withAddress(info.address.view()))) {
      found->second.points = info.points;
      return writeRecordAt(index, found->first, found->second);
    }
    SpyIndexRecord record;
    record.address = info.address;
    record.points = info.points;
    // An index equal to the record count is the first free place: with four records, numbered 0 to
    // 3, the new one goes to 4.
    return writeRecordAt(index, recordCount<SpyIndexRecord>(index), record);
  });
}

size_t importNameLists(LeagueRun &run) {
  size_t stored = 0;
  for (;;) {
    receiveAs(run, kTypeNameList);
    uint32_t number = 0;
    uint16_t length = 0;
    // Taken in two steps because the length is not fixed: the first finds a message and its size,
    // the second reads that same message, by its number, into a buffer of the right size.
    const IbbsStatus status = run.netmail.findSizedPayload(number, length);
    if (status == IbbsStatus::kFileError)
      continue;
    if (status != IbbsStatus::kOk)
      break;
    // The transport found at least length bytes in the message; a 16-bit length bounds them.
    std::vector<uint8_t> data(length);
    if (!run.netmail.receiveSizedPayload(data, number, length))
      continue;
    run.crash.step("a message taken");
    const Applied applied =
        applyOnce(run, kTypeNameList, true, [&](MessageLedger::Turn &, const std::string &) {
          const std::optional<NameList> list = NameList::decode(data);
          if (!list) {
            say(run, "NAMELIST of " + std::to_string(length) +
                         " bytes does not hold the players its count gives; dropped");
            return Applied::kRefused;
          }
          // The sender check sits inside applyOnce because the address is known only after
          // decoding. Its refusal then also finishes with the message.
          if (!fromSender(run, list->address.view(), kTypeNameList))
            return Applied::kRefused;
          return asApplied(storeArrivedList(run, *list));
        });
    if (applied == Applied::kStored)
      ++stored;
  }
  return stored;
}

// Works from the files in the game directory, not from messages, so lists left over from an
// earlier run are merged as well.
size_t mergeArrivedPlayerLists(LeagueRun &run) {
  size_t merged = 0;
  for (const std::string &name : matchingNames(run.gameDir, "GPSPYDBT.*")) {
    const std::optional<int> k = databaseOfArrived(name);
    if (!k) {
      say(run, name + " names no spy database; left alone");
      continue;
    }
    const std::string database = spyDatabaseName(*k);
    const std::vector<SpyPlayerRecord> records =
        mergedDatabase(readAllRecords<SpyPlayerRecord>(pathOf(run, database)),
                       readAllRecords<SpyPlayerRecord>(joinPath(run.gameDir, name)));
    // The database is replaced before the arrived file is removed. A stop between the two means
    // the same list is merged again next time, and the levels and points already known are carried
    // over again.
    if (const FileStatus written =
            replaceWhole(run, database, kSpyDatabaseTempName, encodeAll<SpyPlayerRecord>(records));
        !written.ok()) {
      say(run, database + " could not be written (" + written.message() + "); " + name +
                   " is kept for the next run");
      continue;
    }
    removeName(run.gameDir, name);
    ++merged;
    File index = openLeagueFile(pathOf(run, kSpyIndexName), OpenMode::kUpdate);
    if (!index)
      continue;
    // Looked up by database number, since the file's name gives no address. The list already
    // counts as merged by now; the index only gets its new player count.
    auto found = findRecord<SpyIndexRecord>(
        index, [&](const SpyIndexRecord &r) { return r.database == *k; });
    if (found) {
      // The count field has 16 bits, so a larger number is stored as 65535 and does not wrap round
      // to a small one.
      found->second.count = static_cast<uint16_t>(std::min<size_t>(records.size(), UINT16_MAX));
      writeRecordAt(index, found->first, found->second);
    }
  }
  return merged;
}

size_t importTenBest(LeagueRun &run) {
  return eachPayload<TenBestList::kSize>(run, kTypeTenBest, [&](auto bytes) {
    const TenBestList list = TenBestList::decode(bytes);
    // This has to come before the loops below, which use count to index the fixed array of
    // entries.
    if (list.count > kTenBestMax) {
      say(run, "TENBEST with " + std::to_string(list.count) + " entries; dropped");
      return false;
    }
    if (!fromSender(run, list.address.view(), kTypeTenBest))
      return false;
    // All entries are checked before the first is merged, so a list is taken whole or not at all.
    for (size_t i = 0; i < list.count; ++i) {
      if (list.entries[i].points > run.config.bounds.tenBestPoints) {
        say(run, "TENBEST from " + senderMember(run) + " gives " +
                     std::string(list.entries[i].name.view()) + " " +
                     std::to_string(list.entries[i].points) +
                     " points, more than MaxTenBestPoints (" +
                     std::to_string(run.config.bounds.tenBestPoints) + "); dropped");
        return false;
      }
    }
    // Asked last, so a list dropped for another reason does not count against the day. The bound
    // too takes the list whole: with 20 a day and 15 taken, a list of 8 is refused although 5
    // would still fit.
    if (!withinDailyBound(run, kTypeTenBest, "scores", list.count,
                          run.config.bounds.tenBestScoresPerNight, "MaxTenBestScoresPerNight"))
      return false;
    for (size_t i = 0; i < list.count; ++i) {
      LeagueTenBestEntry entry;
      entry.name = list.entries[i].name;
      entry.points = list.entries[i].points;
      entry.address = list.address;
      mergeLeagueTenBest(run.gameDir, entry);
    }
    return true;
  });
}

size_t importActions(LeagueRun &run) {
  return eachPayload<LeagueAction::kSize>(run, kTypeActions, [&](auto bytes) {
    const LeagueAction action = LeagueAction::decode(bytes);
    if (!fromSender(run, action.address.view(), kTypeActions))
      return false;
    // A message naming this system itself is applied like others, but it leads to no list request.
    const bool own = action.address.view() == run.config.address;
    // Answers go to the member as the node list names it; its records here are kept by the
    // address its payloads give (the same system).
    const std::string member = own ? run.config.address : senderMember(run);
    const std::string_view sender = action.address.view();
    if (action.action == LeagueAction::kNameChange) {
      File index = openLeagueFile(pathOf(run, kSpyIndexName), OpenMode::kRead);
      std::optional<std::pair<int64_t, SpyIndexRecord>> found;
      if (index)
        found = findRecord<SpyIndexRecord>(index, withAddress(sender));
      // Closed before anything is sent or another file is opened; the record found is a copy and
      // stays usable.
      index.close();
      // With no database there is no record to rename. The full list is asked for instead, and the
      // change counts as dealt with.
      if (!found || found->second.database == 0) {
        if (!own)
          sendListRequest(run, member);
        return true;
      }
      File database =
          openLeagueFile(pathOf(run, spyDatabaseName(found->second.database)), OpenMode::kUpdate);
      if (!database)
        return true;
      // Matched by bbsName, because the name is the very thing that changes.
      auto player = findRecord<SpyPlayerRecord>(database, [&](const SpyPlayerRecord &r) {
        return r.bbsName.view() == action.actorBbsName.view();
      });
      if (player) {
        player->second.name = action.newName;
        writeRecordAt(database, player->first, player->second);
      }
    } else if (action.action == LeagueAction::kSpyRequest) {
      File users = openLeagueFile(pathOf(run, kUserFileName), OpenMode::kRead);
      if (!users)
        return true;
      std::optional<SpyInfo> found;
      eachUser(users, [&](const UserRecord &user) {
        if (user.bbsName.view() != action.targetBbsName.view())
          return true;
        SpyInfo info;
        info.player.name = user.name;
        info.player.bbsName = user.bbsName;
        info.player.identity = user.identity;
        info.player.level = static_cast<int16_t>(user.level);
        info.player.points = user.points;
        info.player.sex = user.sex;
        // The asker checks this address against the message's origin and finds the right spy
        // database by it.
        info.address.set(run.config.address);
        found = info;
        // Ends the walk through the user file at the first match.
        return false;
      });
      // The user file is let go before the answer is sent, so it is not kept open during the
      // netmail work.
      users.close();
      if (found) {
        std::array<uint8_t, SpyInfo::kSize> answer{};
        found->encode(answer);
        setTag(run, kTypeSpyInfo);
        run.netmail.sendToNode(member, answer);
      }
    }
    return true;
  });
}

size_t importSpyInfo(LeagueRun &run) {
  return eachPayload<SpyInfo::kSize>(run, kTypeSpyInfo, [&](auto bytes) {
    const SpyInfo info = SpyInfo::decode(bytes);
    if (!fromSender(run, info.address.view(), kTypeSpyInfo))
      return false;
    File index = openLeagueFile(pathOf(run, kSpyIndexName), OpenMode::kRead);
    if (!index)
      return false;
    // Requiring a database number in the search itself means that a record of the same address
    // without one does not hide a later record that has one.
    auto found = findRecord<SpyIndexRecord>(index, [&](const SpyIndexRecord &r) {
      return r.address.view() == info.address.view() && r.database != 0;
    });
    index.close();
    if (!found) {
      say(run, "SPYINFO from " + std::string(info.address.view()) +
                   ", a member without a spy database here; dropped");
      return false;
    }
    File database =
        openLeagueFile(pathOf(run, spyDatabaseName(found->second.database)), OpenMode::kUpdate);
    if (!database)
      return false;
    auto player = findRecord<SpyPlayerRecord>(database, [&](const SpyPlayerRecord &r) {
      return r.bbsName.view() == info.player.bbsName.view();
    });
    // An answer only updates players already listed. New players enter the database through a
    // player list, not here.
    if (!player) {
      say(run, "SPYINFO about " + std::string(info.player.bbsName.view()) +
                   ", a player not in the spy database of " + std::string(info.address.view()) +
                   "; dropped");
      return false;
    }
    // The whole record is replaced with what the member sent, except for bbsName: it is the key
    // that later searches match on, so the stored one is kept.
    SpyPlayerRecord updated = info.player;
    updated.bbsName = player->second.bbsName;
    return writeRecordAt(database, player->first, updated);
  });
}

// Not limited by a marker file, unlike the player and ten-best lists: each call sends the present
// best, and a receiver overwrites the points it had.
bool sendBbsInfo(LeagueRun &run) {
  BbsInfo info;
  info.address.set(run.config.address);
  info.points = bestPoints(run);
  std::array<uint8_t, BbsInfo::kSize> bytes{};
  info.encode(bytes);
  setTag(run, kTypeBbsInfo);
  if (run.netmail.sendToAll(bytes) == IbbsStatus::kOk)
    return true;
  say(run, "INTERBBS ERROR:Can't send the BBSINFO!!!");
  return false;
}

void sendPlayerListOnce(LeagueRun &run) {
  // The marker file alone decides whether the list goes out; while it exists, later runs return
  // here.
  if (exists(run, kSentListName))
    return;
  size_t inFile = 0;
  const NameList list = buildPlayerList(run, &inFile);
  if (inFile > kMaxListPlayers)
    say(run, "The user file holds " + std::to_string(inFile) +
                 " players; the player list carries the first 255");
  if (!list.players.empty()) {
    setTag(run, kTypeNameList);
    run.netmail.sendToAll(list.encode());
  }
  // Created even when there were no players to send.
  createEmpty(run, kSentListName);
}

bool sendTenBestOnce(LeagueRun &run) {
  // Having nothing to send counts as success: true means only that no send failed.
  if (exists(run, kSentTenBestName) || !exists(run, kTenBestName))
    return true;
  TenBestList list;
  list.address.set(run.config.address);
  const std::vector<TenBestEntry> entries = localTenBest(run, kTenBestMax);
  // The narrowing and the copy below both rely on localTenBest having cut the list to kTenBestMax
  // entries.
  list.count = static_cast<uint8_t>(entries.size());
  std::copy(entries.begin(), entries.end(), list.entries.begin());
  std::array<uint8_t, TenBestList::kSize> bytes{};
  list.encode(bytes);
  setTag(run, kTypeTenBest);
  const bool sent = run.netmail.sendToAll(bytes) == IbbsStatus::kOk;
  createEmpty(run, kSentTenBestName);
  if (!sent)
    say(run, "INTERBBS ERROR:Can't send the TEN BEST LIST!!!");
  return sent;
}

// Brings the spy index in line with the node list: members who left are taken out with their
// files, new ones are added, and those whose players are not known yet are asked for a list.
void requestPlayerLists(LeagueRun &run) {
  const std::string &own = run.config.address;
  const auto isLink = [&](std::string_view address) {
    return !address.empty() &&
           std::any_of(run.config.links.begin(), run.config.links.end(),
                       [&](const LinkEntry &link) { return link.address.view() == address; });
  };
  std::vector<SpyIndexRecord> records;
  std::vector<SpyIndexRecord> departed;
  // Without an index nobody's players are known, so one request to all takes the place of single
  // ones, and the index starts with a record for each other member.
  if (!exists(run, kSpyIndexName)) {
    ListRequest request;
    request.address.set(own);
    std::array<uint8_t, ListRequest::kSize> bytes{};
    request.encode(bytes);
    setTag(run, kTypeListRequest);
    run.netmail.sendToAll(bytes);
    for (const LinkEntry &link : run.config.links) {
      if (link.address.view() == own)
        continue;
      SpyIndexRecord record;
      record.address = link.address;
      records.push_back(record);
    }
  } else {
    // Records whose address is still in the node list are kept with what is known about them; the
    // rest are set aside, so their files can be removed once the new index is in place.
    for (const SpyIndexRecord &record : readAllRecords<SpyIndexRecord>(pathOf(run, kSpyIndexName)))
      (isLink(record.address.view()) ? records : departed).push_back(record);
    for (const LinkEntry &link : run.config.links) {
      const auto it = std::find_if(records.begin(), records.end(), [&](const SpyIndexRecord &r) {
        return r.address.view() == link.address.view();
      });
      // Both a new member and a known one without a database fall through to the request below;
      // only a member with a database is skipped. After push_back the iterator may be invalid, so
      // it must not be used past this point.
      if (it == records.end()) {
        SpyIndexRecord record;
        record.address = link.address;
        records.push_back(record);
      } else if (it->database != 0) {
        continue;
      }
      if (link.address.view() != own)
        sendListRequest(run, link.address.view());
    }
  }
  // The index is written before files are deleted. If that fails, nothing is removed, and the old
  // index still names databases that exist.
  if (const FileStatus written =
          replaceWhole(run, kSpyIndexName, kSpyIndexTempName, encodeAll<SpyIndexRecord>(records));
      !written.ok()) {
    say(run, std::string(kSpyIndexName) + " could not be written (" + written.message() + ")");
    return;
  }
  for (const SpyIndexRecord &gone : departed) {
    if (gone.database == 0)
      continue;
    // A number another record still uses (a damaged index) keeps its files.
    if (std::any_of(records.begin(), records.end(),
                    [&](const SpyIndexRecord &r) { return r.database == gone.database; }))
      continue;
    // The arrived list goes along with the database, or mergeArrivedPlayerLists would build a
    // database again for a member who has left.
    removeName(run.gameDir, spyDatabaseName(gone.database));
    removeName(run.gameDir, arrivedListName(gone.database));
  }
}

// Sends the links as they stand in memory, so a list replaced by importNodeLists earlier in the
// run is the one that goes out.
bool sendNodeList(LeagueRun &run) {
  setTag(run, kTypeNodeList);
  if (run.netmail.sendToAll(encodeNodeList(run.config.links)) == IbbsStatus::kOk)
    return true;
  say(run, "INTERBBS ERROR:Can't send the NODELIST!!!");
  return false;
}

} // namespace gp::league
