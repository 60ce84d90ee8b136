// Byte layouts of the mail entry and the online note.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "game/mail/mail.h"

namespace gp {
namespace {

TEST(MailEntryTest, FieldsAtTheirOffsetsLittleEndian) {
  MailEntry e;
  e.senderName.set("Big `4Mike");
  e.senderBbsName.set("Mike Miller");
  e.senderSex = 1;
  // The spare bytes get nonzero values so that the comparisons below fail if encoding or decoding
  // drops them.
  e.spare1 = 0xAA;
  e.recipientName.set("Lola");
  e.recipientBbsName.set("Lola Lane");
  e.start = 0x01020304;
  e.quoted = 2;
  // A negative count shows that the sign survives the trip through two bytes: -2 is written as FE
  // FF and must come back as -2.
  e.lineCount = -2; // 0xFFFE
  e.kind = kMailMoney;
  e.senderDisease = 3;
  e.spare2 = 0xBB;
  e.senderInfection = 0x1234;
  e.deleted = 1;

  std::array<uint8_t, MailEntry::kSize> bytes{};
  e.encode(bytes);
  // Starts as all zeros, so each byte not set below, such as the rest of a name field after its
  // text, must be encoded as zero.
  std::array<uint8_t, MailEntry::kSize> want{};
  std::memcpy(want.data() + 0, "Big `4Mike", 10);
  // The 25 bytes of the sender's name end here; 36 bytes of BBS name follow, which puts the sex at
  // 25 + 36 = 61. The recipient's two fields repeat these widths from 63, ending at 124.
  std::memcpy(want.data() + 25, "Mike Miller", 11);
  want[61] = 1;
  want[62] = 0xAA;
  std::memcpy(want.data() + 63, "Lola", 4);
  std::memcpy(want.data() + 88, "Lola Lane", 9);
  // Offset and expected byte, low byte first: the start 0x01020304 lies at 124 to 127 as 04 03 02
  // 01.
  const std::array<std::pair<size_t, uint8_t>, 15> numbers{{{124, 0x04},
                                                            {125, 0x03},
                                                            {126, 0x02},
                                                            {127, 0x01},
                                                            {128, 2},
                                                            {129, 0},
                                                            {130, 0xFE},
                                                            {131, 0xFF},
                                                            {132, 0xEA},
                                                            {133, 0x03},
                                                            {134, 3},
                                                            {135, 0xBB},
                                                            {136, 0x34},
                                                            {137, 0x12},
                                                            {138, 1}}};
  for (auto [offset, value] : numbers)
    want[offset] = value;
  EXPECT_EQ(bytes, want);
  EXPECT_EQ(MailEntry::decode(bytes), e);
}

TEST(MailEntryTest, FullTextFieldsAreCutWithTheirNul) {
  MailEntry e;
  // 50 characters for a field of 36 bytes (88 to 123): 35 are kept and the last byte stays NUL.
  e.recipientBbsName.set(std::string(50, 'x'));
  std::array<uint8_t, MailEntry::kSize> bytes{};
  e.encode(bytes);
  EXPECT_EQ(bytes[88 + 34], 'x');
  EXPECT_EQ(bytes[88 + 35], 0); // field ends before the start number
  EXPECT_EQ(MailEntry::decode(bytes).recipientBbsName.view(), std::string(35, 'x'));
}

TEST(MessageLineTest, TextMoneyAndUnterminatedLines) {
  EXPECT_EQ(messageLineText(messageLine("hello `4there")), "hello `4there");
  MessageLine longLine = messageLine(std::string(100, 'a'));
  EXPECT_EQ(longLine[78], 'a');
  EXPECT_EQ(longLine[79], 0);
  // The amount takes the line's first four bytes, low byte first: EF BE AD DE.
  MessageLine money = moneyLine(0xDEADBEEF);
  EXPECT_EQ(money[0], 0xEF);
  EXPECT_EQ(money[3], 0xDE);
  MessageLine full;
  full.fill('z'); // a line from a damaged file with no NUL at all
  // The text ends after 79 characters even without a NUL, so reading a damaged line stays within
  // its 80 bytes.
  EXPECT_EQ(messageLineText(full), std::string(79, 'z'));
}

TEST(OnlineNoteTest, MessageAndNoticeBytes) {
  std::array<uint8_t, OnlineNote::kSize> bytes{};
  OnlineNote::message("see you `0later", "Lola").encode(bytes);
  std::array<uint8_t, OnlineNote::kSize> want{};
  std::memcpy(want.data(), "see you `0later", 15);
  std::memcpy(want.data() + 51, "Lola", 4);
  EXPECT_EQ(bytes, want);

  // Encodes over the message's bytes on purpose: the comparison holds only if the old text is
  // cleared too.
  OnlineNote::notice(kNoticeLeft, "Big Mike").encode(bytes);
  want.fill(0);
  // A first byte of 0x1B marks a notice, and the second byte carries its code.
  want[0] = 0x1B;
  want[1] = 11;
  std::memcpy(want.data() + 51, "Big Mike", 8);
  EXPECT_EQ(bytes, want);
  const OnlineNote back = OnlineNote::decode(bytes);
  EXPECT_TRUE(back.isNotice());
  EXPECT_EQ(back.noticeCode(), 11);
  EXPECT_EQ(back.senderName.view(), "Big Mike");

  // 60 characters typed: 50 kept, the 51st byte is the NUL.
  OnlineNote::message(std::string(60, 'n'), "x").encode(bytes);
  EXPECT_EQ(bytes[49], 'n');
  EXPECT_EQ(bytes[50], 0);
}

TEST(OnlineNoteTest, NoticeLines) {
  // No single offset fits the codes: 0 and 1 map to 357 + code, 10 and 11 to 350 + code.
  const std::array<std::pair<int, int>, 4> cases{{{0, 357}, {1, 358}, {10, 360}, {11, 361}}};
  for (auto [code, lineNumber] : cases)
    EXPECT_EQ(noticeLine(code), lineNumber) << code;
}

} // namespace
} // namespace gp
