#include "kitlayer/kit.h"

#include <cctype>
#include <cstdio>
#include <algorithm>
#include <string>

namespace gp {
namespace {

struct ColourName {
  std::string_view name;
  uint8_t value;
};

// The kit's colour names, as the game writes them between backquotes in kitPrintf formats.
constexpr ColourName kColourNames[] = {
    {"black", 0x0},        {"blue", 0x1},          {"green", 0x2},         {"cyan", 0x3},
    {"red", 0x4},          {"magenta", 0x5},       {"brown", 0x6},         {"white", 0x7},
    {"grey", 0x7},         {"gray", 0x7},          {"dark grey", 0x8},     {"dark gray", 0x8},
    {"bright black", 0x8}, {"bright blue", 0x9},   {"bright green", 0xA},  {"bright cyan", 0xB},
    {"bright red", 0xC},   {"bright magenta", 0xD}, {"yellow", 0xE},       {"bright brown", 0xE},
    {"bright white", 0xF},
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

int colourValue(std::string_view name) {
  for (const auto& c : kColourNames) {
    if (equalsIgnoringCase(c.name, name)) return c.value;
  }
  return -1;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

int kitColourAttribute(std::string_view name) {
  name = trim(name);
  // "foreground on background"
  if (size_t on = name.find(" on "); on != std::string_view::npos) {
    int fg = colourValue(trim(name.substr(0, on)));
    int bg = colourValue(trim(name.substr(on + 4)));
    if (fg < 0 || bg < 0) return -1;
    return fg | ((bg & 0x7) << 4) | (bg & 0x8 ? 0x80 : 0);
  }
  return colourValue(name);
}

void Kit::kitPrintf(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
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
          if (i > runStart) kitDisplay(text.substr(runStart, i - runStart));
          kitSetColour(static_cast<uint8_t>(attribute));
          i = close + 1;
          runStart = i;
          continue;
        }
      }
    }
    ++i;
  }
  if (runStart < text.size()) kitDisplay(text.substr(runStart));
}

}  // namespace gp
