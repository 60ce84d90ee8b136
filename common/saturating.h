// Whole numbers computed wide and brought back into a record field's range: values a damaged or
// edited file holds must not overflow the arithmetic done on them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace gp {

// v clamped to the range of T.
template <typename T> constexpr T clampTo(int64_t v) {
  return static_cast<T>(
      std::clamp<int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

constexpr int32_t clampToInt32(int64_t v) { return clampTo<int32_t>(v); }

// a - b and a + b in the signed 32-bit range, stopping at its ends.
constexpr int32_t saturatingSub(int32_t a, int32_t b) {
  return clampToInt32(static_cast<int64_t>(a) - b);
}
constexpr int32_t saturatingAdd(int32_t a, int32_t b) {
  return clampToInt32(static_cast<int64_t>(a) + b);
}

} // namespace gp
