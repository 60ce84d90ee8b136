#include "kitlayer/kit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "common/ascii_case.h"

namespace gp {
namespace {

struct ColourName {
  std::string_view name;
  uint8_t value;
};

// The kit's colour names, as the game writes them between backquotes in kitPrintf formats.
constexpr ColourName kColourNames[] = {
    {"black", 0x0}, {"blue", 0x1},    {"green", 0x2},  {"cyan", 0x3},
    {"red", 0x4},   {"magenta", 0x5}, {"brown", 0x6},  {"white", 0x7},
    {"grey", 0x7},  {"gray", 0x7},    {"yellow", 0xE},
};

int colourValue(std::string_view name) {
  for (const auto &c : kColourNames) {
    if (equalsIgnoringCase(c.name, name))
      return c.value;
  }
  return -1;
}

} // namespace

// A colour description is a list of words: "bright" or "dark" (intensity), "flashing" or
// "blinking", a foreground colour, an optional "on" and a background colour. "bright" alone is
// bright white; "black white" is black on white.
int kitColourAttribute(std::string_view description) {
  int foreground = -1;
  int background = -1;
  bool bright = false;
  bool blink = false;
  bool any = false;
  size_t i = 0;
  while (i < description.size()) {
    while (i < description.size() && description[i] == ' ')
      ++i;
    size_t end = description.find(' ', i);
    if (end == std::string_view::npos)
      end = description.size();
    std::string_view word = description.substr(i, end - i);
    i = end;
    if (word.empty())
      continue;
    any = true;
    if (equalsIgnoringCase(word, "bright")) {
      bright = true;
    } else if (equalsIgnoringCase(word, "dark")) {
      bright = false;
    } else if (equalsIgnoringCase(word, "flashing") || equalsIgnoringCase(word, "blinking")) {
      blink = true;
    } else if (equalsIgnoringCase(word, "on")) {
      if (foreground < 0)
        return -1;
    } else {
      int value = colourValue(word);
      if (value < 0)
        return -1;
      if (foreground < 0) {
        foreground = value;
      } else if (background < 0) {
        background = value;
      } else {
        return -1;
      }
    }
  }
  if (!any)
    return -1;
  if (foreground < 0)
    foreground = 0x7;
  int attribute = foreground | (bright ? 0x8 : 0);
  if (background >= 0)
    attribute |= (background & 0x7) << 4;
  if (blink)
    attribute |= 0x80;
  return attribute;
}

void Kit::kitPrintf(const char *format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0)
    return;
  std::string_view text(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));

  // Plain text goes out in runs; a backquoted colour name switches the colour. A backquote that
  // does not start a known name is shown as it is.
  size_t runStart = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '`') {
      size_t close = text.find('`', i + 1);
      if (close != std::string_view::npos) {
        int attribute = kitColourAttribute(text.substr(i + 1, close - i - 1));
        if (attribute >= 0) {
          if (i > runStart)
            kitDisplay(text.substr(runStart, i - runStart));
          kitSetColour(static_cast<uint8_t>(attribute));
          i = close + 1;
          runStart = i;
          continue;
        }
      }
    }
    ++i;
  }
  if (runStart < text.size())
    kitDisplay(text.substr(runStart));
}

void Kit::kitError(std::string_view message) {
  ++errorsReported_;
  if (hooks_.errorReported)
    hooks_.errorReported(message);
  kitDisplay("\n\r");
  kitDisplay(message);
  kitDisplay("\n\r");
}

char Kit::matchAnswer(int key, std::string_view keys) {
  if (key <= 0 || key > 0xFF)
    return 0;
  const char c = static_cast<char>(key);
  if (keys.find(c) != std::string_view::npos)
    return c;
  // Terminals send DEL for the Backspace key as often as BS.
  if (key == 0x7F && keys.find('\b') != std::string_view::npos)
    return '\b';
  const unsigned char u = static_cast<unsigned char>(key);
  if (std::isalpha(u)) {
    const char other = static_cast<char>(std::islower(u) ? std::toupper(u) : std::tolower(u));
    if (keys.find(other) != std::string_view::npos)
      return other;
  }
  return 0;
}

char Kit::answerWithoutCaller(std::string_view keys) {
  if (!kitExiting() && !info_.unattended)
    endOrDefer();
  if (keys.find('\r') != std::string_view::npos)
    return '\r';
  if (keys.find('\n') != std::string_view::npos)
    return '\n';
  if (keys.find('N') != std::string_view::npos)
    return 'N';
  return keys.empty() ? '\r' : keys.front();
}

void Kit::endOrDefer() {
  if (kitExiting())
    return;
  if (changesInProgress_ > 0) {
    endPending_ = true;
    return;
  }
  kitExit(10);
}

void Kit::kitPollInChange() {
  const ChangeInProgress change(*this);
  kitPoll();
}

void Kit::takePendingEnd() {
  if (endPending_ && changesInProgress_ == 0 && !kitExiting())
    kitExit(10);
}

} // namespace gp
