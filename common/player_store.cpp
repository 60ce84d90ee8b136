#include "common/player_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <numeric>
#include <unordered_set>
#include <vector>

#include "common/dosfs.h"
#include "common/file_io.h"
#include "common/le.h"
#include "common/maintenance_claim.h"
#include "common/maintenance_day.h"
#include "common/user_lookup.h"
#include "common/whole_file.h"

namespace gp {

namespace {

using Clock = std::chrono::steady_clock;

// How long a renumbering waits for the previous holder of its new number to move away.
constexpr std::chrono::seconds kRenumberWait{60};
constexpr int kWaitSleepMs = 20;
constexpr size_t kCopyBlock = 10000;

} // namespace

void PlayerStore::setUserNumber(int number) {
  userNumber_ = number;
  publishedBank_ = player_.bank;
  presence_.markLoggedIn(userNumber_);
}

bool PlayerStore::takeUpOwnRecord() {
  if (!hasPlayer() || left_) {
    return false;
  }
  File users = openPath(gamePath(kUserFileName), OpenMode::kRead);
  std::array<uint8_t, UserRecord::kSize> buf{};
  if (!users || !users.seek(static_cast<int64_t>(userNumber_) * UserRecord::kSize) ||
      readLocked(buf.data(), buf.size(), 1, users) != 1) {
    return false;
  }
  const UserRecord stored = UserRecord::decode(buf);
  if (!(stored.bbsName == player_.bbsName)) {
    return false;
  }
  player_ = stored;
  if (settings_.singleNodeOnly || presence_.otherNodeInGame(userNumber_)) {
    return true;
  }
  player_ = snapshotOf(userNumber_, stored).value_or(stored);
  publishedBank_ = player_.bank;
  return true;
}

void PlayerStore::releaseLogin() {
  left_ = true;
  // Not online any more either: a renumbering taken up after this (inside the leave's last file
  // work) must not make an online flag for a player who has left.
  presence_.releaseAll();
}

void PlayerStore::keepOnline(bool madeHere) {
  if (settings_.singleNodeOnly || !hasPlayer() || left_) {
    return;
  }
  if (!madeHere && !presence_.holdsOnline(userNumber_) && !inTheGame(holderOf(userNumber_))) {
    hooks_->deadNodeFound(userNumber_);
  }
  presence_.holdOnline(userNumber_);
}

PlayerStore::PlayerStore(const Settings &settings, std::string gameDir, StoreHooks *hooks)
    : settings_(settings), hooks_(hooks ? hooks : &noHooks_),
      files_(settings, std::move(gameDir), hooks_), gate_(settings, files_, hooks_),
      scores_(settings, files_), presence_(settings, files_) {}

std::optional<File> PlayerStore::openShared(std::string_view name, OpenMode mode) {
  if (!settings_.singleNodeOnly && !busy_) {
    waitForMaintenance();
    // savePlayer takes the notice up under the score-file lock and publishes the new slot.
    if (hasPendingRank()) {
      savePlayer();
    }
  }
  MaintenanceHold hold = holdOffMaintenance();
  const bool ownFlag = !settings_.singleNodeOnly && hasPlayer() && files_.inFlagDir() &&
                       lowerCaseName(name) == userFileName(userNumber_, "on");
  // One that is there already and not held by this node may be a dead node's.
  const bool madeHere =
      !ownFlag || presence_.holdsOnline(userNumber_) || !resolveIn(currentDir(), name);
  File f = openPath(pathIn(currentDir(), name), mode);
  if (!f) {
    return std::nullopt;
  }
  // The node's own online flag, just made: it is kept locked while the node lives, so that
  // the maintenance can tell it from one a killed node left behind.
  if (ownFlag) {
    keepOnline(madeHere);
  }
  f.hold = std::move(hold);
  return f;
}

std::optional<File> PlayerStore::openGameFile(std::string_view name, OpenMode mode) {
  const bool inFlagDir = files_.inFlagDir();
  files_.enterGameDir();
  std::optional<File> file = openShared(name, mode);
  if (inFlagDir)
    files_.enterFlagDir();
  return file;
}

bool PlayerStore::copyFile(std::string_view source, std::string_view target) {
  std::optional<File> in = openShared(source, OpenMode::kRead);
  if (!in) {
    return false;
  }
  // A copy onto itself would truncate the source before reading it.
  struct stat from {
  }, to{};
  if (fstat(in->fd(), &from) == 0 && stat(pathIn(currentDir(), target).c_str(), &to) == 0 &&
      from.st_dev == to.st_dev && from.st_ino == to.st_ino) {
    return false;
  }
  const std::string targetPath = pathIn(currentDir(), target);
  const std::string temp = targetPath + ".new";
  File out = openReplacement(temp, targetPath);
  bool ok = static_cast<bool>(out);
  std::vector<uint8_t> block(kCopyBlock);
  off_t at = 0;
  while (ok) {
    const size_t n = readLocked(block.data(), 1, block.size(), *in);
    if (n == 0) {
      break;
    }
    ok = pwriteAll(out.fd(), block.data(), n, at);
    at += static_cast<off_t>(n);
  }
  if (!ok) {
    out.close();
    ::unlink(temp.c_str());
    return false;
  }
  return flushReplacement(out, temp).ok() && commitReplacement(temp, targetPath).ok();
}

bool PlayerStore::hasPendingRank() const {
  return hasPlayer() && flagExists(userFileName(userNumber_, "rnk"));
}

bool PlayerStore::takeUpRank() {
  if (!hasPlayer()) {
    return false;
  }
  const std::string name = userFileName(userNumber_, "rnk");
  if (!flagExists(name)) {
    return false;
  }
  // Taken away from its name before it is read: a notice another node writes meanwhile (nodes
  // tell the players they passed after letting the score file go) stays for the next save.
  const TakenFile notice(flagPath(name));
  if (auto slot = notice.number(); slot && *slot >= 0 && *slot < kMaxPlayers) {
    player_.scoreSlot = *slot;
  }
  return true;
}

bool PlayerStore::ownEntryNeedsWriting(int16_t &slotAfter) const {
  slotAfter = player_.scoreSlot;
  if (hasPendingRank()) {
    return true;
  }
  // The entry at the player's slot, read without the lock: when it is his as he is now, the file
  // has nothing to learn from this save (the nodes that move entries carry his unchanged, and
  // tell him where it went). When only his points changed, the neighbours say where the entry
  // will go (the lock's own reading decides).
  File scores = openFile(gamePath(kScoreFileName), OpenMode::kRead);
  const std::optional<ScoreRecord> entry =
      scores ? readScoreEntry(scores, player_.scoreSlot) : std::nullopt;
  const ScoreRecord mine = ScoreRecord::fromPlayer(player_, userNumber_, true);
  if (entry && *entry == mine) {
    return false;
  }
  if (entry && entry->userNumber == userNumber_) {
    const bool up = mine.points >= entry->points;
    const int passed =
        static_cast<int>(ScoreFile::entriesPassed(scores, player_.scoreSlot, up, mine).size());
    slotAfter = static_cast<int16_t>(up ? player_.scoreSlot - passed : player_.scoreSlot + passed);
  }
  return true;
}

bool PlayerStore::settleOwnSlot(File &scores) {
  auto entry = readScoreEntry(scores, player_.scoreSlot);
  if (entry && entry->userNumber == userNumber_) {
    return true;
  }
  // The slot no longer names this player (a notice lost to a renumbering, an entry moved by a
  // tool): the score file, read under its lock, says where the player is.
  if (auto slot = findScoreEntryOf(scores, userNumber_)) {
    player_.scoreSlot = static_cast<int16_t>(*slot);
    return true;
  }
  // No entry of his anywhere: his slot may be the end of the file (a new player's first save),
  // but another player's entry is never overwritten.
  return !entry;
}

bool PlayerStore::placeOwnEntry(File &scores, std::vector<ScoreFile::SlotChange> &passed) {
  const int slot = player_.scoreSlot;
  // Never write past the end: that would leave a hole of zero entries in the file.
  if (slot < 0 ||
      static_cast<int64_t>(slot) * static_cast<int64_t>(ScoreRecord::kSize) > scores.size()) {
    return false;
  }
  const ScoreRecord entry = ScoreRecord::fromPlayer(player_, userNumber_, true);
  const std::optional<ScoreRecord> was = readScoreEntry(scores, slot);
  if (!was) {
    return writeScoreEntry(scores, slot, entry); // a new player's first entry, at the end
  }
  // Points that changed take the entry to its place in the same write: the file is in order
  // again at once, whatever happens to this process before the game's own move.
  notePassed(scores_.moveToPlace(scores, slot, entry.points >= was->points, entry), passed);
  return true;
}

void PlayerStore::publishOwnEntry(File &scores) {
  std::vector<ScoreFile::SlotChange> passed;
  placeOwnEntry(scores, passed);
  if (!passed.empty()) {
    File users = openPath(gamePath(kUserFileName), OpenMode::kUpdate);
    tellPassed(std::move(passed), scores, users);
  }
}

void PlayerStore::notePassed(const std::vector<ScoreFile::SlotChange> &changes,
                             std::vector<ScoreFile::SlotChange> &passed) {
  for (const ScoreFile::SlotChange &change : changes) {
    if (hasPlayer() && change.user == userNumber_) {
      player_.scoreSlot = static_cast<int16_t>(change.slot);
    } else if (validUser(change.user)) {
      passed.push_back(change);
    }
  }
}

void PlayerStore::tellPassed(std::vector<ScoreFile::SlotChange> passed, File &scores, File &users) {
  // One slot per player, the last he was given; in the order of their numbers.
  std::stable_sort(passed.begin(), passed.end(),
                   [](const auto &a, const auto &b) { return a.user < b.user; });
  std::vector<ScoreFile::SlotChange> last;
  for (size_t i = 0; i < passed.size(); ++i) {
    if (i + 1 == passed.size() || passed[i + 1].user != passed[i].user) {
      last.push_back(passed[i]);
    }
  }
  // Each one's record is locked before the score file is let go and stays locked until he is
  // told: a later move past the same player, which locks it too, tells him after this one, so
  // that the last slot he is told is the one the file gives him.
  const bool lock = !settings_.singleNodeOnly && !scores_.lockDisabled();
  std::vector<bool> locked(last.size(), !lock && users);
  for (size_t i = 0; i < last.size() && lock && users; ++i) {
    locked[i] =
        lockRegion(users.fd(), F_WRLCK, static_cast<off_t>(last[i].user) * UserRecord::kSize,
                   UserRecord::kSize, users.onWait, {users.counting.counts, 'U'});
  }
  scores.close();
  for (size_t i = 0; i < last.size(); ++i) {
    if (locked[i]) {
      tellSlot(last[i].user, last[i].slot, users);
    }
  }
  users.close();
}

bool PlayerStore::writeSts() {
  if (left_) {
    return false;
  }
  // A whole new file renamed over the old one: whoever reads the snapshot, with a lock or
  // without, finds the old record or the new one, never a part.
  std::array<uint8_t, UserRecord::kSize> buf{};
  player_.encode(buf);
  WorkCounts &counts = files_.counts();
  const auto asked = counts.on ? std::chrono::steady_clock::now() : WorkCounts::Clock::time_point{};
  const bool ok = replaceFileWhole(flagPath(userFileName(userNumber_, "sts")), buf).ok();
  if (counts.on) {
    counts.addWait('F', asked, microsecondsSince(asked));
  }
  if (ok) {
    publishedBank_ = player_.bank;
  }
  releaseTimeSlice();
  return ok;
}

PlayerStore::ScoreLock PlayerStore::lockScoreFile() {
  MaintenanceHold hold;
  if (!scores_.locked()) {
    hold = holdOffMaintenance();
  }
  return scores_.lock(std::move(hold));
}

void PlayerStore::waitForMaintenance() {
  if (busy_ || settings_.singleNodeOnly || maintaining()) {
    return;
  }
  hooks_->poll();
  // A node inside an operation holds the files: a maintenance that has claimed MAINT.RUN is
  // waiting for that hold, so waiting for it here would never end. The node learns of the run
  // when it next takes a hold.
  if (gate_.holding()) {
    return;
  }
  const bool wasFlag = files_.inFlagDir();
  enterFlagDir();
  busy_ = true;
  const bool running = flagExists(kMaintFlagName);
  const auto asked = running ? std::chrono::steady_clock::now() : WorkCounts::Clock::time_point{};
  if (running) {
    hooks_->maintenanceWait(StoreHooks::MaintenanceWait::kBegins);
    // The carrier check stays on: a caller who hangs up, or a SIGHUP or SIGTERM, ends the door
    // during the wait as anywhere else (the leaving waits only for the run's file work).
    while (flagExists(kMaintFlagName)) {
      hooks_->poll();
      busy_ = false;
      takeUpRenumbering();
      busy_ = true;
      // A run that died left its claim behind: the first node to find it recovers.
      if (maintenanceClaimDead(flagDir())) {
        hooks_->recoverDeadMaintenance();
      }
      sleepMilliseconds(kWaitSleepMs);
    }
    hooks_->maintenanceWait(StoreHooks::MaintenanceWait::kEnds);
    if (WorkCounts &counts = files_.counts(); counts.on) {
      counts.addWait('M', asked, microsecondsSince(asked));
    }
  }
  busy_ = false;
  if (running) {
    // A run that completed is taken up (its game day counter moved on); a claim that was
    // withdrawn, or a recovery, gives no new day.
    holdOff(true);
    hooks_->maintenanceWait(StoreHooks::MaintenanceWait::kTakenUp);
  } else {
    takeUpRenumbering();
  }
  if (!wasFlag) {
    enterGameDir();
  }
}

PlayerStore::MaintenanceHold PlayerStore::holdOffMaintenance() { return holdOff(false); }

bool PlayerStore::takeUpRenumbering() {
  // The node moving into this player's old number waits for him to move out, and may hold the
  // files meanwhile: a maintenance waiting to start would wait for it, and this node for the
  // maintenance. So a renumbering is taken up as soon as it is seen, even while a run waits.
  // While busy (a login, the notice check) the hold takes up only the number.
  if (!hasPlayer() || !flagExists(userFileName(userNumber_, "cng"))) {
    return false;
  }
  holdOff(false);
  return true;
}

void PlayerStore::idleTick() {
  if (inIdleTick_ || left_ || settings_.singleNodeOnly || !hasPlayer() || gate_.holding()) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - lastIdleTick_ < std::chrono::seconds(1)) {
    return;
  }
  lastIdleTick_ = now;
  inIdleTick_ = true;
  const bool wasFlag = files_.inFlagDir();
  takeUpRenumbering();
  files_.setInFlagDir(wasFlag);
  inIdleTick_ = false;
}

PlayerStore::MaintenanceHold PlayerStore::holdOff(bool waited) {
  bool fresh = false;
  MaintenanceHold hold = gate_.take(&fresh);
  if (!fresh) {
    return hold;
  }
  if (hasPlayer() && !left_ && !presence_.holdsOnline(userNumber_) &&
      flagExists(userFileName(userNumber_, "on"))) {
    keepOnline();
  }

  // Did maintenance runs complete since this node last held the files? Each completed run moved
  // the game day counter on by one; a claim that was withdrawn never touched it.
  // (A new game writes GPGAME.DAY when its first player is made, and its node notes that day
  // at once: that counter is no maintenance.)
  const std::optional<int16_t> day = gate_.readGameDay();
  const bool player = hasPlayer() && !busy_;
  const int runs = gate_.runsSince(day);
  bool completed = runs > 0;
  if (hasPlayer() && flagExists(userFileName(userNumber_, "cng"))) {
    completed = true;
  }
  // While busy with a player (the notice check, a login), the change is left for later.
  if (!(busy_ && hasPlayer())) {
    gate_.noteDay(day);
  }
  if (completed) {
    // Files opened before may have been replaced by the maintenance.
    ++maintenanceGeneration_;
  }
  if (left_) {
    // The player's record is written back and he counts as offline: a run that completed since
    // dealt with it as with any offline player's, so there is nothing to take up.
  } else if (completed && player) {
    takeUpMaintenance(runs, waited);
  } else if (completed && hasPlayer()) {
    // Busy (a login, the notice check): the rest of the run is taken up later, but whatever
    // is written now must go to the player's own number.
    takeUpNumber();
  }
  return hold;
}

void PlayerStore::takeUpNumber() {
  if (!hasPlayer()) {
    return;
  }
  if (auto n = readInt16File(userFileName(userNumber_, "cng"));
      n && validUser(*n) && recordIsPlayers(*n)) {
    renumber(*n);
  } else {
    removeName(flagDir(), userFileName(userNumber_, "cng"));
  }
  // A notice left for a killed node under this number is not this player's: whatever the
  // notices said, the user file says where the player's record is.
  verifyOwnNumber();
}

void PlayerStore::takeUpMaintenance(int runs, bool waited) {
  // Runs under the node's hold: no maintenance can run meanwhile.
  const bool wasBusy = busy_;
  busy_ = true;
  const bool wasFlag = files_.inFlagDir();
  enterFlagDir();
  if (hasPlayer()) {
    // The player was online during the runs: each gives his live record the new day an
    // offline player got from it. He is in the game, so nothing removes him.
    for (int i = 0; i < runs; ++i) {
      const uint32_t bank = player_.bank;
      const MaintenanceDay day = applyMaintenanceDay(player_, settings_);
      if (!day.remove) {
        // The run paid the day's interest on the balance it saw, the one this node published
        // last, not on what is in the bank now (a deposit made since earns nothing from it).
        const uint32_t grown = withInterest(publishedBank_, settings_.bankInterest);
        const uint64_t paid = grown >= publishedBank_ ? grown - publishedBank_ : 0;
        player_.bank = static_cast<uint32_t>(std::min<uint64_t>(bank + paid, UINT32_MAX));
        publishedBank_ = grown;
      }
      if (day.leftHotel) {
        hooks_->hotelStayEnded();
      }
    }
    takeUpNumber();
  }
  gate_.noteDay(gate_.readGameDay());
  // After a wait the player is saved (savePlayer takes up a pending score-slot notice under the
  // score-file lock; when the take-up runs inside savePlayer, the save that follows does it).
  // A run noticed afterwards is taken up inside whatever operation noticed it, which may hold
  // locks of its own: only the snapshot is written then; the score entry, which the maintenance
  // took from the snapshot, follows at the next save.
  if (waited && !saveGuard_) {
    savePlayer();
  } else if (hasPlayer()) {
    writeSts();
  }
  files_.setInFlagDir(wasFlag);
  busy_ = wasBusy;
}

void PlayerStore::renumber(int newNumber) {
  if (left_) {
    return;
  }
  const int old = userNumber_;
  if (newNumber == old) {
    removeName(flagDir(), userFileName(old, "cng"));
    return;
  }
  // The player who held the new number may be online and not yet moved to his own new number;
  // his files must be gone before ours take their names.
  waitForNumberLeft(newNumber);
  // What is in flight under the old number: a fight (.fgg naming the opponent, a strike on its
  // way in), a challenge waiting for an answer, an attack on a sleeping player (.bfo naming him,
  // his .bfa naming us).
  const std::optional<std::vector<uint8_t>> fighting =
      files_.readFlagBytes(userFileName(old, "fgg"));
  const bool challenged = flagExists(userFileName(old, "chl"));
  const std::optional<int16_t> sleeper = readInt16File(userFileName(old, "bfo"));
  const bool wasOnline = presence_.holdsOnline(old);
  userNumber_ = newNumber;
  presence_.markLoggedIn(userNumber_);
  // The maintenance sorted the score file and wrote every player's slot into the user file; the
  // record at the new number is this player's, and its slot is his now. (A score-slot notice
  // under the old number would name another player's slot.)
  {
    File users = openPath(gamePath(kUserFileName), OpenMode::kRead);
    std::array<uint8_t, UserRecord::kSize> buf{};
    if (users && users.seek(static_cast<int64_t>(newNumber) * UserRecord::kSize) &&
        readLocked(buf.data(), buf.size(), 1, users) == 1) {
      const UserRecord record = UserRecord::decode(buf);
      if (record.bbsName == player_.bbsName) {
        player_.scoreSlot = record.scoreSlot;
      }
    }
  }
  // The snapshot under the new number before the old one goes: a kill in between leaves one.
  writeSts();
  // The player stays online throughout: the new online flag is held before the old one is let
  // go, and everything in flight is under the new number before the old number goes. Whoever
  // looks in between finds him under the old number or under the new one, never gone.
  File oldFlag = presence_.handOverOnline();
  // A player still at the entry menu is not in the game yet: no online flag for him.
  if (wasOnline) {
    openPath(flagPath(userFileName(newNumber, "on")), OpenMode::kCreate);
    keepOnline(true);
  }
  if (fighting) {
    writeWholeFile(flagPath(userFileName(newNumber, "fgg")), *fighting);
    if (fighting->size() == 2) {
      retargetChallenge(le::loadI16(fighting->data()), old, newNumber);
    }
  }
  // A strike on its way in, a challenge waiting for him, what a winner sent him (his disease, a
  // weapon exchange).
  for (const char *extension : {"atk", "chl", "kik", "swp"}) {
    renameName(flagDir(), userFileName(old, extension), userFileName(newNumber, extension));
  }
  if (sleeper && validUser(*sleeper)) {
    writeInt16File(userFileName(newNumber, "bfo"), *sleeper);
    // His mark names us by the new number, unless another attacker has it by now.
    const std::string mark = userFileName(*sleeper, "bfa");
    if (const std::optional<int16_t> holder = readInt16File(mark); !holder) {
      writeInt16File(mark, static_cast<int16_t>(newNumber), true);
    } else if (*holder == old) {
      writeInt16File(mark, static_cast<int16_t>(newNumber));
    }
  }
  // The opponent of a fight or the challenger finds the new number here (and removes the note
  // once he has followed it). Written last: the new number has everything when it is read.
  if (fighting || challenged) {
    writeInt16File(userFileName(old, "fgc"), static_cast<int16_t>(newNumber));
  }
  // The online flag first, as when leaving (notes check it after making their file).
  removeName(flagDir(), userFileName(old, "on"));
  oldFlag.close();
  // What was sent to the old number while the files moved.
  for (const char *extension : {"atk", "kik", "swp"}) {
    renameName(flagDir(), userFileName(old, extension), userFileName(newNumber, extension));
  }
  char pattern[16];
  std::snprintf(pattern, sizeof pattern, "u%07d.*", old);
  const std::string forward = userFileName(old, "fgc");
  for (const std::string &name : matchingNames(flagDir(), pattern)) {
    if (lowerCaseName(name) != forward) {
      unlink(joinPath(flagDir(), name).c_str());
    }
  }
}

void PlayerStore::retargetChallenge(int opponent, int from, int to) {
  const std::string name = userFileName(opponent, "chl");
  if (!validUser(opponent) || readInt16File(name) != from) {
    return;
  }
  // Taken away first, so that it is changed only while it is still there: the opponent taking
  // it at this moment gets it as it was, or finds it gone and sees the new one at his next look.
  TakenFile challenge(flagPath(name));
  if (challenge.number() == from) {
    writeInt16File(name, static_cast<int16_t>(to), true);
  } else {
    challenge.putBack();
  }
}

bool PlayerStore::waitForNumberLeft(int n) {
  const auto start = Clock::now();
  while (numberBeingLeft(n)) {
    if (Clock::now() - start >= kRenumberWait) {
      return false;
    }
    hooks_->poll();
    sleepMilliseconds(kWaitSleepMs);
  }
  return true;
}

bool PlayerStore::recordIsPlayers(int number) const {
  File users = openPath(gamePath(kUserFileName), OpenMode::kRead);
  std::array<uint8_t, UserRecord::kSize> buf{};
  return users && users.seek(static_cast<int64_t>(number) * UserRecord::kSize) &&
         readLocked(buf.data(), buf.size(), 1, users) == 1 &&
         UserRecord::decode(buf).bbsName == player_.bbsName;
}

bool PlayerStore::verifyOwnNumber() {
  if (left_) {
    return false;
  }
  if (recordIsPlayers(userNumber_)) {
    return true;
  }
  File users = openPath(gamePath(kUserFileName), OpenMode::kRead);
  if (!users) {
    return false;
  }
  const int64_t count = users.size() / static_cast<int64_t>(UserRecord::kSize);
  std::vector<uint8_t> all(static_cast<size_t>(std::max<int64_t>(count, 0)) * UserRecord::kSize);
  if (!all.empty() && !preadAll(users.fd(), all.data(), all.size(), 0)) {
    return false;
  }
  for (int64_t i = 0; i < count && i < kMaxPlayers; ++i) {
    const UserRecord r = UserRecord::decode(std::span<const uint8_t, UserRecord::kSize>(
        all.data() + static_cast<size_t>(i) * UserRecord::kSize, UserRecord::kSize));
    if (r.bbsName == player_.bbsName) {
      renumber(static_cast<int>(i));
      return true;
    }
  }
  users.close();
  // The player is in the game but no longer in the user file (removed by a tool or a run that
  // could not tell he was on): he is added again, never written over another player.
  return addBack();
}

bool PlayerStore::addBack() {
  const MaintenanceHold hold = holdOffMaintenance();
  File scores = scores_.open();
  File users = openPath(gamePath(kUserFileName), OpenMode::kUpdate);
  users.counting.kind = 'U';
  if (!scores || !users || (!settings_.singleNodeOnly && !users.lockWhole(true))) {
    return false;
  }
  const int64_t count = users.size() / static_cast<int64_t>(UserRecord::kSize);
  if (count >= kMaxPlayers) {
    return false;
  }
  std::vector<uint8_t> all(static_cast<size_t>(std::max<int64_t>(count, 0)) * UserRecord::kSize);
  if (!all.empty() && !preadAll(users.fd(), all.data(), all.size(), 0)) {
    return false;
  }
  for (int64_t i = 0; i < count; ++i) {
    if (UserRecord::decode(
            std::span<const uint8_t, UserRecord::kSize>(
                all.data() + static_cast<size_t>(i) * UserRecord::kSize, UserRecord::kSize))
            .bbsName == player_.bbsName) {
      users.close();
      scores.close();
      renumber(static_cast<int>(i));
      return true;
    }
  }
  const int number = static_cast<int>(count);
  UserRecord record = player_;
  record.scoreSlot = static_cast<int16_t>(scoreEntryCount(scores));
  std::array<uint8_t, UserRecord::kSize> buf{};
  record.encode(buf);
  if (!pwriteAll(users.fd(), buf.data(), buf.size(),
                 static_cast<off_t>(number) * UserRecord::kSize) ||
      !writeScoreEntry(scores, record.scoreSlot, ScoreRecord::fromPlayer(record, number, true))) {
    return false;
  }
  users.close();
  scores.close();
  player_.scoreSlot = record.scoreSlot;
  renumber(number);
  // His entry, added at the end, goes up to its place.
  moveUpInScores(number);
  return true;
}

void PlayerStore::savePlayer() {
  if (!hasPlayer() || left_) {
    return;
  }
  const bool wasFlag = files_.inFlagDir();
  enterGameDir();
  saveGuard_ = true;
  waitForMaintenance();
  const MaintenanceHold hold = holdOffMaintenance();
  saveGuard_ = false;
  hooks_->setCarrierCheck(false);

  if (player_.disease > 4) {
    player_.disease = 4;
  }
  if (player_.status == kStatusUnconscious) {
    player_.extra1 = 0;
  }

  if (settings_.singleNodeOnly) {
    writeUserRecord();
    File scores = scores_.open();
    if (scores && settleOwnSlot(scores)) {
      publishOwnEntry(scores);
    }
  } else {
    // The snapshot first, outside the score-file lock, with the slot the entry is about to have
    // (a waiting notice's, or where its new points take it): under the lock the score file
    // itself says which slot is the player's (settleOwnSlot), and the snapshot is written again
    // only when that differs.
    enterFlagDir();
    const bool noticed = takeUpRank();
    int16_t expected = player_.scoreSlot;
    const bool entryToWrite = ownEntryNeedsWriting(expected) || noticed;
    const int16_t slot = player_.scoreSlot;
    player_.scoreSlot = expected;
    writeSts();
    player_.scoreSlot = slot;
    enterGameDir();
    if (entryToWrite) {
      // Notices come from nodes that have let the score file go: one that comes now may name
      // the slot the file already says, or be taken up at the next save.
      File scores = scores_.open();
      if (scores && settleOwnSlot(scores)) {
        publishOwnEntry(scores);
      }
      scores.close();
      if (player_.scoreSlot != expected) {
        enterFlagDir();
        writeSts();
        enterGameDir();
      }
    }
    releaseTimeSlice();
  }

  hooks_->setCarrierCheck(true);
  files_.setInFlagDir(wasFlag);
}

bool PlayerStore::writeUserRecord(bool quiet, bool snapshotFirst) {
  if (!hasPlayer() || left_) {
    return false;
  }
  const bool wasFlag = files_.inFlagDir();
  enterGameDir();
  // The snapshot first: a kill between the two writes leaves the newest state in the snapshot,
  // which is what whoever finds a dead node's snapshot takes for the player's.
  if (!settings_.singleNodeOnly && snapshotFirst) {
    writeSts();
  }
  std::optional<File> users = openShared(kUserFileName, OpenMode::kUpdate);
  files_.setInFlagDir(wasFlag);
  std::optional<StoreHooks::RecordTrouble> trouble;
  if (!users) {
    trouble = StoreHooks::RecordTrouble::kNoAccess;
  } else {
    WriteOutcome outcome = writeOwnRecord(*users);
    // The slot is not the player's (a maintenance moved him and this node has not followed):
    // the user file says where he is now, and only his own record is ever written.
    if (outcome == WriteOutcome::kNotOwner && verifyOwnNumber()) {
      outcome = writeOwnRecord(*users);
    }
    if (outcome != WriteOutcome::kWritten) {
      trouble = StoreHooks::RecordTrouble::kNotUpdated;
    }
  }
  users.reset(); // no file (nor the hold it carries) stays open while the door tells of it
  if (trouble && !quiet) {
    hooks_->recordNotWritten(*trouble);
  }
  return !trouble;
}

PlayerStore::WriteOutcome PlayerStore::writeOwnRecord(File &users) {
  const off_t offset = static_cast<off_t>(userNumber_) * UserRecord::kSize;
  const bool lock = !settings_.singleNodeOnly;
  if (lock && !lockRegion(users.fd(), F_WRLCK, offset, UserRecord::kSize, users.onWait,
                          {users.counting.counts, 'U'})) {
    return WriteOutcome::kFailed;
  }
  WriteOutcome outcome = WriteOutcome::kWritten;
  std::array<uint8_t, UserRecord::kSize> buf{};
  // Checked under the lock: the record there is this player's, and no other running node goes
  // by this number.
  if (!preadAll(users.fd(), buf.data(), buf.size(), offset) ||
      !(UserRecord::decode(buf).bbsName == player_.bbsName) ||
      presence_.otherNodeInGame(userNumber_)) {
    outcome = WriteOutcome::kNotOwner;
  } else {
    player_.encode(buf);
    if (!pwriteAll(users.fd(), buf.data(), buf.size(), offset)) {
      outcome = WriteOutcome::kFailed;
    }
  }
  if (lock) {
    unlockRegion(users.fd(), offset, UserRecord::kSize);
  }
  return outcome;
}

std::optional<UserRecord> PlayerStore::deadNodeSnapshot(int n, const UserRecord &stored) const {
  if (settings_.singleNodeOnly || holderOf(n) != Holder::kDeadNode) {
    return std::nullopt;
  }
  return snapshotOf(n, stored);
}

std::optional<UserRecord> PlayerStore::snapshotOf(int n, const UserRecord &stored) const {
  const std::optional<std::string> name = resolveIn(flagDir(), userFileName(n, "sts"));
  if (!name) {
    return std::nullopt;
  }
  File sts = openFile(joinPath(flagDir(), *name), OpenMode::kRead);
  std::array<uint8_t, UserRecord::kSize> buf{};
  if (!sts || sts.size() != static_cast<int64_t>(UserRecord::kSize) ||
      !preadAll(sts.fd(), buf.data(), buf.size(), 0)) {
    return std::nullopt;
  }
  UserRecord snapshot = UserRecord::decode(buf);
  if (!(snapshot.bbsName == stored.bbsName)) {
    return std::nullopt;
  }
  snapshot.scoreSlot = stored.scoreSlot;
  return snapshot;
}

PlayerStore::StoredChange
PlayerStore::changeStoredPlayer(int number, const UserRecord &who,
                                const std::function<void(UserRecord &)> &change, UserRecord *after,
                                int *foundAt) {
  if (!validUser(number) || (hasPlayer() && number == userNumber_)) {
    return StoredChange::kNotThere;
  }
  const bool wasFlag = files_.inFlagDir();
  waitForMaintenance();
  UserRecord changed;
  StoredChange outcome;
  {
    const MaintenanceHold hold = holdOffMaintenance();
    const ScoreLock scoreLock = lockScoreFile();
    outcome = changeStoredAt(number, who, change, changed);
    // Renumbered meanwhile: the user file says where he is now (the hold keeps him there).
    if (outcome == StoredChange::kNotThere && foundAt) {
      if (const std::optional<int> found = findUserByBbsName(*this, who.bbsName.view());
          found && *found != number && !(hasPlayer() && *found == userNumber_)) {
        number = *found;
        outcome = changeStoredAt(number, who, change, changed);
      }
    }
  }
  files_.setInFlagDir(wasFlag);
  if (outcome == StoredChange::kWritten) {
    if (after) {
      *after = changed;
    }
    if (foundAt) {
      *foundAt = number;
    }
  }
  return outcome;
}

// One try of changeStoredPlayer at `number`, under its hold and score-file lock.
PlayerStore::StoredChange
PlayerStore::changeStoredAt(int number, const UserRecord &who,
                            const std::function<void(UserRecord &)> &change, UserRecord &after) {
  File users = openPath(gamePath(kUserFileName), OpenMode::kUpdate);
  if (!users) {
    return StoredChange::kFailed;
  }
  const off_t offset = static_cast<off_t>(number) * UserRecord::kSize;
  const bool lock = !settings_.singleNodeOnly;
  if (lock && !lockRegion(users.fd(), F_WRLCK, offset, UserRecord::kSize, users.onWait,
                          {users.counting.counts, 'U'})) {
    return StoredChange::kFailed;
  }
  StoredChange outcome = StoredChange::kWritten;
  UserRecord before;
  bool snapshotTaken = false;
  std::array<uint8_t, UserRecord::kSize> buf{};
  if (!preadAll(users.fd(), buf.data(), buf.size(), offset)) {
    outcome = StoredChange::kNotThere;
  } else if (before = UserRecord::decode(buf);
             !(before.bbsName == who.bbsName) || !(before.name == who.name)) {
    outcome = StoredChange::kNotThere;
  } else if (heldByNode(holderOf(number))) {
    outcome = StoredChange::kOnline;
  } else {
    after = before;
    if (std::optional<UserRecord> snapshot = deadNodeSnapshot(number, before)) {
      after = *snapshot;
      snapshotTaken = true;
    }
    change(after);
    after.encode(buf);
    if (!pwriteAll(users.fd(), buf.data(), buf.size(), offset)) {
      outcome = StoredChange::kFailed;
    } else if (snapshotTaken) {
      // The snapshot is in the record now: nothing may put it back over a later change.
      removeName(flagDir(), userFileName(number, "sts"));
    }
  }
  if (lock) {
    unlockRegion(users.fd(), offset, UserRecord::kSize);
  }
  if (outcome == StoredChange::kWritten && ScoreRecord::fromPlayer(before, number, false) !=
                                               ScoreRecord::fromPlayer(after, number, false)) {
    moveInScores(number, after.points >= before.points, &after);
  }
  return outcome;
}

void PlayerStore::tellSlot(int user, int slot, File &users) {
  if (!settings_.singleNodeOnly && nodeGoesBy(files_, user)) {
    // Only the player's own node writes the record of a player it has logged in: send it the
    // slot. (A flag a killed node left behind is nobody's: the record is written here.)
    writeInt16File(userFileName(user, "rnk"), static_cast<int16_t>(slot));
    return;
  }
  const off_t offset = static_cast<off_t>(user) * UserRecord::kSize;
  if (users.size() < static_cast<int64_t>(offset) + static_cast<int64_t>(UserRecord::kSize)) {
    return;
  }
  // Only the slot field changes; the record is locked by the caller.
  std::array<uint8_t, 2> bytes{};
  le::storeI16(bytes.data(), static_cast<int16_t>(slot));
  pwriteAll(users.fd(), bytes.data(), bytes.size(), offset + UserRecord::kScoreSlotOffset);
}

void PlayerStore::moveUpInScores(int u) { moveInScores(u, true); }

void PlayerStore::moveDownInScores(int u) { moveInScores(u, false); }

void PlayerStore::moveRecordInScores(int u, const UserRecord &record, bool up) {
  moveInScores(u, up, &record);
}

void PlayerStore::moveInScores(int u, bool up, const UserRecord *fresh) {
  if (!validUser(u)) {
    return;
  }
  const bool wasFlag = files_.inFlagDir();
  enterGameDir();
  waitForMaintenance();
  const MaintenanceHold hold = holdOffMaintenance();
  if (hasPlayer() && !settings_.singleNodeOnly) {
    takeUpRank();
  }
  File users = openPath(gamePath(kUserFileName), OpenMode::kUpdate);
  File scores = scores_.open();
  if (!scores || !users) {
    files_.setInFlagDir(wasFlag);
    return;
  }
  const bool isCurrent = hasPlayer() && u == userNumber_;
  std::vector<ScoreFile::SlotChange> passed;
  if (hasPlayer() && settleOwnSlot(scores)) {
    placeOwnEntry(scores, passed);
  }

  int s = -1;
  if (isCurrent) {
    s = player_.scoreSlot;
  } else {
    std::array<uint8_t, UserRecord::kSize> buf{};
    users.seek(static_cast<int64_t>(u) * UserRecord::kSize);
    if (readLocked(buf.data(), buf.size(), 1, users) == 1) {
      s = UserRecord::decode(buf).scoreSlot;
      auto entry = readScoreEntry(scores, s);
      if (!entry || entry->userNumber != u) {
        s = findScoreEntryOf(scores, u).value_or(-1);
      }
    }
  }
  if (s >= 0 && s < scoreEntryCount(scores)) {
    // A fresh entry goes in with the move, in the same write.
    std::optional<ScoreRecord> replacement;
    if (fresh && !isCurrent) {
      replacement = ScoreRecord::fromPlayer(*fresh, u, false);
    }
    notePassed(scores_.moveToPlace(scores, s, up, replacement), passed);
  }
  tellPassed(std::move(passed), scores, users);
  releaseTimeSlice();
  files_.setInFlagDir(wasFlag);
}

void PlayerStore::callerWait() {
  if (scores_.giveUpAtWait()) {
    ++holdsAcrossWaits_;
  }
  if (gate_.giveUpAtWait()) {
    ++holdsAcrossWaits_;
  }
}

void PlayerStore::releaseMaintenanceLock() {
  gate_.release();
  // This node's own run is no news to it.
  if (!busy_ || !hasPlayer()) {
    gate_.noteDay(gate_.readGameDay());
  }
}

} // namespace gp
