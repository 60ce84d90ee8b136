// The node's side of the shared player files: the current player and user number, and the
// operations that publish him and follow what the maintenance did to him, composed of the rooms
// that each keep one part of the shared files:
//  - game_files.h: the game and flag directories, the current directory, opening paths;
//  - maintenance_gate.h: the node's hold against the daily maintenance and the day counter;
//  - score_file.h: the score file's order and its lock;
//  - node_presence.h: the locks by which a node tells that a player is on it.
// The per-user flag files these operations read and write are listed in flag_files.h.
//
// Locking between nodes (all open-file-description locks, see shared_file.h):
//  - Record transfers lock exactly their bytes (shared to read, exclusive to write).
//  - Every change of the score file's order and every write of the node's own score entry
//    (savePlayer, when the entry at his slot is not his as he is now) holds the score-file lock
//    (score_file.h); the snapshot and slot notices are written outside it. Under that lock the
//    score file is the truth about slots: an own slot that no longer names the player is looked
//    up there.
//  - The players a move passed are told their new slots after the score file is let go: each
//    one's GP3077.USR record is locked exclusively before the score-file lock goes and until he
//    is told (a notice to his node, or the slot field of his record), so that two moves past
//    the same player tell him in the order they moved him. Lock order: the score file first,
//    then user records; nothing takes them the other way round.
//  - No lock is held across a prompt or a wait for another node.
//
// Every operation of a node on the shared files runs under a hold against the maintenance
// (maintenance_gate.h): openShared (kept by the returned File until it is closed), savePlayer,
// the score moves and lockScoreFile. Taking a hold also notices a maintenance that completed
// since the node last held the files (the game day counter changed, or a renumbering notice is
// waiting), however short it was, and takes up its changes just as after a wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/game_files.h"
#include "common/maintenance_gate.h"
#include "common/node_presence.h"
#include "common/records.h"
#include "common/score_file.h"
#include "common/settings.h"
#include "common/shared_file.h"
#include "common/store_hooks.h"

namespace gp {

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
  // Just after setUserNumber at a login: from the mark on, no other writer changes the player's
  // record, so it is read again (a writer may have changed it between the look-up and the mark),
  // and a snapshot his last node left when it died is his newest state and becomes the current
  // player (the score slot stays the user file's). False when the record at his number is not
  // his any more (nothing changed then).
  bool takeUpOwnRecord();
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

  // Directories (game_files.h). Names given to the operations below resolve against the
  // current one (ignoring case); nothing changes the process's working directory.
  GameFiles &files() { return files_; }
  const std::string &gameDir() const { return files_.gameDir(); }
  const std::string &flagDir() const { return files_.flagDir(); }
  void enterGameDir() { files_.enterGameDir(); }
  void enterFlagDir() { files_.enterFlagDir(); }
  bool inFlagDir() const { return files_.inFlagDir(); }
  const std::string &currentDir() const { return files_.currentDir(); }
  std::string pathIn(const std::string &dir, std::string_view name) const {
    return files_.pathIn(dir, name);
  }
  std::optional<std::string> resolveIn(const std::string &dir, std::string_view name) const {
    return files_.resolveIn(dir, name);
  }
  bool flagExists(std::string_view name) const { return files_.flagExists(name); }
  std::string gamePath(std::string_view name) const { return files_.gamePath(name); }
  std::string flagPath(std::string_view name) const { return files_.flagPath(name); }

  // Opens a shared data file (name relative to the current directory). Unless single-node or
  // busy: waits out a running maintenance first and takes up a pending score-slot notice of the
  // current player (then saves the player). Transient failures are retried for 40 seconds; a
  // missing file is not. Transfers on the result lock their records unless single-node.
  std::optional<File> openShared(std::string_view name, OpenMode mode);
  // Opens a shared file of the game directory (as openShared) whichever directory is current.
  std::optional<File> openGameFile(std::string_view name, OpenMode mode);

  // Deletes every file of the current directory matching the DOS wildcard pattern; true when
  // anything matched.
  bool deleteFiles(std::string_view pattern) { return files_.deleteFiles(pattern); }
  // Copies a file (names relative to the current directory) in blocks of 10000 bytes into a new
  // file beside the target, flushed to disk and renamed over the target: the target keeps its
  // permissions and owner, and a reader of the old one reads it to its end. False when either
  // cannot be opened or a transfer fails.
  bool copyFile(std::string_view source, std::string_view target);
  // Gives up the time slice unless NoMultitasker is set.
  void releaseTimeSlice() const { files_.releaseTimeSlice(); }

  // Waits while MAINT.RUN exists in the flag directory, then takes up what the maintenance
  // changed for the current player (new day, hotel, fight partner, new user number, score slot).
  void waitForMaintenance();
  // Publishes the current player: u%07d.sts (or the user file in single-node mode) and the score
  // entry. Does nothing while nobody is logged in.
  void savePlayer();
  // Writes the current player into GP3077.USR at its user number, after checking under the
  // record's lock that the record there is his and no other running node goes by the number
  // (else the user file is searched for him first); on failure tells the door (recordNotWritten)
  // and returns false (quiet: returns false without telling, for callers that must not wait for
  // a key while they hold the files).
  // snapshotFirst false: the caller has just written the snapshot (writeSts) itself.
  bool writeUserRecord(bool quiet = false, bool snapshotFirst = true);
  // Writes the current player whole into his snapshot u%07d.sts (placed whole: a reader finds the
  // old record or the new one). False when nothing was written.
  bool writeSts();

  // Who holds player n now (node_presence.h: offline, at the entry menu, in the game, in a
  // module, in a fight, left by a dead node).
  // On a single-node system a node with a player of its own is the only node: another player's
  // online flag there was left by a run that ended without leaving the door.
  Holder holderOf(int n) const {
    const Holder holder = gp::holderOf(files_, settings_.singleNodeOnly, n);
    if (settings_.singleNodeOnly && hasPlayer() && n != userNumber_ && heldByNode(holder)) {
      return Holder::kDeadNode;
    }
    return holder;
  }
  // Whether a score entry's player is in the game now: the entry says so and a node holds him
  // (an entry a killed node left marked online is not).
  bool entryInGame(const ScoreRecord &entry) const {
    return entry.online == 1 && inTheGame(holderOf(entry.userNumber));
  }
  // Both answers for many players at once, from one look at the flag directory.
  PresenceSurvey presenceSurvey() const { return PresenceSurvey(files_, settings_.singleNodeOnly); }
  static bool entryInGame(const ScoreRecord &entry, const PresenceSurvey &survey) {
    return entry.online == 1 && inTheGame(survey.holderOf(entry.userNumber));
  }
  // The snapshot a dead node left of player n (u%07d.sts), when it is whole and his (the same
  // BBS name as `stored`, his record in the user file): his newest state. It carries the score
  // slot of `stored`, which the score file keeps. None when a running node holds him.
  std::optional<UserRecord> deadNodeSnapshot(int n, const UserRecord &stored) const;

  // The one guarded write of another player's record (a player beaten in his sleep, a weapon
  // handed to a player who left, the sysop's editor): under the hold and the score-file lock,
  // his record at `number` is locked, read again and checked (still the player `who`, by BBS
  // name and name; no running node holds him, the entry menu included). A dead node's snapshot
  // of him is his newest state: the change is made to it, and it goes once the record holding
  // it is written. Otherwise the change is made to the record as it is now, so nothing another
  // program wrote meanwhile is lost. His score entry follows. *after receives the record
  // written. With foundAt, a player no longer at `number` (renumbered meanwhile) is looked up
  // by BBS name and changed where he is now; *foundAt receives his number.
  enum class StoredChange { kWritten, kNotThere, kOnline, kFailed };
  StoredChange changeStoredPlayer(int number, const UserRecord &who,
                                  const std::function<void(UserRecord &)> &change,
                                  UserRecord *after = nullptr, int *foundAt = nullptr);

  // The node's hold on the shared files against the daily maintenance (see the top of this
  // file); released when the last copy is dropped. Null in single-node mode, while this store
  // runs the maintenance itself, and when the lock file cannot be opened.
  using MaintenanceHold = MaintenanceGate::Hold;
  MaintenanceHold holdOffMaintenance();
  // True while this node holds the shared files (a hold or the score-file lock is live).
  bool holdingFiles() const { return gate_.holding() || scores_.locked(); }

  // The door is about to wait for the caller (a key, a line). Nothing may hold the files across
  // that wait: a hold or score-file lock still live here was kept past its operation, and is
  // given up now (the maintenance is never kept out by a caller at a prompt). Files opened under
  // it must not be used after the wait: their owner opens them again (maintenanceGeneration
  // tells whether a maintenance ran meanwhile). Each such case is counted for the tests.
  void callerWait();
  int holdsAcrossWaits() const { return holdsAcrossWaits_; }

  // The maintenance's side: takes MAINT.LCK exclusively, waiting at most `wait` for operations
  // of the nodes under way. While it is held, this store's own operations take no hold.
  bool claimMaintenanceLock(std::chrono::milliseconds wait) { return gate_.claim(wait); }
  void releaseMaintenanceLock();
  bool maintaining() const { return gate_.maintaining(); }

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
  bool sortScoreFile(int count) { return scores_.sort(count); }

  // Holds the whole score file under the exclusive score-file lock until the result is destroyed;
  // for callers that must keep slots from moving while they work (login, between reading the
  // player's record and creating his online flag). While it is held, this store's own saves and
  // moves work under it instead of waiting for it. held() is false when it could not be had.
  using ScoreLock = gp::ScoreLock;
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
  bool numberBeingLeft(int n) const { return presence_.numberBeingLeft(n, userNumber_); }
  // Waits, polling the door, until no node is on its way out of number n, for at most a minute
  // (such a node takes its renumbering up within a second at a prompt, at once in any operation
  // on the files). Holds nothing itself. False when one still goes by n.
  bool waitForNumberLeft(int n);

  // Test-only: run the score moves and savePlayer without the score-file lock, to show what the
  // lock prevents.
  void setScoreLockDisabledForTesting(bool disabled) {
    scores_.setLockDisabledForTesting(disabled);
  }

private:
  File openPath(const std::string &path, OpenMode mode) const {
    return files_.openPath(path, mode);
  }
  std::optional<int16_t> readInt16File(std::string_view flagName) const {
    return files_.readInt16File(flagName);
  }
  bool writeInt16File(std::string_view flagName, int16_t value, bool exclusive = false) const {
    return files_.writeInt16File(flagName, value, exclusive);
  }
  bool hasPendingRank() const;
  // Takes a waiting slot notice of the current player into his record; true when there was one.
  bool takeUpRank();
  bool settleOwnSlot(File &scores);
  // Whether a save must write the player's score entry (under the score-file lock): a slot notice
  // is waiting, or the entry at his slot is not his as he is now. slotAfter: the slot his entry
  // is expected to have after the save.
  bool ownEntryNeedsWriting(int16_t &slotAfter) const;
  // Under the score-file lock, at the settled slot: writes the current player's entry and moves
  // it to its place; the other players it passed are added to `passed`.
  bool placeOwnEntry(File &scores, std::vector<ScoreFile::SlotChange> &passed);
  // placeOwnEntry, then the players passed are told (tellPassed).
  void publishOwnEntry(File &scores);
  // The current player's new slot from a move's changes is taken at once; the others go to
  // `passed`.
  void notePassed(const std::vector<ScoreFile::SlotChange> &changes,
                  std::vector<ScoreFile::SlotChange> &passed);
  // Ends a section under the score-file lock that moved entries: the players passed are locked
  // in the user file, the score file (scores) is let go, then each is told his last slot.
  void tellPassed(std::vector<ScoreFile::SlotChange> passed, File &scores, File &users);
  // Tells player `user` (not the current one) his new slot: a notice to the node that has him, or
  // the slot field of his record, which the caller holds locked.
  void tellSlot(int user, int slot, File &users);
  void moveInScores(int u, bool up, const UserRecord *fresh = nullptr);
  void renumber(int newNumber);
  // A challenge this player left for opponent (his .chl naming `from`) names him by `to`.
  void retargetChallenge(int opponent, int from, int to);
  MaintenanceHold holdOff(bool waited);
  // madeHere: the flag was just made by this node (no dead node's flag to tell of).
  void keepOnline(bool madeHere = false);
  bool verifyOwnNumber();
  bool addBack();
  enum class WriteOutcome { kWritten, kNotOwner, kFailed };
  WriteOutcome writeOwnRecord(File &users);
  bool recordIsPlayers(int number) const;
  void takeUpMaintenance(int runs, bool waited);
  bool takeUpRenumbering();
  // The new user number a completed run gave the player (and his fight partner's notices).
  void takeUpNumber();
  // u%07d.sts of player n, whole and his (the BBS name of `stored`), with the slot of `stored`.
  std::optional<UserRecord> snapshotOf(int n, const UserRecord &stored) const;
  StoredChange changeStoredAt(int number, const UserRecord &who,
                              const std::function<void(UserRecord &)> &change, UserRecord &after);

  const Settings &settings_;
  StoreHooks noHooks_;
  StoreHooks *hooks_;
  GameFiles files_;
  MaintenanceGate gate_;
  ScoreFile scores_;
  NodePresence presence_;

  UserRecord player_;
  int userNumber_ = kNobody;
  bool busy_ = true;
  bool saveGuard_ = false;
  uint64_t maintenanceGeneration_ = 0;
  uint32_t publishedBank_ = 0; // the bank balance as others last saw it (the snapshot, the record)
  int holdsAcrossWaits_ = 0;   // holds found live at a wait for the caller
  bool left_ = false;          // set by releaseLogin
  bool inIdleTick_ = false;
  std::chrono::steady_clock::time_point lastIdleTick_{};
};

// Keeps the store's current directory (game or flag) across a step that changes it.
class DirectoryKeeper {
public:
  explicit DirectoryKeeper(PlayerStore &store)
      : files_(store.files()), inFlagDir_(files_.inFlagDir()) {}
  ~DirectoryKeeper() { files_.setInFlagDir(inFlagDir_); }
  DirectoryKeeper(const DirectoryKeeper &) = delete;
  DirectoryKeeper &operator=(const DirectoryKeeper &) = delete;

private:
  GameFiles &files_;
  bool inFlagDir_;
};

} // namespace gp
