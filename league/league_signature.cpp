/*
 * Signs a league message with a shared key and checks that signature on arrival. Both directions
 * build the hashed text in mac(), so a change to its field order or spelling makes members running
 * different builds reject each other's messages. The body must already hold its MSGID line when it
 * is signed, since mac() reads it from there.
 */
#include "league/league_signature.h"

#include <cstdio>

#include "common/dosfs.h"
#include "common/sha256.h"

namespace gp::league {
namespace {

constexpr std::string_view kMethod = "HMAC-SHA256 ";

std::string systemText(const NetAddress &a) {
  char text[32];
  std::snprintf(text, sizeof text, "%u/%u.%u", unsigned{a.net}, unsigned{a.node},
                unsigned{a.point});
  return text;
}

// The payload with its two '$'.
std::string_view payloadOf(std::string_view body) {
  const size_t open = body.find('$');
  if (open == std::string_view::npos)
    return {};
  // The explicit length 2 keeps the NUL in the search set. For "$abc$" with Via lines behind it,
  // open is 0 and close is 4, so five characters are hashed.
  const size_t close = body.find_first_of(std::string_view("$\0", 2), open + 1);
  return body.substr(open,
                     close == std::string_view::npos ? std::string_view::npos : close - open + 1);
}

std::string mac(std::string_view key, std::string_view tag, const NetAddress &origin,
                const NetAddress &destination, std::string_view body) {
  std::string text = "GP3077-SIG1";
  const char nul = '\0';
  for (const std::string &part : {lowerCaseName(tag), systemText(origin), systemText(destination),
                                  std::string(kludgeValue(body, "MSGID:").value_or(""))}) {
    // The NUL keeps neighbouring fields apart; without it, characters could shift from one field
    // into the next and leave the hash unchanged.
    text += nul;
    text += part;
  }
  text += nul;
  text += payloadOf(body);
  return hexOf(hmacSha256(key, text));
}

} // namespace

std::string signatureLine(std::string_view key, std::string_view tag, const NetAddress &origin,
                          const NetAddress &destination, std::string_view body) {
  // Built by appending: GCC's -O3 takes the chain of operator+ for an overlapping copy.
  std::string line = "\x01";
  line += kSignatureKludge;
  line += ' ';
  line += kMethod;
  line += mac(key, tag, origin, destination, body);
  line += '\r';
  return line;
}

Signature checkSignature(std::string_view key, const MsgHeader &header, std::string_view body,
                         const NetAddress &origin) {
  const std::optional<std::string_view> line = kludgeValue(body, kSignatureKludge);
  if (!line)
    return Signature::kNone;
  if (!line->starts_with(kMethod))
    return Signature::kBad;
  const std::string_view to = header.toName.view();
  // The address starts after three characters of the to-name; the size test is needed because
  // substr(3) throws on a shorter name.
  const NetAddress destination = parseNetAddress(to.size() > 3 ? to.substr(3) : std::string_view());
  std::string_view given = line->substr(kMethod.size());
  while (!given.empty() && given.back() == ' ')
    given.remove_suffix(1);
  return equalInConstantTime(given, mac(key, header.fromName.view(), origin, destination, body))
             ? Signature::kGood
             : Signature::kBad;
}

} // namespace gp::league
