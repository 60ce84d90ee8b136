#include "common/maintenance_claim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/dosfs.h"
#include "common/file_names.h"

namespace gp {
namespace {

// Tries the exclusive lock on the whole of fd once, without waiting.
bool tryLock(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  int r;
  do {
    r = fcntl(fd, F_OFD_SETLK, &fl);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

// Whether some open file description holds a lock on fd's file.
bool lockedByAnyone(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  int r;
  do {
    r = fcntl(fd, F_OFD_GETLK, &fl);
  } while (r != 0 && errno == EINTR);
  // A file system without locks cannot tell: the owner counts as alive.
  return r != 0 || fl.l_type != F_UNLCK;
}

// The state of MAINT.RUN: 0 none, 1 held by a live owner, 2 left by a dead one.
int claimState(const std::string &flagDir) {
  const auto name = resolveName(flagDir, kMaintFlagName);
  if (!name) {
    return 0;
  }
  const int fd = ::open(joinPath(flagDir, *name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return 0;
  }
  const bool live = lockedByAnyone(fd);
  ::close(fd);
  return live ? 1 : 2;
}

} // namespace

bool MaintenanceClaim::create(const std::string &flagDir) {
  release();
  if (resolveName(flagDir, kMaintFlagName)) {
    return false;
  }
  // The claim appears already locked: it is made and locked under a name of this process's own,
  // then linked to MAINT.RUN (which fails when another run was first). Nobody can ever see a
  // live run's MAINT.RUN unlocked and take it for a dead one.
  const std::string path = pathForName(flagDir, kMaintFlagName);
  const std::string own = path + "." + std::to_string(::getpid());
  ::unlink(own.c_str()); // left by a dead process that had this process id
  const int fd = ::open(own.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    return false;
  }
  File file(fd, path);
  const bool claimed = tryLock(fd) && ::link(own.c_str(), path.c_str()) == 0;
  ::unlink(own.c_str());
  if (!claimed) {
    return false; // another run claimed it a moment ago
  }
  file_ = std::move(file);
  path_ = path;
  return true;
}

void removeDeadClaimLeftovers(const std::string &flagDir) {
  for (const std::string &name : matchingNames(flagDir, "MAINT.RUN.*")) {
    const std::string path = joinPath(flagDir, name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    if (!lockedByAnyone(fd)) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
}

bool MaintenanceClaim::takeOverDead(const std::string &flagDir) {
  release();
  const auto name = resolveName(flagDir, kMaintFlagName);
  if (!name) {
    return false;
  }
  const std::string path = joinPath(flagDir, *name);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  File file(fd, path);
  if (!tryLock(fd)) {
    return false; // its owner lives, or another process took it over first
  }
  // The lock must be on the MAINT.RUN that is there now: one removed by a recovery that just
  // ended is no claim any more.
  struct stat held {
  }, now{};
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &now) != 0 || held.st_dev != now.st_dev ||
      held.st_ino != now.st_ino) {
    return false;
  }
  file_ = std::move(file);
  path_ = path;
  return true;
}

void MaintenanceClaim::remove() {
  if (!file_) {
    return;
  }
  ::unlink(path_.c_str());
  file_.close();
}

bool maintenanceClaimDead(const std::string &flagDir) { return claimState(flagDir) == 2; }

bool maintenanceClaimLive(const std::string &flagDir) { return claimState(flagDir) == 1; }

} // namespace gp
