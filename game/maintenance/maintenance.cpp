#include "game/maintenance/maintenance.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/dosfs.h"
#include "common/file_io.h"
#include "common/file_names.h"
#include "common/le.h"
#include "common/line_numbers.h"
#include "common/maintenance_claim.h"
#include "common/maintenance_day.h"
#include "common/player_store.h"
#include "common/records.h"
#include "common/whole_file.h"
#include "game/door/crash_points.h"
#include "game/door/game_days.h"
#include "game/mail/mail.h"
#include "game/mail/transfers.h"
#include "game/menus/line.h"
#include "game/news/news.h"
#include "game/player/new_day.h"
#include "game/player/trades.h"
#include "league/league_mail.h"
#include "league/message_ledger.h"

namespace gp {
namespace {

// How long the maintenance waits for the operations of other nodes under way before it gives
// the run up for now.
constexpr std::chrono::seconds kClaimWait{40};

using Steps = CrashPoints;

// Replaces dir/name by the given bytes: a temporary file is written whole and flushed, then
// renamed over the old file (whatever the case of its name), and the directory is flushed. A
// crash leaves either the old file or the new one, never a part; the new one has the old one's
// permissions and owner.
// Writes bytes whole to name + ".new" beside the file and flushes it to disk.
FileStatus writeTemporary(const std::string &dir, std::string_view name,
                          const std::vector<uint8_t> &bytes, Steps &steps) {
  const std::string target = pathForName(dir, name);
  FileStatus status = writeReplacement(target + ".new", target, bytes);
  if (status.ok()) {
    steps.step("written beside as .new", name);
  }
  return status;
}

// Puts the temporary file of name in its place.
FileStatus commitTemporary(const std::string &dir, std::string_view name, Steps &steps) {
  const std::string target = pathForName(dir, name);
  FileStatus status = commitReplacement(target + ".new", target);
  if (status.ok()) {
    syncDirectory(dir);
    steps.step("renamed in", name);
  }
  return status;
}

FileStatus replaceFile(const std::string &dir, std::string_view name,
                       const std::vector<uint8_t> &bytes, Steps &steps) {
  FileStatus status = writeTemporary(dir, name, bytes, steps);
  return status.ok() ? commitTemporary(dir, name, steps) : status;
}

// The mail files are replaced as a pair: both new files are written and flushed first, then
// the text is renamed into place, then the index. A crash between the two renames leaves the new
// text with the old index, whose entries point to the old places of the texts; the new index,
// complete on disk, is then all that is left of the temporary files, and is put in place here.
// Temporary files of a replacement that never reached its first rename are dropped.
void finishMailReplacement(const std::string &gameDir) {
  const std::string textTemp = pathForName(gameDir, kMailTextName) + ".new";
  const std::string indexTemp = pathForName(gameDir, kMailIndexName) + ".new";
  const bool text = ::access(textTemp.c_str(), F_OK) == 0;
  const bool index = ::access(indexTemp.c_str(), F_OK) == 0;
  if (index && !text) {
    Steps none(0);
    commitTemporary(gameDir, kMailIndexName, none);
    return;
  }
  if (text) {
    ::unlink(textTemp.c_str());
  }
  if (index) {
    ::unlink(indexTemp.c_str());
  }
}

// Writes small bytes in place (created if missing, never truncated first).
bool writeInPlace(const std::string &path, const uint8_t *data, size_t n) {
  File f = openFile(path, OpenMode::kOpenOrCreate);
  return f && pwriteAll(f.fd(), data, n, 0) && ::ftruncate(f.fd(), static_cast<off_t>(n)) == 0 &&
         ::fsync(f.fd()) == 0;
}

// The names of a directory, by their lower-case spelling, read once.
class DirectoryNames {
public:
  explicit DirectoryNames(const std::string &dir) {
    for (const std::string &name : matchingNames(dir, "*")) {
      names_.emplace(lowerCaseName(name), name);
      if (const std::optional<int> u = numberInFileName(name, 'u')) {
        numbered_.insert(*u);
      }
    }
  }
  bool has(std::string_view name) const { return names_.count(lowerCaseName(name)) != 0; }
  // The path of name in dir (the directory these names were read from): the spelling found
  // there, else the canonical one of a new file. No directory is read again.
  std::string pathFor(const std::string &dir, std::string_view name) const {
    const auto it = names_.find(lowerCaseName(name));
    return joinPath(dir, it != names_.end() ? it->second : canonicalName(name));
  }
  // Whether any u%07d.* name of player u is here: most players of a big game have none, and
  // their look-ups by name end here.
  bool hasFilesOf(int u) const { return numbered_.count(u) != 0; }
  void forget(std::string_view name) { names_.erase(lowerCaseName(name)); }
  // All names matching the DOS pattern.
  std::vector<std::string> matching(std::string_view pattern) const {
    std::vector<std::string> out;
    for (const auto &[key, name] : names_) {
      if (wildcardMatch(pattern, name)) {
        out.push_back(name);
      }
    }
    return out;
  }

private:
  std::unordered_map<std::string, std::string> names_;
  std::unordered_set<int> numbered_;
};

std::optional<int16_t> readInt16(const std::string &path) {
  File f = openFile(path, OpenMode::kRead);
  return readNumber16(f);
}

// Nodes read these notices without a lock: each is placed whole.
bool writeInt16(const std::string &path, int16_t value) { return writeWholeNumber(path, value); }

// The user number in a per-user file name "u1234567.ext", or none.
std::optional<int> userNumberOf(std::string_view name) { return numberInFileName(name, 'u'); }

UserRecord recordAt(const std::vector<uint8_t> &bytes, size_t i) {
  return UserRecord::decode(std::span<const uint8_t, UserRecord::kSize>(
      bytes.data() + i * UserRecord::kSize, UserRecord::kSize));
}

std::optional<UserRecord> readSnapshot(const std::string &path) {
  auto bytes = readWholeFile(path);
  if (!bytes || bytes->size() < UserRecord::kSize) {
    return std::nullopt;
  }
  return recordAt(*bytes, 0);
}

// The modification time of a file in nanoseconds, or none.
std::optional<int64_t> modifiedAt(const std::string &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return std::nullopt;
  }
  return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

int64_t nowNanoseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// The stamp of the last completed rebuild of the players: the modification time of GPLAST.MNT,
// set to the moment the rebuild began reading the snapshots once its user file is in place (a
// run that dies before leaves the stamp of the run before it). A snapshot written before the
// stamp was taken in by that rebuild, or is older than the record it wrote.
void setRebuildStamp(const std::string &path, int64_t at) {
  const timespec times[2] = {
      {0, UTIME_OMIT}, {static_cast<time_t>(at / 1000000000), static_cast<long>(at % 1000000000)}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Sorts the score entries by points, most first, keeping the order of equal points, and gives
// every kept player the slot of his entry (the records are indexed by user number).
void sortScores(std::vector<ScoreRecord> &scores, std::vector<UserRecord> &players) {
  std::stable_sort(scores.begin(), scores.end(),
                   [](const ScoreRecord &a, const ScoreRecord &b) { return a.points > b.points; });
  for (size_t slot = 0; slot < scores.size(); ++slot) {
    const int u = scores[slot].userNumber;
    if (u >= 0 && static_cast<size_t>(u) < players.size()) {
      players[static_cast<size_t>(u)].scoreSlot = static_cast<int16_t>(slot);
    }
  }
}

template <typename R> std::vector<uint8_t> encodeAll(const std::vector<R> &records) {
  std::vector<uint8_t> bytes(records.size() * R::kSize);
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].encode(std::span<uint8_t, R::kSize>(bytes.data() + i * R::kSize, R::kSize));
  }
  return bytes;
}

// Output of the run: the progress lines, and the console lines about players.
struct Progress {
  DoorContext &ctx;
  void line(int n, int before, int after) { lineIfTextsRead(ctx, n, before, after); }
  void player(const char *format, const UserRecord &record) {
    const std::string plain = stripCodes(record.name.view());
    ctx.kit->kitPrintf(format, plain.c_str());
  }
};

// The game day counter of a run, noted before its new user file goes in: the day and the inode
// of the user file it replaces (10 bytes). Settled (the counter written, the note removed) once
// the new user file is in place, or by the recovery of a run that died: the day counts only when
// the user file is no longer the one the note names.
std::string pendingDayPath(PlayerStore &store) {
  return store.gamePath(std::string(kGameDayName) + ".new");
}

// The number of records in the user file at path, told by its size (none: 0).
size_t playersIn(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) / UserRecord::kSize : 0;
}

uint64_t inodeOf(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

void writePendingDay(PlayerStore &store, int16_t day) {
  uint8_t bytes[10];
  le::storeI16(bytes, day);
  const uint64_t inode = inodeOf(store.gamePath(kUserFileName));
  le::storeU32(bytes + 2, static_cast<uint32_t>(inode));
  le::storeU32(bytes + 6, static_cast<uint32_t>(inode >> 32));
  writeInPlace(pendingDayPath(store), bytes, sizeof bytes);
}

void settlePendingDay(PlayerStore &store) {
  const std::string path = pendingDayPath(store);
  const std::optional<std::vector<uint8_t>> bytes = readWholeFile(path);
  if (!bytes) {
    return;
  }
  if (bytes->size() == 10) {
    const uint64_t replaced =
        le::loadU32(bytes->data() + 2) | (uint64_t{le::loadU32(bytes->data() + 6)} << 32);
    if (inodeOf(store.gamePath(kUserFileName)) != replaced) {
      writeInPlace(store.gamePath(kGameDayName), bytes->data(), 2);
    }
  }
  ::unlink(path.c_str());
}

// What the rebuild hands over to a node whose player is online, done once the new files are in
// place.
struct HandOver {
  int oldNumber;
  int newNumber;
  int node;    // the number the player's node knows him by (-1: offline)
  bool inGame; // his node has him in the game (not only logged in)
};

// A score-slot notice for an online player who keeps his number: his u%07d.rnk and his slot.
struct RankNotice {
  std::string path;
  int16_t slot;
};

// What the rebuild sees of the nodes: the flag directory as read once, the players logged in
// on a running node (in the game or still at the entry menu), and the renumbering notices of an
// earlier run that running nodes have not taken up yet (new number -> the node's number).
struct NodeScene {
  bool multiNode;
  const std::string &flagDir;
  const DirectoryNames &flags;
  std::unordered_set<int> loggedIn;
  const std::unordered_map<int, int> &pendingTargets;
  const std::unordered_set<int> &pendingSources;
};

// Where player o's number stands with the nodes. node: the number the player's node knows him
// by when he is online (-1: offline); a node that has not yet taken up the renumbering of an
// earlier run still goes by its old number.
struct NumberAtNodes {
  int node = -1;
  bool nodeAtO = false;   // a running node goes by number o (this player's or not)
  bool inGameAtO = false; // and has him in the game
  bool hasFiles = false;  // the flag directory holds files of number o
};

NumberAtNodes numberAtNodes(const NodeScene &scene, int o) {
  NumberAtNodes at;
  if (!scene.multiNode)
    return at;
  const DirectoryNames &flags = scene.flags;
  at.hasFiles = flags.hasFilesOf(o);
  at.inGameAtO = at.hasFiles && flags.has(userFileName(o, "on")) &&
                 onlineFlagInUse(flags.pathFor(scene.flagDir, userFileName(o, "on")));
  at.nodeAtO = scene.pendingSources.count(o) != 0 || scene.loggedIn.count(o) != 0 || at.inGameAtO;
  if (auto it = scene.pendingTargets.find(o); it != scene.pendingTargets.end()) {
    at.node = it->second;
  } else if (at.nodeAtO && scene.pendingSources.count(o) == 0) {
    at.node = o;
  }
  return at;
}

// The rebuild in hand: the players kept with their score entries, and what is done once the new
// files are in place.
struct Rebuilt {
  std::vector<UserRecord> kept;
  std::vector<ScoreRecord> scores;
  std::vector<HandOver> handOvers;
  std::vector<std::pair<int, int>> partners; // (sleeping target's old number, new number)
  std::vector<int> consumedSnapshots; // numbers whose dead node's snapshot went into the file
  std::vector<int> consumedSwaps;     // and whose weapon exchange owed did
  bool sentListGone = false;
};

// An offline player: what a dead node left of him goes into his record before his number can
// change, then his new day. False when the day removes him (told, and noted in removed).
bool offlinePlayersDay(DoorContext &ctx, Progress &out, const NodeScene &scene,
                       const NumberAtNodes &at, int o, UserRecord &r, Rebuilt &rebuilt,
                       std::vector<std::string> &removed) {
  const DirectoryNames &flags = scene.flags;
  // A node that died left the player's newest state in his snapshot (every writer of his
  // record since took it in and removed it, his own node writes it before his record): it
  // goes into the file, before the number can change, so that no snapshot outlives a
  // renumbering.
  if (at.hasFiles && !at.nodeAtO && flags.has(userFileName(o, "sts"))) {
    const std::string path = pathForName(scene.flagDir, userFileName(o, "sts"));
    if (auto snapshot = readSnapshot(path); snapshot && snapshot->bbsName == r.bbsName) {
      r = *snapshot;
    }
    rebuilt.consumedSnapshots.push_back(o);
  }
  // A weapon exchange the dead node's player was still owed goes into his record before his
  // number can change.
  if (at.hasFiles && !at.nodeAtO && flags.has(userFileName(o, "swp"))) {
    if (auto swap = readWholeFile(pathForName(scene.flagDir, userFileName(o, "swp"))))
      applySwapBytes(r, *swap);
    rebuilt.consumedSwaps.push_back(o);
  }
  const MaintenanceDay day = applyMaintenanceDay(r, ctx.settings);
  if (day.remove) {
    out.player("### Deleting (%s)\n\r", r);
    removed.push_back(
        stripCodes(r.name.view()) + " (user " + std::to_string(o) + "): " +
        (day.dead ? std::string("dead") : "away for " + std::to_string(r.newDays) + " game days"));
    if (!rebuilt.sentListGone) {
      removeName(ctx.store->gameDir(), kSentListName);
      rebuilt.sentListGone = true;
    }
    return false;
  }
  if (day.leftHospital) {
    out.player("### %s kicked out of the hospital\n\r", r);
  }
  if (day.leftHotel) {
    out.player("### %s was kicked out of the hotel\n\r", r);
  }
  return true;
}

// Every player of the old user file, online or given his day, renumbered in order.
Rebuilt rebuildRecords(DoorContext &ctx, Progress &out, const std::vector<uint8_t> &old,
                       const NodeScene &scene, std::vector<std::string> &removed) {
  const size_t count = old.size() / UserRecord::kSize;
  Rebuilt rebuilt;
  rebuilt.kept.reserve(count);
  rebuilt.scores.reserve(count);
  for (size_t o = 0; o < count; ++o) {
    UserRecord r = recordAt(old, o);
    const int o16 = static_cast<int>(o);
    const NumberAtNodes at = numberAtNodes(scene, o16);
    const bool online = at.node >= 0;
    if (online) {
      // A player in the game is never removed, and his record is his node's: the file gets his
      // live record (the snapshot, when it is this very player's), and his node gives it the
      // new day when it takes up this run.
      if (auto snapshot = readSnapshot(joinPath(scene.flagDir, userFileName(at.node, "sts")));
          snapshot && snapshot->bbsName == r.bbsName) {
        r = *snapshot;
      }
    } else if (!offlinePlayersDay(ctx, out, scene, at, o16, r, rebuilt, removed)) {
      continue;
    }
    const int n = static_cast<int>(rebuilt.kept.size());
    r.scoreSlot = static_cast<int16_t>(n);
    if (scene.multiNode) {
      if (o16 != n && at.hasFiles && scene.flags.has(userFileName(o16, "bfa"))) {
        rebuilt.partners.emplace_back(o16, n);
      }
      if (online) {
        rebuilt.handOvers.push_back({o16, n, at.node, at.node == o16 && at.inGameAtO});
      }
    }
    rebuilt.scores.push_back(ScoreRecord::fromPlayer(r, n, online));
    rebuilt.kept.push_back(r);
  }
  return rebuilt;
}

// The new score and user files with the new game day; false (told) when the user file could
// not be replaced.
bool writeRebuiltFiles(DoorContext &ctx, Steps &steps, const Rebuilt &rebuilt, int16_t newDay,
                       int64_t readAt) {
  PlayerStore &store = *ctx.store;
  const std::string &gameDir = store.gameDir();
  // The new game day goes in with the new user file: noted beside it first, so that the recovery
  // of a run that dies between the two knows whether the players had their day.
  writePendingDay(store, newDay);
  // The score file first: a crash before the user file is replaced leaves the old players with
  // the backup beside them, which the recovery rebuilds from.
  FileStatus replaced = replaceFile(gameDir, kScoreFileName, encodeAll(rebuilt.scores), steps);
  if (replaced.ok()) {
    replaced = replaceFile(gameDir, kUserFileName, encodeAll(rebuilt.kept), steps);
  }
  if (!replaced.ok()) {
    ::unlink(pendingDayPath(store).c_str());
    ctx.kit->kitError("The user file could not be replaced (" + replaced.message() +
                      "); the backup is in gpbak.usr.");
    return false;
  }
  // The players had their new day: the nodes of those online now give theirs the same, once.
  settlePendingDay(store);
  setRebuildStamp(store.gamePath(kLastMaintenanceName), readAt);
  return true;
}

// The snapshots of dead nodes are in the new user file now, or older than it.
void removeConsumedFlags(const std::string &flagDir, const Rebuilt &rebuilt) {
  for (const int u : rebuilt.consumedSnapshots) {
    removeName(flagDir, userFileName(u, "sts"));
  }
  for (const int u : rebuilt.consumedSwaps) {
    removeName(flagDir, userFileName(u, "swp"));
  }
}

// A sleeping target's attack mark moves with him: it is at his new number before it leaves the
// old one, so that no second attacker ever finds him unmarked, and his attacker's node learns
// the new number from its .bfo. Players only move down, and in the order of their old numbers:
// a mark at a new number is an earlier player's that has moved on already, or a removed
// player's.
void moveAttackMarks(const NodeScene &scene, const std::vector<std::pair<int, int>> &partners) {
  const DirectoryNames &flags = scene.flags;
  for (const auto &[target, newNumber] : partners) {
    const std::string mark = flags.pathFor(scene.flagDir, userFileName(target, "bfa"));
    if (auto attacker = readInt16(mark)) {
      writeInt16(flags.pathFor(scene.flagDir, userFileName(newNumber, "bfa")), *attacker);
      ::unlink(mark.c_str());
      if (*attacker >= 0 && *attacker < kMaxPlayers) {
        writeInt16(flags.pathFor(scene.flagDir, userFileName(*attacker, "bfo")),
                   static_cast<int16_t>(newNumber));
      }
    }
  }
}

// Hand-overs to running nodes, now that the new files are in place: a renumbered player's node
// gets his new number (and his module exchange file follows him); one in the game who keeps
// his number gets a score-slot notice.
void handOverToNodes(const std::string &gameDir, const NodeScene &scene, const Rebuilt &rebuilt,
                     std::vector<RankNotice> &notices) {
  const DirectoryNames &flags = scene.flags;
  std::optional<DirectoryNames> gameNames; // read once, when a renumbered player is online
  for (const HandOver &h : rebuilt.handOvers) {
    if (h.node != h.newNumber) {
      if (!gameNames) {
        gameNames.emplace(gameDir);
      }
      if (gameNames->has(userFileName(h.node, "inf"))) {
        renameName(gameDir, userFileName(h.node, "inf"), userFileName(h.newNumber, "inf"));
      }
      writeInt16(flags.pathFor(scene.flagDir, userFileName(h.node, "cng")),
                 static_cast<int16_t>(h.newNumber));
    } else if (h.inGame) {
      notices.push_back({flags.pathFor(scene.flagDir, userFileName(h.node, "rnk")),
                         rebuilt.kept[static_cast<size_t>(h.newNumber)].scoreSlot});
    }
  }
}

// Step 9 and the sort of step 10: the new day for every player, removals, and the rebuilt user
// and score files. False when the files were left as they were. `removed` gets, for the sysop's
// log, each removed player with his old number and why he went; `notices` the score-slot
// notices for the players in the game who keep their numbers (sendOnlineRanks).
bool rebuildPlayers(DoorContext &ctx, Steps &steps, Progress &out, bool multiNode,
                    const std::unordered_map<int, int> &pendingTargets,
                    const std::unordered_set<int> &pendingSources,
                    std::vector<std::string> &removed, std::vector<RankNotice> &notices) {
  PlayerStore &store = *ctx.store;
  const std::string &gameDir = store.gameDir();
  const std::string &flagDir = store.flagDir();
  const int64_t readAt = nowNanoseconds();
  const int16_t newDay =
      static_cast<int16_t>(readInt16(store.gamePath(kGameDayName)).value_or(0) + 1);
  auto old = readWholeFile(store.gamePath(kUserFileName));
  if (!old) {
    // No players to give the day to: the day passes all the same.
    uint8_t bytes[2];
    le::storeI16(bytes, newDay);
    writeInPlace(store.gamePath(kGameDayName), bytes, sizeof bytes);
    return false;
  }
  // The backup is complete and on disk before anything is replaced.
  if (const FileStatus backup = replaceFile(gameDir, kUserBackupName, *old, steps); !backup.ok()) {
    ctx.kit->kitError("The backup of the user file could not be written (" + backup.message() +
                      "); the players were left as they were.");
    return false;
  }
  out.line(kLineRebuildingPlayers, 0, 1);

  const DirectoryNames flags(multiNode ? flagDir : std::string());
  const NodeScene scene{
      .multiNode = multiNode,
      .flagDir = flagDir,
      .flags = flags,
      .loggedIn = multiNode ? playersLoggedIn(flagDir) : std::unordered_set<int>(),
      .pendingTargets = pendingTargets,
      .pendingSources = pendingSources,
  };
  Rebuilt rebuilt = rebuildRecords(ctx, out, *old, scene, removed);
  steps.step("the players rebuilt, nothing written yet");
  out.line(kLinePlayersDone, 0, 1);
  out.line(kLineSortingScores, 0, 1);
  sortScores(rebuilt.scores, rebuilt.kept);
  if (!writeRebuiltFiles(ctx, steps, rebuilt, newDay, readAt))
    return false;
  removeConsumedFlags(flagDir, rebuilt);
  moveAttackMarks(scene, rebuilt.partners);
  handOverToNodes(gameDir, scene, rebuilt, notices);
  steps.step("the renumbered players handed over to their nodes");
  return true;
}

// Step 11: the mail purge.
void purgeMail(DoorContext &ctx, Steps &steps, Progress &out,
               const std::unordered_set<std::string> &owners) {
  PlayerStore &store = *ctx.store;
  const std::string &gameDir = store.gameDir();
  finishMailReplacement(gameDir);
  if (!nameExists(gameDir, kMailIndexName)) {
    return;
  }
  out.line(kLinePurgingMail, 0, 1);
  auto index = readWholeFile(store.gamePath(kMailIndexName));
  auto text = readWholeFile(store.gamePath(kMailTextName));
  if (!index) {
    return;
  }
  if (!text) {
    text.emplace();
  }
  out.line(kLineMarkingMail, 0, 1);
  const size_t entries = index->size() / MailEntry::kSize;
  std::vector<uint8_t> marked = *index;
  for (size_t i = 0; i < entries; ++i) {
    uint8_t *bytes = marked.data() + i * MailEntry::kSize;
    const MailEntry e = MailEntry::decode(std::span<const uint8_t, MailEntry::kSize>(bytes, 140));
    if (owners.count(std::string(e.recipientBbsName.view())) == 0) {
      le::storeI16(bytes + MailEntry::kDeletedOffset, 1);
    }
  }
  // The backups are the files as they were before the purge, with the removed players' mail
  // marked.
  if (!replaceFile(gameDir, kMailIndexBackupName, marked, steps).ok() ||
      !replaceFile(gameDir, kMailTextBackupName, *text, steps).ok()) {
    return;
  }
  out.line(kLineCompactingMail, 0, 1);
  std::vector<uint8_t> newIndex;
  std::vector<uint8_t> newText;
  int32_t newLine = 0;
  for (size_t i = 0; i < entries; ++i) {
    MailEntry e = MailEntry::decode(
        std::span<const uint8_t, MailEntry::kSize>(marked.data() + i * MailEntry::kSize, 140));
    const int lines = std::max<int>(e.lineCount, 0);
    // An entry's text is where its start says: lines a node wrote before it died without
    // their entry lie between texts and belong to nobody.
    const int64_t oldLine = e.start > 0 ? e.start : 0;
    if (e.deleted == 0) {
      e.start = newLine;
      std::array<uint8_t, MailEntry::kSize> bytes{};
      e.encode(bytes);
      newIndex.insert(newIndex.end(), bytes.begin(), bytes.end());
      for (int l = 0; l < lines; ++l) {
        const uint64_t at = static_cast<uint64_t>(oldLine + l) * kMessageLineSize;
        // A text file cut short gives NUL lines rather than ending the purge.
        std::array<uint8_t, kMessageLineSize> line{};
        if (at < text->size()) {
          std::copy_n(text->data() + at, std::min<uint64_t>(kMessageLineSize, text->size() - at),
                      line.data());
        }
        newText.insert(newText.end(), line.begin(), line.end());
      }
      newLine += lines;
    }
  }
  // Both written, then the text renamed first (see finishMailReplacement).
  writeTemporary(gameDir, kMailTextName, newText, steps).ok() &&
      writeTemporary(gameDir, kMailIndexName, newIndex, steps).ok() &&
      commitTemporary(gameDir, kMailTextName, steps).ok() &&
      commitTemporary(gameDir, kMailIndexName, steps).ok();
  out.line(kLineMailDone, 0, 1);
}

// Step 12: the league mail purge.
void purgeLeagueMail(DoorContext &ctx, Steps &steps, Progress &out,
                     const std::unordered_set<std::string> &owners) {
  PlayerStore &store = *ctx.store;
  const std::string &gameDir = store.gameDir();
  if (!nameExists(gameDir, kLeagueMailName)) {
    return;
  }
  out.line(kLinePurgingLeagueMail, 0, 1);
  auto mail = readWholeFile(store.gamePath(kLeagueMailName));
  if (!mail) {
    return;
  }
  out.line(kLineMarkingMail, 0, 1);
  constexpr size_t kSize = league::LeagueMail::kSize;
  const size_t count = mail->size() / kSize;
  mail->resize(count * kSize);
  std::vector<uint8_t> kept;
  for (size_t i = 0; i < count; ++i) {
    uint8_t *record = mail->data() + i * kSize;
    league::LeagueMail letter = league::LeagueMail::decode(record);
    // A letter for nobody here (his player removed) is marked handled in the backup too.
    if (owners.count(std::string(letter.recipientBbsName.view())) == 0) {
      letter.handled = 1;
      letter.encode(record);
    }
    if (letter.handled == 0) {
      kept.insert(kept.end(), record, record + kSize);
    }
  }
  if (replaceFile(gameDir, kLeagueMailBackupName, *mail, steps).ok()) {
    replaceFile(gameDir, kLeagueMailName, kept, steps);
  }
  out.line(kLineCompactingMail, 0, 1);
  out.line(kLineMailDone, 0, 1);
}

// The door information file of the add-on modules' maintenance batch (no player part).
void writeMaintenanceInfo(DoorContext &ctx) {
  const KitInfo &info = ctx.kit->info();
  std::string text;
  text += ctx.store->gameDir() + "\r\n";
  text += std::to_string(info.minutesLeft) + "\r\n";
  text += "0\r\n0\r\n";
  text += std::string(terminalName(codesOf(info.terminal))) + "\r\n";
  text += "\r\n";
  text += "NOFOSSIL\r\n0\r\n0\r\nNOFIFO\r\n0\r\n0\r\n0\r\n";
  File f = openFile(ctx.store->gamePath(kAddOnMaintInfo), OpenMode::kCreate);
  if (f) {
    writeLocked(text.data(), 1, text.size(), f);
  }
}

// The BBS names of the players in the user file (the owners of mailboxes).
std::unordered_set<std::string> mailboxOwners(PlayerStore &store) {
  std::unordered_set<std::string> owners;
  auto users = readWholeFile(store.gamePath(kUserFileName));
  if (users) {
    for (size_t i = 0; i < users->size() / UserRecord::kSize; ++i) {
      owners.emplace(recordAt(*users, i).bbsName.view());
    }
  }
  return owners;
}

// Restores the busy flag as it was on entry when a run returns.
class BusyFlag {
public:
  explicit BusyFlag(PlayerStore &store) : store_(store), was_(store.busy()) { store.setBusy(true); }
  ~BusyFlag() { store_.setBusy(was_); }

private:
  PlayerStore &store_;
  bool was_;
};

// The claim of the run: MAINT.RUN created exclusively and held locked (so that a run that dies
// is known as dead), and MAINT.LCK held exclusively while the files are worked on.
class Claim {
public:
  explicit Claim(PlayerStore &store) : store_(store) {}
  ~Claim() { release(); }
  bool take(DoorContext &ctx) {
    if (!claim_.create(store_.flagDir())) {
      return false; // another node claimed it a moment ago
    }
    if (!store_.claimMaintenanceLock(kClaimWait)) {
      ctx.kit->kitError("The daily maintenance waits: other nodes still use the game files.");
      return false;
    }
    return true;
  }
  // Lets the nodes back to the files; MAINT.RUN stays until finish().
  void unlock() { store_.releaseMaintenanceLock(); }
  void finish() {
    claim_.remove();
    unlock();
  }
  // A run given up: nothing was changed, the claim is withdrawn.
  void release() { finish(); }

private:
  PlayerStore &store_;
  MaintenanceClaim claim_;
};

// Tells the players in the game who keep their numbers their new score slots (u%07d.rnk); a
// player whom the run renumbered gets none: his node reads the slot of his new record itself.
void sendOnlineRanks(const std::vector<RankNotice> &notices) {
  for (const RankNotice &notice : notices) {
    writeInt16(notice.path, notice.slot);
  }
}

// Steps 1 and 2: the run announced; a claim whose run died is recovered by whoever finds it
// first. False when another run is live (or its claim could not be recovered).
bool noLiveRun(DoorContext &ctx, Progress &out) {
  if (ctx.ripMode()) {
    ctx.display->clearScreen();
  }
  out.line(kLineMaintenance, 2, 1);
  const std::string &flagDir = ctx.store->flagDir();
  return !(nameExists(flagDir, kMaintFlagName) &&
           (!recoverDeadClaim(ctx) || nameExists(flagDir, kMaintFlagName)));
}

bool maintainedToday(PlayerStore &store) {
  return readDateFile(store.gamePath(kLastMaintenanceName)) == today();
}

// The date changes now, the stamp of the last completed rebuild only with the new user file
// (none yet: the beginning of time). The new date is put in place whole with the old stamp.
void writeTodaysDate(PlayerStore &store) {
  const auto date = today().encode();
  const std::string last = store.gamePath(kLastMaintenanceName);
  const int64_t stamp = modifiedAt(last).value_or(0);
  const std::string temp = last + ".new";
  if (writeReplacement(temp, last, date).ok()) {
    setRebuildStamp(temp, stamp);
    if (commitReplacement(temp, last).ok()) {
      syncDirectory(store.gameDir());
    }
  } else {
    writeInPlace(last, date.data(), date.size());
  }
}

// Steps 6 and 7: the day's temporary files go, the news turns over.
void turnOverNews(PlayerStore &store) {
  store.enterFlagDir();
  store.deleteFiles("*.tdp");
  store.enterGameDir();
  rotateNews(store);
}

// Transfers of money that nodes died in the middle of are finished while every player is
// still at his number and every entry at its place in the mail files. Notes that reached a
// player just as he left (his node removed his files before the note was written) would greet
// whoever comes in under that number next.
void settleLeftovers(PlayerStore &store, bool multiNode) {
  const std::string &flagDir = store.flagDir();
  finishMailReplacement(store.gameDir());
  settleTransfers(store);
  settleTrades(store);
  if (multiNode) {
    const PresenceSurvey presence = store.presenceSurvey();
    for (const std::string &name : matchingNames(flagDir, "u???????.omg")) {
      const std::optional<int> u = userNumberOf(name);
      if (u && !inTheGame(presence.holderOf(*u))) {
        removeName(flagDir, name);
      }
    }
  }
}

// Step 8: renumbering notices of an earlier run, read and removed. One that a running node has
// not taken up yet tells by which number that node still knows its player.
struct EarlierRenumbering {
  std::unordered_map<int, int> targets; // new number of that run -> the node's number
  std::unordered_set<int> sources;
};

EarlierRenumbering takeEarlierRenumbering(PlayerStore &store, bool multiNode) {
  EarlierRenumbering pending;
  const std::string &flagDir = store.flagDir();
  if (multiNode) {
    const DirectoryNames flags(flagDir);
    for (const std::string &name : flags.matching("*.cng")) {
      const std::optional<int> node = userNumberOf(name);
      // Only a node still running can still go by its old number.
      if (node && heldByNode(store.holderOf(*node))) {
        if (auto target = readInt16(joinPath(flagDir, name));
            target && *target >= 0 && *target < kMaxPlayers) {
          pending.targets[*target] = *node;
          pending.sources.insert(*node);
        }
      }
    }
  }
  store.enterFlagDir();
  store.deleteFiles("*.cng");
  store.enterGameDir();
  return pending;
}

// Steps 9 and 10: the players rebuilt, the removed ones in the sysop's log; the score-slot
// notices for the players in the game who keep their numbers.
std::vector<RankNotice> rebuildAndLog(DoorContext &ctx, Steps &steps, Progress &out, bool multiNode,
                                      const EarlierRenumbering &pending) {
  std::vector<std::string> removed;
  std::vector<RankNotice> notices;
  if (rebuildPlayers(ctx, steps, out, multiNode, pending.targets, pending.sources, removed,
                     notices)) {
    for (const std::string &player : removed)
      ctx.log.write("daily maintenance removed " + player);
    out.line(kLineScoresDone, 0, 1);
  }
  return notices;
}

// Steps 11 and 12: the mail and the league mail of removed players purged.
void purgeAllMail(DoorContext &ctx, Steps &steps, Progress &out) {
  const std::unordered_set<std::string> owners = mailboxOwners(*ctx.store);
  purgeMail(ctx, steps, out, owners);
  purgeLeagueMail(ctx, steps, out, owners);
}

// Step 13: the sysop's own maintenance command and the add-on modules' batch.
void runExtraJobs(DoorContext &ctx, Progress &out) {
  const std::string &gameDir = ctx.store->gameDir();
  out.line(kLineExtraJobs, 0, 1);
  ctx.store->enterGameDir();
  if (!ctx.settings.maintExec.empty()) {
    out.line(kLineRunningExtraJob, 0, 1);
    ctx.kit->kitRunCommand(ctx.settings.maintExec);
  }
  if (nameExists(gameDir, kAddOnMaintBatch)) {
    out.line(kLineRunningExtraJob, 0, 1);
    writeMaintenanceInfo(ctx);
    const std::string batch =
        resolveName(gameDir, kAddOnMaintBatch).value_or(std::string(kAddOnMaintBatch));
    ctx.kit->kitRunCommand("sh ./" + batch);
    removeName(gameDir, kAddOnMaintInfo);
  }
}

using MaintClock = std::chrono::steady_clock;

// When the run asked for the files, had them, and let the nodes back to them.
struct RunTimes {
  MaintClock::time_point claimed, filesHeld, filesFreed;
};

// The sysop's log: the run's figures, then only the days of log the setting keeps.
void logRun(DoorContext &ctx, bool forced, size_t playersBefore, const RunTimes &times) {
  PlayerStore &store = *ctx.store;
  const auto ms = [](MaintClock::duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  const size_t playersAfter = playersIn(store.gamePath(kUserFileName));
  ctx.log.write("daily maintenance done" + std::string(forced ? " (forced)" : "") + ": game day " +
                std::to_string(readInt16(store.gamePath(kGameDayName)).value_or(0)) + ", " +
                std::to_string(playersBefore) + " players before, " + std::to_string(playersAfter) +
                " after; waited " + ms(times.filesHeld - times.claimed) +
                " ms for the nodes, held the files " + ms(times.filesFreed - times.filesHeld) +
                " ms");
  if (ctx.log.enabled() && ctx.settings.logDays > 0) {
    const LogTrim trim = trimLog(ctx.log.path(), ctx.settings.logDays, std::time(nullptr));
    if (trim.dropped > 0) {
      ctx.log.write("log trimmed to the last " + std::to_string(ctx.settings.logDays) +
                    " days: " + std::to_string(trim.dropped) + " lines dropped, " +
                    std::to_string(trim.kept) + " kept");
    }
  }
}

} // namespace

void dailyMaintenance(DoorContext &ctx, bool forced) {
  PlayerStore &store = *ctx.store;
  const bool multiNode = !ctx.settings.singleNodeOnly;
  Progress out{ctx};
  Steps steps = ctx.crashPoints();

  if (!noLiveRun(ctx, out))
    return;
  BusyFlag busy(store); // step 3
  if (!forced) {        // step 4: a new day?
    out.line(kLineCheckingDate, 0, 1);
    if (maintainedToday(store))
      return;
  }
  RunTimes times;
  times.claimed = MaintClock::now();
  Claim claim(store);
  if (!claim.take(ctx))
    return;
  times.filesHeld = MaintClock::now();
  // A run that finished between the test above and the claim leaves today's date behind.
  if (!forced && maintainedToday(store))
    return;
  steps.step("the run claimed");
  const size_t playersBefore = playersIn(store.gamePath(kUserFileName));
  writeTodaysDate(store);
  steps.step("today's date written");

  // 5. The game day counter moves with the new user file (see rebuildPlayers): a run that dies
  // before gives the online players no day the offline ones did not get.
  out.line(kLineDayCounterMoved, 0, 1);
  steps.step("the day counter's move announced");

  // A league import that died halfway left a note of the record it was storing; it is settled
  // while that record is still at its place (before the news turns over and the league mail is
  // purged), so that the message is applied once.
  league::MessageLedger(store.gameDir()).settleAndPrune();
  turnOverNews(store);
  steps.step("the news turned over");
  settleLeftovers(store, multiNode);
  steps.step("transfers, trades and stray notes settled");
  const EarlierRenumbering pending = takeEarlierRenumbering(store, multiNode);
  steps.step("the earlier renumbering notices read and removed");
  const std::vector<RankNotice> notices = rebuildAndLog(ctx, steps, out, multiNode, pending);
  steps.step("the user and score files rebuilt");
  purgeAllMail(ctx, steps, out);
  steps.step("the mail purged");

  // The score-slot notices go out once the nodes are back at the files, under the lock of the
  // new score file, taken before they are let back: no node moves an entry before every notice
  // is written, so each names the slot the file gives its player.
  std::optional<PlayerStore::ScoreLock> noticesLock;
  if (!notices.empty()) {
    noticesLock.emplace(store.lockScoreFile());
  }
  // 13. The sysop's programs run with the nodes let back to the files (a program that starts
  // the door itself would otherwise wait for this run forever); MAINT.RUN stays until they end.
  claim.unlock();
  times.filesFreed = MaintClock::now();
  if (noticesLock) {
    sendOnlineRanks(notices);
    noticesLock.reset();
    steps.step("the score-slot notices sent");
  }
  runExtraJobs(ctx, out);

  // 14.
  claim.finish();
  removeName(store.flagDir(), kErrorFlagName);
  logRun(ctx, forced, playersBefore, times);
}

namespace {

// The recovery under a claim this run holds (created or taken over from a dead run). The claim
// is removed at the end; when the files could not be had it stays for a later attempt if it was
// a dead run's, and is withdrawn if it was this run's own.
void recover(DoorContext &ctx, MaintenanceClaim &claim, bool ownClaim) {
  PlayerStore &store = *ctx.store;
  const std::string &gameDir = store.gameDir();
  const std::string &flagDir = store.flagDir();
  Progress out{ctx};
  Steps steps = ctx.crashPoints();
  BusyFlag busy(store);
  out.line(kLineRecovery, 0, 1);
  if (!store.claimMaintenanceLock(kClaimWait)) {
    ctx.kit->kitError("The recovery cannot run: other nodes still use the game files.");
    if (ownClaim) {
      claim.remove();
    }
    return;
  }
  struct Unlock {
    PlayerStore &store;
    MaintenanceClaim &claim;
    // The claim goes after the files are released to the nodes, as at the end of a run.
    ~Unlock() {
      store.releaseMaintenanceLock();
      claim.remove();
    }
  } unlock{store, claim};

  finishMailReplacement(gameDir);
  settlePendingDay(store);
  removeDeadClaimLeftovers(flagDir);
  store.enterFlagDir();
  store.deleteFiles("*.cng");
  store.enterGameDir();
  steps.step("half-done replacements settled, renumbering notices removed");

  // The players come from the user file; when it is missing or holds no whole record, from the
  // backup, which is then left as it is: a backup is never replaced by less than it holds.
  auto old = readWholeFile(store.gamePath(kUserFileName));
  if (old && old->size() >= UserRecord::kSize) {
    if (const FileStatus backup = replaceFile(gameDir, kUserBackupName, *old, steps);
        !backup.ok()) {
      ctx.kit->kitError("The backup of the user file could not be written (" + backup.message() +
                        "); the recovery stopped.");
      return;
    }
  } else if (auto backup = readWholeFile(store.gamePath(kUserBackupName));
             backup && backup->size() >= UserRecord::kSize) {
    old = std::move(backup);
  } else if (!old) {
    old.emplace();
  }
  out.line(kLineRecoveryRebuild, 0, 1);

  // Per-user flag files by user number, from one listing.
  std::unordered_map<int, std::vector<std::string>> perUser;
  for (const std::string &name : matchingNames(flagDir, "u???????.*")) {
    if (auto u = userNumberOf(name)) {
      perUser[*u].push_back(name);
    }
  }
  // A snapshot written before the last completed rebuild is older than the record that rebuild
  // wrote (it took in every snapshot of its time), so only later ones are applied.
  const int64_t readAt = nowNanoseconds();
  const std::optional<int64_t> lastRun = modifiedAt(store.gamePath(kLastMaintenanceName));
  // The snapshots of players who were online, by their login names. A node renumbered by a
  // maintenance that died may not have taken up its new number yet: its snapshot belongs to the
  // record of the same player wherever that now lies, never simply to the record at its number.
  std::unordered_map<std::string, UserRecord> snapshots;
  // Weapon exchanges owed to players of dead nodes, by login name.
  std::unordered_map<std::string, std::vector<uint8_t>> swaps;
  std::unordered_set<int> running; // numbers whose node still runs: their files stay
  for (const auto &[u, names] : perUser) {
    bool on = false;
    bool sts = false;
    bool swp = false;
    for (const std::string &name : names) {
      on = on || lowerCaseName(name).ends_with(".on");
      sts = sts || lowerCaseName(name).ends_with(".sts");
      swp = swp || lowerCaseName(name).ends_with(".swp");
    }
    if (heldByNode(store.holderOf(u))) {
      running.insert(u);
    } else if (on) {
      ctx.log.write("killed: the node of user " + std::to_string(u) +
                    " died without leaving the door (found by the recovery)");
    }
    if (swp && running.count(u) == 0) {
      // His snapshot names the player; without one, the record at his number.
      std::optional<UserRecord> owner =
          sts ? readSnapshot(pathForName(flagDir, userFileName(u, "sts"))) : std::nullopt;
      if (!owner && u >= 0 && static_cast<size_t>(u) < old->size() / UserRecord::kSize)
        owner = recordAt(*old, static_cast<size_t>(u));
      auto swap = readWholeFile(pathForName(flagDir, userFileName(u, "swp")));
      if (owner && swap)
        swaps[std::string(owner->bbsName.view())] = std::move(*swap);
    }
    // A snapshot is the player's newest state, whether his node died in the game or before it.
    if (sts) {
      const std::string path = pathForName(flagDir, userFileName(u, "sts"));
      const std::optional<int64_t> written = modifiedAt(path);
      if (lastRun && written && *written <= *lastRun) {
        continue;
      }
      if (auto snapshot = readSnapshot(path)) {
        snapshots.emplace(std::string(snapshot->bbsName.view()), *snapshot);
      }
    }
  }
  const size_t count = std::min<size_t>(old->size() / UserRecord::kSize, kMaxPlayers + 1);
  std::vector<UserRecord> players;
  std::vector<ScoreRecord> scores;
  players.reserve(count);
  scores.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    UserRecord r = recordAt(*old, i);
    if (auto it = snapshots.find(std::string(r.bbsName.view())); it != snapshots.end()) {
      r = it->second;
    }
    if (auto it = swaps.find(std::string(r.bbsName.view())); it != swaps.end()) {
      applySwapBytes(r, it->second);
    }
    r.scoreSlot = static_cast<int16_t>(i);
    scores.push_back(ScoreRecord::fromPlayer(r, static_cast<int>(i), false));
    players.push_back(r);
  }
  out.line(kLineRecoveryDone, 0, 1);
  out.line(kLineRecoverySort, 0, 1);
  sortScores(scores, players);
  FileStatus replaced = replaceFile(gameDir, kScoreFileName, encodeAll(scores), steps);
  if (replaced.ok()) {
    replaced = replaceFile(gameDir, kUserFileName, encodeAll(players), steps);
  }
  if (!replaced.ok()) {
    ctx.kit->kitError("The user file could not be replaced (" + replaced.message() +
                      "); the backup is in gpbak.usr.");
    return;
  }
  ctx.log.write("recovery done: " + std::to_string(players.size()) + " players, " +
                std::to_string(snapshots.size()) + " snapshots of online players taken in, " +
                std::to_string(running.size()) + " nodes still running");
  if (nameExists(gameDir, kLastMaintenanceName)) {
    setRebuildStamp(store.gamePath(kLastMaintenanceName), readAt);
  }
  // Transfers of money and trades that nodes died in the middle of, against the records as
  // rebuilt.
  settleTransfers(store);
  settleTrades(store);
  // The players' flag files go once their snapshots are safe in the user file; those of nodes
  // still running are theirs.
  for (const auto &[u, names] : perUser) {
    if (u >= 0 && static_cast<size_t>(u) < count && running.count(u) == 0) {
      for (const std::string &name : names) {
        ::unlink(joinPath(flagDir, name).c_str());
      }
    }
  }
  steps.step("the recovered players' flag files removed");
  store.enterFlagDir();
  store.deleteFiles("mnu*.dat");
  store.deleteFiles("fev*.dat");
  store.enterGameDir();
  store.deleteFiles("n???????.sts");
  store.deleteFiles("n???????.stt");
}

} // namespace

void recoveryRun(DoorContext &ctx) {
  PlayerStore &store = *ctx.store;
  MaintenanceClaim claim;
  if (nameExists(store.flagDir(), kMaintFlagName)) {
    if (!claim.takeOverDead(store.flagDir())) {
      ctx.kit->kitError("The recovery cannot run: a daily maintenance is running.");
      return;
    }
    recover(ctx, claim, false);
    return;
  }
  // No maintenance may start while the recovery works.
  if (!claim.create(store.flagDir())) {
    ctx.kit->kitError("The recovery cannot run: a daily maintenance is running.");
    return;
  }
  recover(ctx, claim, true);
}

bool recoverDeadClaim(DoorContext &ctx) {
  MaintenanceClaim claim;
  if (!claim.takeOverDead(ctx.store->flagDir())) {
    return false;
  }
  recover(ctx, claim, false);
  return true;
}

} // namespace gp
