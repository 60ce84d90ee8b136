// The game's random numbers: a 32-bit linear congruential generator, reproducible from its seed.
#pragma once

#include <cstdint>
#include <optional>

namespace gp {

class Random {
public:
  explicit Random(uint32_t seed = 1) : state_(seed) {}

  // The caller seeds from the clock (seconds) at start-up, or from a pinned test seed.
  void seed(uint32_t seed) { state_ = seed; }
  uint32_t state() const { return state_; }

  // Advances the generator (state * 22695477 + 1, modulo 2^32) and returns bits 16..30 of the
  // new state: 0..32767.
  int next();

  // A value 0 .. n-1, computed as (r * n) / 32768 in signed 32-bit arithmetic with r from next().
  // The product wraps like the 32-bit integers it is defined with: for n up to 65536 it cannot
  // overflow and the result lies in 0 .. n-1; callers needing a wider range use their own
  // composition (the fights' wide random) rather than larger n. n <= 0 gives 0 or less.
  int32_t randomBelow(int32_t n);

private:
  uint32_t state_;
};

// The test-only setting that pins the seed of every program's generator, and what it gives: a
// decimal number up to 4294967295 (none when unset or anything else).
inline constexpr const char *kTestSeedVariable = "GP3077_TEST_SEED";
std::optional<uint32_t> parseSeed(const char *text);
std::optional<uint32_t> testSeedFromEnvironment();

} // namespace gp
