// The node's side of the shared player files: the current player and user number, the game and
// flag directories, the busy flag, and the operations that publish the player and keep the score
// file in order while other nodes work on the same files.
//
// Locking between nodes (all open-file-description locks, see shared_file.h):
//  - Record transfers lock exactly their bytes (shared to read, exclusive to write).
//  - Every change of the score file's order (moveUpInScores, moveDownInScores, sortScoreFile)
//    and every write of the node's own score entry (savePlayer) holds an exclusive lock on the
//    whole of GP3077.SCR, on its own open of the file, from its first read to its last write.
//    Under that lock the score file is the truth about slots: a pending u%07d.rnk of the current
//    player is taken up first, and an own slot that no longer names the player is looked up.
//  - Inside a move, the scoreSlot of an offline player is rewritten in GP3077.USR under an
//    exclusive lock on that one record, from its read to its write. Lock order: the score file
//    first, then user records; nothing takes them the other way round.
//  - No lock is held across a prompt or a wait for another node.
//
// Exclusion of the daily maintenance: MAINT.RUN makes nodes wait at their next open, but a node
// may already be inside an operation when it appears. So every operation of a node on the shared
// files also runs under a hold: a shared lock on MAINT.LCK in the flag directory, which the
// maintenance takes exclusively for its whole run. A hold is taken by openShared (and kept by the
// returned File until it is closed), savePlayer, the score moves and lockScoreFile.
// A hold covers file operations, which take milliseconds, never a wait for the caller: the door
// reports each wait for a key (callerWait), and a hold still live then is given up at once, so
// that a caller sitting at a prompt never keeps the maintenance out (see callerWait).
// Taking a hold also notices a maintenance that completed since the node last held the files
// (the game day counter changed, or a renumbering notice is waiting), however short it was, and
// takes up its changes just as after a wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/directory_index.h"
#include "common/records.h"
#include "common/settings.h"
#include "common/shared_file.h"

namespace gp {

// What the store needs from the door around it. Every hook does nothing by default.
struct StoreHooks {
  virtual ~StoreHooks() = default;
  // Let the door kit poll once (carrier, time limit, sysop keys).
  virtual void poll() {}
  // Line n of the line text file with the given line ends before and after it.
  virtual void showLine(int /*n*/, int /*before*/, int /*after*/) {}
  // A fixed message of this layer (the user-file errors), already with its line ends.
  virtual void showMessage(std::string_view /*text*/) {}
  // Clears the screen in RIP mode only (before a message box).
  virtual void clearScreenIfRip() {}
  virtual void pause() {}
  virtual void saveScreen() {}
  virtual void restoreScreen() {}
  virtual void setCarrierCheck(bool /*on*/) {}
  // A maintenance died and left MAINT.RUN behind: run the recovery if this node is the first to
  // take the dead claim over (the door's maintenance code does).
  virtual void recoverDeadMaintenance() {}
  // A record transfer on the file at path failed: its lock was not given within the wait.
  virtual void lockRefused(const std::string & /*path*/) {}
  // The current player's online flag was there, held by nobody, when this node took it up: his
  // last node died without leaving the door.
  virtual void deadNodeFound(int /*userNumber*/) {}
};

// Names of the shared files.
inline constexpr std::string_view kUserFileName = "GP3077.USR";
inline constexpr std::string_view kScoreFileName = "GP3077.SCR";
inline constexpr std::string_view kMaintFlagName = "MAINT.RUN";
inline constexpr std::string_view kMaintLockName = "MAINT.LCK";
inline constexpr std::string_view kGameDayFileName = "GPGAME.DAY";
// In the flag directory: byte u is held (shared) by the node that has player u logged in, from
// the moment he is found or made until his door ends, the entry menu included.
inline constexpr std::string_view kLoginLockName = "GPLOGIN.LCK";

// True while a running node keeps the online flag file at path (u%07d.on) locked: the node is
// alive. A flag file nobody holds was left by a node that crashed or was killed.
bool onlineFlagInUse(const std::string &path);

// True while a running node has player u logged in (it holds byte u of GPLOGIN.LCK in flagDir),
// whether he is in the game yet or still at the entry menu.
bool playerLoggedIn(const std::string &flagDir, int u);
// The numbers of every player a running node has logged in, in one pass over the lock file.
std::unordered_set<int> playersLoggedIn(const std::string &flagDir);

// A running node goes by number u: it holds u's online flag or has him logged in.
bool nodeGoesBy(const std::string &flagDir, int u);

class PlayerStore {
public:
  // gameDir: the game directory (absolute, or relative to the process's working directory). The
  // flag directory is settings.flagDirectory (already in Linux form, relative to the game
  // directory unless absolute), or the game directory when it is empty.
  PlayerStore(const Settings &settings, std::string gameDir, StoreHooks *hooks = nullptr);
  PlayerStore(const PlayerStore &) = delete;
  PlayerStore &operator=(const PlayerStore &) = delete;

  void setHooks(StoreHooks *hooks) { hooks_ = hooks ? hooks : &noHooks_; }
  const Settings &settings() const { return settings_; }

  // The current player and user number (kNobody while nobody is logged in).
  UserRecord &player() { return player_; }
  const UserRecord &player() const { return player_; }
  int userNumber() const { return userNumber_; }
  // Also marks the player logged in for the maintenance (see kLoginLockName).
  void setUserNumber(int number);
  // The player has left (his record written back, his online flag gone): the mark goes too, so
  // that nothing more is sent to his node. From then on the store writes nothing more for him
  // (no snapshot, no record, no online flag, no renumbering): a maintenance may already have
  // moved his record as an offline player's, and another player may hold his old number.
  void releaseLogin();
  bool hasLeft() const { return left_; }
  bool hasPlayer() const { return userNumber_ >= 0 && userNumber_ < kMaxPlayers; }

  // The busy flag: set from start-up until the player is logged in, and while the maintenance
  // wait, the daily maintenance and the notice check run. While it is set, opens neither wait for
  // the maintenance nor take up score-slot notices.
  bool busy() const { return busy_; }
  void setBusy(bool on) { busy_ = on; }

  // Counts the maintenance runs this node has waited out. A file opened before a wait may have
  // been replaced by the maintenance: a caller that keeps a file open compares this number and
  // reopens when it changed.
  uint64_t maintenanceGeneration() const { return maintenanceGeneration_; }

  // Directories. Names given to the operations below resolve against the current one (ignoring
  // case); nothing changes the process's working directory.
  const std::string &gameDir() const { return gameDir_; }
  // Follows settings.flagDirectory, which the configuration may set after the store was made.
  const std::string &flagDir() const;
  void enterGameDir() { inFlagDir_ = false; }
  void enterFlagDir() { inFlagDir_ = true; }
  bool inFlagDir() const { return inFlagDir_; }
  const std::string &currentDir() const { return inFlagDir_ ? flagDir() : gameDir_; }
  // The path of a name inside a directory: the existing file's spelling, else the canonical one.
  std::string pathIn(const std::string &dir, std::string_view name) const;
  // The existing spelling of a name inside a directory (ignoring case), none when there is none.
  // The flag directory's names are followed by change notices rather than read for each look-up.
  std::optional<std::string> resolveIn(const std::string &dir, std::string_view name) const;
  // Whether a name exists in the flag directory (ignoring case).
  bool flagExists(std::string_view name) const;
  std::string gamePath(std::string_view name) const { return pathIn(gameDir_, name); }
  std::string flagPath(std::string_view name) const { return pathIn(flagDir(), name); }

  // Opens a shared data file (name relative to the current directory). Unless single-node or
  // busy: waits out a running maintenance first and takes up a pending score-slot notice of the
  // current player (then saves the player). Transient failures are retried for 40 seconds; a
  // missing file is not. Transfers on the result lock their records unless single-node.
  std::optional<File> openShared(std::string_view name, OpenMode mode);
  // Opens a shared file of the game directory (as openShared) whichever directory is current.
  std::optional<File> openGameFile(std::string_view name, OpenMode mode);
  // The same; kept as its own name for the places that open without a sharing mode.
  std::optional<File> openRetry(std::string_view name, OpenMode mode);

  // Deletes every file of the current directory matching the DOS wildcard pattern; true when
  // anything matched.
  bool deleteFiles(std::string_view pattern);
  // Copies a file (names relative to the current directory) in blocks of 10000 bytes; the target
  // is created or truncated and flushed to disk. False when either cannot be opened or a
  // transfer fails.
  bool copyFile(std::string_view source, std::string_view target);
  // Gives up the time slice unless NoMultitasker is set.
  void releaseTimeSlice() const;

  // Waits while MAINT.RUN exists in the flag directory, then takes up what the maintenance
  // changed for the current player (new day, hotel, fight partner, new user number, score slot).
  void waitForMaintenance();
  // Publishes the current player: u%07d.sts (or the user file in single-node mode) and the score
  // entry. Does nothing while nobody is logged in.
  void savePlayer();
  // Writes the current player into GP3077.USR at its user number, after checking under the
  // record's lock that the record there is his and no other running node goes by the number
  // (else the user file is searched for him first); on failure shows the message,
  // pauses and returns false (quiet: returns false without a word, for callers that must not
  // wait for a key while they hold the files).
  bool writeUserRecord(bool quiet = false);

  // Changes the stored record of another player who is not in the game (a player beaten in his
  // sleep, a weapon handed to a player who left): under the hold and the score-file lock, his
  // record at `number` is locked, read again and checked (still the player `who`, by BBS name
  // and name; no running node holds his online flag); the change is made to the record as it is
  // now, so nothing another program wrote meanwhile is lost, and written back; his score entry
  // follows. *after receives the record written.
  enum class StoredChange { kWritten, kNotThere, kOnline, kFailed };
  StoredChange changeStoredPlayer(int number, const UserRecord &who,
                                  const std::function<void(UserRecord &)> &change,
                                  UserRecord *after = nullptr);

  // The node's hold on the shared files against the daily maintenance (see the top of this
  // file); released when the last copy is dropped. Null in single-node mode, while this store
  // runs the maintenance itself, and when the lock file cannot be opened.
  using MaintenanceHold = std::shared_ptr<void>;
  MaintenanceHold holdOffMaintenance();
  // True while this node holds the shared files (a hold or the score-file lock is live).
  bool holdingFiles() const { return !hold_.expired() || heldScores_.isOpen(); }

  // The door is about to wait for the caller (a key, a line). Nothing may hold the files across
  // that wait: a hold or score-file lock still live here was kept past its operation, and is
  // given up now (the maintenance is never kept out by a caller at a prompt). Files opened under
  // it must not be used after the wait: their owner opens them again (maintenanceGeneration
  // tells whether a maintenance ran meanwhile). Each such case is counted for the tests.
  void callerWait();
  int holdsAcrossWaits() const { return holdsAcrossWaits_; }

  // The maintenance's side: takes MAINT.LCK exclusively, waiting at most `wait` for operations
  // of the nodes under way. While it is held, this store's own operations take no hold.
  bool claimMaintenanceLock(std::chrono::milliseconds wait);
  void releaseMaintenanceLock();
  bool maintaining() const { return maintLock_.isOpen(); }

  // Refresh the current player's score entry and move player u's entry up (after a gain) or
  // down (after a loss) to its place.
  void moveUpInScores(int u);
  void moveDownInScores(int u);
  // For a store without a current player (the sysop's editor): player u's score entry is
  // rewritten from record (his record just written to the user file, not in the game) and moved
  // up or down to its place.
  void moveRecordInScores(int u, const UserRecord &record, bool up);
  // Sorts the first count entries of the score file by points, most first, keeping the order of
  // equal points, and writes the new slot of every moved player into the user file. Used when no
  // player is online. False when the files cannot be opened or written.
  bool sortScoreFile(int count);

  // Holds the whole score file under the exclusive score-file lock until the result is destroyed;
  // for callers that must keep slots from moving while they work (login, between reading the
  // player's record and creating his online flag). While it is held, this store's own saves and
  // moves work under it instead of waiting for it. held() is false when it could not be had.
  class ScoreLock {
  public:
    ScoreLock(ScoreLock &&other) noexcept : store_(other.store_), epoch_(other.epoch_) {
      other.store_ = nullptr;
    }
    ScoreLock &operator=(ScoreLock &&) = delete;
    ScoreLock(const ScoreLock &) = delete;
    ~ScoreLock();
    bool held() const { return store_ != nullptr; }

  private:
    friend class PlayerStore;
    ScoreLock(PlayerStore *store, uint64_t epoch) : store_(store), epoch_(epoch) {}
    PlayerStore *store_;
    uint64_t epoch_; // the lock this one counts in (a lock given up at a wait is not)
  };
  ScoreLock lockScoreFile();

  // Called while the node idles (the caller at a prompt): a renumbering of this player is taken
  // up within a second, so that a node moving into his old number does not wait for the caller's
  // next key; also while busy (a prompt of the notice check or the login), where only the number
  // is taken up and the new day left for later, as at any hold. Does nothing inside an operation
  // (a hold is live) or when called again from within.
  void idleTick();

  // Whether a running node other than this one still goes by number n on its way to another
  // number: a maintenance renumbered its player and it has not taken that up yet (the notice is
  // still under n). Nobody else may take n meanwhile, or the files under it would be shared.
  bool numberBeingLeft(int n) const;
  // Waits, polling the door, until no node is on its way out of number n, for at most a minute
  // (such a node takes its renumbering up within a second at a prompt, at once in any operation
  // on the files). Holds nothing itself. False when one still goes by n.
  bool waitForNumberLeft(int n);

  // Test-only: run the score moves and savePlayer without the score-file lock, to show what the
  // lock prevents.
  void setScoreLockDisabledForTesting(bool disabled) { scoreLockDisabled_ = disabled; }

private:
  File openPath(const std::string &path, OpenMode mode) const;
  std::optional<File> openSharedImpl(std::string_view name, OpenMode mode);
  File openScoreFile();
  std::optional<int16_t> readInt16File(std::string_view flagName) const;
  bool writeInt16File(std::string_view flagName, int16_t value) const;
  bool hasPendingRank() const;
  void takeUpRank();
  bool settleOwnSlot(File &scores);
  bool writeOwnEntry(File &scores);
  bool writeSts();
  void setSlotOf(int user, int slot, File &users);
  void moveInScores(int u, bool up, const UserRecord *fresh = nullptr);
  void renumber(int newNumber);
  MaintenanceHold holdOff(bool waited);
  // madeHere: the flag was just made by this node (no dead node's flag to tell of).
  void keepOnline(bool madeHere = false);
  bool verifyOwnNumber();
  bool addBack();
  enum class WriteOutcome { kWritten, kNotOwner, kFailed };
  WriteOutcome writeOwnRecord(File &users);
  bool recordIsPlayers(int number) const;
  std::optional<int16_t> readGameDay() const;
  void takeUpMaintenance(int runs, bool waited);
  bool takeUpRenumbering();
  // The new user number a completed run gave the player (and his fight partner's notices).
  void takeUpNumber();

  const Settings &settings_;
  StoreHooks noHooks_;
  StoreHooks *hooks_;
  std::string gameDir_;
  mutable std::string flagDir_;
  mutable std::string flagSetting_; // the setting flagDir_ was made from
  bool inFlagDir_ = false;

  UserRecord player_;
  int userNumber_ = kNobody;
  bool busy_ = true;
  bool saveGuard_ = false;
  uint64_t maintenanceGeneration_ = 0;
  bool scoreLockDisabled_ = false;
  File heldScores_; // the score file while a ScoreLock is held
  int scoreLockDepth_ = 0;
  uint64_t scoreLockEpoch_ = 0;        // counts the score-file locks taken (see ScoreLock)
  MaintenanceHold heldHold_;           // the hold of a ScoreLock
  std::weak_ptr<void> hold_;           // the node's live hold, shared by its operations
  int holdsAcrossWaits_ = 0;           // holds found live at a wait for the caller
  std::optional<int16_t> seenGameDay_; // the game day counter at the last hold taken
  File maintLock_;                     // MAINT.LCK, held exclusively while this store maintains
  File onlineLock_;                    // the player's u%07d.on, held (shared) while he is online
  int onlineLockNumber_ = -1;
  File loginLock_;                     // GPLOGIN.LCK, byte loginLockNumber_ held (shared)
  int loginLockNumber_ = -1;
  bool left_ = false; // set by releaseLogin
  mutable DirectoryIndex flagIndex_;
  void holdLogin();
  bool inIdleTick_ = false;
  std::chrono::steady_clock::time_point lastIdleTick_{};
};

// Keeps the store's current directory (game or flag) across a step that changes it.
class DirectoryKeeper {
public:
  explicit DirectoryKeeper(PlayerStore &store) : store_(store), inFlagDir_(store.inFlagDir()) {}
  ~DirectoryKeeper() {
    if (inFlagDir_)
      store_.enterFlagDir();
    else
      store_.enterGameDir();
  }
  DirectoryKeeper(const DirectoryKeeper &) = delete;
  DirectoryKeeper &operator=(const DirectoryKeeper &) = delete;

private:
  PlayerStore &store_;
  bool inFlagDir_;
};

} // namespace gp
