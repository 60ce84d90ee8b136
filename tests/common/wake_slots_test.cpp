#include "common/wake_slots.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/common/store_fixture.h"

namespace gp {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds a wait on player `waitOn` took while another process, after a short pause, woke
// player `woken` through its own table in the same directory.
double waitWhileAnotherProcessWakes(const std::string &dir, int waitOn, int woken, int bound) {
  WakeSlots slots;
  EXPECT_TRUE(slots.open(dir));
  const int numbers[] = {1, waitOn};
  const uint32_t seen[] = {slots.seen(1), slots.seen(waitOn)};
  const pid_t child = fork();
  if (child == 0) {
    WakeSlots theirs;
    if (!theirs.open(dir))
      _exit(1);
    ::usleep(20 * 1000);
    for (int i = 0; i < 10; ++i) {
      theirs.wake(woken);
      ::usleep(10 * 1000);
    }
    _exit(0);
  }
  const auto start = Clock::now();
  slots.wait(numbers, seen, bound);
  const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return took;
}

// Only the waiters on the player whose files changed wake.
TEST(WakeSlotsTest, AWakeEndsTheWaitsOnThatPlayerOnly) {
  testing::ScratchDir dir;
  // Woken: long before the bound of 20 s.
  EXPECT_LT(waitWhileAnotherProcessWakes(dir.path(), 7, 7, 20000), 10000);
  // Another player woken: the wait runs to its bound (numbers sharing a counter aside).
  EXPECT_GE(waitWhileAnotherProcessWakes(dir.path(), 7, 8, 300), 290);
}

// A wake between the look at the counters and the wait is not lost: the wait ends at once.
TEST(WakeSlotsTest, AWakeBeforeTheWaitEndsItAtOnce) {
  testing::ScratchDir dir;
  WakeSlots slots;
  ASSERT_TRUE(slots.open(dir.path()));
  const int numbers[] = {3};
  const uint32_t seen[] = {slots.seen(3)};
  slots.wake(3);
  EXPECT_NE(slots.seen(3), seen[0]);
  const auto start = Clock::now();
  slots.wait(numbers, seen, 20000);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10);
}

} // namespace
} // namespace gp
