#include "common/random.h"

#include <cstdlib>

namespace gp {

int Random::next() {
  state_ = state_ * 22695477u + 1u;
  return static_cast<int>((state_ >> 16) & 0x7FFFu);
}

int32_t Random::randomBelow(int32_t n) {
  const uint32_t r = static_cast<uint32_t>(next());
  // The product is formed modulo 2^32 and read as signed, exactly as 32-bit arithmetic gives it;
  // doing it in unsigned keeps the wrap well defined in C++.
  const int32_t product = static_cast<int32_t>(r * static_cast<uint32_t>(n));
  return product / 32768;
}

std::optional<uint32_t> parseSeed(const char *text) {
  if (!text || !*text)
    return std::nullopt;
  uint64_t value = 0;
  for (const char *p = text; *p; ++p) {
    if (*p < '0' || *p > '9')
      return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > UINT32_MAX)
      return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::optional<uint32_t> testSeedFromEnvironment() {
  return parseSeed(std::getenv(kTestSeedVariable));
}

} // namespace gp
