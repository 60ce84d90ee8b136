#include "common/maintenance_gate.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "common/dosfs.h"
#include "common/file_io.h"

namespace gp {

namespace {
// The shared lock on MAINT.LCK of one hold; released when the last File or operation holding it
// lets go (or given up at a wait for the caller).
struct HoldLock {
  File lock;
};
} // namespace

MaintenanceGate::Hold MaintenanceGate::take(bool *fresh) {
  *fresh = false;
  if (settings_.singleNodeOnly || maintaining()) {
    return nullptr;
  }
  if (Hold live = hold_.lock()) {
    return live;
  }
  auto held = std::make_shared<HoldLock>();
  held->lock = files_.openPath(files_.flagPath(kMaintLockName), OpenMode::kOpenOrCreate);
  if (!held->lock) {
    return nullptr;
  }
  // A running maintenance holds the lock for its whole run; wait for it to end, polling.
  held->lock.counting.kind = 'M';
  while (!held->lock.lockWhole(false)) {
    hooks_->poll();
  }
  Hold hold = held;
  hold_ = hold;
  *fresh = true;
  return hold;
}

bool MaintenanceGate::giveUpAtWait() {
  Hold live = hold_.lock();
  if (!live) {
    return false;
  }
  static_cast<HoldLock *>(live.get())->lock.close();
  hold_.reset();
  return true;
}

bool MaintenanceGate::claim(std::chrono::milliseconds wait) {
  if (maintaining()) {
    return true;
  }
  File lock = files_.openPath(files_.flagPath(kMaintLockName), OpenMode::kOpenOrCreate);
  if (!lock) {
    return false;
  }
  // This node's own holds would stand in its way.
  if (holding()) {
    return false;
  }
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (fcntl(lock.fd(), F_OFD_SETLK, &fl) == 0) {
      break;
    }
    const int err = errno;
    if (err == EINTR) {
      continue;
    }
    if ((err != EAGAIN && err != EACCES) || std::chrono::steady_clock::now() - start >= wait) {
      return false;
    }
    hooks_->poll();
    sleepMilliseconds(5);
  }
  maintLock_ = std::move(lock);
  return true;
}

std::optional<int16_t> MaintenanceGate::readGameDay() const {
  // No counter yet: no maintenance has run (day 0). One that cannot be read tells nothing.
  if (!files_.resolveIn(files_.gameDir(), kGameDayName)) {
    return int16_t{0};
  }
  File f = openFile(files_.gamePath(kGameDayName), OpenMode::kRead);
  return readNumber16(f);
}

int MaintenanceGate::runsSince(std::optional<int16_t> day) const {
  if (!day || !seenGameDay_ || *day == *seenGameDay_) {
    return 0;
  }
  return std::clamp(static_cast<int>(static_cast<int16_t>(*day - *seenGameDay_)), 0, 1000);
}

File holdOffMaintenance(const std::string &flagDir) {
  File lock = openFile(pathForName(flagDir, kMaintLockName), OpenMode::kOpenOrCreate);
  // A maintenance holds the lock for the whole of its file work; each try waits up to kLockWait.
  while (lock && !lock.lockWhole(false)) {
  }
  return lock;
}

} // namespace gp
