// Tables of rows chosen by a key (menus, the editor's keys): the row for a key.
#pragma once

#include <ranges>

namespace gp {

// The row of rows whose key is key; nullptr when none has it.
template <std::ranges::contiguous_range Rows>
const std::ranges::range_value_t<Rows> *rowForKey(const Rows &rows, char key) {
  for (const auto &row : rows)
    if (row.key == key)
      return &row;
  return nullptr;
}

} // namespace gp
