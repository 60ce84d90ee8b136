/*
 * Lets processes sleep on counters in a memory-mapped file until another process moves one on,
 * using Linux futexes. A waiter calls seen, looks at its files, then hands that value to wait; a
 * writer changes the files first and calls wake after. The kernel compares counter and seen value
 * before it sleeps, so a change made between the look and the wait is not lost. Until open has
 * mapped the table, wake does nothing, seen gives 0 and wait just sleeps.
 */
#include "common/wake_slots.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <vector>

#include "common/dosfs.h"
#include "common/file_names.h"
#include "common/shared_file.h"

namespace gp {
namespace {

constexpr size_t kTableBytes = WakeSlots::kSlots * sizeof(uint32_t);

// The kernel works on plain 32-bit words, so the atomic must have that size and no lock of its
// own, which other processes would not share.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

// Called without FUTEX_PRIVATE_FLAG, because the sleeper and the waker are different processes.
long futex(void *word, int op, uint32_t value, const timespec *timeout) {
  return syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

} // namespace

WakeSlots::~WakeSlots() {
  if (table_) {
    munmap(table_, kTableBytes);
  }
}

bool WakeSlots::open(const std::string &dir) {
  if (table_ && dir == dir_) {
    return true;
  }
  if (table_) {
    munmap(table_, kTableBytes);
    table_ = nullptr;
  }
  // Kept even if the opening fails: table_ is null then, so the next call tries again.
  dir_ = dir;
  const int fd =
      ::open(pathForName(dir, kWakeFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return false;
  }
  struct stat st {};
  // Made at its full size by the first node; never shortened.
  bool sized = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Growing the file fills it with zero bytes, so new counters start at 0.
  if (sized && st.st_size < static_cast<off_t>(kTableBytes)) {
    sized = ftruncate(fd, static_cast<off_t>(kTableBytes)) == 0;
  }
  void *map =
      sized ? mmap(nullptr, kTableBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  ::close(fd);
  if (map == MAP_FAILED) {
    return false;
  }
  table_ = static_cast<std::atomic<uint32_t> *>(map);
  return true;
}

std::atomic<uint32_t> *WakeSlots::slot(int number) const {
  if (!table_) {
    return nullptr;
  }
  // The unsigned cast keeps negative numbers inside the table: -1 lands on slot 1023.
  const unsigned index = static_cast<unsigned>(number) % static_cast<unsigned>(kSlots);
  return table_ + index;
}

void WakeSlots::wake(int number) {
  std::atomic<uint32_t> *word = slot(number);
  if (!word) {
    return;
  }
  // Moved on before the wake, so a waiter about to sleep finds a different value and returns.
  word->fetch_add(1);
  futex(word, FUTEX_WAKE, INT_MAX, nullptr);
}

uint32_t WakeSlots::seen(int number) const {
  const std::atomic<uint32_t> *word = slot(number);
  return word ? word->load() : 0;
}

void WakeSlots::wait(std::span<const int> numbers, std::span<const uint32_t> seen,
                     int milliseconds) const {
  milliseconds = std::max(milliseconds, 0);
  if (!table_ || numbers.empty()) {
    sleepMilliseconds(milliseconds);
    return;
  }
  std::vector<futex_waitv> waiters;
  for (size_t i = 0; i < numbers.size() && i < seen.size(); ++i) {
    futex_waitv w{};
    w.val = seen[i];
    w.uaddr = reinterpret_cast<uintptr_t>(slot(numbers[i]));
    w.flags = FUTEX_32;
    waiters.push_back(w);
  }
  // futex_waitv takes a deadline, not a span. 1500 ms from 7.7 s gives 8 s and 1.2e9 ns, carried
  // over to 9.2 s.
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += milliseconds / 1000;
  until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    ++until.tv_sec;
    until.tv_nsec -= 1000000000L;
  }
  // A signal ends the wait early (EINTR): the caller looks at the files and the line again.
  const long r =
      syscall(SYS_futex_waitv, waiters.data(), waiters.size(), 0, &until, CLOCK_MONOTONIC);
  if (r < 0 && errno == ENOSYS) {
    // Kernels before 5.16: the first player's counter alone, the others seen when it ends.
    const timespec span{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    futex(slot(numbers[0]), FUTEX_WAIT, seen[0], &span);
  }
}

} // namespace gp
