/*
 * Turns names into paths in the game or flag directory and opens, reads, writes and deletes the
 * files found there. Look-ups ignore case: plain names of the flag directory go through
 * flagIndex_, the others through resolveName. The small-file readers resolve first and then open
 * through openPath, which gives a File its locking, yielding and waiting behaviour; writeInt16File
 * hands its path to writeWholeNumber instead.
 */
#include "common/game_files.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "common/dosfs.h"
#include "common/file_io.h"
#include "common/whole_file.h"

namespace gp {

const std::string &GameFiles::flagDir() const {
  // The setting the path was made from is kept beside it, so a configuration read after the first
  // call is noticed here and the path rebuilt in the same string.
  if (flagDir_.empty() || flagSetting_ != settings_.flagDirectory) {
    flagSetting_ = settings_.flagDirectory;
    flagDir_ = flagSetting_.empty() ? gameDir_ : joinPath(gameDir_, flagSetting_);
  }
  return flagDir_;
}

std::string GameFiles::pathIn(const std::string &dir, std::string_view name) const {
  if (name.find('/') != std::string_view::npos) {
    return pathForName(dir, name);
  }
  const std::optional<std::string> existing = resolveIn(dir, name);
  return joinPath(dir, existing ? *existing : canonicalName(name));
}

std::optional<std::string> GameFiles::resolveIn(const std::string &dir,
                                                std::string_view name) const {
  // The comparison is by path text, so with an empty flag setting, when both directories are one,
  // the game directory's names are answered by the index too.
  if (name.find('/') != std::string_view::npos || dir != flagDir()) {
    return resolveName(dir, name);
  }
  return flagIndex_.resolve(dir, name);
}

WakeSlots &GameFiles::wakeSlots() const {
  wakeSlots_.open(flagDir());
  return wakeSlots_;
}

bool GameFiles::flagExists(std::string_view name) const {
  return resolveIn(flagDir(), name).has_value();
}

File GameFiles::openPath(const std::string &path, OpenMode mode) const {
  // hooks_ refers to the owner's pointer; the callbacks copy its present value, so an open File
  // keeps these hooks after the owner changes them, and they must outlive it.
  StoreHooks *hooks = hooks_;
  WaitHook poll = [hooks] { hooks->poll(); };
  File f = openFile(path, mode, poll);
  f.lockRecords = !settings_.singleNodeOnly;
  f.yieldAfterTransfer = !settings_.noMultitasker;
  f.onWait = std::move(poll);
  f.onLockRefused = [hooks, path] { hooks->lockRefused(path); };
  f.counting = {&counts_, 'L'};
  return f;
}

std::optional<int16_t> GameFiles::readInt16File(std::string_view flagName) const {
  auto existing = resolveIn(flagDir(), flagName);
  if (!existing) {
    return std::nullopt;
  }
  File f = openPath(joinPath(flagDir(), *existing), OpenMode::kRead);
  return readNumber16(f);
}

std::optional<std::vector<uint8_t>> GameFiles::readFlagBytes(std::string_view flagName) const {
  auto existing = resolveIn(flagDir(), flagName);
  if (!existing) {
    return std::nullopt;
  }
  File f = openPath(joinPath(flagDir(), *existing), OpenMode::kRead);
  return readSmallFile(f, 4096);
}

bool GameFiles::writeInt16File(std::string_view flagName, int16_t value, bool exclusive) const {
  return writeWholeNumber(flagPath(flagName), value, exclusive);
}

bool GameFiles::deleteFiles(std::string_view pattern) {
  using Clock = std::chrono::steady_clock;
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
      // Only these errors are worth another try, for up to kLockWait and not in single-node mode.
      // Another one, such as ENOENT when another node removed the file first, gives up this file
      // and goes on with the next name.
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
  // True tells that names matched, not that each file is gone.
  return true;
}

void GameFiles::releaseTimeSlice() const {
  if (!settings_.noMultitasker) {
    gp::releaseTimeSlice();
  }
}

} // namespace gp
