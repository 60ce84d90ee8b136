// Playing through the real door: a new character on an empty game, returning callers, callers
// turned away, hunger, two nodes meeting, and bad names.
#include <fcntl.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <ctime>
#include <string>
#include <vector>

#include "common/records.h"
#include "common/shared_file.h"
#include "tests/e2e/caller_driver.h"
#include "tests/e2e/game_files.h"
#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {

// A player as a returning caller has him, a little hurt: his record in slot i of both files.
UserRecord storedPlayer(const std::string &bbsName, const std::string &name, int slot) {
  UserRecord r = returningPlayer(bbsName, name, slot);
  r.hitPoints = 5;
  return r;
}

// A caller on a socket, reading numbers whole: "line 1" is not the start of "line 10" or
// "line 177".
Session visit(const GameDir &dir, const std::string &bbsName, int node = 1) {
  return Session(dir, socketCaller(dir, bbsName, node), Numbers::Whole);
}

TEST(Play, NewCallerOnAnEmptyGameCreatesACharacterAndLeavesCleanly) {
  GameDir dir;
  {
    Session s = visit(dir, "Jane Doe");
    s.createCharacter("`4Trinity");
    s.entryScreens();
    ASSERT_TRUE(s.expect(kLineMainTitle));
    s.quit();
    EXPECT_TRUE(s.expect(kLineBulletinsDone));
    EXPECT_EQ(s.door().waitExit(), 10);
  }
  const auto users = usersIn(dir);
  ASSERT_EQ(dir.read("GP3077.USR")->size(), UserRecord::kSize);
  const UserRecord &p = users[0];
  EXPECT_EQ(p.bbsName.view(), "Jane Doe");
  EXPECT_EQ(p.name.view(), "`4Trinity");
  EXPECT_EQ(p.winLine.view(), "Ha ha");
  EXPECT_EQ(p.loseLine.view(), "Ouch");
  EXPECT_EQ(p.sex, 1);
  EXPECT_EQ(p.identity, 3);
  EXPECT_EQ(p.scoreSlot, 0);
  EXPECT_EQ(p.fightsLeft, 20);
  EXPECT_EQ(p.hitPoints, 15);
  EXPECT_EQ(p.maxHitPoints, 15);
  EXPECT_EQ(p.money, 75u);
  EXPECT_EQ(p.points, 0u);
  EXPECT_EQ(p.level, 0);
  EXPECT_EQ(p.hunger, 0);
  EXPECT_EQ(p.sexTurns, 1);
  EXPECT_EQ(p.ibbsTurnsLeft, 2);
  EXPECT_EQ(p.bombsLeft, 1);
  EXPECT_EQ(p.poisonsLeft, 1);
  EXPECT_EQ(p.strength, 4);
  EXPECT_EQ(p.defense, 5);
  EXPECT_EQ(p.throwing, 14);
  EXPECT_EQ(p.punching, 13);
  EXPECT_EQ(p.kicking, 13);
  EXPECT_EQ(p.status, 0);

  ASSERT_EQ(dir.read("GP3077.SCR")->size(), ScoreRecord::kSize);
  const ScoreRecord entry = scoresIn(dir)[0];
  EXPECT_EQ(entry.name.view(), "`4Trinity");
  EXPECT_EQ(entry.userNumber, 0);
  EXPECT_EQ(entry.online, 0);

  EXPECT_EQ(dir.read("GPLAST.MNT"), todayStamp());
  EXPECT_EQ(dir.read("GPGAME.DAY"), std::string("\x01\x00", 2));
  for (const std::string &name : dir.files())
    EXPECT_NE(name.rfind("u0000000.", 0), 0u) << name;
  ASSERT_TRUE(dir.exists("GPSCORES.ANS"));
  ASSERT_TRUE(dir.exists("GPSCORES.ASC"));
  EXPECT_NE(dir.read("GPSCORES.ASC")->find("Trinity"), std::string::npos);
}

TEST(Play, ReturningCallerOwedDaysGetsOneNewDay) {
  GameDir dir;
  UserRecord me = storedPlayer("Neo", "Neo", 0);
  me.newDays = 3;
  me.hunger = 20;
  storePlayers(dir, {me});
  {
    Session s = visit(dir, "Neo");
    s.enterGame(true);
    EXPECT_FALSE(s.seenSince(kLineNewDay));
    s.quitAndExit();
  }
  const UserRecord after = usersIn(dir).at(0);
  EXPECT_EQ(after.newDays, 0);
  EXPECT_EQ(after.hunger, 30); // one day's hunger, not three
  EXPECT_EQ(after.points, 10u);
  EXPECT_EQ(after.hitPoints, 15);
  EXPECT_EQ(after.fightsLeft, 20);
  EXPECT_EQ(scoresIn(dir).at(0).points, 10u);
}

TEST(Play, DeadAndUnconsciousPlayersAreTurnedAway) {
  struct Case {
    uint8_t status;
    int16_t newDays;
    std::string line;
  };
  const Case cases[] = {{2, 0, fixtureLine(kLineDead)},
                        {2, 1, fixtureLine(kLineDead)},
                        {1, 0, fixtureLine(kLineOutCold)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line + " status " + std::to_string(c.status));
    GameDir dir;
    UserRecord me = storedPlayer("Neo", "Neo", 0);
    me.status = c.status;
    me.newDays = c.newDays;
    storePlayers(dir, {me});
    Session s = visit(dir, "Neo");
    ASSERT_NO_FATAL_FAILURE(s.toEntryMenu());
    s.key("e");
    ASSERT_TRUE(s.expect(c.line));
    ASSERT_TRUE(s.expect(kLinePressEnter));
    s.enter();
    EXPECT_EQ(s.door().waitExit(), 10);
    EXPECT_FALSE(s.seenSince(kLineMainTitle));
    EXPECT_EQ(usersIn(dir).at(0).status, c.status);
    EXPECT_EQ(scoresIn(dir).at(0).online, 0);
  }
}

TEST(Play, UnconsciousPlayerWithANewDayWakesUp) {
  GameDir dir;
  UserRecord me = storedPlayer("Neo", "Neo", 0);
  me.status = 1;
  me.newDays = 1;
  storePlayers(dir, {me});
  Session s = visit(dir, "Neo");
  ASSERT_NO_FATAL_FAILURE(s.toEntryMenu());
  s.key("e");
  ASSERT_TRUE(s.expect(kLineWokeUp));
  ASSERT_TRUE(s.expect(kLinePressEnter));
  s.enter();
  ASSERT_TRUE(s.expect(kLinePressEnter));
  s.enter();
  ASSERT_TRUE(s.expect(kLinePressEnter));
  s.enter();
  ASSERT_TRUE(s.expect(kLineNewsChoice));
  s.enter();
  ASSERT_TRUE(s.expect(kLineMainTitle));
  s.quitAndExit();
  EXPECT_EQ(usersIn(dir).at(0).status, 0);
  EXPECT_EQ(usersIn(dir).at(0).points, 0u); // waking up earns nothing
}

TEST(Play, StarvingPlayerGoesToTheFoodPlaceFirstAndDiesIfHeLeavesHungry) {
  GameDir dir;
  UserRecord me = storedPlayer("Neo", "Neo", 0);
  me.newDays = 1;
  me.hunger = 95;
  storePlayers(dir, {me});
  {
    Session s = visit(dir, "Neo");
    ASSERT_NO_FATAL_FAILURE(s.toEntryMenu());
    s.key("e");
    ASSERT_TRUE(s.expect(kLineNewDay));
    ASSERT_TRUE(s.expect(kLinePressEnter));
    s.enter();
    ASSERT_TRUE(s.expect(kLinePressEnter));
    s.enter();
    ASSERT_TRUE(s.expect(kLinePressEnter));
    s.enter();
    ASSERT_TRUE(s.expect(kLineNewsChoice));
    s.enter();
    ASSERT_TRUE(s.expect(kLineStarving));
    ASSERT_TRUE(s.expect(kLinePressEnter));
    s.enter();
    ASSERT_TRUE(s.expect(kLineFoodTitle)); // the food place; he leaves without eating
    s.key("q");
    ASSERT_TRUE(s.expect(kLineMainTitle));
    s.quit();
    // Leaving at hunger 100: death by hunger, and the leaving goes on.
    ASSERT_TRUE(s.expect(kLineDeathHunger));
    ASSERT_TRUE(s.expect(kLinePressEnter));
    s.enter();
    EXPECT_TRUE(s.expect(kLineBulletinsDone));
    EXPECT_EQ(s.door().waitExit(), 10);
  }
  const UserRecord after = usersIn(dir).at(0);
  EXPECT_EQ(after.status, 2);
  EXPECT_EQ(after.hunger, 0);
  EXPECT_EQ(scoresIn(dir).at(0).status, 2);
  EXPECT_EQ(scoresIn(dir).at(0).online, 0);
  EXPECT_NE(dir.read("GPNEWS.TOD").value_or("").find("died of hunger"), std::string::npos);
  // The sysop's log says he left dead.
  const std::string log = dir.read("GP3077.LOG").value_or("");
  EXPECT_NE(log.find(": leaves: Neo (user 0), quit, errorlevel 10, dead\n"), std::string::npos)
      << log;
}

TEST(Play, APlayerBeatenUpInHisSleepWaitsForTheAttackerToLeave) {
  struct Case {
    bool attackerOnline;
  };
  for (const Case c : {Case{true}, Case{false}}) {
    SCOPED_TRACE(c.attackerOnline);
    GameDir dir;
    storePlayers(dir, {storedPlayer("Neo", "Neo", 0), storedPlayer("Bob", "Bob", 1)});
    dir.write("u0000000.bfa", std::string("\x01\x00", 2));
    // The attacker's node is running: it holds his online flag locked, and his own mark names
    // his target.
    File held;
    if (c.attackerOnline) {
      dir.write("u0000001.bfo", std::string("\x00\x00", 2));
      const std::string flag = dir.path() + "/u0000001.on";
      openFile(flag, OpenMode::kOpenOrCreate);
      held = openFile(flag, OpenMode::kRead);
      ASSERT_TRUE(held && lockRegion(held.fd(), F_RDLCK, 0, 0));
    }
    Session s = visit(dir, "Neo");
    ASSERT_TRUE(s.expect(kLineIntroKeys));
    s.key("x");
    if (c.attackerOnline) {
      ASSERT_TRUE(s.expect(kLineFightLockOut));
      ASSERT_TRUE(s.expect(kLinePressEnter));
      s.enter();
      EXPECT_EQ(s.door().waitExit(), 10);
      EXPECT_TRUE(dir.exists("u0000000.bfa"));
    } else {
      ASSERT_TRUE(s.expect("menu ENTRY_2"));
      EXPECT_FALSE(dir.exists("u0000000.bfa"));
      s.key("q");
      EXPECT_EQ(s.door().waitExit(), 10);
    }
  }
}

TEST(Play, TwoNodesSeeEachOtherArriveTalkAndLeave) {
  GameDir dir;
  storePlayers(dir, {storedPlayer("Neo", "`4Neo", 0), storedPlayer("Bob", "Bob", 1)});

  Session a = visit(dir, "Neo", 1);
  a.enterGame();

  Session b = visit(dir, "Bob", 2);
  b.enterGame();

  // Bob's arrival shows at Neo's prompt: the sender, line 360 (code 10), then Enter.
  a.noticeArrival("Bob");

  // Bob sends Neo a note from the mail menu.
  b.key("m");
  ASSERT_TRUE(b.expect(kLineMailTitle));
  b.key("o");
  ASSERT_TRUE(b.expect(kLineNoteToWhom));
  b.line("neo");
  ASSERT_TRUE(b.expect(kLineQuestionEnd));
  b.key("y");
  ASSERT_TRUE(b.expect(kLineNotePrompt));
  b.line("Meet me at the fountain");
  ASSERT_TRUE(b.expect(kLineNoteSent));
  ASSERT_TRUE(b.expect(kLinePressEnter));
  b.enter();
  ASSERT_TRUE(b.expect(kLineMailTitle));
  b.key("q");
  ASSERT_TRUE(b.expect(kLineMainTitle));

  ASSERT_TRUE(a.expect("Meet me at the fountain", kNoticeWait));
  ASSERT_TRUE(a.expect(kLinePressEnter));
  a.enter();

  // Neo leaves: Bob hears of it (line 361, code 11).
  a.quitAndExit();
  b.noticeLeaving("Neo");

  // Neo comes back: now Bob sees him arrive, and Neo sees Bob leave.
  Session again = visit(dir, "Neo", 1);
  again.enterGame();
  b.noticeArrival("Neo");
  ASSERT_TRUE(b.expect(kLineMainTitle));
  b.quitAndExit();
  again.noticeLeaving("Bob");
  again.quitAndExit();

  for (const std::string &name : dir.files())
    EXPECT_NE(name.front(), 'u') << name << " left behind";
  for (const ScoreRecord &entry : scoresIn(dir))
    EXPECT_EQ(entry.online, 0);
}

TEST(Play, NewCallersBadNamesAreRefused) {
  GameDir dir;
  storePlayers(dir, {storedPlayer("Neo", "`4Neo", 0)});
  Session s = visit(dir, "Newcomer");
  ASSERT_TRUE(s.expect(kLineIntroKeys));
  s.key("x");
  ASSERT_TRUE(s.expect(kLineCreateQuestion));
  s.key("y");
  // Only spaces, then only colour codes (24 characters): the name is asked again.
  ASSERT_TRUE(s.expect(kLineNamePrompt));
  s.line("      ");
  ASSERT_TRUE(s.expect(kLineNamePrompt));
  s.line("`1`2`3`4`5`6`7`8`9`0`!`@");
  ASSERT_TRUE(s.expect(kLineNamePrompt));
  // The taken name in another case and colours: line 168 and a pause.
  s.line("`%nEO");
  ASSERT_TRUE(s.expect(kLineNameTaken));
  ASSERT_TRUE(s.expect(kLinePressEnter));
  s.enter();
  ASSERT_TRUE(s.expect(kLineNamePrompt));
  // 24 characters with colour codes, and a name longer than the field is cut at 24.
  s.line("`4M`@o`4r`@p`4h`@e`4u`@s`4!`@!");
  ASSERT_TRUE(s.expect(kLineSexPrompt));
  s.key("m");
  ASSERT_TRUE(s.expect(kLineIdentityPrompt));
  s.key("5");
  ASSERT_TRUE(s.expect("menu NEW_WIN"));
  s.line(std::string(60, 'w'));
  ASSERT_TRUE(s.expect("menu NEW_LOOSE"));
  s.line("");
  ASSERT_TRUE(s.expect(kLineConfirm));
  s.key("y");
  ASSERT_TRUE(s.expect("menu ENTRY_2"));
  s.key("q");
  EXPECT_EQ(s.door().waitExit(), 10);
  const auto users = usersIn(dir);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[1].name.view(), "`4M`@o`4r`@p`4h`@e`4u`@s");
  EXPECT_EQ(users[1].winLine.view(), std::string(40, 'w'));
  EXPECT_EQ(users[1].loseLine.view(), "");
  EXPECT_EQ(scoresIn(dir).size(), 2u);
}

} // namespace
} // namespace gp::e2e

namespace gp::e2e {
namespace {

// The sysop's log after each way a caller leaves: the lines of one session in order, each with
// date, time and node.
TEST(Play, TheLogTellsHowEachSessionStartedAndEnded) {
  enum class End { Quit, HangUp, SigHup, Killed };
  struct Case {
    End end;
    std::string leaving; // the last line of the session ("" when the node died)
  };
  const Case cases[] = {
      {End::Quit, "node 2: leaves: Trinity (user 0), quit, errorlevel 10"},
      {End::HangUp, "node 2: leaves: Trinity (user 0), hang-up (connection closed), errorlevel 10"},
      {End::SigHup, "node 2: leaves: Trinity (user 0), hang-up (SIGHUP), errorlevel 10"},
      {End::Killed, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.leaving);
    GameDir dir;
    {
      Session s = visit(dir, "Jane\x1b Doe", 2);
      s.createCharacter("`4Trinity");
      s.entryScreens();
      ASSERT_TRUE(s.expect(kLineMainTitle));
      switch (c.end) {
      case End::Quit:
        s.quit();
        break;
      case End::HangUp:
        s.door().hangUp();
        break;
      case End::SigHup:
        kill(s.door().pid(), SIGHUP);
        break;
      case End::Killed:
        kill(s.door().pid(), SIGKILL);
        break;
      }
      s.door().waitExit();
    }
    const std::optional<std::string> log = dir.read("GP3077.LOG");
    ASSERT_TRUE(log);
    std::vector<std::string> lines;
    for (size_t at = 0; at < log->size();) {
      const size_t end = log->find('\n', at);
      ASSERT_NE(end, std::string::npos) << *log;
      lines.push_back(log->substr(at, end - at));
      at = end + 1;
    }
    std::vector<std::string> expected = {
        // The drop file's ESC is a space in the name, as in every name from a drop file.
        "node 2: start: telnet socket (DOOR32.SYS), caller Jane  Doe",
        "node 2: login: Trinity (user 0), a new player"};
    if (!c.leaving.empty())
      expected.push_back(c.leaving);
    ASSERT_EQ(lines.size(), expected.size()) << *log;
    for (size_t i = 0; i < lines.size(); ++i) {
      // "2026-12-14 21:05:09 " then the node and the event.
      ASSERT_GE(lines[i].size(), 20u);
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(lines[i][0])) && lines[i][4] == '-' &&
                  lines[i][13] == ':' && lines[i][19] == ' ')
          << lines[i];
      EXPECT_EQ(lines[i].substr(20), expected[i]);
    }

    if (c.end == End::Killed) {
      // The next visit finds the flag the dead node left and says so.
      Session again = visit(dir, "Jane\x1b Doe", 3);
      again.enterGame();
      again.quit();
      again.door().waitExit();
      const std::string after = dir.read("GP3077.LOG").value_or("");
      EXPECT_NE(after.find("node 3: killed: the last visit of Trinity (user 0) ended without "
                           "leaving the door (its node died; found at this login)"),
                std::string::npos)
          << after;
      EXPECT_NE(after.find("node 3: leaves: Trinity (user 0), quit, errorlevel 10"),
                std::string::npos)
          << after;
    }
  }
}

} // namespace
} // namespace gp::e2e
