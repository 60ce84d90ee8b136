// The codes that colour text, clear the screen and place the cursor, one implementation per
// terminal type. Each encoder remembers the attribute it last sent so that nothing redundant goes
// out. The returned strings are code page 437 bytes; AVATAR codes hold binary arguments and must
// not be translated to UTF-8 (an AVATAR terminal is code page 437 by definition).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kitlayer/terminal.h"

namespace gp {

// Longest run repeat() produces; a larger count is cut to it.
inline constexpr int kMaxRepeat = 65535;

class TerminalEncoder {
public:
  virtual ~TerminalEncoder() = default;

  // The codes it makes: Terminal::Ascii, Ansi or Avatar.
  virtual Terminal type() const = 0;

  // PC text attribute: bits 0-2 foreground, bit 3 bright, bits 4-6 background, bit 7 blink.
  // "" when the terminal already has it; ASCII: always "".
  virtual std::string setColour(uint8_t attribute) = 0;
  // ANSI: ESC[2J ESC[H in the current colour; when the colour is not known, grey on black is
  // set first (ESC[0;37;40m), so that the clear fills with a known background.
  // AVATAR: 0x0C (the terminal resets its colour, so the next setColour always sends).
  // ASCII: 0x0C, the form feed that BBS terminal programs take as "clear screen" and a dumb
  // terminal at worst as a line feed.
  virtual std::string clearScreen() = 0;
  // ANSI ESC[K; AVATAR 16 07; ASCII "".
  virtual std::string clearToEol() = 0;
  // 1-based, each clamped to 1..255. ANSI ESC[r;cH; AVATAR 16 08 row col; ASCII "".
  virtual std::string setCursor(int row, int column) = 0;
  // `c` `count` times (nothing for count <= 0). AVATAR sends 19 c n for runs of 3 or more,
  // split into runs of at most 255; the others send the characters.
  virtual std::string repeat(char c, int count) = 0;
  // The terminal's colour is no longer known (after a raw write, a display file, a shell):
  // the next setColour always sends.
  virtual void forgetColour() = 0;
  // The attribute the terminal has now, or -1 when not known.
  virtual int currentColour() const = 0;
};

// The encoder for the codes a terminal takes (codesOf: a RIP terminal gets the ANSI encoder).
std::unique_ptr<TerminalEncoder> makeEncoder(Terminal terminal);

// The ANSI SGR sequence that switches from attribute `from` (-1: unknown) to `to`; "" when equal.
std::string ansiColourCodes(int from, uint8_t to);

} // namespace gp
