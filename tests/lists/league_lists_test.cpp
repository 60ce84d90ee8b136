// The league lists of the InterBBS menu: member chooser, best points per member, player chooser,
// and the league files they read.
#include "common/le.h"
#include "common/line_numbers.h"
#include "game/lists/lists.h"
#include "tests/lists/lists_fixture.h"

namespace gp::testing {
namespace {

// Checks the league lists against files the tests write themselves: records are packed with the
// game's own encoders, keys are queued, a list function runs, and the transcript is searched. The
// first test pins the byte layouts, on which the others rest, since they build their files with
// those same encoders. The later tests share a league of three members. An index record belongs to
// a member by its address, and its database number picks the player file that is read. Keys must
// be queued before the call that consumes them.
std::string spyIndex(std::string_view address, uint32_t points, uint16_t count, uint16_t db) {
  SpyIndexRecord r;
  r.address.set(address);
  r.points = points;
  r.count = count;
  r.database = db;
  std::array<uint8_t, SpyIndexRecord::kSize> b{};
  r.encode(b);
  return std::string(b.begin(), b.end());
}

std::string spyPlayer(std::string_view name, std::string_view bbsName, uint8_t sex) {
  SpyPlayerRecord r;
  r.name.set(name);
  r.bbsName.set(bbsName);
  r.sex = sex;
  r.level = -1;
  std::array<uint8_t, SpyPlayerRecord::kSize> b{};
  r.encode(b);
  return std::string(b.begin(), b.end());
}

TEST(LeagueRecords, LayoutsByteForByte) {
  const std::string index = spyIndex("1:2/3", 0x0A0B0C0D, 0x0102, 0x0007);
  std::string expected = std::string("1:2/3") + std::string(19, '\0');
  // The explicit length is needed because the literal contains a NUL, at which a plain C string
  // would end. Each number is stored low byte first, so 0x0A0B0C0D becomes 0D 0C 0B 0A.
  expected += std::string("\x0D\x0C\x0B\x0A\x02\x01\x07\x00", 8);
  EXPECT_EQ(index, expected);

  SpyPlayerRecord p;
  p.name.set("Name");
  p.bbsName.set("User");
  p.identity = 3;
  p.level = -66;
  p.points = 70000;
  p.sex = 1;
  std::array<uint8_t, SpyPlayerRecord::kSize> b{};
  p.encode(b);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data()), 4), "Name");
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data() + 25), 4), "User");
  EXPECT_EQ(b[61], 3);
  EXPECT_EQ(le::loadI16(b.data() + 62), -66);
  EXPECT_EQ(le::loadU32(b.data() + 64), 70000u);
  EXPECT_EQ(b[68], 1);
  EXPECT_EQ(SpyPlayerRecord::decode(b), p);
  EXPECT_EQ(spyDatabaseName(7), "GPSPYDB.007");
}

class LeagueListsTest : public ListsTest {
protected:
  LeagueListsTest() {
    ctx.settings.interBbs = true;
    league.members = members;
    league.ownAddress = "2:2/2";
  }

  // Positions matter: the choosers take and return indexes into this list, so 1 is the caller's
  // own BBS and 2 is Gamma.
  const std::vector<LeagueMember> members = {
      {"1:1/1", "Alpha BBS", "Downtown"},
      {"2:2/2", "Own BBS", "Home"},
      {"3:3/3", "Gamma BBS", "A location far longer than thirty-two characters"},
  };
  LeagueView league;
};

TEST_F(LeagueListsTest, MemberChooserListsTheOthersAndTakesOnlyThem) {
  // 1 is the own BBS and 7 lies past the list, so both are refused and asked again; 2 is taken.
  // That makes three prompts.
  kit->queueKeys("1\r7\r2\r");
  EXPECT_EQ(chooseLeagueMember(ctx, league), 2);
  EXPECT_TRUE(shows("0 - Alpha BBS Downtown\n\r"));
  EXPECT_TRUE(shows("2 - Gamma BBS A location far longer than thirt\n\r"));
  EXPECT_FALSE(shows("Own BBS"));
  EXPECT_EQ(occurrences(line(kLineWhichBbs)), 3);

  kit->queueKeys("\r");
  EXPECT_EQ(chooseLeagueMember(ctx, league), -1);

  // Outside the league nothing is shown.
  ctx.settings.interBbs = false;
  kit->clearOutput();
  EXPECT_EQ(chooseLeagueMember(ctx, league), -1);
  EXPECT_TRUE(kit->output().empty());
}

TEST_F(LeagueListsTest, ScoresOfEveryMemberWithThisBbsFromItsOwnScoreFile) {
  kit->queueKeys("\r");
  showLeagueScores(ctx, league);
  EXPECT_TRUE(shows(line(kLineNoLeagueData)));

  writeScores({scoreEntry("Top", 777777), scoreEntry("Next", 5)});
  // The own record claims 1 point, so seeing 777,777 proves that the score file wins over the
  // index.
  writeFile(dir.file("GPIBBS.SPY"), spyIndex("1:1/1", 5000000, 0, 0) + spyIndex("2:2/2", 1, 0, 0) +
                                        spyIndex("9:9/9", 42, 0, 0) + spyIndex("3:3/3", 12, 0, 0));
  kit->clearOutput();
  kit->queueKeys("\r");
  showLeagueScores(ctx, league);
  // Names fill 40 columns: "Alpha BBS" has 9 characters and gets 31 blanks.
  const std::string pad(40, ' ');
  EXPECT_TRUE(shows("Alpha BBS" + pad.substr(9) + " 5,000,000\n\r"));
  EXPECT_TRUE(shows("Own BBS" + pad.substr(7) + " 777,777\n\r"));
  EXPECT_TRUE(shows("Gamma BBS" + pad.substr(9) + " 12\n\r"));
  EXPECT_FALSE(shows(" 42\n\r")); // not a member
  EXPECT_EQ(kit->keysLeft(), 0u);
}

TEST_F(LeagueListsTest, PlayerChooserOffersOnlyPlayersOfTheSexWanted) {
  writeFile(dir.file("GPIBBS.SPY"), spyIndex("1:1/1", 1, 0, 0) + spyIndex("3:3/3", 1, 3, 7));
  writeFile(dir.file("GPSPYDB.007"), spyPlayer("Fem", "fem user", 1) +
                                         spyPlayer("`@Mal", "mal user", 0) +
                                         spyPlayer("Fem2", "fem2 user", 1));
  // 1 is the man filtered out and 5 is past the three records. The index returned is the position
  // in the file: Fem2 is the second woman shown, yet her number is 2.
  kit->queueKeys("1\r5\r2\r");
  LeaguePlayerChoice choice = chooseLeaguePlayer(ctx, league, 2, LeaguePlayerFilter::kFemales);
  EXPECT_EQ(choice.index, 2);
  EXPECT_EQ(choice.bbsName, "fem2 user");
  EXPECT_EQ(choice.database, 7);
  EXPECT_TRUE(shows("0 - Fem\n\r"));
  EXPECT_TRUE(shows("2 - Fem2\n\r"));
  EXPECT_FALSE(shows("Mal"));
  EXPECT_TRUE(shows("Gamma BBS"));

  kit->queueKeys("\r");
  choice = chooseLeaguePlayer(ctx, league, 2, LeaguePlayerFilter::kMales);
  EXPECT_EQ(choice.index, -1);
  EXPECT_EQ(choice.bbsName, "");

  // A member without a player list yet.
  kit->clearOutput();
  // Alpha's index record has a count of 0. The Enter is still consumed after the message.
  kit->queueKeys("\r");
  choice = chooseLeaguePlayer(ctx, league, 0, LeaguePlayerFilter::kAll);
  EXPECT_EQ(choice.index, -1);
  EXPECT_TRUE(shows(line(kLineNoLeagueData)));
  EXPECT_EQ(kit->keysLeft(), 0u);
}

} // namespace
} // namespace gp::testing
