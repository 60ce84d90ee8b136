// The score file GP3077.SCR and its order.
//
// Entries are 41-byte ScoreRecords, most points first; among equal points the earlier entry stays
// ahead. Every change of the order and every write of a node's own entry holds an exclusive lock
// on the whole of the file, on its own open of it, from its first read to its last write (lock
// order: the score file first, then user records; nothing takes them the other way round). A
// ScoreLock keeps that lock across several operations of one node (its own saves and moves then
// work under it instead of waiting for it).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/game_files.h"
#include "common/maintenance_gate.h"
#include "common/records.h"

namespace gp {

// Entry transfers on an open score file (no locks of their own: the caller holds the file).
std::optional<ScoreRecord> readScoreEntry(File &scores, int slot);
bool writeScoreEntry(File &scores, int slot, const ScoreRecord &entry);
int scoreEntryCount(const File &scores);
// The slot of the first entry of user u, or none.
std::optional<int> findScoreEntryOf(File &scores, int u);

class ScoreFile;

// Holds the whole score file under the exclusive score-file lock until destroyed. held() is false
// when it could not be had.
class ScoreLock {
public:
  ScoreLock(ScoreLock &&other) noexcept : owner_(other.owner_), epoch_(other.epoch_) {
    other.owner_ = nullptr;
  }
  ScoreLock &operator=(ScoreLock &&) = delete;
  ScoreLock(const ScoreLock &) = delete;
  ~ScoreLock();
  bool held() const { return owner_ != nullptr; }

private:
  friend class ScoreFile;
  ScoreLock(ScoreFile *owner, uint64_t epoch) : owner_(owner), epoch_(epoch) {}
  ScoreFile *owner_;
  uint64_t epoch_; // the lock this one counts in (a lock given up at a wait is not)
};

class ScoreFile {
public:
  ScoreFile(const Settings &settings, GameFiles &files) : settings_(settings), files_(files) {}
  ScoreFile(const ScoreFile &) = delete;
  ScoreFile &operator=(const ScoreFile &) = delete;

  // The score file opened for update under the exclusive lock (the held one while a ScoreLock is
  // live); invalid when it cannot be had.
  File open();
  // Takes the lock for a ScoreLock, keeping `hold` (the node's hold) alive with it.
  ScoreLock lock(MaintenanceGate::Hold hold);
  bool locked() const { return static_cast<bool>(held_); }
  // The door waits for the caller: a held lock is given up (true when there was one).
  bool giveUpAtWait();

  // A player's new slot after a move.
  struct SlotChange {
    int user;
    int slot;
  };
  // Moves the entry at slot s (replaced first by `replacement` when given) past its neighbours
  // towards the top (up) or the bottom until it is in its place, and returns the new slot of
  // every player whose entry moved (the moving one first; none when nothing moved). The slots
  // from its old place to its new one are written in one write, so that a process killed at any
  // moment leaves the file in order with every entry once (the slots the players are told
  // afterwards follow the file; a player told nothing is found by his entry at his next save).
  // The entries an entry at slot s with moving's points would go past towards the top (up) or
  // the bottom, nearest first (a read only).
  static std::vector<ScoreRecord> entriesPassed(File &scores, int s, bool up,
                                                const ScoreRecord &moving);
  std::vector<SlotChange> moveToPlace(File &scores, int s, bool up,
                                      const std::optional<ScoreRecord> &replacement = std::nullopt);
  // Sorts the first count entries by points, most first, keeping the order of equal points, and
  // writes the new slot of every moved player into the user file. Used when no player is online.
  // False when the files cannot be opened or written.
  bool sort(int count);

  // Test-only: moves and saves without the score-file lock, to show what the lock prevents.
  void setLockDisabledForTesting(bool disabled) { lockDisabled_ = disabled; }
  bool lockDisabled() const { return lockDisabled_; }

private:
  friend class ScoreLock;
  static constexpr int kFirstBlock = 16; // entries read at once when a move begins
  const Settings &settings_;
  GameFiles &files_;
  bool lockDisabled_ = false;
  File held_; // the score file while a ScoreLock is held
  int depth_ = 0;
  uint64_t epoch_ = 0;             // counts the score-file locks taken (see ScoreLock)
  MaintenanceGate::Hold heldHold_; // the hold of a ScoreLock
};

} // namespace gp
