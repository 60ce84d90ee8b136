#include "common/records.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/player_store.h"
#include "common/record_file.h"
#include "common/shared_file.h"
#include "tests/common/store_fixture.h"

namespace gp {
namespace {

std::vector<uint8_t> fromHex(std::string_view hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Built by hand from the record layout: texts, then the numbers at their offsets, the single
// bytes 179..202 holding 9..32 in field order, extra3 = -32768.
constexpr std::string_view kUserHex =
    "4a6f652043616c6c65720000000000000000000000000000000000000000000000000000"
    "60405261740000000000000000000000000000000000000000"
    "54616b65207468617421000000000000000000000000000000000000000000000000000000000000"
    "00"
    "4f7563682e000000000000000000000000000000000000000000000000000000000000000000000000"
    "d204feff4d0042000500d4fe09000a00"
    "fbffffff40e20100005ed0b204030201ffffffff"
    "090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20"
    "0080";

constexpr std::string_view kScoreHex =
    "604052617400000000000000000000000000000000000000000e001400005ed0b2010001002f750100";

UserRecord fixtureUser() {
  UserRecord r;
  r.bbsName.set("Joe Caller");
  r.name.set("`@Rat");
  r.winLine.set("Take that!");
  r.loseLine.set("Ouch.");
  r.scoreSlot = 1234;
  r.newDays = -2;
  r.strength = 77;
  r.defense = 66;
  r.condoms = 5;
  r.daysSinceLaid = -300;
  r.drugHits = 9;
  r.daysSinceHit = 10;
  r.hitPoints = -5;
  r.maxHitPoints = 123456;
  r.points = 3000000000u;
  r.money = 0x01020304;
  r.bank = 4294967295u;
  uint8_t *bytes[] = {&r.level,     &r.fightsLeft, &r.hunger,        &r.sexTurns, &r.infection,
                      &r.addiction, &r.high,       &r.hotelDays,     &r.extra1,   &r.status,
                      &r.sex,       &r.identity,   &r.weapon,        &r.disease,  &r.drug,
                      &r.hotel,     &r.bombsLeft,  &r.poisonsLeft,   &r.rocks,    &r.throwing,
                      &r.punching,  &r.kicking,    &r.ibbsTurnsLeft, &r.extra2};
  for (size_t i = 0; i < std::size(bytes); ++i) {
    *bytes[i] = static_cast<uint8_t>(9 + i);
  }
  r.extra3 = -32768;
  return r;
}

TEST(UserRecordTest, EncodesByteForByteAndDecodesBack) {
  const auto expected = fromHex(kUserHex);
  ASSERT_EQ(expected.size(), UserRecord::kSize);
  std::array<uint8_t, UserRecord::kSize> buf{};
  buf.fill(0xEE);
  fixtureUser().encode(buf);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.end()), expected);

  const UserRecord back = UserRecord::decode(
      std::span<const uint8_t, UserRecord::kSize>(expected.data(), UserRecord::kSize));
  EXPECT_EQ(back, fixtureUser());
  EXPECT_EQ(back.name.view(), "`@Rat");
  EXPECT_EQ(back.kicking, 30);
  EXPECT_EQ(back.throwing, 28);
}

TEST(UserRecordTest, KeepsBytesAfterTheTextTerminatorOnRewrite) {
  // A record written by another program may hold leftovers behind a name's NUL; reading and
  // writing it back must not change a byte.
  auto bytes = fromHex(kUserHex);
  bytes[36 + 10] = 'X';
  bytes[0 + 35] = 'Y';
  const UserRecord r = UserRecord::decode(
      std::span<const uint8_t, UserRecord::kSize>(bytes.data(), UserRecord::kSize));
  EXPECT_EQ(r.name.view(), "`@Rat");
  std::array<uint8_t, UserRecord::kSize> again{};
  r.encode(again);
  EXPECT_EQ(std::vector<uint8_t>(again.begin(), again.end()), bytes);
}

TEST(ScoreRecordTest, EncodesByteForByteWithZeroSpareBytes) {
  ScoreRecord s;
  s.name.set("`@Rat");
  s.identity = 14;
  s.level = 20;
  s.points = 3000000000u;
  s.status = 1;
  s.sex = 1;
  s.userNumber = 29999;
  s.online = 1;
  std::array<uint8_t, ScoreRecord::kSize> buf{};
  buf.fill(0xEE);
  s.encode(buf);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.end()), fromHex(kScoreHex));

  // Readers take the first byte of the two-byte fields; a spare byte set by another writer is
  // ignored, and written back as 0.
  auto bytes = fromHex(kScoreHex);
  bytes[26] = 0x7F;
  bytes[34] = 0x7F;
  bytes[36] = 0x7F;
  const ScoreRecord back = ScoreRecord::decode(
      std::span<const uint8_t, ScoreRecord::kSize>(bytes.data(), ScoreRecord::kSize));
  EXPECT_EQ(back, s);
}

TEST(ScoreRecordTest, FromPlayerCopiesTheListedFields) {
  const ScoreRecord s = ScoreRecord::fromPlayer(fixtureUser(), 42, true);
  EXPECT_EQ(s.name.view(), "`@Rat");
  EXPECT_EQ(s.identity, 20);
  EXPECT_EQ(s.level, 9);
  EXPECT_EQ(s.points, 3000000000u);
  EXPECT_EQ(s.status, 18);
  EXPECT_EQ(s.sex, 19);
  EXPECT_EQ(s.userNumber, 42);
  EXPECT_EQ(s.online, 1);
}

TEST(FixedTextTest, CutsPadsAndNeverOverruns) {
  struct Case {
    std::string in;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"Rat", "Rat"},
      {std::string(24, 'a'), std::string(24, 'a')},
      {std::string(25, 'b'), std::string(24, 'b')},
      {std::string(300, 'c'), std::string(24, 'c')},
  };
  for (const Case &c : cases) {
    // The field sits between two guards that must stay untouched.
    struct {
      char before = 'G';
      FixedText<25> field;
      char after = 'G';
    } box;
    box.field.bytes.fill('Z');
    box.field.set(c.in);
    EXPECT_EQ(box.field.view(), c.expected) << c.in.size();
    EXPECT_EQ(box.field.bytes[24], '\0');
    for (size_t i = c.expected.size(); i < 25; ++i) {
      EXPECT_EQ(box.field.bytes[i], '\0');
    }
    EXPECT_EQ(box.before, 'G');
    EXPECT_EQ(box.after, 'G');
  }
  // A field without any NUL (from a foreign file) reads as its whole width.
  FixedText<4> full;
  full.bytes = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(full.view(), "abcd");
}

// Reading record files the way every reader does: record by record, a short read is the end.
TEST(RecordFileTest, PartialTrailingRecordsAreNotRecords) {
  testing::ScratchDir dir;
  std::vector<uint8_t> users = fromHex(kUserHex);
  const auto second = fromHex(kUserHex);
  users.insert(users.end(), second.begin(), second.begin() + 100); // 1 whole record + 100 bytes
  testing::writeBytes(dir.file("GP3077.USR"), users);
  std::vector<uint8_t> scores = fromHex(kScoreHex);
  scores.resize(scores.size() + 40, 0x41); // one entry and a short one
  testing::writeBytes(dir.file("GP3077.SCR"), scores);

  Settings settings;
  PlayerStore store(settings, dir.path());
  auto usr = store.openShared("gp3077.usr", OpenMode::kRead);
  ASSERT_TRUE(usr);
  std::array<uint8_t, UserRecord::kSize> buf{};
  int players = 0;
  while (readLocked(buf.data(), buf.size(), 1, *usr) == 1) {
    ++players;
  }
  EXPECT_EQ(players, 1);

  auto scr = store.openShared("GP3077.scr", OpenMode::kRead);
  ASSERT_TRUE(scr);
  std::array<uint8_t, ScoreRecord::kSize> entry{};
  int entries = 0;
  while (readLocked(entry.data(), entry.size(), 1, *scr) == 1) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

} // namespace
} // namespace gp

namespace gp {
namespace {

TEST(RecordFileTest, TypedTransfersByIndex) {
  testing::ScratchDir dir;
  File f = openFile(dir.file("GP3077.SCR"), OpenMode::kCreateUpdate);
  ASSERT_TRUE(f);
  ScoreRecord a, b;
  a.name.set("First");
  a.points = 7;
  b.name.set("Second");
  b.userNumber = 3;
  EXPECT_TRUE(writeRecordAt(f, 0, a));
  EXPECT_TRUE(writeNextRecord(f, b));
  EXPECT_EQ(recordCount<ScoreRecord>(f), 2);
  EXPECT_EQ(readRecordAt<ScoreRecord>(f, 1), b);
  EXPECT_EQ(readRecordAt<ScoreRecord>(f, 0), a);
  EXPECT_EQ(readNextRecord<ScoreRecord>(f), b);
  EXPECT_FALSE(readNextRecord<ScoreRecord>(f));
  EXPECT_FALSE(readRecordAt<ScoreRecord>(f, 2));
  EXPECT_FALSE(readRecordAt<ScoreRecord>(f, -1));
  EXPECT_FALSE(writeRecordAt(f, -1, a));
  // A partial record at the end is not a record.
  ASSERT_EQ(ftruncate(f.fd(), 2 * ScoreRecord::kSize - 1), 0);
  EXPECT_EQ(recordCount<ScoreRecord>(f), 1);
  EXPECT_FALSE(readRecordAt<ScoreRecord>(f, 1));
}

} // namespace
} // namespace gp
