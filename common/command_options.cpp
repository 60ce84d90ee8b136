/*
 * Checks the values written on to command-line options and builds, but does not print, the
 * messages for bad ones.
 */
#include "common/command_options.h"

namespace gp {

std::optional<int> parseNodeNumber(std::string_view digits) {
  // Five digits keep the sum below within int, at 99999 at most; 65536 gets past this test and is
  // refused by the range test.
  if (digits.empty() || digits.size() > 5)
    return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 65535)
    return std::nullopt;
  return value;
}

std::optional<std::string> pathOptionTooLong(std::string_view name, std::string_view value) {
  if (value.size() <= kMaxOptionPathLength)
    return std::nullopt;
  std::string message(name);
  message += " takes at most ";
  message += std::to_string(kMaxOptionPathLength);
  message += " characters; this one has ";
  message += std::to_string(value.size());
  message += ": ";
  message += value;
  return message;
}

std::string badNodeNumber(std::string_view arg) {
  std::string message = "-N takes a node number from 0 to 65535: ";
  message += arg;
  return message;
}

} // namespace gp
