#include "league/net_address.h"

#include <cctype>
#include <cstdio>

namespace gp::league {
namespace {

// One "%u" conversion: blanks, an optional sign, at least one digit. Advances pos past what was
// read; false when no number is there.
bool readUnsigned(std::string_view text, size_t &pos, uint16_t &out) {
  size_t i = pos;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
    return false;
  uint32_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    value = (value * 10 + static_cast<uint32_t>(text[i] - '0')) & 0xFFFF;
  if (negative)
    value = (0x10000 - value) & 0xFFFF;
  out = static_cast<uint16_t>(value);
  pos = i;
  return true;
}

bool readLiteral(std::string_view text, size_t &pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

} // namespace

NetAddress parseNetAddress(std::string_view text) {
  NetAddress a;
  size_t pos = 0;
  if (text.find(':') != std::string_view::npos) {
    if (!readUnsigned(text, pos, a.zone) || !readLiteral(text, pos, ':'))
      return a;
  }
  if (!readUnsigned(text, pos, a.net) || !readLiteral(text, pos, '/'))
    return a;
  if (!readUnsigned(text, pos, a.node) || !readLiteral(text, pos, '.'))
    return a;
  readUnsigned(text, pos, a.point);
  return a;
}

bool addressedTo(const NetAddress &to, const NetAddress &own) {
  return (to.zone == own.zone || to.zone == 0 || own.zone == 0) && to.net == own.net &&
         to.node == own.node && to.point == own.point;
}

std::string formatNetAddress(const NetAddress &address) {
  char text[32];
  if (address.point != 0)
    std::snprintf(text, sizeof text, "%u:%u/%u.%u", address.zone, address.net, address.node,
                  address.point);
  else
    std::snprintf(text, sizeof text, "%u:%u/%u", address.zone, address.net, address.node);
  return text;
}

} // namespace gp::league
