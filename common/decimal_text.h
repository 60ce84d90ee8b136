#pragma once

#include <optional>
#include <string_view>

namespace gp {

// Numbers read from the start of a text, the way the DOS programs' conversions read them.

// "%d": optional blanks, an optional sign and at least one digit; what follows the digits is
// ignored. Values beyond the range of int are pulled to its bounds.
std::optional<int> parseDecimal(std::string_view text);

// A drop file's or setting's leading number: an optional sign, then digits (no blanks before),
// held at about 10^9; what follows is ignored. None when the text does not start with one.
std::optional<long> leadingNumber(std::string_view text);

} // namespace gp
