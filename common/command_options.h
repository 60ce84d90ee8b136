#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/ascii_case.h"

namespace gp {

// What the door's and the editor's command lines have in common: options are named by how an
// argument begins (ignoring case, the value written on to the name), paths are limited to what
// the DOS programs accepted, and -N takes a node number.

inline constexpr size_t kMaxOptionPathLength = 59;

template <class Option> struct OptionName {
  std::string_view name;
  Option option;
};

// The first option of the table the argument begins with; none for an argument of no option.
template <class Option, size_t N>
const OptionName<Option> *findOption(std::string_view arg, const OptionName<Option> (&table)[N]) {
  for (const OptionName<Option> &option : table)
    if (startsWithIgnoringCase(arg, option.name))
      return &option;
  return nullptr;
}

// Node numbers: 1 to 5 decimal digits, at most 65535.
std::optional<int> parseNodeNumber(std::string_view digits);

// The message for a path option's value longer than kMaxOptionPathLength; none when it fits.
std::optional<std::string> pathOptionTooLong(std::string_view name, std::string_view value);

// The message for -N with something other than a node number.
std::string badNodeNumber(std::string_view arg);

} // namespace gp
