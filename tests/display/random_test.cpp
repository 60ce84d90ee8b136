#include <gtest/gtest.h>

#include "common/random.h"

namespace gp {
namespace {

TEST(Random, FollowsTheLinearCongruentialSequence) {
  // state = state * 22695477 + 1 (mod 2^32); r = bits 16..30 of the new state.
  Random random(1);
  for (int expected : {346, 130, 10982, 1090, 11656})
    EXPECT_EQ(random.next(), expected);

  random.seed(1);
  EXPECT_EQ(random.next(), 346);
  EXPECT_EQ(random.state(), 22695478u);
}

TEST(Random, BelowScalesWithThirtyTwoBitArithmetic) {
  Random random(12345);
  // r = 15301, 24996, 10921, 23577 in turn.
  EXPECT_EQ(random.randomBelow(100), 46);
  EXPECT_EQ(random.randomBelow(32768), 24996);
  EXPECT_EQ(random.randomBelow(65536), 21842);
  EXPECT_EQ(random.randomBelow(1), 0);

  // Beyond 65536 the signed 32-bit product wraps, as the arithmetic it is defined with does.
  Random wide(0x7FFFFFFF);
  EXPECT_EQ(wide.randomBelow(100000), -32130);
}

TEST(Random, BelowStaysInRangeForEveryPracticalBound) {
  Random random(20261213);
  for (int32_t n : {1, 2, 3, 7, 100, 32767, 32768, 65536}) {
    for (int i = 0; i < 2000; ++i) {
      const int32_t value = random.randomBelow(n);
      ASSERT_GE(value, 0);
      ASSERT_LT(value, n);
    }
  }
}

} // namespace
} // namespace gp
