#include "common/random.h"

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

} // namespace gp
