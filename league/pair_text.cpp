#include "league/pair_text.h"

namespace gp::league {
namespace {

constexpr size_t kCharsPerLine = 70;

bool isData(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x40 && u <= 0x7F;
}

// The text between the first '$' and the next '$' or NUL; empty when body holds no '$'.
std::string_view payloadText(std::string_view body) {
  const size_t open = body.find('$');
  if (open == std::string_view::npos)
    return {};
  std::string_view text = body.substr(open + 1);
  const size_t end = text.find_first_of(std::string_view("$\0", 2));
  return end == std::string_view::npos ? text : text.substr(0, end);
}

} // namespace

size_t pairTextSize(size_t n) { return 2 * n + (2 * n) / kCharsPerLine + 1; }

std::string encodePairText(std::span<const uint8_t> payload) {
  std::string out;
  out.reserve(pairTextSize(payload.size()));
  size_t onLine = 0;
  for (uint8_t b : payload) {
    out.push_back(static_cast<char>(0x40 + (b & 0x3F)));
    out.push_back(static_cast<char>(0x40 + ((b & 0xC0) >> 2)));
    onLine += 2;
    if (onLine == kCharsPerLine) {
      out.push_back('\r');
      onLine = 0;
    }
  }
  out.push_back('\r');
  return out;
}

size_t decodePairText(std::string_view body, std::span<uint8_t> out) {
  size_t produced = 0;
  bool haveLow = false;
  uint8_t low = 0;
  for (char c : payloadText(body)) {
    if (produced == out.size())
      break;
    if (!isData(c))
      continue;
    const auto u = static_cast<uint8_t>(c);
    if (!haveLow) {
      low = u & 0x3F;
      haveLow = true;
    } else {
      out[produced++] = static_cast<uint8_t>(low | ((u & 0x30) << 2));
      haveLow = false;
    }
  }
  return produced;
}

size_t pairTextBytes(std::string_view body) {
  size_t chars = 0;
  for (char c : payloadText(body))
    chars += isData(c) ? 1 : 0;
  return chars / 2;
}

} // namespace gp::league
