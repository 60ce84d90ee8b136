/*
 * Reads a leading whole number digit by digit, holding the value down as it grows so that no
 * length of input overflows.
 */
#include "common/decimal_text.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace gp {

std::optional<int> parseDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
    return std::nullopt;
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Held at one past INT_MAX so that a minus sign can still reach INT_MIN; the clamp at the end
    // brings a positive value back to INT_MAX.
    value = std::min<long long>(value * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
  }
  if (negative)
    value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

std::optional<long> leadingNumber(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+'))
    negative = s[i++] == '-';
  if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i])))
    return std::nullopt;
  long value = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    // Digits past this limit are skipped, not refused: 12345678901 gives 123456789. The largest
    // result is 999999999, which fits even a 32-bit long.
    if (value < 100000000)
      value = value * 10 + (s[i] - '0');
  }
  return negative ? -value : value;
}

} // namespace gp
