// Signed league messages. The header of a stored message is all a receiver knows of its sender,
// and anyone who can get a message into the netmail directory can write any origin there. Members
// that share a key (LeagueKey, or a LinkKey for one pair of members) sign every message with one
// more kludge line, which readers without a key pass over like any other kludge:
//   "\x01GPSIG: HMAC-SHA256 <64 lowercase hexadecimal digits>\r"
// placed after the PID line. The HMAC-SHA256 is taken with the key over
//   "GP3077-SIG1" NUL tag NUL origin NUL destination NUL msgid NUL payload
// where tag is the from-name in small letters, origin and destination are "net/node.point" (the
// zone is left out: a tosser may drop it from the header of a message of its own zone), msgid is
// the value of the MSGID line and payload is the body from its first '$' to the next '$', both
// included (a tosser adds its Via lines after the payload).
#pragma once

#include <string>
#include <string_view>

#include "league/message_file.h"
#include "league/net_address.h"

namespace gp::league {

inline constexpr std::string_view kSignatureKludge = "GPSIG:";

// The signature line of a message about to be sent; body is everything but that line (the kludge
// lines, then the payload).
std::string signatureLine(std::string_view key, std::string_view tag, const NetAddress &origin,
                          const NetAddress &destination, std::string_view body);

enum class Signature { kNone, kGood, kBad };

// Checks the signature line of a message that arrived from origin (messageOrigin). kNone when it
// has no signature line; kBad when the line is there but does not match key.
Signature checkSignature(std::string_view key, const MsgHeader &header, std::string_view body,
                         const NetAddress &origin);

} // namespace gp::league
