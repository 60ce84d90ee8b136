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

// The record text of mail: every field in record order followed by LF; texts as "%02X" pairs of
// their bytes ("00" for an empty text, which has no other mark), numbers as "%X"; each line as
// four parts of 20 characters, a part without characters written "00".
std::string encodeRecordText(const LeagueMail &mail);

// Reads record text from the first '$' of body. Every text field and line comes back
// NUL-terminated within its width (longer ones are cut); handled is 0. None when the body does
// not hold a whole record: no '$', a field missing or not hexadecimal, a number too large for
// its field, or more fields than the record has before the closing '$'.
std::optional<LeagueMail> decodeRecordText(std::string_view body);

} // namespace gp::league
