// The game's files and where they are: the game directory and the flag directory, the imitation
// of the DOS current directory (one of the two, against which names resolve ignoring case), the
// opening of a path with the node's transfer settings, and the small flag files of two bytes.
// Nothing here changes the process's working directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/directory_index.h"
#include "common/file_names.h"
#include "common/settings.h"
#include "common/shared_file.h"
#include "common/store_hooks.h"
#include "common/wake_slots.h"
#include "common/work_counts.h"

namespace gp {

class GameFiles {
public:
  // gameDir: the game directory (absolute, or relative to the process's working directory). The
  // flag directory is settings.flagDirectory (already in Linux form, relative to the game
  // directory unless absolute), or the game directory when it is empty.
  GameFiles(const Settings &settings, std::string gameDir, StoreHooks *&hooks)
      : settings_(settings), hooks_(hooks), gameDir_(std::move(gameDir)) {}
  GameFiles(const GameFiles &) = delete;
  GameFiles &operator=(const GameFiles &) = delete;

  const std::string &gameDir() const { return gameDir_; }
  // Follows settings.flagDirectory, which the configuration may set after the store was made.
  const std::string &flagDir() const;
  void enterGameDir() { inFlagDir_ = false; }
  void enterFlagDir() { inFlagDir_ = true; }
  bool inFlagDir() const { return inFlagDir_; }
  void setInFlagDir(bool on) { inFlagDir_ = on; }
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

  // Opens a path with the node's transfer settings: record locks unless single-node, the time
  // slice given up after transfers unless NoMultitasker, the door polled during lock waits.
  File openPath(const std::string &path, OpenMode mode) const;
  // A two-byte little-endian number in a flag file (a slot notice, a new number, a partner).
  std::optional<int16_t> readInt16File(std::string_view flagName) const;
  // Written whole (see common/whole_file.h); exclusive: only where no such file is.
  bool writeInt16File(std::string_view flagName, int16_t value, bool exclusive = false) const;
  // A flag file's bytes (at most 4 KiB); nothing when it is missing or cannot be read.
  std::optional<std::vector<uint8_t>> readFlagBytes(std::string_view flagName) const;

  // Deletes every file of the current directory matching the DOS wildcard pattern; true when
  // anything matched.
  bool deleteFiles(std::string_view pattern);
  // Gives up the time slice unless NoMultitasker is set.
  void releaseTimeSlice() const;
  // The wake-ups for players' flag files, in the flag directory (opened at first use).
  WakeSlots &wakeSlots() const;

  // The run's work on these files, counted for the load benchmark once switched on.
  WorkCounts &counts() const { return counts_; }
  // How the flag directory's look-ups were answered so far.
  const DirectoryIndex::Counts &flagLookups() const { return flagIndex_.counts(); }

private:
  const Settings &settings_;
  StoreHooks *&hooks_; // the owner's hooks, which it may change
  std::string gameDir_;
  mutable std::string flagDir_;
  mutable std::string flagSetting_; // the setting flagDir_ was made from
  bool inFlagDir_ = false;
  mutable WorkCounts counts_;
  mutable DirectoryIndex flagIndex_;
  mutable WakeSlots wakeSlots_;
};

} // namespace gp
