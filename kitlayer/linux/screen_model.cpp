#include "kitlayer/linux/screen_model.h"

#include <vterm.h>

#include <algorithm>
#include <climits>

#include "kitlayer/linux/terminal_encoder.h"

namespace gp {
namespace {

constexpr uint8_t kGrey = 0x07;

// The 16 PC colours as a VGA shows them, for colours given by number beyond 16 or as RGB.
constexpr uint8_t kPcPalette[16][3] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

// ANSI colour number (red 1, green 2, blue 4) to PC colour number (blue 1, green 2, red 4).
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int nearestPcColour(const VTermScreen *screen, VTermColor colour) {
  vterm_screen_convert_color_to_rgb(screen, &colour);
  int best = 0, bestDistance = INT_MAX;
  for (int i = 0; i < 16; ++i) {
    const int dr = colour.rgb.red - kPcPalette[i][0];
    const int dg = colour.rgb.green - kPcPalette[i][1];
    const int db = colour.rgb.blue - kPcPalette[i][2];
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

// PC colour (0..15) of a libvterm colour; grey or black for the terminal's default colours.
int pcColour(const VTermScreen *screen, const VTermColor &colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return foreground ? kGrey : 0;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
    const int idx = colour.indexed.idx;
    return kAnsiToPc[idx & 7] | (idx & 8);
  }
  return nearestPcColour(screen, colour);
}

uint8_t pcAttribute(const VTermScreen *screen, const VTermColor &fgColour,
                    const VTermColor &bgColour, bool bold, bool blink, bool reverse) {
  int fg = pcColour(screen, fgColour, true);
  int bg = pcColour(screen, bgColour, false) & 7;
  if (bold)
    fg |= 8;
  if (reverse) {
    // Colours swap places; brightness stays with the character.
    const int swapped = bg | (fg & 8);
    bg = fg & 7;
    fg = swapped;
  }
  return static_cast<uint8_t>(fg | (bg << 4) | (blink ? 0x80 : 0));
}

void discardOutput(const char *, size_t, void *) {}

uint8_t bufferChar(const ScreenBuffer &in, int row, int column) {
  return in[2 * (row * kScreenColumns + column)];
}
uint8_t bufferAttribute(const ScreenBuffer &in, int row, int column) {
  return in[2 * (row * kScreenColumns + column) + 1];
}

bool isBlankChar(uint8_t c) { return c == ' ' || c == 0; }
// A cell that a cleared screen already shows: a space on black.
bool isBlankCell(const ScreenBuffer &in, int row, int column) {
  return isBlankChar(bufferChar(in, row, column)) && (bufferAttribute(in, row, column) & 0x70) == 0;
}

// Bytes a terminal of the type would act on instead of showing; drawn as spaces.
bool actsAsControl(uint8_t c, Terminal type) {
  if (isPassThroughControl(c))
    return true;
  return type == Terminal::Avatar && (c == 0x16 || c == 0x19);
}

// Draws `in` through `encoder` (ANSI or AVATAR) onto a terminal it clears first; `put` appends
// one cell's character.
template <typename Put>
std::string drawCells(const ScreenBuffer &in, TerminalEncoder &encoder, Put put) {
  // An ANSI clear fills with the current background, so grey on black comes first; an AVATAR
  // clear sets its own colour.
  std::string out = encoder.type() == Terminal::Avatar ? "" : encoder.setColour(kGrey);
  out += encoder.clearScreen();
  // Blank runs this long or longer are jumped over rather than drawn.
  constexpr int kJump = 4;
  for (int row = 0; row < kScreenRows; ++row) {
    int last = kScreenColumns - 1;
    while (last >= 0 && isBlankCell(in, row, last))
      --last;
    bool placed = false;
    for (int column = 0; column <= last;) {
      if (isBlankCell(in, row, column)) {
        int end = column;
        while (isBlankCell(in, row, end))
          ++end; // stops at `last` + 1 at the latest
        if (!placed || end - column >= kJump) {
          column = end;
          placed = false;
          continue;
        }
        const int current = encoder.currentColour();
        for (; column < end; ++column) {
          if (current < 0 || (current & 0x70) != 0) {
            out += encoder.setColour(bufferAttribute(in, row, column));
          }
          out += ' ';
        }
        continue;
      }
      if (!placed) {
        out += encoder.setCursor(row + 1, column + 1);
        placed = true;
      }
      out += encoder.setColour(bufferAttribute(in, row, column));
      put(out, bufferChar(in, row, column));
      ++column;
    }
  }
  const int cursorRow = std::min<int>(in[kScreenCursorRow], kScreenRows - 1);
  const int cursorColumn = std::min<int>(in[kScreenCursorColumn], kScreenColumns - 1);
  out += encoder.setCursor(cursorRow + 1, cursorColumn + 1);
  out += encoder.setColour(in[kScreenAttribute]);
  return out;
}

} // namespace

ScreenModel::ScreenModel() {
  vt_ = vterm_new(kScreenRows, kScreenColumns);
  vterm_set_utf8(vt_, 1);
  // Replies the model would send (to a cursor-position request, say) go nowhere.
  vterm_output_set_callback(vt_, discardOutput, nullptr);
  vterm_screen_reset(vterm_obtain_screen(vt_), 1);
}

ScreenModel::~ScreenModel() { vterm_free(vt_); }

void ScreenModel::write(std::string_view utf8) {
  std::string shielded;
  shield_.filter(utf8, shielded);
  if (!shielded.empty())
    vterm_input_write(vt_, shielded.data(), shielded.size());
}

void ScreenModel::feed(std::string_view cp437WithAnsi) {
  std::string utf8;
  translator_.translate(cp437WithAnsi, utf8);
  // BBS terminals clear on a form feed (libvterm would take it as a line feed) and home the
  // cursor on ESC[2J (libvterm leaves it). In the UTF-8 text a 0x0C byte can only be a form feed.
  static constexpr std::string_view kClear = "\x1b[2J";
  size_t start = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c == '\x0c') {
      write(std::string_view(utf8).substr(start, i - start));
      write("\x1b[2J\x1b[H");
      start = i + 1;
      clearMatched_ = 0;
      continue;
    }
    if (c == kClear[static_cast<size_t>(clearMatched_)]) {
      if (++clearMatched_ == static_cast<int>(kClear.size())) {
        write(std::string_view(utf8).substr(start, i + 1 - start));
        write("\x1b[H");
        start = i + 1;
        clearMatched_ = 0;
      }
    } else {
      clearMatched_ = c == kClear[0] ? 1 : 0;
    }
  }
  write(std::string_view(utf8).substr(start));
}

void ScreenModel::feedAvatar(std::string_view cp437WithAvatar) {
  // Turned into the ANSI equivalent and fed as such.
  std::string ansi;
  for (char ch : cp437WithAvatar) {
    const auto c = static_cast<uint8_t>(ch);
    switch (avatarState_) {
    case AvatarState::Text:
      if (c == 0x16) {
        avatarState_ = AvatarState::Command;
      } else if (c == 0x19) {
        avatarState_ = AvatarState::RepeatChar;
      } else if (c == 0x0C) {
        // Cleared cells are blank grey on black like every cleared screen here; the colour
        // afterwards is AVATAR's cyan.
        ansi += "\x1b[0;37;40m\x1b[2J\x1b[H\x1b[36m";
      } else {
        ansi += ch;
      }
      break;
    case AvatarState::Command:
      avatarState_ = AvatarState::Text;
      switch (c) {
      case 0x01:
        avatarState_ = AvatarState::Attribute;
        break;
      case 0x02:
        ansi += "\x1b[5m";
        break;
      case 0x03:
        ansi += "\x1b[A";
        break;
      case 0x04:
        ansi += "\x1b[B";
        break;
      case 0x05:
        ansi += "\x1b[D";
        break;
      case 0x06:
        ansi += "\x1b[C";
        break;
      case 0x07:
        ansi += "\x1b[K";
        break;
      case 0x08:
        avatarState_ = AvatarState::Row;
        break;
      default: // not AVT/0: dropped
        break;
      }
      break;
    case AvatarState::Attribute:
      ansi += ansiColourCodes(-1, c & 0x7F);
      avatarState_ = AvatarState::Text;
      break;
    case AvatarState::Row:
      avatarArgument_ = c;
      avatarState_ = AvatarState::Column;
      break;
    case AvatarState::Column:
      ansi += "\x1b[" + std::to_string(std::max<int>(avatarArgument_, 1)) + ";" +
              std::to_string(std::max<int>(c, 1)) + "H";
      avatarState_ = AvatarState::Text;
      break;
    case AvatarState::RepeatChar:
      avatarArgument_ = c;
      avatarState_ = AvatarState::RepeatCount;
      break;
    case AvatarState::RepeatCount:
      ansi.append(c, static_cast<char>(avatarArgument_));
      avatarState_ = AvatarState::Text;
      break;
    }
  }
  feed(ansi);
}

void ScreenModel::reset() {
  translator_.reset();
  shield_.reset();
  clearMatched_ = 0;
  avatarState_ = AvatarState::Text;
  vterm_screen_reset(vterm_obtain_screen(vt_), 1);
}

uint8_t ScreenModel::cellChar(int row, int column) const {
  VTermScreenCell cell;
  if (!vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{row, column}, &cell))
    return ' ';
  const int c = unicodeToCp437(cell.chars[0]);
  if (c <= 0)
    return cell.chars[0] == 0 ? ' ' : '?';
  return static_cast<uint8_t>(c);
}

uint8_t ScreenModel::attributeAt(int row, int column) const {
  if (row < 0 || row >= kScreenRows || column < 0 || column >= kScreenColumns)
    return kGrey;
  VTermScreen *screen = vterm_obtain_screen(vt_);
  VTermScreenCell cell;
  if (!vterm_screen_get_cell(screen, VTermPos{row, column}, &cell))
    return kGrey;
  return pcAttribute(screen, cell.fg, cell.bg, cell.attrs.bold, cell.attrs.blink,
                     cell.attrs.reverse);
}

uint8_t ScreenModel::currentAttribute() const {
  const VTermState *state = vterm_obtain_state(vt_);
  VTermValue bold, blink, reverse, fg, bg;
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &blink);
  vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &reverse);
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
  return pcAttribute(vterm_obtain_screen(vt_), fg.color, bg.color, bold.boolean, blink.boolean,
                     reverse.boolean);
}

std::string ScreenModel::rowText(int row) const {
  if (row < 0 || row >= kScreenRows)
    return "";
  std::string text(kScreenColumns, ' ');
  for (int column = 0; column < kScreenColumns; ++column) {
    text[column] = static_cast<char>(cellChar(row, column));
  }
  return text;
}

int ScreenModel::cursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return std::clamp(pos.row, 0, kScreenRows - 1);
}

int ScreenModel::cursorColumn() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return std::clamp(pos.col, 0, kScreenColumns - 1);
}

void ScreenModel::save(ScreenBuffer &out) const {
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const size_t at = 2 * (row * kScreenColumns + column);
      out[at] = cellChar(row, column);
      out[at + 1] = attributeAt(row, column);
    }
  }
  out[kScreenCursorRow] = static_cast<uint8_t>(cursorRow());
  out[kScreenCursorColumn] = static_cast<uint8_t>(cursorColumn());
  out[kScreenAttribute] = currentAttribute();
  out[kScreenAttribute + 1] = 0;
}

std::string ScreenModel::redraw(const ScreenBuffer &in, TerminalEncoder &encoder) const {
  const Terminal type = encoder.type();
  if (type == Terminal::Ascii) {
    std::string out = encoder.clearScreen();
    int lastRow = kScreenRows - 1;
    while (lastRow >= 0) {
      int column = 0;
      while (column < kScreenColumns && isBlankChar(bufferChar(in, lastRow, column)))
        ++column;
      if (column < kScreenColumns)
        break;
      --lastRow;
    }
    for (int row = 0; row <= lastRow; ++row) {
      std::string line;
      for (int column = 0; column < kScreenColumns; ++column) {
        const uint8_t c = bufferChar(in, row, column);
        line += actsAsControl(c, type) ? ' ' : static_cast<char>(c);
      }
      line.erase(line.find_last_not_of(' ') + 1);
      out += line;
      if (row < lastRow)
        out += "\r\n";
    }
    return out;
  }
  return drawCells(in, encoder, [type](std::string &out, uint8_t c) {
    out += actsAsControl(c, type) ? ' ' : static_cast<char>(c);
  });
}

std::string ScreenModel::redrawAnsi(const ScreenBuffer &in) const {
  auto encoder = makeEncoder(Terminal::Ansi);
  return redraw(in, *encoder);
}

void ScreenModel::restore(const ScreenBuffer &in) {
  reset();
  // Written as UTF-8 glyphs straight into libvterm, so that every character comes back, the
  // controls' glyphs included.
  auto encoder = makeEncoder(Terminal::Ansi);
  write(drawCells(in, *encoder, [](std::string &out, uint8_t c) {
    if (c == 0)
      c = ' ';
    appendUtf8(out, cp437ToUnicode(c));
  }));
}

} // namespace gp
