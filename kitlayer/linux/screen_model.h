// The local 80 x 25 screen: a libvterm terminal fed with everything shown, from which the kit
// copies the screen out (kitSaveScreen) and draws it back (kitRestoreScreen).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kitlayer/kit.h"
#include "kitlayer/linux/cp437.h"
#include "kitlayer/linux/vterm_shield.h"

struct VTerm;

namespace gp {

class TerminalEncoder;

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// ScreenBuffer layout: byte 2 * (row * 80 + column) is the code page 437 character of the cell,
// the next byte its PC attribute (rows and columns 0-based); then at kScreenCursorRow the cursor
// row (0..24), the cursor column (0..79), the current attribute, and a spare 0.
inline constexpr size_t kScreenCursorRow = 4000;
inline constexpr size_t kScreenCursorColumn = 4001;
inline constexpr size_t kScreenAttribute = 4002;

class ScreenModel {
public:
  ScreenModel();
  ~ScreenModel();
  ScreenModel(const ScreenModel &) = delete;
  ScreenModel &operator=(const ScreenModel &) = delete;

  // Code page 437 text with ANSI codes, as sent to an ANSI caller. As on BBS terminals, a form
  // feed and ESC[2J clear the screen and put the cursor at the top left. Escape sequences may be
  // split across calls. Any bytes at all may come: what the library underneath cannot take is
  // clamped or dropped first (VtermShield).
  void feed(std::string_view cp437WithAnsi);
  // Code page 437 text with AVATAR (AVT/0) codes, as sent to an AVATAR caller or read from an
  // .AVT display file: 0C (clear, colour back to cyan), 16 01 attr, 16 02 (blink), 16 03..06
  // (cursor up, down, left, right), 16 07 (clear to end of line), 16 08 row col, 19 ch n
  // (repeat). Other 16 xx codes are dropped; ANSI codes in between still work. Codes may be split
  // across calls.
  void feedAvatar(std::string_view cp437WithAvatar);
  // Back to a blank screen in grey on black with the cursor at the top left.
  void reset();

  void save(ScreenBuffer &out) const;
  // Code page 437 bytes and ANSI codes that clear an 80 x 25 ANSI terminal, draw `in` on it and
  // put the cursor and the current attribute back. Blank cells on black are skipped; controls
  // that a terminal would act on are drawn as spaces; the bottom right cell is drawn only when
  // it is not blank (a terminal that wraps at once would scroll).
  std::string redrawAnsi(const ScreenBuffer &in) const;
  // The same for the caller's terminal type, through the caller's encoder (which then knows the
  // colour the terminal has). ASCII: a form feed and the rows up to the last non-blank one, as
  // plain lines with their trailing blanks cut.
  std::string redraw(const ScreenBuffer &in, TerminalEncoder &encoder) const;
  // The model itself now shows `in`.
  void restore(const ScreenBuffer &in);

  // 0-based row; 80 code page 437 characters, trailing spaces kept. Out of range: "".
  std::string rowText(int row) const;
  // 0-based; out of range: 0x07.
  uint8_t attributeAt(int row, int column) const;
  uint8_t currentAttribute() const;
  // 0-based.
  int cursorRow() const;
  int cursorColumn() const;

private:
  uint8_t cellChar(int row, int column) const;
  void write(std::string_view utf8);

  VTerm *vt_ = nullptr;
  Cp437ToUtf8Stream translator_;
  VtermShield shield_;   // every byte written to the library passes it
  int clearMatched_ = 0; // bytes of ESC[2J matched at the end of the last feed

  // AVATAR decoding state.
  enum class AvatarState : uint8_t {
    Text,
    Command,
    Attribute,
    Row,
    Column,
    RepeatChar,
    RepeatCount
  };
  AvatarState avatarState_ = AvatarState::Text;
  uint8_t avatarArgument_ = 0; // the row of 16 08, the character of 19
};

} // namespace gp
