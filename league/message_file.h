// Stored netmail messages (*.msg) in the FTS-0001 layout: the 190-byte header, the kludge lines
// of the body, the file names and their numbers, exclusive creation and reading.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "common/records.h"
#include "league/net_address.h"

namespace gp::league {

// Attribute bits of a stored message.
inline constexpr uint16_t kAttrPrivate = 0x0001;
inline constexpr uint16_t kAttrCrash = 0x0002;
inline constexpr uint16_t kAttrReceived = 0x0004;
inline constexpr uint16_t kAttrSent = 0x0008; // set by the tosser that packed the message
inline constexpr uint16_t kAttrKillSent = 0x0080;
inline constexpr uint16_t kAttrLocal = 0x0100;
inline constexpr uint16_t kAttrHold = 0x0200;

inline constexpr std::string_view kMessageSubject = "##GP3077 v0.10 IBBS Door Message";

// MsgHeader, 190 bytes, numbers 16-bit little-endian.
//   off size field          off size field          off size field
//     0  36 fromName        166  2 destNode         178  2 origZone
//    36  36 toName          168  2 origNode         180  2 destPoint
//    72  72 subject         170  2 cost             182  2 origPoint
//   144  20 dateTime        172  2 origNet          184  2 replyTo
//   164   2 timesRead       174  2 destNet          186  2 attribute
//                           176  2 destZone         188  2 nextReply
struct MsgHeader {
  static constexpr size_t kSize = 190;

  FixedText<36> fromName;
  FixedText<36> toName;
  FixedText<72> subject;
  FixedText<20> dateTime;
  uint16_t timesRead = 0;
  uint16_t destNode = 0;
  uint16_t origNode = 0;
  uint16_t cost = 0;
  uint16_t origNet = 0;
  uint16_t destNet = 0;
  uint16_t destZone = 0;
  uint16_t origZone = 0;
  uint16_t destPoint = 0;
  uint16_t origPoint = 0;
  uint16_t replyTo = 0;
  uint16_t attribute = 0;
  uint16_t nextReply = 0;

  // Text fields are kept byte for byte (a header read and written back keeps them as they were).
  void encode(uint8_t *p) const;
  static MsgHeader decode(const uint8_t *p);

  NetAddress destination() const { return {destZone, destNet, destNode, destPoint}; }
  NetAddress origin() const { return {origZone, origNet, origNode, origPoint}; }
};
static_assert(36 + 36 + 72 + 20 + 13 * 2 == MsgHeader::kSize);

// "DD Mon YY  HH:MM:SS" of a local time.
std::string messageDate(const std::tm &local);

// The kludge lines that open a body: TOPT and FMPT for points, INTL when the zones differ,
// MSGID with the serial in lowercase hexadecimal, PID.
std::string kludgeLines(const NetAddress &destination, const NetAddress &origin, uint32_t serial);

// The value of the kludge line "\x01" + name (name with its own ':' where it has one, e.g.
// "MSGID:") among the lines before the body's first '$': the text after the name and its blanks,
// up to the line's end. None when there is no such line.
std::optional<std::string_view> kludgeValue(std::string_view body, std::string_view name);

// Where a message comes from: the header's origin, with the zone, net and node of an INTL line
// and the point of an FMPT line taken over it, as tossers carry them (a tosser writes the
// header's zone and point fields as 0 for a message it tossed).
NetAddress messageOrigin(const MsgHeader &header, std::string_view body);

// "%u.msg".
std::string messageFileName(uint32_t number);
// The decimal number at the start of a name (0 when it starts with no digit), at most 2^32 - 1.
uint32_t messageNumberOf(std::string_view name);

// One more than the highest number among the *.msg files (regular files, any case) of dir;
// 1 for a directory without any.
uint32_t nextMessageNumber(const std::string &dir);

// Writes header and body (which holds its terminating NUL) as a new message file in dir under
// the first free number from `first` on, never under 1 (a *.msg tosser's highwater mark, which it
// never exports). The file appears whole under its name
// or not at all: it is written under a temporary name and linked into place, and a number taken
// meanwhile by another writer moves on to the next. Gives the number used, or none when the file
// could not be written (nothing is left behind then). firstKnownFree: the caller has just read
// the whole directory and no spelling of that number's name was in it, so only an exact clash is
// looked for under `first` (a name in other letter case is looked for under every other number).
std::optional<uint32_t> createMessageFile(const std::string &dir, uint32_t first,
                                          const MsgHeader &header, std::string_view body,
                                          bool firstKnownFree = false);

// A message file read whole: header and body (the body as stored, without an added NUL).
struct StoredMessage {
  MsgHeader header;
  std::string body;
};

// Largest message file read; anything larger is not a league message.
inline constexpr off_t kMaxMessageFileSize = 1 << 20;

// Reads the header of the file at path; none when it is shorter than a header or unreadable.
std::optional<MsgHeader> readMessageHeader(const std::string &path);

} // namespace gp::league
