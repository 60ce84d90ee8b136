// The caller's terminal: what a drop file names, what the kit detects and the game switches to
// (RIP), what the codes for colour and cursor are made for, and which display file fits.
#pragma once

#include <string_view>
#include <vector>

namespace gp {

enum class Terminal { Ascii, Ansi, Avatar, Rip };

// The codes for colour, clearing and the cursor a terminal takes: a RIP terminal takes ANSI codes.
constexpr Terminal codesOf(Terminal terminal) {
  return terminal == Terminal::Rip ? Terminal::Ansi : terminal;
}

// The name the sysop and door information files use ("ASCII", "ANSI", "AVATAR", "RIP").
constexpr std::string_view terminalName(Terminal terminal) {
  switch (terminal) {
  case Terminal::Ansi:
    return "ANSI";
  case Terminal::Avatar:
    return "AVATAR";
  case Terminal::Rip:
    return "RIP";
  case Terminal::Ascii:
    break;
  }
  return "ASCII";
}

// The extensions tried, in order, for a display file named without one: the terminal's own form,
// then ANSI (which RIP and AVATAR terminals also show), then plain text.
inline std::vector<std::string_view> displayFileExtensions(Terminal terminal) {
  switch (terminal) {
  case Terminal::Rip:
    return {".RIP", ".ANS", ".ASC"};
  case Terminal::Avatar:
    return {".AVT", ".ANS", ".ASC"};
  case Terminal::Ansi:
    return {".ANS", ".ASC"};
  case Terminal::Ascii:
    break;
  }
  return {".ASC"};
}

} // namespace gp
