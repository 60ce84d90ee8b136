#include "kitlayer/linux/terminal_encoder.h"

#include <algorithm>

namespace gp {
namespace {

// PC colour number (blue 1, green 2, red 4) to ANSI colour number (red 1, green 2, blue 4).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint8_t kBright = 0x08;
constexpr uint8_t kBlink = 0x80;
constexpr uint8_t kGrey = 0x07;

int clampPosition(int value) { return std::clamp(value, 1, 255); }
// AVATAR carries positions as bytes: they stay below 0xFF, which telnet would take for IAC and
// stdio output blanks.
int clampAvatarPosition(int value) { return std::clamp(value, 1, 254); }

std::string plainRun(char c, int count) {
  return std::string(static_cast<size_t>(std::clamp(count, 0, kMaxRepeat)), c);
}

class AnsiEncoder : public TerminalEncoder {
public:
  Terminal type() const override { return Terminal::Ansi; }
  std::string setColour(uint8_t attribute) override {
    std::string codes = ansiColourCodes(current_, attribute);
    current_ = attribute;
    return codes;
  }
  std::string clearScreen() override {
    std::string out = current_ < 0 ? setColour(kGrey) : std::string();
    return out + "\x1b[2J\x1b[H";
  }
  std::string clearToEol() override { return "\x1b[K"; }
  std::string setCursor(int row, int column) override {
    return "\x1b[" + std::to_string(clampPosition(row)) + ";" +
           std::to_string(clampPosition(column)) + "H";
  }
  std::string repeat(char c, int count) override { return plainRun(c, count); }
  void forgetColour() override { current_ = -1; }
  int currentColour() const override { return current_; }

private:
  int current_ = -1;
};

class AvatarEncoder : public TerminalEncoder {
public:
  Terminal type() const override { return Terminal::Avatar; }
  // 16 01 takes the attribute without its blink bit; 16 02 then switches blinking on (setting
  // a colour switches it off).
  std::string setColour(uint8_t attribute) override {
    if (current_ == attribute)
      return "";
    current_ = attribute;
    std::string out = {'\x16', '\x01', static_cast<char>(attribute & 0x7F)};
    if (attribute & kBlink)
      out += "\x16\x02";
    return out;
  }
  // The terminal resets its colour on a clear.
  std::string clearScreen() override {
    current_ = -1;
    return "\x0c";
  }
  std::string clearToEol() override { return "\x16\x07"; }
  std::string setCursor(int row, int column) override {
    return {'\x16', '\x08', static_cast<char>(clampAvatarPosition(row)),
            static_cast<char>(clampAvatarPosition(column))};
  }
  std::string repeat(char c, int count) override {
    count = std::clamp(count, 0, kMaxRepeat);
    std::string out;
    while (count >= 3) {
      // 254 at most: a count byte of 0xFF would be taken for telnet IAC or blanked on stdio.
      const int run = std::min(count, 254);
      out += '\x19';
      out += c;
      out += static_cast<char>(run);
      count -= run;
    }
    return out + plainRun(c, count);
  }
  void forgetColour() override { current_ = -1; }
  int currentColour() const override { return current_; }

private:
  int current_ = -1;
};

class AsciiEncoder : public TerminalEncoder {
public:
  Terminal type() const override { return Terminal::Ascii; }
  std::string setColour(uint8_t) override { return ""; }
  std::string clearScreen() override { return "\x0c"; }
  std::string clearToEol() override { return ""; }
  std::string setCursor(int, int) override { return ""; }
  std::string repeat(char c, int count) override { return plainRun(c, count); }
  void forgetColour() override {}
  int currentColour() const override { return -1; }
};

} // namespace

std::string ansiColourCodes(int from, uint8_t to) {
  if (from == to)
    return "";
  // Bright and blink can only be switched off by a reset, after which everything is sent.
  const bool reset =
      from < 0 || ((from & kBright) && !(to & kBright)) || ((from & kBlink) && !(to & kBlink));
  const int fg = to & 0x07, bg = (to >> 4) & 0x07;
  const int oldFg = from & 0x07, oldBg = (from >> 4) & 0x07;
  std::string codes;
  auto add = [&codes](int code) {
    if (!codes.empty())
      codes += ';';
    codes += std::to_string(code);
  };
  if (reset)
    add(0);
  if ((to & kBright) && (reset || !(from & kBright)))
    add(1);
  if ((to & kBlink) && (reset || !(from & kBlink)))
    add(5);
  if (reset || fg != oldFg)
    add(30 + kPcToAnsi[fg]);
  if (reset || bg != oldBg)
    add(40 + kPcToAnsi[bg]);
  return "\x1b[" + codes + "m";
}

std::unique_ptr<TerminalEncoder> makeEncoder(Terminal terminal) {
  switch (codesOf(terminal)) {
  case Terminal::Ansi:
    return std::make_unique<AnsiEncoder>();
  case Terminal::Avatar:
    return std::make_unique<AvatarEncoder>();
  case Terminal::Ascii:
  case Terminal::Rip:
    break;
  }
  return std::make_unique<AsciiEncoder>();
}

} // namespace gp
