// The gate against the daily maintenance.
//
// MAINT.RUN makes nodes wait at their next open, but a node may already be inside an operation
// when it appears. So every operation of a node on the shared files also runs under a hold: a
// shared lock on MAINT.LCK in the flag directory, which the maintenance takes exclusively for its
// whole run. A hold covers file operations, which take milliseconds, never a wait for the
// caller: a hold still live when the door waits for a key is given up at once (giveUpAtWait), so
// that a caller sitting at a prompt never keeps the maintenance out.
//
// Each completed run moves the game day counter (GPGAME.DAY) on by one: the gate remembers the
// day last seen, so that a node notices a run that completed since it last held the files.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/game_files.h"

namespace gp {

class MaintenanceGate {
public:
  // A node's hold; released when the last copy is dropped. Null in single-node mode, while this
  // node runs the maintenance itself, and when the lock file cannot be opened.
  using Hold = std::shared_ptr<void>;

  MaintenanceGate(const Settings &settings, GameFiles &files, StoreHooks *&hooks)
      : settings_(settings), files_(files), hooks_(hooks) {}
  MaintenanceGate(const MaintenanceGate &) = delete;
  MaintenanceGate &operator=(const MaintenanceGate &) = delete;

  // The node's live hold, or a new one (waiting, polling the door, while a maintenance runs).
  // *fresh tells whether it was taken now.
  Hold take(bool *fresh);
  // True while a hold of this node is live.
  bool holding() const { return !hold_.expired(); }
  // The door waits for the caller: a live hold is given up (true when there was one). Files that
  // still share it keep the object alive, but no longer the lock.
  bool giveUpAtWait();

  // The maintenance's side: takes MAINT.LCK exclusively, waiting at most `wait` for operations
  // of the nodes under way. While it is held, this node takes no hold.
  bool claim(std::chrono::milliseconds wait);
  void release() { maintLock_.close(); }
  bool maintaining() const { return static_cast<bool>(maintLock_); }

  // The game day counter (day 0 when there is none yet; none when it cannot be read).
  std::optional<int16_t> readGameDay() const;
  // The runs completed since the day last noted (0 when either day is unknown).
  int runsSince(std::optional<int16_t> day) const;
  void noteDay(std::optional<int16_t> day) {
    if (day) {
      seenGameDay_ = day;
    }
  }

private:
  const Settings &settings_;
  GameFiles &files_;
  StoreHooks *&hooks_;
  std::weak_ptr<void> hold_;           // the node's live hold, shared by its operations
  std::optional<int16_t> seenGameDay_; // the game day counter at the last hold taken
  File maintLock_;                     // MAINT.LCK, held exclusively while this node maintains
};

// The hold of a program that is not a node (the league utility, a league import) on the game
// files against the daily maintenance: a shared lock on MAINT.LCK in flagDir, the lock a node's
// hold takes, waited for while a maintenance holds it exclusively for its file work. Held until
// the File is closed; like a node's hold it covers file operations, never a wait for anybody.
// Invalid when the lock file cannot be opened (the work then goes ahead unheld, as a node's).
File holdOffMaintenance(const std::string &flagDir);

} // namespace gp
