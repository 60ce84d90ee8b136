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
#include "common/le.h"
#include "common/maintenance_claim.h"
#include "common/maintenance_day.h"

namespace gp {

namespace {

using Clock = std::chrono::steady_clock;

// How long a renumbering waits for the previous holder of its new number to move away.
constexpr std::chrono::seconds kRenumberWait{60};
constexpr int kWaitSleepMs = 20;
constexpr size_t kCopyBlock = 10000;

// Whole-buffer positional transfers, going on after interruptions.
bool preadAll(int fd, void *buffer, size_t n, off_t offset) {
  auto *p = static_cast<uint8_t *>(buffer);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = pread(fd, p + done, n - done, offset + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r <= 0) {
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

bool pwriteAll(int fd, const void *buffer, size_t n, off_t offset) {
  const auto *p = static_cast<const uint8_t *>(buffer);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = pwrite(fd, p + done, n - done, offset + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r <= 0) {
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

std::optional<ScoreRecord> readEntry(File &scores, int slot) {
  if (slot < 0) {
    return std::nullopt;
  }
  std::array<uint8_t, ScoreRecord::kSize> buf{};
  if (!preadAll(scores.fd(), buf.data(), buf.size(),
                static_cast<off_t>(slot) * ScoreRecord::kSize)) {
    return std::nullopt;
  }
  return ScoreRecord::decode(buf);
}

bool writeEntry(File &scores, int slot, const ScoreRecord &entry) {
  std::array<uint8_t, ScoreRecord::kSize> buf{};
  entry.encode(buf);
  return pwriteAll(scores.fd(), buf.data(), buf.size(),
                   static_cast<off_t>(slot) * ScoreRecord::kSize);
}

int entryCount(const File &scores) {
  const int64_t size = scores.size();
  return size < 0 ? 0 : static_cast<int>(size / static_cast<int64_t>(ScoreRecord::kSize));
}

// The slot of the first entry of user u, or none.
std::optional<int> findEntryOf(File &scores, int u) {
  const int count = entryCount(scores);
  std::vector<uint8_t> all(static_cast<size_t>(count) * ScoreRecord::kSize);
  if (count == 0 || !preadAll(scores.fd(), all.data(), all.size(), 0)) {
    return std::nullopt;
  }
  for (int s = 0; s < count; ++s) {
    if (le::loadI16(all.data() + static_cast<size_t>(s) * ScoreRecord::kSize +
                    ScoreRecord::kUserNumberOffset) == u) {
      return s;
    }
  }
  return std::nullopt;
}

} // namespace

namespace {
bool byteLocked(const std::string &path, int64_t offset, int64_t length) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  int r;
  do {
    r = fcntl(fd, F_OFD_GETLK, &fl);
  } while (r != 0 && errno == EINTR);
  ::close(fd);
  // A file system without locks cannot tell: the lock counts as held.
  return r != 0 || fl.l_type != F_UNLCK;
}
} // namespace

bool onlineFlagInUse(const std::string &path) { return byteLocked(path, 0, 0); }

std::unordered_set<int> playersLoggedIn(const std::string &flagDir) {
  std::unordered_set<int> numbers;
  const int fd = ::open(pathForName(flagDir, kLoginLockName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return numbers;
  }
  // Each query reports the first lock at or after the start; the next query starts past it.
  off_t from = 0;
  while (from < kMaxPlayers) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = from;
    fl.l_len = kMaxPlayers - from;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    if (fl.l_type == F_UNLCK) {
      break;
    }
    const off_t end = fl.l_len == 0 ? kMaxPlayers : std::min<off_t>(fl.l_start + fl.l_len, kMaxPlayers);
    for (off_t u = std::max(fl.l_start, from); u < end; ++u) {
      numbers.insert(static_cast<int>(u));
    }
    from = std::max(end, from + 1);
  }
  ::close(fd);
  return numbers;
}

bool playerLoggedIn(const std::string &flagDir, int u) {
  if (!validUser(u)) {
    return false;
  }
  return byteLocked(pathForName(flagDir, kLoginLockName), u, 1);
}

bool nodeGoesBy(const std::string &flagDir, int u) {
  return playerLoggedIn(flagDir, u) || onlineFlagInUse(pathForName(flagDir, userFileName(u, "on")));
}

void PlayerStore::setUserNumber(int number) {
  userNumber_ = number;
  holdLogin();
}

void PlayerStore::releaseLogin() {
  left_ = true;
  loginLock_.close();
  loginLockNumber_ = -1;
  // Not online any more either: a renumbering taken up after this (inside the leave's last file
  // work) must not make an online flag for a player who has left.
  onlineLock_.close();
  onlineLockNumber_ = -1;
}

void PlayerStore::holdLogin() {
  if (settings_.singleNodeOnly || !hasPlayer()) {
    loginLock_.close();
    loginLockNumber_ = -1;
    return;
  }
  if (loginLockNumber_ == userNumber_ && loginLock_.isOpen()) {
    return;
  }
  if (!loginLock_.isOpen()) {
    loginLock_ = openPath(flagPath(kLoginLockName), OpenMode::kOpenOrCreate);
    if (!loginLock_.isOpen()) {
      return;
    }
  }
  // The new byte first, then the old one goes: the player is never unmarked in between.
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = userNumber_;
  fl.l_len = 1;
  int r;
  do {
    r = fcntl(loginLock_.fd(), F_OFD_SETLK, &fl);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    return;
  }
  if (loginLockNumber_ >= 0) {
    unlockRegion(loginLock_.fd(), loginLockNumber_, 1);
  }
  loginLockNumber_ = userNumber_;
}

void PlayerStore::keepOnline(bool madeHere) {
  if (settings_.singleNodeOnly || !hasPlayer() || left_) {
    return;
  }
  const std::string path = flagPath(userFileName(userNumber_, "on"));
  if (!madeHere && onlineLockNumber_ != userNumber_ && !onlineFlagInUse(path)) {
    hooks_->deadNodeFound(userNumber_);
  }
  File f = openPath(path, OpenMode::kRead);
  if (f && lockRegion(f.fd(), F_RDLCK, 0, 0, f.onWait)) {
    onlineLock_ = std::move(f);
    onlineLockNumber_ = userNumber_;
  }
}

PlayerStore::PlayerStore(const Settings &settings, std::string gameDir, StoreHooks *hooks)
    : settings_(settings), hooks_(hooks ? hooks : &noHooks_), gameDir_(std::move(gameDir)) {}

const std::string &PlayerStore::flagDir() const {
  if (flagDir_.empty() || flagSetting_ != settings_.flagDirectory) {
    flagSetting_ = settings_.flagDirectory;
    flagDir_ = flagSetting_.empty() ? gameDir_ : joinPath(gameDir_, flagSetting_);
  }
  return flagDir_;
}

std::string PlayerStore::pathIn(const std::string &dir, std::string_view name) const {
  if (name.find('/') != std::string_view::npos) {
    return pathForName(dir, name);
  }
  const std::optional<std::string> existing = resolveIn(dir, name);
  return joinPath(dir, existing ? *existing : canonicalName(name));
}

std::optional<std::string> PlayerStore::resolveIn(const std::string &dir,
                                                  std::string_view name) const {
  if (name.find('/') != std::string_view::npos || dir != flagDir()) {
    return resolveName(dir, name);
  }
  return flagIndex_.resolve(dir, name);
}

File PlayerStore::openPath(const std::string &path, OpenMode mode) const {
  StoreHooks *hooks = hooks_;
  WaitHook poll = [hooks] { hooks->poll(); };
  File f = openFile(path, mode, poll);
  f.lockRecords = !settings_.singleNodeOnly;
  f.yieldAfterTransfer = !settings_.noMultitasker;
  f.onWait = std::move(poll);
  f.onLockRefused = [hooks, path] { hooks->lockRefused(path); };
  return f;
}

bool PlayerStore::flagExists(std::string_view name) const {
  return resolveIn(flagDir(), name).has_value();
}

std::optional<int16_t> PlayerStore::readInt16File(std::string_view flagName) const {
  auto existing = resolveIn(flagDir(), flagName);
  if (!existing) {
    return std::nullopt;
  }
  File f = openPath(joinPath(flagDir(), *existing), OpenMode::kRead);
  uint8_t buf[2];
  if (!f || readLocked(buf, sizeof buf, 1, f) != 1) {
    return std::nullopt;
  }
  return le::loadI16(buf);
}

bool PlayerStore::writeInt16File(std::string_view flagName, int16_t value) const {
  File f = openPath(flagPath(flagName), OpenMode::kCreate);
  uint8_t buf[2];
  le::storeI16(buf, value);
  return f && writeLocked(buf, sizeof buf, 1, f) == 1;
}

std::optional<File> PlayerStore::openSharedImpl(std::string_view name, OpenMode mode) {
  if (!settings_.singleNodeOnly && !busy_) {
    waitForMaintenance();
    // savePlayer takes the notice up under the score-file lock and publishes the new slot.
    if (hasPendingRank()) {
      savePlayer();
    }
  }
  MaintenanceHold hold = holdOffMaintenance();
  const bool ownFlag = !settings_.singleNodeOnly && hasPlayer() && inFlagDir_ &&
                       lowerCaseName(name) == userFileName(userNumber_, "on");
  // One that is there already and not held by this node may be a dead node's.
  const bool madeHere =
      !ownFlag || onlineLockNumber_ == userNumber_ || !resolveIn(currentDir(), name);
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

std::optional<File> PlayerStore::openShared(std::string_view name, OpenMode mode) {
  return openSharedImpl(name, mode);
}

std::optional<File> PlayerStore::openGameFile(std::string_view name, OpenMode mode) {
  const bool inFlagDir = inFlagDir_;
  inFlagDir_ = false;
  std::optional<File> file = openShared(name, mode);
  if (inFlagDir)
    inFlagDir_ = true;
  return file;
}

std::optional<File> PlayerStore::openRetry(std::string_view name, OpenMode mode) {
  return openSharedImpl(name, mode);
}

bool PlayerStore::deleteFiles(std::string_view pattern) {
  const std::string &dir = currentDir();
  const std::vector<std::string> names = matchingNames(dir, pattern);
  if (names.empty()) {
    return false;
  }
  for (const std::string &name : names) {
    const std::string path = joinPath(dir, name);
    const auto start = Clock::now();
    while (unlink(path.c_str()) != 0) {
      const int err = errno;
      const bool transient = err == EINTR || err == EBUSY || err == ETXTBSY;
      if (!transient || settings_.singleNodeOnly || Clock::now() - start >= kLockWait) {
        break;
      }
      if (err != EINTR) {
        hooks_->poll();
        sleepMilliseconds(20);
      }
    }
  }
  return true;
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
  std::optional<File> out = openRetry(target, OpenMode::kCreate);
  if (!out) {
    return false;
  }
  std::vector<uint8_t> block(kCopyBlock);
  for (;;) {
    const size_t n = readLocked(block.data(), 1, block.size(), *in);
    if (n == 0) {
      break;
    }
    if (writeLocked(block.data(), 1, n, *out) != n) {
      return false;
    }
  }
  return fsync(out->fd()) == 0;
}

void PlayerStore::releaseTimeSlice() const {
  if (!settings_.noMultitasker) {
    gp::releaseTimeSlice();
  }
}

bool PlayerStore::hasPendingRank() const {
  return hasPlayer() && flagExists(userFileName(userNumber_, "rnk"));
}

void PlayerStore::takeUpRank() {
  if (!hasPlayer()) {
    return;
  }
  const std::string name = userFileName(userNumber_, "rnk");
  if (!flagExists(name)) {
    return;
  }
  if (auto slot = readInt16File(name); slot && *slot >= 0 && *slot < kMaxPlayers) {
    player_.scoreSlot = *slot;
  }
  removeName(flagDir(), name);
}

bool PlayerStore::settleOwnSlot(File &scores) {
  auto entry = readEntry(scores, player_.scoreSlot);
  if (entry && entry->userNumber == userNumber_) {
    return true;
  }
  // The slot no longer names this player (a notice lost to a renumbering, an entry moved by a
  // tool): the score file, read under its lock, says where the player is.
  if (auto slot = findEntryOf(scores, userNumber_)) {
    player_.scoreSlot = static_cast<int16_t>(*slot);
    return true;
  }
  // No entry of his anywhere: his slot may be the end of the file (a new player's first save),
  // but another player's entry is never overwritten.
  return !entry;
}

bool PlayerStore::writeOwnEntry(File &scores) {
  const int slot = player_.scoreSlot;
  // Never write past the end: that would leave a hole of zero entries in the file.
  if (slot < 0 ||
      static_cast<int64_t>(slot) * static_cast<int64_t>(ScoreRecord::kSize) > scores.size()) {
    return false;
  }
  const bool ok = writeEntry(scores, slot, ScoreRecord::fromPlayer(player_, userNumber_, true));
  releaseTimeSlice();
  return ok;
}

bool PlayerStore::writeSts() {
  if (left_) {
    return false;
  }
  // A whole new file renamed over the old one: whoever reads the snapshot, with a lock or
  // without, finds the old record or the new one, never a part.
  const std::string target = flagPath(userFileName(userNumber_, "sts"));
  const std::string temp = target + ".new";
  File sts = openPath(temp, OpenMode::kCreate);
  if (!sts) {
    return false;
  }
  std::array<uint8_t, UserRecord::kSize> buf{};
  player_.encode(buf);
  bool ok = pwriteAll(sts.fd(), buf.data(), buf.size(), 0);
  sts.close();
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
  }
  releaseTimeSlice();
  return ok;
}

File PlayerStore::openScoreFile() {
  if (heldScores_.isOpen()) {
    return heldScores_.duplicate();
  }
  File f = openPath(gamePath(kScoreFileName), OpenMode::kUpdate);
  if (f && !settings_.singleNodeOnly && !scoreLockDisabled_ && !f.lockWhole(true)) {
    return File();
  }
  return f;
}

PlayerStore::ScoreLock PlayerStore::lockScoreFile() {
  if (!heldScores_.isOpen()) {
    MaintenanceHold hold = holdOffMaintenance();
    heldScores_ = openScoreFile();
    if (!heldScores_.isOpen()) {
      return ScoreLock(nullptr, 0);
    }
    heldHold_ = std::move(hold);
    ++scoreLockEpoch_;
  }
  ++scoreLockDepth_;
  return ScoreLock(this, scoreLockEpoch_);
}

PlayerStore::ScoreLock::~ScoreLock() {
  if (store_ && store_->scoreLockEpoch_ == epoch_ && store_->scoreLockDepth_ > 0 &&
      --store_->scoreLockDepth_ == 0) {
    store_->heldScores_.close();
    store_->heldHold_.reset();
  }
}

void PlayerStore::waitForMaintenance() {
  if (busy_ || settings_.singleNodeOnly || maintaining()) {
    return;
  }
  hooks_->poll();
  // A node inside an operation holds the files: a maintenance that has claimed MAINT.RUN is
  // waiting for that hold, so waiting for it here would never end. The node learns of the run
  // when it next takes a hold.
  if (!hold_.expired()) {
    return;
  }
  const bool wasFlag = inFlagDir_;
  enterFlagDir();
  busy_ = true;
  const bool running = flagExists(kMaintFlagName);
  if (running) {
    hooks_->saveScreen();
    hooks_->showLine(4, 2, 0);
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
    hooks_->showLine(5, 1, 1);
  }
  busy_ = false;
  if (running) {
    // A run that completed is taken up (its game day counter moved on); a claim that was
    // withdrawn, or a recovery, gives no new day.
    holdOff(true);
    hooks_->restoreScreen();
  } else {
    takeUpRenumbering();
  }
  if (!wasFlag) {
    enterGameDir();
  }
}

std::optional<int16_t> PlayerStore::readGameDay() const {
  // No counter yet: no maintenance has run (day 0). One that cannot be read tells nothing.
  if (!resolveIn(gameDir_, kGameDayFileName)) {
    return int16_t{0};
  }
  File f = openFile(gamePath(kGameDayFileName), OpenMode::kRead);
  uint8_t buf[2];
  if (!f || readLocked(buf, sizeof buf, 1, f) != 1) {
    return std::nullopt;
  }
  return le::loadI16(buf);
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
  if (inIdleTick_ || left_ || settings_.singleNodeOnly || !hasPlayer() || !hold_.expired()) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - lastIdleTick_ < std::chrono::seconds(1)) {
    return;
  }
  lastIdleTick_ = now;
  inIdleTick_ = true;
  const bool wasFlag = inFlagDir_;
  takeUpRenumbering();
  inFlagDir_ = wasFlag;
  inIdleTick_ = false;
}

namespace {
// The shared lock on MAINT.LCK of one hold; released when the last File or operation holding it
// lets go (or given up at a wait for the caller, see callerWait).
struct MaintenanceHoldLock {
  File lock;
};
} // namespace

PlayerStore::MaintenanceHold PlayerStore::holdOff(bool waited) {
  if (settings_.singleNodeOnly || maintaining()) {
    return nullptr;
  }
  if (MaintenanceHold live = hold_.lock()) {
    return live;
  }
  auto held = std::make_shared<MaintenanceHoldLock>();
  held->lock = openPath(flagPath(kMaintLockName), OpenMode::kOpenOrCreate);
  if (!held->lock) {
    return nullptr;
  }
  // A running maintenance holds the lock for its whole run; wait for it to end, polling.
  while (!held->lock.lockWhole(false)) {
    hooks_->poll();
  }
  MaintenanceHold hold = held;
  hold_ = hold;
  if (hasPlayer() && !left_ && onlineLockNumber_ != userNumber_ &&
      flagExists(userFileName(userNumber_, "on"))) {
    keepOnline();
  }

  // Did maintenance runs complete since this node last held the files? Each completed run moved
  // the game day counter on by one; a claim that was withdrawn never touched it.
  // (A new game writes GPGAME.DAY when its first player is made, and its node notes that day
  // at once: that counter is no maintenance.)
  const std::optional<int16_t> day = readGameDay();
  const bool player = hasPlayer() && !busy_;
  int runs = 0;
  if (day && seenGameDay_ && *day != *seenGameDay_) {
    runs = std::clamp(static_cast<int>(static_cast<int16_t>(*day - *seenGameDay_)), 0, 1000);
  }
  bool completed = runs > 0;
  if (hasPlayer() && flagExists(userFileName(userNumber_, "cng"))) {
    completed = true;
  }
  // While busy with a player (the notice check, a login), the change is left for later.
  if (!(busy_ && hasPlayer())) {
    if (day) {
      seenGameDay_ = day;
    }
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
  int partner = -1;
  const std::string bfo = userFileName(userNumber_, "bfo");
  if (flagExists(bfo)) {
    if (auto p = readInt16File(bfo); p && validUser(*p)) {
      partner = *p;
    }
    removeName(flagDir(), bfo);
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
  if (partner >= 0) {
    writeInt16File(userFileName(partner, "bfa"), static_cast<int16_t>(userNumber_));
    writeInt16File(userFileName(userNumber_, "bfo"), static_cast<int16_t>(partner));
  }
}

void PlayerStore::takeUpMaintenance(int runs, bool waited) {
  // Runs under the node's hold: no maintenance can run meanwhile.
  const bool wasBusy = busy_;
  busy_ = true;
  const bool wasFlag = inFlagDir_;
  enterFlagDir();
  if (hasPlayer()) {
    // The player was online during the runs: each gives his live record the new day an
    // offline player got from it. He is in the game, so nothing removes him.
    for (int i = 0; i < runs; ++i) {
      if (applyMaintenanceDay(player_, settings_).leftHotel) {
        hooks_->showLine(6, 1, 1);
      }
    }
    takeUpNumber();
  }
  if (auto day = readGameDay()) {
    seenGameDay_ = day;
  }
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
  inFlagDir_ = wasFlag;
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
  if (flagExists(userFileName(old, "fgg"))) {
    openPath(flagPath(userFileName(newNumber, "fgg")), OpenMode::kCreate);
    renameName(flagDir(), userFileName(old, "atk"), userFileName(newNumber, "atk"));
  }
  renameName(flagDir(), userFileName(old, "chl"), userFileName(newNumber, "chl"));
  const bool wasOnline = onlineLockNumber_ == old;
  userNumber_ = newNumber;
  holdLogin();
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
  // The online flag first, as when leaving (notes check it after making their file).
  removeName(flagDir(), userFileName(old, "on"));
  char pattern[16];
  std::snprintf(pattern, sizeof pattern, "u%07d.*", old);
  for (const std::string &name : matchingNames(flagDir(), pattern)) {
    unlink(joinPath(flagDir(), name).c_str());
  }
  writeInt16File(userFileName(old, "fgc"), static_cast<int16_t>(newNumber));
  // A player still at the entry menu is not in the game yet: no online flag for him.
  if (wasOnline) {
    openPath(flagPath(userFileName(newNumber, "on")), OpenMode::kCreate);
    keepOnline(true);
  }
}

bool PlayerStore::numberBeingLeft(int n) const {
  if (settings_.singleNodeOnly || !validUser(n) || (hasPlayer() && n == userNumber_)) {
    return false;
  }
  return flagExists(userFileName(n, "cng")) && nodeGoesBy(flagDir(), n);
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
  File scores = openScoreFile();
  File users = openPath(gamePath(kUserFileName), OpenMode::kUpdate);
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
  record.scoreSlot = static_cast<int16_t>(entryCount(scores));
  std::array<uint8_t, UserRecord::kSize> buf{};
  record.encode(buf);
  if (!pwriteAll(users.fd(), buf.data(), buf.size(),
                 static_cast<off_t>(number) * UserRecord::kSize) ||
      !writeEntry(scores, record.scoreSlot, ScoreRecord::fromPlayer(record, number, true))) {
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
  const bool wasFlag = inFlagDir_;
  enterGameDir();
  saveGuard_ = true;
  waitForMaintenance();
  const MaintenanceHold hold = holdOffMaintenance();
  saveGuard_ = false;
  hooks_->setCarrierCheck(false);

  if (player_.disease > 4) {
    player_.disease = 4;
  }
  if (player_.status == 1) {
    player_.extra1 = 0;
  }

  if (settings_.singleNodeOnly) {
    writeUserRecord();
    File scores = openScoreFile();
    if (scores && settleOwnSlot(scores)) {
      writeOwnEntry(scores);
    }
  } else {
    // The score-file lock is taken before the notice is read and held until the entry is
    // written, so no move of another node can fall between them.
    File scores = openScoreFile();
    enterFlagDir();
    takeUpRank();
    const bool mayWrite = scores && settleOwnSlot(scores);
    writeSts();
    enterGameDir();
    if (mayWrite) {
      writeOwnEntry(scores);
    }
  }

  hooks_->setCarrierCheck(true);
  inFlagDir_ = wasFlag;
}

bool PlayerStore::writeUserRecord(bool quiet) {
  if (!hasPlayer() || left_) {
    return false;
  }
  const bool wasFlag = inFlagDir_;
  enterGameDir();
  std::optional<File> users = openShared(kUserFileName, OpenMode::kUpdate);
  inFlagDir_ = wasFlag;
  const char *trouble = nullptr;
  if (!users) {
    trouble = "Unable to access the user file.\n\r";
  } else {
    WriteOutcome outcome = writeOwnRecord(*users);
    // The slot is not the player's (a maintenance moved him and this node has not followed):
    // the user file says where he is now, and only his own record is ever written.
    if (outcome == WriteOutcome::kNotOwner && verifyOwnNumber()) {
      outcome = writeOwnRecord(*users);
    }
    if (outcome != WriteOutcome::kWritten) {
      trouble = "Unable to update your user record file.\n\r";
    }
  }
  users.reset(); // no file (nor the hold it carries) stays open across the pause
  if (trouble && !quiet) {
    hooks_->clearScreenIfRip();
    hooks_->showMessage(trouble);
    hooks_->pause();
  }
  return trouble == nullptr;
}

PlayerStore::WriteOutcome PlayerStore::writeOwnRecord(File &users) {
  const off_t offset = static_cast<off_t>(userNumber_) * UserRecord::kSize;
  const bool lock = !settings_.singleNodeOnly;
  if (lock && !lockRegion(users.fd(), F_WRLCK, offset, UserRecord::kSize, users.onWait)) {
    return WriteOutcome::kFailed;
  }
  WriteOutcome outcome = WriteOutcome::kWritten;
  std::array<uint8_t, UserRecord::kSize> buf{};
  // Checked under the lock: the record there is this player's, and no other running node goes
  // by this number.
  if (!preadAll(users.fd(), buf.data(), buf.size(), offset) ||
      !(UserRecord::decode(buf).bbsName == player_.bbsName) ||
      (!settings_.singleNodeOnly && onlineLockNumber_ != userNumber_ &&
       onlineFlagInUse(flagPath(userFileName(userNumber_, "on"))))) {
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

PlayerStore::StoredChange PlayerStore::changeStoredPlayer(
    int number, const UserRecord &who, const std::function<void(UserRecord &)> &change,
    UserRecord *after) {
  if (!validUser(number) || (hasPlayer() && number == userNumber_)) {
    return StoredChange::kNotThere;
  }
  const bool wasFlag = inFlagDir_;
  waitForMaintenance();
  UserRecord before;
  UserRecord changed;
  StoredChange outcome = StoredChange::kWritten;
  {
    const MaintenanceHold hold = holdOffMaintenance();
    const ScoreLock scoreLock = lockScoreFile();
    File users = openPath(gamePath(kUserFileName), OpenMode::kUpdate);
    if (!users) {
      inFlagDir_ = wasFlag;
      return StoredChange::kFailed;
    }
    const off_t offset = static_cast<off_t>(number) * UserRecord::kSize;
    const bool lock = !settings_.singleNodeOnly;
    if (lock && !lockRegion(users.fd(), F_WRLCK, offset, UserRecord::kSize, users.onWait)) {
      inFlagDir_ = wasFlag;
      return StoredChange::kFailed;
    }
    std::array<uint8_t, UserRecord::kSize> buf{};
    const std::string flag = flagPath(userFileName(number, "on"));
    if (!preadAll(users.fd(), buf.data(), buf.size(), offset)) {
      outcome = StoredChange::kNotThere;
    } else if (before = UserRecord::decode(buf);
               !(before.bbsName == who.bbsName) || !(before.name == who.name)) {
      outcome = StoredChange::kNotThere;
    } else if (settings_.singleNodeOnly ? false : onlineFlagInUse(flag)) {
      outcome = StoredChange::kOnline;
    } else {
      changed = before;
      change(changed);
      changed.encode(buf);
      if (!pwriteAll(users.fd(), buf.data(), buf.size(), offset)) {
        outcome = StoredChange::kFailed;
      }
    }
    if (lock) {
      unlockRegion(users.fd(), offset, UserRecord::kSize);
    }
    if (outcome == StoredChange::kWritten &&
        ScoreRecord::fromPlayer(before, number, false) !=
            ScoreRecord::fromPlayer(changed, number, false)) {
      moveInScores(number, changed.points >= before.points, &changed);
    }
  }
  inFlagDir_ = wasFlag;
  if (outcome == StoredChange::kWritten && after) {
    *after = changed;
  }
  return outcome;
}

void PlayerStore::setSlotOf(int user, int slot, File &users) {
  if (!validUser(user)) {
    return;
  }
  if (hasPlayer() && user == userNumber_) {
    player_.scoreSlot = static_cast<int16_t>(slot);
    return;
  }
  if (!settings_.singleNodeOnly && nodeGoesBy(flagDir(), user)) {
    // Only the player's own node writes the record of a player it has logged in: send it the
    // slot. (A flag a killed node left behind is nobody's: the record is written here.)
    writeInt16File(userFileName(user, "rnk"), static_cast<int16_t>(slot));
    return;
  }
  const off_t offset = static_cast<off_t>(user) * UserRecord::kSize;
  if (users.size() < static_cast<int64_t>(offset) + static_cast<int64_t>(UserRecord::kSize)) {
    return;
  }
  const bool lock = !settings_.singleNodeOnly && !scoreLockDisabled_;
  if (lock && !lockRegion(users.fd(), F_WRLCK, offset, UserRecord::kSize, users.onWait)) {
    return;
  }
  std::array<uint8_t, UserRecord::kSize> buf{};
  if (preadAll(users.fd(), buf.data(), buf.size(), offset)) {
    UserRecord record = UserRecord::decode(buf);
    record.scoreSlot = static_cast<int16_t>(slot);
    record.encode(buf);
    pwriteAll(users.fd(), buf.data(), buf.size(), offset);
  }
  if (lock) {
    unlockRegion(users.fd(), offset, UserRecord::kSize);
  }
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
  const bool wasFlag = inFlagDir_;
  enterGameDir();
  waitForMaintenance();
  const MaintenanceHold hold = holdOffMaintenance();
  File scores = openScoreFile();
  File users = openPath(gamePath(kUserFileName), OpenMode::kUpdate);
  if (!scores || !users) {
    inFlagDir_ = wasFlag;
    return;
  }
  const bool isCurrent = hasPlayer() && u == userNumber_;
  if (hasPlayer()) {
    if (!settings_.singleNodeOnly) {
      takeUpRank();
    }
    if (settleOwnSlot(scores)) {
      writeOwnEntry(scores);
    }
  }

  int s = -1;
  if (isCurrent) {
    s = player_.scoreSlot;
  } else {
    std::array<uint8_t, UserRecord::kSize> buf{};
    users.seek(static_cast<int64_t>(u) * UserRecord::kSize);
    if (readLocked(buf.data(), buf.size(), 1, users) == 1) {
      s = UserRecord::decode(buf).scoreSlot;
      auto entry = readEntry(scores, s);
      if (!entry || entry->userNumber != u) {
        s = findEntryOf(scores, u).value_or(-1);
      }
    }
  }
  const int count = entryCount(scores);
  if (s < 0 || s >= count) {
    inFlagDir_ = wasFlag;
    return;
  }
  if (fresh && !isCurrent && !writeEntry(scores, s, ScoreRecord::fromPlayer(*fresh, u, false))) {
    inFlagDir_ = wasFlag;
    return;
  }

  enterFlagDir();
  for (;;) {
    const int from = up ? s - 1 : s; // the earlier slot of the pair
    if (from < 0 || from + 1 >= count) {
      break;
    }
    auto a = readEntry(scores, from);
    auto b = readEntry(scores, from + 1);
    // Equal points never swap: among equal scores the earlier entry stays ahead.
    if (!a || !b || !(b->points > a->points)) {
      break;
    }
    setSlotOf(a->userNumber, from + 1, users);
    setSlotOf(b->userNumber, from, users);
    if (!writeEntry(scores, from, *b) || !writeEntry(scores, from + 1, *a)) {
      break;
    }
    releaseTimeSlice();
    s = up ? s - 1 : s + 1;
  }
  inFlagDir_ = wasFlag;
}

bool PlayerStore::sortScoreFile(int count) {
  const bool wasFlag = inFlagDir_;
  enterGameDir();
  File scores = openScoreFile();
  File users = openPath(gamePath(kUserFileName), OpenMode::kUpdate);
  inFlagDir_ = wasFlag;
  if (!scores || !users) {
    return false;
  }
  // A count beyond the file would stop a pass-by-pass sort after its first pass; only the
  // entries actually there are sorted. A partial last entry ends the file.
  const int n = std::min(count, entryCount(scores));
  if (n < 2) {
    return true;
  }
  const size_t bytes = static_cast<size_t>(n) * ScoreRecord::kSize;
  std::vector<uint8_t> before(bytes);
  if (!preadAll(scores.fd(), before.data(), bytes, 0)) {
    return false;
  }
  auto pointsAt = [&](size_t i) {
    return le::loadU32(before.data() + i * ScoreRecord::kSize + ScoreRecord::kPointsOffset);
  };
  std::vector<size_t> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return pointsAt(x) > pointsAt(y); });

  std::vector<uint8_t> after(bytes);
  bool moved = false;
  for (size_t i = 0; i < order.size(); ++i) {
    std::copy_n(before.data() + order[i] * ScoreRecord::kSize, ScoreRecord::kSize,
                after.data() + i * ScoreRecord::kSize);
    moved = moved || order[i] != i;
  }
  if (moved && !pwriteAll(scores.fd(), after.data(), bytes, 0)) {
    return false;
  }

  // Each player's scoreSlot now names his entry; only the records that say otherwise are written.
  if (!settings_.singleNodeOnly && !users.lockWhole(true)) {
    return false;
  }
  const int64_t userBytes = users.size();
  std::vector<uint8_t> all(static_cast<size_t>(std::max<int64_t>(userBytes, 0)));
  if (!all.empty() && !preadAll(users.fd(), all.data(), all.size(), 0)) {
    return false;
  }
  std::vector<bool> dirty(all.size() / UserRecord::kSize, false);
  for (size_t i = 0; i < order.size(); ++i) {
    const int u =
        le::loadI16(after.data() + i * ScoreRecord::kSize + ScoreRecord::kUserNumberOffset);
    if (!validUser(u) || static_cast<size_t>(u) >= dirty.size()) {
      continue;
    }
    uint8_t *slotBytes =
        all.data() + static_cast<size_t>(u) * UserRecord::kSize + UserRecord::kScoreSlotOffset;
    if (le::loadI16(slotBytes) != static_cast<int16_t>(i)) {
      le::storeI16(slotBytes, static_cast<int16_t>(i));
      dirty[static_cast<size_t>(u)] = true;
    }
  }
  // Records changed in a row go out in one write, from the first changed slot field to the last
  // (the bytes between are the ones just read, under the lock).
  bool ok = true;
  for (size_t u = 0; u < dirty.size();) {
    if (!dirty[u]) {
      ++u;
      continue;
    }
    size_t last = u;
    while (last + 1 < dirty.size() && dirty[last + 1]) {
      ++last;
    }
    const size_t from = u * UserRecord::kSize + UserRecord::kScoreSlotOffset;
    const size_t to = last * UserRecord::kSize + UserRecord::kScoreSlotOffset + 2;
    ok = pwriteAll(users.fd(), all.data() + from, to - from, static_cast<off_t>(from)) && ok;
    u = last + 1;
  }
  return ok;
}

void PlayerStore::callerWait() {
  if (heldScores_.isOpen()) {
    ++holdsAcrossWaits_;
    heldScores_.close();
    heldHold_.reset();
    scoreLockDepth_ = 0;
  }
  if (MaintenanceHold live = hold_.lock()) {
    ++holdsAcrossWaits_;
    // Files that still share the hold keep the object alive, but no longer the lock.
    static_cast<MaintenanceHoldLock *>(live.get())->lock.close();
    hold_.reset();
  }
}

bool PlayerStore::claimMaintenanceLock(std::chrono::milliseconds wait) {
  if (maintaining()) {
    return true;
  }
  File lock = openPath(flagPath(kMaintLockName), OpenMode::kOpenOrCreate);
  if (!lock) {
    return false;
  }
  // This store's own holds would stand in its way.
  if (!hold_.expired()) {
    return false;
  }
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  const auto start = Clock::now();
  for (;;) {
    if (fcntl(lock.fd(), F_OFD_SETLK, &fl) == 0) {
      break;
    }
    const int err = errno;
    if (err == EINTR) {
      continue;
    }
    if ((err != EAGAIN && err != EACCES) || Clock::now() - start >= wait) {
      return false;
    }
    hooks_->poll();
    sleepMilliseconds(5);
  }
  maintLock_ = std::move(lock);
  return true;
}

void PlayerStore::releaseMaintenanceLock() {
  maintLock_.close();
  // This node's own run is no news to it.
  if (!busy_ || !hasPlayer()) {
    if (auto day = readGameDay()) {
      seenGameDay_ = day;
    }
  }
}

} // namespace gp
