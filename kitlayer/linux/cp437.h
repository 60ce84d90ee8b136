// Code page 437, the game's native character set, and its translation to UTF-8 for callers whose
// terminal expects UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gp {

// The Unicode character a code page 437 byte shows: 0x01-0x1F are the PC glyphs (smileys, card
// suits, arrows), 0x7F is the house, 0x80-0xFF the accented letters, box drawing and symbols,
// 0xFF the no-break space. 0x00 maps to U+0000.
char32_t cp437ToUnicode(uint8_t c);

// The code page 437 byte that shows the Unicode character, or -1 when none does. Every value of
// cp437ToUnicode maps back to its byte.
int unicodeToCp437(char32_t u);

// Appends the UTF-8 form of a Unicode character (U+0000..U+10FFFF; anything else becomes U+FFFD).
void appendUtf8(std::string &out, char32_t u);

// True for the bytes that stay terminal controls in translated output: NUL, BEL, BS, TAB, LF, FF,
// CR and ESC. Every other byte below 0x20 is shown as its glyph.
bool isPassThroughControl(uint8_t c);

// Translates code page 437 text, with ANSI escape sequences in it, to UTF-8. The controls above
// and every byte of an escape sequence (ESC and its parameters up to the final byte) pass
// through unchanged; everything else becomes the UTF-8 of its glyph. State is kept between calls,
// so a sequence split across two calls stays intact.
class Cp437ToUtf8Stream {
public:
  // Appends the translation of `text` to `out`.
  void translate(std::string_view text, std::string &out);
  std::string translate(std::string_view text);
  // Forgets a sequence left open (a new connection, a raw write the caller controls).
  void reset() {
    state_ = State::Text;
    length_ = 0;
  }

private:
  enum class State : uint8_t { Text, Escape, Csi };
  State state_ = State::Text;
  int length_ = 0; // bytes taken in the current control sequence (capped)
};

// One-shot form of Cp437ToUtf8Stream for text that holds whole sequences.
std::string cp437ToUtf8(std::string_view text);

} // namespace gp
