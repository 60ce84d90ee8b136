#include "common/shared_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "common/file_io.h"

namespace gp {

namespace {

using Clock = std::chrono::steady_clock;

int openFlags(OpenMode mode) {
  switch (mode) {
  case OpenMode::kRead:
    return O_RDONLY;
  case OpenMode::kUpdate:
    return O_RDWR;
  case OpenMode::kCreate:
    return O_WRONLY | O_CREAT | O_TRUNC;
  case OpenMode::kCreateUpdate:
    return O_RDWR | O_CREAT | O_TRUNC;
  case OpenMode::kAppend:
    return O_WRONLY | O_CREAT | O_APPEND;
  case OpenMode::kAppendUpdate:
    return O_RDWR | O_CREAT | O_APPEND;
  case OpenMode::kOpenOrCreate:
    return O_RDWR | O_CREAT;
  case OpenMode::kReplacement:
    return O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
  }
  return O_RDONLY;
}

// Failures that go away by themselves: an interrupted call, a full descriptor table.
bool isTransient(int err) {
  return err == EINTR || err == EMFILE || err == ENFILE || err == EAGAIN;
}

void sleepMicroseconds(long us) {
  timespec ts{us / 1000000, (us % 1000000) * 1000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

} // namespace

File::File(File &&other) noexcept
    : lockRecords(other.lockRecords), yieldAfterTransfer(other.yieldAfterTransfer),
      onWait(std::move(other.onWait)), onLockRefused(std::move(other.onLockRefused)),
      counting(other.counting), hold(std::move(other.hold)), fd_(other.fd_),
      path_(std::move(other.path_)), wholeLocked_(other.wholeLocked_) {
  other.fd_ = -1;
  other.wholeLocked_ = false;
}

File &File::operator=(File &&other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    wholeLocked_ = other.wholeLocked_;
    lockRecords = other.lockRecords;
    yieldAfterTransfer = other.yieldAfterTransfer;
    onWait = std::move(other.onWait);
    onLockRefused = std::move(other.onLockRefused);
    counting = other.counting;
    hold = std::move(other.hold);
    other.fd_ = -1;
    other.wholeLocked_ = false;
  }
  return *this;
}

File::~File() { close(); }

void File::close() {
  if (fd_ >= 0) {
    // Closing the last descriptor of the open file description releases its locks.
    ::close(fd_);
    fd_ = -1;
  }
  wholeLocked_ = false;
  hold.reset();
}

File File::duplicate() const {
  File copy;
  if (fd_ >= 0) {
    copy.fd_ = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  }
  if (copy.fd_ >= 0) {
    copy.path_ = path_;
    copy.wholeLocked_ = wholeLocked_;
    copy.lockRecords = lockRecords;
    copy.yieldAfterTransfer = yieldAfterTransfer;
    copy.onWait = onWait;
    copy.counting = counting;
    copy.hold = hold;
  }
  return copy;
}

int64_t File::position() const { return fd_ < 0 ? -1 : lseek(fd_, 0, SEEK_CUR); }

bool File::seek(int64_t offset) {
  return fd_ >= 0 && offset >= 0 && lseek(fd_, offset, SEEK_SET) == offset;
}

int64_t File::size() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) {
    return -1;
  }
  return st.st_size;
}

bool File::lockWhole(bool exclusive) {
  if (fd_ < 0) {
    return false;
  }
  if (!lockRegion(fd_, exclusive ? F_WRLCK : F_RDLCK, 0, 0, onWait, counting)) {
    return false;
  }
  wholeLocked_ = true;
  return true;
}

void File::unlockWhole() {
  if (fd_ >= 0 && wholeLocked_) {
    unlockRegion(fd_, 0, 0);
  }
  wholeLocked_ = false;
}

File openFile(const std::string &path, OpenMode mode, const WaitHook &onWait) {
  const auto start = Clock::now();
  auto lastHook = start;
  for (;;) {
    const int fd = ::open(path.c_str(), openFlags(mode) | O_CLOEXEC, 0666);
    if (fd >= 0) {
      return File(fd, path);
    }
    const int err = errno;
    if (!isTransient(err) || Clock::now() - start >= kLockWait) {
      return File();
    }
    if (err != EINTR) {
      if (onWait && Clock::now() - lastHook >= std::chrono::milliseconds(100)) {
        onWait();
        lastHook = Clock::now();
      }
      sleepMicroseconds(20000);
    }
  }
}

namespace {

// How often a blocked lock wait comes back to call its hook and look at the clock.
constexpr long kWakeEveryNs = 100'000'000;

extern "C" void onLockWaitWake(int) {}

// Wakes the calling thread's blocking lock wait every 100 ms: a timer of this thread raises a
// real-time signal whose handler does nothing and, installed without SA_RESTART, makes the
// blocked fcntl return EINTR, just as the door's SIGHUP and SIGTERM handlers do. ok() is false
// when no such timer can be had (the wait then polls).
class LockWaitWakeups {
public:
  LockWaitWakeups() : signal_(SIGRTMIN + 2) {
    struct sigaction current {};
    if (sigaction(signal_, nullptr, &current) != 0) {
      return;
    }
    if (current.sa_handler != onLockWaitWake) {
      struct sigaction wake {};
      wake.sa_handler = onLockWaitWake;
      sigemptyset(&wake.sa_mask);
      wake.sa_flags = 0;
      if (sigaction(signal_, &wake, nullptr) != 0) {
        return;
      }
    }
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_);
    unblocked_ = pthread_sigmask(SIG_UNBLOCK, &only, &saved_) == 0;
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = signal_;
    event._sigev_un._tid = static_cast<pid_t>(::gettid());
    if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
      return;
    }
    const itimerspec every{{0, kWakeEveryNs}, {0, kWakeEveryNs}};
    if (timer_settime(timer_, 0, &every, nullptr) != 0) {
      timer_delete(timer_);
      return;
    }
    armed_ = true;
  }
  ~LockWaitWakeups() {
    if (armed_) {
      timer_delete(timer_);
    }
    if (unblocked_) {
      pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
  }
  LockWaitWakeups(const LockWaitWakeups &) = delete;
  LockWaitWakeups &operator=(const LockWaitWakeups &) = delete;
  bool ok() const { return armed_; }

private:
  int signal_;
  timer_t timer_{};
  bool armed_ = false;
  bool unblocked_ = false;
  sigset_t saved_{};
};

} // namespace

bool lockRegion(int fd, short type, off_t start, off_t length, const WaitHook &onWait,
                LockCounting counting) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  fl.l_pid = 0; // required for OFD locks
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) {
      return true;
    }
    if (errno != EINTR) {
      break;
    }
  }
  if (errno != EAGAIN && errno != EACCES) {
    // The file system offers no locks at all (ENOLCK, EINVAL): nothing to wait for, and
    // refusing every transfer would make the game unusable there.
    return true;
  }
  // Held elsewhere: the wait sleeps in the kernel until the lock is let go, coming back every
  // 100 ms (and at every signal) to call the hook and to give up after kLockWait.
  const auto asked = Clock::now();
  auto counted = [&](bool had) {
    if (counting.counts && counting.counts->on) {
      counting.counts->addWait(counting.kind, asked, microsecondsSince(asked));
    }
    return had;
  };
  const LockWaitWakeups wakeups;
  const auto begin = Clock::now();
  auto lastHook = begin;
  long backoff = 50;
  for (;;) {
    if (fcntl(fd, wakeups.ok() ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) {
      return counted(true);
    }
    const int err = errno;
    if (err != EINTR && err != EAGAIN && err != EACCES && err != EDEADLK) {
      return true;
    }
    const auto now = Clock::now();
    if (now - begin >= kLockWait) {
      return counted(false);
    }
    if (onWait && now - lastHook >= std::chrono::milliseconds(100)) {
      onWait();
      lastHook = Clock::now();
    }
    if (!wakeups.ok() || err == EDEADLK) {
      sleepMicroseconds(backoff);
      backoff = backoff < 2000 ? backoff * 2 : 2000;
    }
  }
}

void unlockRegion(int fd, off_t start, off_t length) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  fl.l_pid = 0;
  while (fcntl(fd, F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
  }
}

size_t readLocked(void *buffer, size_t size, size_t count, File &file) {
  if (!file || size == 0 || count == 0) {
    return 0;
  }
  const size_t n = size * count;
  const off_t p = lseek(file.fd(), 0, SEEK_CUR);
  const bool lock = file.lockRecords && !file.holdsWholeLock() && p >= 0 &&
                    file.size() >= static_cast<int64_t>(p) + static_cast<int64_t>(n);
  if (lock &&
      !lockRegion(file.fd(), F_RDLCK, p, static_cast<off_t>(n), file.onWait, file.counting)) {
    if (file.onLockRefused)
      file.onLockRefused();
    return 0;
  }
  auto *bytes = static_cast<uint8_t *>(buffer);
  const size_t done = readUpTo(file.fd(), bytes, n);
  if (lock) {
    unlockRegion(file.fd(), p, static_cast<off_t>(n));
  }
  if (file.yieldAfterTransfer) {
    releaseTimeSlice();
  }
  return done / size;
}

size_t writeLocked(const void *buffer, size_t size, size_t count, File &file) {
  if (!file || size == 0 || count == 0) {
    return 0;
  }
  const size_t n = size * count;
  const int flags = fcntl(file.fd(), F_GETFL);
  const off_t p = lseek(file.fd(), 0, SEEK_CUR);
  // An append, or a write reaching past the end, adds new bytes nobody can be reading yet.
  const bool lock = file.lockRecords && !file.holdsWholeLock() && p >= 0 && flags >= 0 &&
                    (flags & O_APPEND) == 0 &&
                    file.size() >= static_cast<int64_t>(p) + static_cast<int64_t>(n);
  if (lock &&
      !lockRegion(file.fd(), F_WRLCK, p, static_cast<off_t>(n), file.onWait, file.counting)) {
    if (file.onLockRefused)
      file.onLockRefused();
    return 0;
  }
  const auto *bytes = static_cast<const uint8_t *>(buffer);
  const size_t done = writeUpTo(file.fd(), bytes, n);
  if (lock) {
    unlockRegion(file.fd(), p, static_cast<off_t>(n));
  }
  if (file.yieldAfterTransfer) {
    releaseTimeSlice();
  }
  return done / size;
}

void releaseTimeSlice() { sched_yield(); }

void sleepMilliseconds(int ms) { sleepMicroseconds(static_cast<long>(ms) * 1000); }

} // namespace gp
