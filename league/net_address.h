// FidoNet addresses: zone:net/node.point, as read from configuration texts and message to-names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gp::league {

struct NetAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
  bool operator==(const NetAddress &) const = default;
};

// "zone:net/node.point" when the text holds a ':', else "net/node.point" (zone 0); the point may
// be missing (0). Reading stops at the first part that does not match and leaves the rest 0.
// Numbers are taken as unsigned decimal (blanks and a sign before the digits allowed) modulo
// 65536, as 16-bit fields hold them.
NetAddress parseNetAddress(std::string_view text);

// Whether a message for `to` is for the system at `own`: zones equal or either of them 0, nets,
// nodes and points equal.
bool addressedTo(const NetAddress &to, const NetAddress &own);

// "zone:net/node", with ".point" when the point is not 0 (the form a sysop writes in INTERBBS.CFG).
std::string formatNetAddress(const NetAddress &address);

} // namespace gp::league
