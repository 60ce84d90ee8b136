/*
 * Tells which players running nodes have, by probing locks on the login file and the online flags,
 * and keeps this node's own locks. Single lookups and the survey both feed holderFrom, which ranks
 * the evidence: a live online flag first, then a login mark, then leftover files. NodePresence
 * takes the locks that other nodes' probes see, and its lock numbers must stay in step with the
 * files it holds open.
 */
#include "common/node_presence.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/dosfs.h"
#include "common/records.h"

namespace gp {

namespace {
// Asks whether a write lock could be placed, which even a shared lock prevents, and takes none
// itself. The probe opens its own file description, so a lock this same process holds through
// another one shows up too. A file that cannot be opened counts as not locked.
bool byteLocked(const std::string &path, int64_t offset, int64_t length) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  // The zeroed struct matters: open file description lock calls require l_pid to be 0.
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

// Offset 0 with length 0 covers the whole file, however long it is, even when it is empty.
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
    // A length of 0 means the lock runs to the end of the file, so it is capped at kMaxPlayers. A
    // reported lock may also begin before the query: from 5, a lock on bytes 3 to 6 gives end 7,
    // adds 5 and 6, and the next query starts at 7.
    const off_t end =
        fl.l_len == 0 ? kMaxPlayers : std::min<off_t>(fl.l_start + fl.l_len, kMaxPlayers);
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

bool nodeGoesBy(const GameFiles &files, int u) {
  const std::string on = userFileName(u, "on");
  return playerLoggedIn(files.flagDir(), u) ||
         (files.flagExists(on) && onlineFlagInUse(files.flagPath(on)));
}

namespace {
// The one answer to who holds player n, from how a flag file's presence and a login mark are
// looked up (one at a time, or from a survey).
template <class FlagExists, class LoggedIn>
Holder holderFrom(const GameFiles &files, bool singleNode, int n, const FlagExists &flagExists,
                  const LoggedIn &loggedIn) {
  if (!validUser(n)) {
    return Holder::kOffline;
  }
  const std::string on = userFileName(n, "on");
  const bool flag = flagExists(on);
  // On a single node the flag's existence is enough. Otherwise its lock must be held too, and an
  // unheld flag falls through to the login mark and then to kDeadNode.
  const bool inGame = flag && (singleNode || onlineFlagInUse(files.flagPath(on)));
  if (inGame) {
    if (files.resolveIn(files.gameDir(), userFileName(n, "inf"))) {
      return Holder::kInModule;
    }
    if (flagExists(userFileName(n, "fgg"))) {
      return Holder::kInFight;
    }
    return Holder::kInGame;
  }
  if (!singleNode && loggedIn(n)) {
    return Holder::kEntryMenu;
  }
  // Reached only when no live holder was found, so a flag or snapshot here is a leftover. Testing
  // it earlier would report a player at the entry menu as dead.
  if (flag || flagExists(userFileName(n, "sts"))) {
    return Holder::kDeadNode;
  }
  return Holder::kOffline;
}
} // namespace

Holder holderOf(const GameFiles &files, bool singleNode, int n) {
  return holderFrom(
      files, singleNode, n, [&](std::string_view name) { return files.flagExists(name); },
      [&](int u) { return playerLoggedIn(files.flagDir(), u); });
}

PresenceSurvey::PresenceSurvey(const GameFiles &files, bool singleNode)
    : files_(files), singleNode_(singleNode) {
  if (!singleNode) {
    loggedIn_ = playersLoggedIn(files.flagDir());
  }
  // Names are lowered here and again at lookup, so case does not matter. This list and the login
  // marks stay as they were at construction, while online locks and module files are still checked
  // on each call.
  for (const std::string &name : matchingNames(files.flagDir(), "u???????.*")) {
    flagNames_.insert(lowerCaseName(name));
  }
}

Holder PresenceSurvey::holderOf(int n) const {
  return holderFrom(
      files_, singleNode_, n,
      [&](std::string_view name) { return flagNames_.count(lowerCaseName(name)) != 0; },
      [&](int u) { return loggedIn_.count(u) != 0; });
}

// Moving from 5 to 9 locks byte 9 and then unlocks byte 5. If the new lock fails, byte 5 and
// loginLockNumber_ stay as they were, so the number still names the byte held.
void NodePresence::markLoggedIn(int number) {
  if (settings_.singleNodeOnly || !validUser(number)) {
    loginLock_.close();
    loginLockNumber_ = -1;
    return;
  }
  if (loginLockNumber_ == number && loginLock_) {
    return;
  }
  if (!loginLock_) {
    loginLock_ = files_.openPath(files_.flagPath(kLoginLockName), OpenMode::kOpenOrCreate);
    if (!loginLock_) {
      return;
    }
  }
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = number;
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
  loginLockNumber_ = number;
}

// The lock is taken on a local File first, so a failure leaves any flag already held, and its
// number, untouched.
bool NodePresence::holdOnline(int number) {
  File f = files_.openPath(files_.flagPath(userFileName(number, "on")), OpenMode::kRead);
  if (f && lockRegion(f.fd(), F_RDLCK, 0, 0, f.onWait, f.counting)) {
    onlineLock_ = std::move(f);
    onlineLockNumber_ = number;
    return true;
  }
  return false;
}

bool NodePresence::otherNodeInGame(int number) const {
  return !settings_.singleNodeOnly && !holdsOnline(number) &&
         inTheGame(holderOf(files_, false, number));
}

// The number is cleared along with the handover, so holdsOnline stops claiming a flag whose lock
// now belongs to the caller.
File NodePresence::handOverOnline() {
  onlineLockNumber_ = -1;
  return std::move(onlineLock_);
}

void NodePresence::releaseAll() {
  loginLock_.close();
  loginLockNumber_ = -1;
  onlineLock_.close();
  onlineLockNumber_ = -1;
}

// Needs both the renumbering notice and a live holder: a notice left under a number no running
// node goes by does not block it.
bool NodePresence::numberBeingLeft(int n, int self) const {
  if (settings_.singleNodeOnly || !validUser(n) || (validUser(self) && n == self)) {
    return false;
  }
  return files_.flagExists(userFileName(n, "cng")) && nodeGoesBy(files_, n);
}

} // namespace gp
