/*
 * Checks texts for untypable bytes or overwrites them with spaces, keeping the length unchanged.
 */
#include "common/typable_text.h"

#include <algorithm>

namespace gp {

bool allTypable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return isTypable(c); });
}

void makeTypable(std::string &text) {
  for (char &c : text)
    if (!isTypable(c))
      c = ' ';
}

std::string typableText(std::string_view text) {
  std::string out(text);
  makeTypable(out);
  return out;
}

void makeTypable(std::span<char> field) {
  const auto end = std::find(field.begin(), field.end(), '\0');
  for (auto it = field.begin(); it != end; ++it)
    if (!isTypable(*it))
      *it = ' ';
  // Without a NUL, end is field.end() and nothing is cleared; otherwise leftovers behind the first
  // NUL are wiped.
  std::fill(end, field.end(), '\0');
}

} // namespace gp
