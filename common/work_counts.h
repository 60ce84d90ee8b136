// What one run did on the shared files, counted for the load benchmark (bench/load.cpp): the
// score-file locks it took and how long it held them, every wait for a lock or for a running
// maintenance, and the writes of its snapshot. The counts
// belong to the run (its GameFiles); they are kept only once a test run switches them on, so a
// run that does not pays one test of a flag at each place.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace gp {

// One wait of a run: for the score-file lock ('S'), for a running maintenance ('M': its lock or
// its MAINT.RUN), for a user record's lock ('U') or another file's lock ('L'), or the writing of
// the player's snapshot, flushed to disk ('F'); or a hold of the score-file lock ('H'); when it
// began on the monotonic clock and how long it took, in microseconds.
struct CountedWait {
  char what;
  uint64_t beganUs;
  uint64_t us;
};

struct WorkCounts {
  using Clock = std::chrono::steady_clock;
  bool on = false;

  uint64_t scoreLocks = 0;      // exclusive score-file locks taken
  uint64_t scoreLockHeldUs = 0; // from taken to given up
  uint64_t scoreLockWorstHeldUs = 0;

  // The waits (the first 100,000), so that a slow answer can be matched with them.
  std::vector<CountedWait> waits;

  // Adds a wait or a hold of `us` microseconds to a total and its worst.
  static void add(uint64_t us, uint64_t &total, uint64_t &worst) {
    total += us;
    worst = std::max(worst, us);
  }
  void addWait(char what, std::chrono::steady_clock::time_point began, uint64_t us) {
    if (waits.size() < 100000) {
      waits.push_back({what,
                       static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                 began.time_since_epoch())
                                                 .count()),
                       us});
    }
  }
};

// Microseconds since `since`, for the counts above.
inline uint64_t microsecondsSince(std::chrono::steady_clock::time_point since) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - since)
                                   .count());
}

// Where a lock's waits are counted, and as what.
struct LockCounting {
  WorkCounts *counts = nullptr;
  char kind = 'L';
};

} // namespace gp
