// Text that came from outside the game (league peers, drop files, add-on modules, files other
// programs wrote) held to what a player could have typed into it: bytes 32 to 255 except DEL.
// The game's own colour codes (a backquote and a character) are such bytes and stay; every
// terminal control (ESC, CR, LF, BEL, form feed, ...) goes before the text reaches a terminal, a
// screen model, a log line or a file another program reads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/records.h"

namespace gp {

// A byte the game takes from a player's keyboard into a text.
constexpr bool isTypable(uint8_t c) { return c >= 0x20 && c != 0x7F; }
constexpr bool isTypable(char c) { return isTypable(static_cast<uint8_t>(c)); }

// True when every byte of text is typable.
bool allTypable(std::string_view text);

// The text with every byte that is not typable (a NUL included) turned into a space, so that
// fields keep their width and words stay apart.
std::string typableText(std::string_view text);
void makeTypable(std::string &text);

// The same for a fixed text field: the bytes before its first NUL are made typable, the rest of
// the field is cleared to NULs (so nothing hidden behind the end travels on).
void makeTypable(std::span<char> field);
template <size_t N> void makeTypable(FixedText<N> &field) {
  makeTypable(std::span<char>(field.bytes));
}

} // namespace gp
