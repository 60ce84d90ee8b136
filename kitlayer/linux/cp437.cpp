#include "kitlayer/linux/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace gp {
namespace {

// What bytes 0x00-0x1F show on a PC screen.
constexpr char32_t kLowGlyphs[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, // 18-1F
};

// Bytes 0x80-0xFF.
constexpr char32_t kHighGlyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, // F8-FF
};

// Longest run of parameter bytes taken as part of one escape sequence; a longer one is cut off
// and its remaining bytes are translated as text.
constexpr int kMaxSequenceBytes = 64;

constexpr char32_t glyphOf(uint8_t c) {
  if (c < 0x20)
    return kLowGlyphs[c];
  if (c == 0x7F)
    return 0x2302;
  if (c >= 0x80)
    return kHighGlyphs[c - 0x80];
  return c;
}

} // namespace

char32_t cp437ToUnicode(uint8_t c) { return glyphOf(c); }

namespace {

// The glyphs outside printable ASCII, sorted by code point for the way back.
using ReverseEntry = std::pair<char32_t, uint8_t>;
constexpr size_t kReverseSize = 32 + 1 + 128;

constexpr std::array<ReverseEntry, kReverseSize> makeReverseTable() {
  std::array<ReverseEntry, kReverseSize> table{};
  size_t n = 0;
  for (int c = 0; c < 0x100; ++c) {
    if (c < 0x20 || c >= 0x7F) {
      table[n++] = {glyphOf(static_cast<uint8_t>(c)), static_cast<uint8_t>(c)};
    }
  }
  std::sort(table.begin(), table.end());
  return table;
}

constexpr auto kReverse = makeReverseTable();

} // namespace

int unicodeToCp437(char32_t u) {
  if (u >= 0x20 && u < 0x7F)
    return static_cast<int>(u);
  const auto it = std::lower_bound(kReverse.begin(), kReverse.end(), ReverseEntry{u, 0});
  if (it != kReverse.end() && it->first == u)
    return it->second;
  return -1;
}

void appendUtf8(std::string &out, char32_t u) {
  if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
    u = 0xFFFD;
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

bool isPassThroughControl(uint8_t c) {
  switch (c) {
  case 0x00: // NUL
  case 0x07: // BEL
  case 0x08: // BS
  case 0x09: // TAB
  case 0x0A: // LF
  case 0x0C: // FF
  case 0x0D: // CR
  case 0x1B: // ESC
    return true;
  default:
    return false;
  }
}

void Cp437ToUtf8Stream::translate(std::string_view text, std::string &out) {
  out.reserve(out.size() + text.size());
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    switch (state_) {
    case State::Escape:
      // ESC [ opens a control sequence; ESC and any other printable ASCII byte is a complete
      // two-byte sequence. Anything else ends the escape and is read as text.
      if (c == '[') {
        state_ = State::Csi;
        length_ = 0;
        out += ch;
        continue;
      }
      state_ = State::Text;
      if (c >= 0x20 && c < 0x7F) {
        out += ch;
        continue;
      }
      break;
    case State::Csi:
      if (c >= 0x40 && c <= 0x7E) { // final byte
        state_ = State::Text;
        out += ch;
        continue;
      }
      if (c >= 0x20 && c <= 0x3F && length_ < kMaxSequenceBytes) { // parameter, intermediate
        ++length_;
        out += ch;
        continue;
      }
      state_ = State::Text;
      break;
    case State::Text:
      break;
    }
    if (c == 0x1B) {
      state_ = State::Escape;
      out += ch;
    } else if (c < 0x80 && (c >= 0x20 || isPassThroughControl(c)) && c != 0x7F) {
      out += ch;
    } else {
      appendUtf8(out, cp437ToUnicode(c));
    }
  }
}

std::string Cp437ToUtf8Stream::translate(std::string_view text) {
  std::string out;
  translate(text, out);
  return out;
}

std::string cp437ToUtf8(std::string_view text) { return Cp437ToUtf8Stream().translate(text); }

} // namespace gp
