#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "common/maintenance_claim.h"
#include "game/door/game_days.h"
#include "game/mail/mail.h"
#include "league/league_mail.h"
#include "tests/maintenance/maint_world.h"

namespace gp::testing {
namespace {

class Maintenance : public MaintWorld {};

TEST_F(Maintenance, NewDayRulesForEachPlayer) {
  struct Case {
    const char *what;
    int16_t newDays;
    uint8_t status, extra1, hotel, hotelDays;
    uint32_t bank;
    bool kept;
    int16_t newDaysAfter;
    uint8_t statusAfter, extra1After, hotelAfter, hotelDaysAfter;
    uint32_t bankAfter;
  };
  // DeleteAfter 15, BankInterest 10.
  const Case cases[] = {
      {.what = "plain",
       .newDays = 0,
       .status = 0,
       .extra1 = 0,
       .hotel = 0,
       .hotelDays = 0,
       .bank = 1000,
       .kept = true,
       .newDaysAfter = 1,
       .statusAfter = 0,
       .extra1After = 0,
       .hotelAfter = 0,
       .hotelDaysAfter = 0,
       .bankAfter = 1100},
      {.what = "at the limit",
       .newDays = 14,
       .status = 0,
       .extra1 = 0,
       .hotel = 0,
       .hotelDays = 0,
       .bank = 0,
       .kept = true,
       .newDaysAfter = 15,
       .statusAfter = 0,
       .extra1After = 0,
       .hotelAfter = 0,
       .hotelDaysAfter = 0,
       .bankAfter = 0},
      {.what = "one day over",
       .newDays = 15,
       .status = 0,
       .extra1 = 0,
       .hotel = 0,
       .hotelDays = 0,
       .bank = 0,
       .kept = false,
       .newDaysAfter = 0,
       .statusAfter = 0,
       .extra1After = 0,
       .hotelAfter = 0,
       .hotelDaysAfter = 0,
       .bankAfter = 0},
      {.what = "dead",
       .newDays = 0,
       .status = 2,
       .extra1 = 0,
       .hotel = 0,
       .hotelDays = 0,
       .bank = 0,
       .kept = false,
       .newDaysAfter = 0,
       .statusAfter = 0,
       .extra1After = 0,
       .hotelAfter = 0,
       .hotelDaysAfter = 0,
       .bankAfter = 0},
      {.what = "bank of 2^31",
       .newDays = 0,
       .status = 0,
       .extra1 = 0,
       .hotel = 0,
       .hotelDays = 0,
       .bank = 0x80000000u,
       .kept = true,
       .newDaysAfter = 1,
       .statusAfter = 0,
       .extra1After = 0,
       .hotelAfter = 0,
       .hotelDaysAfter = 0,
       .bankAfter = 2362232012u},
      // 0xF0000000 * 1.1 = 4429185024 + ... keeps the low 32 bits.
      {.what = "bank wraps",
       .newDays = 0,
       .status = 0,
       .extra1 = 0,
       .hotel = 0,
       .hotelDays = 0,
       .bank = 0xF0000000u,
       .kept = true,
       .newDaysAfter = 1,
       .statusAfter = 0,
       .extra1After = 0,
       .hotelAfter = 0,
       .hotelDaysAfter = 0,
       .bankAfter = uint32_t(uint64_t(double(0xF0000000u) * 1.1) & 0xFFFFFFFFu)},
      {.what = "hospital 0",
       .newDays = 0,
       .status = 1,
       .extra1 = 0,
       .hotel = 0,
       .hotelDays = 0,
       .bank = 0,
       .kept = true,
       .newDaysAfter = 1,
       .statusAfter = 1,
       .extra1After = 1,
       .hotelAfter = 0,
       .hotelDaysAfter = 0,
       .bankAfter = 0},
      {.what = "hospital 1",
       .newDays = 0,
       .status = 1,
       .extra1 = 1,
       .hotel = 0,
       .hotelDays = 0,
       .bank = 0,
       .kept = true,
       .newDaysAfter = 1,
       .statusAfter = 1,
       .extra1After = 2,
       .hotelAfter = 0,
       .hotelDaysAfter = 0,
       .bankAfter = 0},
      {.what = "hospital 2: out",
       .newDays = 0,
       .status = 1,
       .extra1 = 2,
       .hotel = 0,
       .hotelDays = 0,
       .bank = 0,
       .kept = true,
       .newDaysAfter = 1,
       .statusAfter = 0,
       .extra1After = 0,
       .hotelAfter = 0,
       .hotelDaysAfter = 0,
       .bankAfter = 0},
      {.what = "hotel ends",
       .newDays = 0,
       .status = 0,
       .extra1 = 0,
       .hotel = 2,
       .hotelDays = 0,
       .bank = 0,
       .kept = true,
       .newDaysAfter = 1,
       .statusAfter = 0,
       .extra1After = 0,
       .hotelAfter = 0,
       .hotelDaysAfter = 0,
       .bankAfter = 0},
      {.what = "hotel goes on",
       .newDays = 0,
       .status = 0,
       .extra1 = 0,
       .hotel = 3,
       .hotelDays = 3,
       .bank = 0,
       .kept = true,
       .newDaysAfter = 1,
       .statusAfter = 0,
       .extra1After = 0,
       .hotelAfter = 3,
       .hotelDaysAfter = 2,
       .bankAfter = 0},
  };
  std::vector<UserRecord> players;
  for (const Case &c : cases) {
    UserRecord r = player(int(players.size()), uint32_t(100 + players.size()));
    r.newDays = c.newDays;
    r.status = c.status;
    r.extra1 = c.extra1;
    r.hotel = c.hotel;
    r.hotelDays = c.hotelDays;
    r.bank = c.bank;
    r.hitPoints = 1;
    r.maxHitPoints = 40;
    players.push_back(r);
  }
  setPlayers(players);
  const auto before = readBytes(dir.file("GP3077.USR"));
  auto n = node();
  n->ctx.log.open(dir.file("GP3077.LOG"), "maintenance");
  dailyMaintenance(n->ctx, true);

  EXPECT_EQ(readBytes(dir.file("gpbak.usr")), before);
  const auto after = users();
  size_t next = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string name = "P" + std::to_string(i);
    const bool present = next < after.size() && after[next].name.view() == name;
    EXPECT_EQ(present, c.kept);
    if (c.kept && present) {
      const UserRecord &r = after[next++];
      EXPECT_EQ(r.newDays, c.newDaysAfter);
      EXPECT_EQ(r.status, c.statusAfter);
      EXPECT_EQ(r.extra1, c.extra1After);
      EXPECT_EQ(r.hotel, c.hotelAfter);
      EXPECT_EQ(r.hotelDays, c.hotelDaysAfter);
      EXPECT_EQ(r.bank, c.bankAfter);
      EXPECT_EQ(r.hitPoints, c.what == std::string("hospital 2: out") ? 40 : 1);
    }
  }
  EXPECT_EQ(after.size(), next);
  expectConsistent();
  const std::string text = n->kit->text();
  EXPECT_NE(text.find("### Deleting (P2)"), std::string::npos);
  EXPECT_NE(text.find("### Deleting (P3)"), std::string::npos);
  EXPECT_NE(text.find("### P8 kicked out of the hospital"), std::string::npos);
  EXPECT_NE(text.find("### P9 was kicked out of the hotel"), std::string::npos);
  // The sysop's log names each removed player and why he went.
  const std::vector<uint8_t> logBytes = readBytes(dir.file("GP3077.LOG"));
  const std::string log(logBytes.begin(), logBytes.end());
  EXPECT_NE(log.find("maintenance: daily maintenance removed P2 (user 2): away for 16 game days\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("maintenance: daily maintenance removed P3 (user 3): dead\n"),
            std::string::npos)
      << log;
  EXPECT_FALSE(has("MAINT.RUN"));
  EXPECT_EQ(gameDay(), 1);
  EXPECT_EQ(readDateFile(dir.file("GPLAST.MNT")), today());
}

TEST_F(Maintenance, RunsOncePerDayUnlessForced) {
  setPlayers({player(0, 5), player(1, 9)});
  writeDateFile(dir.file("GPLAST.MNT"), today());
  writeInt16(dir.file("GPGAME.DAY"), 7);
  const auto usersBefore = readBytes(dir.file("GP3077.USR"));
  {
    auto n = node();
    dailyMaintenance(n->ctx, false);
    EXPECT_EQ(n->ctx.texts->lineText(11).has_value(), true);
    EXPECT_FALSE(n->store().busy() == false); // the busy flag is as it was
  }
  EXPECT_EQ(readBytes(dir.file("GP3077.USR")), usersBefore);
  EXPECT_EQ(gameDay(), 7);
  EXPECT_FALSE(has("gpbak.usr"));

  // Yesterday's date: the run is due.
  GameDate yesterday = today();
  yesterday.day = uint8_t(yesterday.day == 1 ? 2 : yesterday.day - 1);
  writeDateFile(dir.file("GPLAST.MNT"), yesterday);
  maintain(false);
  EXPECT_EQ(gameDay(), 8);
  maintain(true);
  EXPECT_EQ(gameDay(), 9);
  expectConsistent();
}

TEST_F(Maintenance, FirstRunEverStartsDayOne) {
  setPlayers({player(0, 5)});
  maintain(false);
  EXPECT_EQ(gameDay(), 1);
  EXPECT_EQ(readDateFile(dir.file("GPLAST.MNT")), today());
  EXPECT_TRUE(has("GPNEWS.TOD"));
  EXPECT_TRUE(has("GPNEWS.YES"));
}

// Another run's claim: a live run's is left alone; one whose run died (nobody holds it) is
// recovered by this run, which then goes on with its own.
TEST_F(Maintenance, AnotherNodesClaimIsLeftAloneOrRecovered) {
  for (const bool ownerAlive : {true, false}) {
    SCOPED_TRACE(ownerAlive ? "live claim" : "dead claim");
    std::filesystem::remove(dir.file("GPGAME.DAY"));
    setPlayers({player(0, 5)});
    MaintenanceClaim other;
    if (ownerAlive)
      ASSERT_TRUE(other.create(dir.path()));
    else
      touch(dir.file("MAINT.RUN"));
    maintain(true);
    EXPECT_EQ(has("GPGAME.DAY"), !ownerAlive);
    EXPECT_EQ(has("MAINT.RUN"), ownerAlive);
    other.remove();
  }
}

TEST_F(Maintenance, NodesStartingAtOnceRunItOnce) {
  setPlayers({player(0, 5), player(1, 6)});
  GameDate old = today();
  old.year = int16_t(old.year - 1);
  writeDateFile(dir.file("GPLAST.MNT"), old);
  writeInt16(dir.file("GPGAME.DAY"), 3);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 6; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char c;
      (void)!read(go[0], &c, 1); // all start together when the pipe closes
      auto n = node();
      dailyMaintenance(n->ctx, false);
      _exit(0);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
  }
  EXPECT_EQ(gameDay(), 4);
  EXPECT_FALSE(has("MAINT.RUN"));
  EXPECT_EQ(users()[0].newDays, 1);
}

TEST_F(Maintenance, OnlinePlayersAreHandedTheirNewNumbersAndSlots) {
  // 0 dead; 1 offline; 2 online, attacked by sleeping... 2's .bfa names player 1, and 2 is in a
  // module (u%07d.inf); 3 offline.
  std::vector<UserRecord> p = {player(0, 50), player(1, 10), player(2, 20), player(3, 30)};
  p[0].status = 2;
  setPlayers(p);
  // Online snapshots hold newer points than the user file.
  UserRecord live2 = p[2];
  live2.points = 99;
  writeUsers(flag("u0000002.sts"), {live2});
  File node2 = nodeRunning(2);
  // A node killed while player 3 played left his newer record in its snapshot: taken in.
  ageUserFile();
  UserRecord stale3 = p[3];
  stale3.points = 77;
  writeUsers(flag("u0000003.sts"), {stale3});
  touch(flag("u0000003.on"));
  writeInt16(flag("u0000002.bfa"), 1); // player 1 attacked player 2 ... partner of 2 is 1
  touch(dir.file("u0000002.inf"));
  touch(flag("u0000001.tdp"));
  touch(flag("u0000009.cng")); // a leftover of an earlier run, no node behind it

  maintain(true);

  const auto u = users();
  ASSERT_EQ(u.size(), 3u);
  EXPECT_EQ(u[1].name.view(), "P2");
  // The user file and the score entry hold the online player's live record (his snapshot).
  EXPECT_EQ(u[1].points, 99u);
  const auto s = scores();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].userNumber, 1);
  EXPECT_EQ(s[0].points, 99u);
  EXPECT_EQ(s[0].online, 1);
  EXPECT_EQ(s[1].online, 0);
  EXPECT_EQ(u[1].scoreSlot, 0);
  EXPECT_EQ(readInt16(flag("u0000002.cng")), 1);
  EXPECT_EQ(readInt16(flag("u0000001.bfo")), 1);
  EXPECT_FALSE(has("u0000002.bfa"));
  EXPECT_TRUE(has("u0000001.inf"));
  EXPECT_FALSE(has("u0000002.inf"));
  EXPECT_FALSE(has("u0000001.tdp"));
  EXPECT_FALSE(has("u0000009.cng"));
  // The renumbered node gets no notice under its old number (record 2 is now another player's).
  EXPECT_FALSE(has("u0000002.rnk"));
  EXPECT_FALSE(has("SENTLIST.PL"));
  EXPECT_EQ(s[1].name.view(), "P3");
  EXPECT_EQ(s[1].points, 77u);
  EXPECT_FALSE(has("u0000003.sts"));
  EXPECT_FALSE(has("u0000003.cng"));
  EXPECT_FALSE(has("u0000003.rnk"));
}

TEST_F(Maintenance, OnlinePlayerKeepingHisNumberGetsHisSlot) {
  std::vector<UserRecord> p = {player(0, 10), player(1, 30)};
  setPlayers(p);
  File node0 = nodeRunning(0);
  maintain(true);
  EXPECT_EQ(readInt16(flag("u0000000.rnk")), 1);
  EXPECT_FALSE(has("u0000000.cng"));
  expectConsistent();
}

TEST_F(Maintenance, SingleNodeReadsAndWritesNoFlagFiles) {
  settings.singleNodeOnly = true;
  std::vector<UserRecord> p = {player(0, 10), player(1, 30), player(2, 5)};
  p[0].status = 2;
  setPlayers(p);
  touch(flag("u0000001.on"));
  maintain(true);
  for (const auto &s : scores())
    EXPECT_EQ(s.online, 0);
  EXPECT_FALSE(has("u0000001.cng"));
  EXPECT_FALSE(has("u0000001.rnk"));
  expectConsistent();
}

MailEntry mail(const std::string &to, int16_t lines, int16_t deleted) {
  MailEntry e;
  e.recipientBbsName.set(to);
  e.senderName.set("S");
  e.lineCount = lines;
  e.deleted = deleted;
  return e;
}

TEST_F(Maintenance, MailPurgeDropsReadAndOrphanedMailAndCompacts) {
  std::vector<UserRecord> p = {player(0, 10), player(1, 30)};
  p[1].status = 2; // removed: his mail goes
  setPlayers(p);
  const std::vector<MailEntry> entries = {mail("Caller 0", 2, 0), mail("Caller 0", 1, 1),
                                          mail("Caller 1", 2, 0), mail("Nobody", 1, 0),
                                          mail("Caller 0", 3, 0)};
  std::vector<uint8_t> index, text;
  int line = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    MailEntry e = entries[i];
    e.start = line;
    std::array<uint8_t, MailEntry::kSize> b{};
    e.encode(b);
    index.insert(index.end(), b.begin(), b.end());
    for (int l = 0; l < e.lineCount; ++l, ++line) {
      const MessageLine m = messageLine("msg " + std::to_string(i) + " line " + std::to_string(l));
      text.insert(text.end(), m.begin(), m.end());
    }
  }
  writeBytes(dir.file("GP3077.MSX"), index);
  writeBytes(dir.file("GP3077.MSG"), text);

  maintain(true);

  EXPECT_EQ(readBytes(dir.file("GPBACK.MSG")), text);
  const auto newIndex = readBytes(dir.file("GP3077.MSX"));
  const auto newText = readBytes(dir.file("GP3077.MSG"));
  ASSERT_EQ(newIndex.size(), 2 * MailEntry::kSize);
  ASSERT_EQ(newText.size(), 5 * kMessageLineSize);
  const int expectStart[] = {0, 2};
  const int expectMsg[] = {0, 4};
  for (int k = 0; k < 2; ++k) {
    const MailEntry e = MailEntry::decode(std::span<const uint8_t, MailEntry::kSize>(
        newIndex.data() + size_t(k) * MailEntry::kSize, MailEntry::kSize));
    EXPECT_EQ(e.start, expectStart[k]);
    MessageLine first{};
    std::copy_n(newText.data() + size_t(e.start) * kMessageLineSize, kMessageLineSize,
                first.data());
    EXPECT_EQ(messageLineText(first), "msg " + std::to_string(expectMsg[k]) + " line 0");
  }
}

TEST_F(Maintenance, LeagueMailPurgeKeepsOnlyUnhandledMailOfPlayers) {
  setPlayers({player(0, 10)});
  using league::LeagueMail;
  constexpr size_t kSize = LeagueMail::kSize;
  // Every byte but the recipient's name and the mark is the tag: what is kept stays byte for byte.
  auto record = [](const std::string &to, uint8_t handled, uint8_t tag) {
    std::vector<uint8_t> r(kSize, tag);
    LeagueMail mail = LeagueMail::decode(r.data());
    mail.recipientBbsName.bytes.fill(0);
    mail.recipientBbsName.set(to);
    mail.handled = handled;
    mail.encode(r.data());
    return r;
  };
  const std::vector<std::vector<uint8_t>> letters = {record("Caller 0", 0, 1),
                                                     record("Caller 0", 1, 2), record("Gone", 0, 3),
                                                     record("Caller 0", 0, 4)};
  std::vector<uint8_t> file;
  for (const auto &r : letters)
    file.insert(file.end(), r.begin(), r.end());
  file.push_back(9); // a partial record at the end
  writeBytes(dir.file("GPIBBS.MIN"), file);
  maintain(true);
  const auto kept = readBytes(dir.file("GPIBBS.MIN"));
  ASSERT_EQ(kept.size(), 2 * kSize);
  EXPECT_TRUE(std::equal(letters[0].begin(), letters[0].end(), kept.begin()));
  EXPECT_TRUE(std::equal(letters[3].begin(), letters[3].end(), kept.begin() + kSize));
  const auto backup = readBytes(dir.file("GPIBBACK.MIN"));
  ASSERT_EQ(backup.size(), 4 * kSize);
  EXPECT_EQ(LeagueMail::decode(backup.data() + 2 * kSize).handled, 1); // "Gone" marked
}

TEST_F(Maintenance, ABackupThatCannotBeWrittenIsReportedWithItsPathAndCause) {
  setPlayers({player(0, 10), player(1, 20)});
  const auto before = readBytes(dir.file("GP3077.USR"));
  // A directory where the backup's temporary file would go.
  std::filesystem::create_directory(dir.file("gpbak.usr.new"));
  auto n = node();
  dailyMaintenance(n->ctx, true);
  const std::string expected = "error The backup of the user file could not be written (cannot "
                               "create " +
                               dir.file("gpbak.usr.new") + ": " + std::strerror(EISDIR) +
                               "); the players were left as they were.";
  EXPECT_NE(std::find(n->kit->calls().begin(), n->kit->calls().end(), expected),
            n->kit->calls().end());
  EXPECT_EQ(readBytes(dir.file("GP3077.USR")), before);
}

TEST_F(Maintenance, RecoveryRebuildsFromSnapshotsAndSortsTheScores) {
  std::vector<UserRecord> p = {player(0, 10), player(1, 30), player(2, 20)};
  setPlayers(p);
  writeScores(dir.file("GP3077.SCR"), {}); // lost
  UserRecord live = p[0];
  live.points = 40;
  writeUsers(flag("u0000000.sts"), {live});
  touch(flag("u0000000.on"));
  touch(flag("u0000001.omg"));
  writeUsers(flag("u0000002.sts"), {live}); // a snapshot without an online flag is stale
  touch(flag("MAINT.RUN"));
  touch(flag("u0000005.cng"));
  touch(flag("MNU3.DAT"));
  touch(dir.file("n0000003.sts"));
  auto n = node();
  recoveryRun(n->ctx);
  const auto u = users();
  ASSERT_EQ(u.size(), 3u);
  EXPECT_EQ(u[0].points, 40u);
  EXPECT_EQ(u[2].points, 20u);
  expectConsistent();
  EXPECT_EQ(scores()[0].userNumber, 0);
  for (const char *gone : {"u0000000.sts", "u0000000.on", "u0000001.omg", "u0000002.sts",
                           "MAINT.RUN", "u0000005.cng", "MNU3.DAT", "n0000003.sts"})
    EXPECT_FALSE(has(gone)) << gone;
}

} // namespace
} // namespace gp::testing
