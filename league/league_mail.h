// LeagueMail: one player's mail to a player of another league BBS (1799 bytes, GPIBBS.MIN), and
// record text, its encoding in a netmail body.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/records.h"

namespace gp::league {

// LeagueMail, 1799 bytes.
//   off size field                    off size field
//     0  25 senderName                171   1 firstGroupLines
//    25  36 senderBbsName             172   1 secondGroupLines
//    61   1 senderSex                 173   2 kind (u16)
//    62  24 senderAddress             175   1 parameter1
//    86  24 recipientAddress          176   2 parameter2 (u16)
//   110  25 recipientName             178   1 handled (never transmitted)
//   135  36 recipientBbsName          179 20x81 lines
struct LeagueMail {
  static constexpr size_t kSize = 1799;
  static constexpr size_t kLines = 20;
  static constexpr size_t kLineWidth = 81;
  // Where the reader's handled mark lies, for the places that set or ignore that byte alone.
  static constexpr size_t kHandledOffset = 178;

  FixedText<25> senderName;
  FixedText<36> senderBbsName;
  uint8_t senderSex = 0;
  FixedText<24> senderAddress;
  FixedText<24> recipientAddress;
  FixedText<25> recipientName;
  FixedText<36> recipientBbsName;
  uint8_t firstGroupLines = 0;
  uint8_t secondGroupLines = 0;
  uint16_t kind = 0;
  uint8_t parameter1 = 0;
  uint16_t parameter2 = 0;
  uint8_t handled = 0;
  std::array<FixedText<kLineWidth>, kLines> lines{};

  void encode(uint8_t *p) const;
  static LeagueMail decode(const uint8_t *p);
  bool operator==(const LeagueMail &) const = default;

  // Lines the record text carries: the two counts together, at most 20.
  size_t lineCount() const;
};
static_assert(25 + 36 + 1 + 24 + 24 + 25 + 36 + 1 + 1 + 2 + 1 + 2 + 1 +
                  LeagueMail::kLines * LeagueMail::kLineWidth ==
              LeagueMail::kSize);

// The kinds of league mail.
inline constexpr uint16_t kLeagueLetter = 0;
inline constexpr uint16_t kLeagueProposal = 1;
inline constexpr uint16_t kLeagueAccepted = 999;
inline constexpr uint16_t kLeagueMoney = 1002;
inline constexpr uint16_t kLeagueDisease = 1003;
inline constexpr uint16_t kLeagueHitman = 1004;
inline constexpr uint16_t kLeagueAttack = 1005;

// Bytes of the number a kind carries at the start of line 0: the amount of money (4), the
// hitman's number (2); 0 for a kind that carries text there.
size_t numberBytesOf(uint16_t kind);
// The number at the start of line 0, little-endian, as wide as the kind carries it (0 for a kind
// without one).
uint32_t lineNumber(const LeagueMail &mail);
// Stores value at the start of line 0 as wide as the mail's kind carries it (the rest of the
// line is cleared).
void setLineNumber(LeagueMail &mail, uint32_t value);

// The record text of mail: every field in record order followed by LF; texts as "%02X" pairs of
// their bytes ("00" for an empty text, which has no other mark), numbers as "%X"; each line as
// four parts of 20 characters, a part without characters written "00". The number of line 0 of a
// kind that carries one travels whole: its first part holds every byte of it as pairs, zero
// bytes included ("00" pairs), which any reader of pairs takes as bytes.
std::string encodeRecordText(const LeagueMail &mail);

// A peer's mail made safe to show and store: every text field and line ends within its width,
// holds only typable bytes (common/typable_text.h) and is NUL-padded behind its text; the number
// at the start of line 0 of a kind that carries one is kept byte for byte.
void cleanPeerTexts(LeagueMail &mail);

// Reads record text from the first '$' of body. Every text field and line comes back as
// cleanPeerTexts leaves it (longer ones are cut); handled is 0. None when the body does
// not hold a whole record: no '$', a field missing or not hexadecimal, a number too large for
// its field, or more fields than the record has before the closing '$'.
std::optional<LeagueMail> decodeRecordText(std::string_view body);

} // namespace gp::league
