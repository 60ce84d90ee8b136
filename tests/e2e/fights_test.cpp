// Fights between players through the real door: attacks on sleeping players (bribes, the win,
// the lock-out of the victim's login) and fights between two doors on two nodes (either side
// winning, escapes, a challenge given up or left unanswered, a node killed mid-fight), checked on
// the callers' screens and in the user, score, mail, news and flag files.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/news_record.h"
#include "common/records.h"
#include "game/mail/mail.h"
#include "tests/e2e/caller_driver.h"
#include "tests/e2e/game_files.h"
#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

UserRecord player(const std::string &name, int slot, int16_t strength, int32_t hitPoints) {
  UserRecord r;
  r.bbsName.set(name);
  r.name.set(name);
  r.winLine.set(name + " wins");
  r.loseLine.set(name + " loses");
  r.scoreSlot = static_cast<int16_t>(slot);
  r.hitPoints = hitPoints;
  r.maxHitPoints = hitPoints;
  r.fightsLeft = 3;
  r.money = 75;
  r.points = 100;
  r.strength = strength;
  r.defense = 0;
  return r;
}

// The flag files of fights (and attacks) left in the game directory.
std::vector<std::string> fightFiles(const GameDir &dir) {
  std::vector<std::string> out;
  for (const std::string &name : dir.files()) {
    for (const char *ext : {".chl", ".fgg", ".atk", ".kik", ".swp", ".bfa", ".bfo"})
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ext) == 0)
        out.push_back(name);
  }
  return out;
}

std::string fileOf(int number, const char *extension) {
  char name[16];
  std::snprintf(name, sizeof name, "u%07d.%s", number, extension);
  return name;
}

// A 2-byte flag file naming a user number.
std::string numberBytes(int number) {
  return {static_cast<char>(number & 0xFF), static_cast<char>(number >> 8)};
}

// The daily maintenance forced by the sysop while the nodes play.
void forcedMaintenance(const GameDir &dir) {
  DoorSpec setup;
  setup.args = {"-MM"};
  Door run(dir, setup);
  EXPECT_EQ(run.waitExit(std::chrono::seconds(30)), 10);
  EXPECT_FALSE(dir.exists("MAINT.RUN"));
}

// Waits until the flag file exists (true) or is gone (false), for a few seconds at most.
bool flagBecomes(const GameDir &dir, const std::string &name, bool present) {
  const auto deadline = Clock::now() + milliseconds(10000);
  while (dir.exists(name) != present) {
    if (Clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

// ---- The attack on a sleeping player ----

TEST(SleepingAttack, AWinAgainstAnEmptyPocketStillTakesPointsAndTellsTheVictim) {
  GameDir dir;
  UserRecord sleeperBob = player("Bob", 1, 1, 1);
  sleeperBob.money = 0;
  storePlayers(dir, {player("Neo", 0, 1000, 50), sleeperBob});
  Session a(dir, "Neo", 1, 1);
  ASSERT_NO_FATAL_FAILURE(a.enterGame());
  ASSERT_NO_FATAL_FAILURE(a.attack("bo", "Bob"));
  ASSERT_TRUE(a.expect(kLineSquareOff));
  ASSERT_TRUE(a.expect(kLineReallyAttack));
  // While the attack runs, the target is marked with the attacker's number.
  EXPECT_EQ(dir.read("u0000001.bfa"), std::string("\x00\x00", 2));
  EXPECT_EQ(dir.read("u0000000.bfo"), std::string("\x01\x00", 2));
  a.key("y");
  ASSERT_TRUE(a.expect(kLineSleeperTitle));
  a.key("a");
  ASSERT_TRUE(a.expect(kLineYouBeat));
  ASSERT_TRUE(a.expect(kLineLoot));
  ASSERT_TRUE(a.expect("0"));
  ASSERT_TRUE(a.expect(kLineAndEarn));
  ASSERT_TRUE(a.expect("8"));
  ASSERT_TRUE(a.expect(kLineAndEarnEnd));
  ASSERT_TRUE(a.expect(kLinePressEnter));
  EXPECT_EQ(fightFiles(dir), std::vector<std::string>{});
  a.enter();
  ASSERT_TRUE(a.expect(kLineMinutesAfter));
  ASSERT_NO_FATAL_FAILURE(a.leaveFightMenu());
  ASSERT_NO_FATAL_FAILURE(a.quitAndExit());

  const std::vector<UserRecord> users = usersIn(dir);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[1].money, 0u);
  EXPECT_EQ(users[1].status, 1);
  EXPECT_EQ(users[1].points, 92u);
  EXPECT_LE(users[1].hitPoints, 0);
  EXPECT_EQ(users[0].fightsLeft, 2);
  EXPECT_GE(users[0].points, 108u);
  const auto scores = recordsIn<ScoreRecord>(dir, "GP3077.SCR");
  ASSERT_EQ(scores.size(), 2u);
  EXPECT_EQ(scores[1].name.view(), "Bob");
  EXPECT_EQ(scores[1].points, 92u);
  EXPECT_EQ(scores[1].status, 1);
  const auto mail = recordsIn<MailEntry>(dir, "GP3077.MSX");
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].kind, kMailSleepAttack);
  EXPECT_EQ(mail[0].senderName.view(), "Neo");
  EXPECT_EQ(mail[0].recipientBbsName.view(), "Bob");
  const auto news = recordsIn<NewsEntry>(dir, "GPNEWS.TOD");
  ASSERT_FALSE(news.empty());
  EXPECT_EQ(news.back().kind, kNewsFightWon);
  EXPECT_EQ(news.back().text.view(), "Neo wins");
  EXPECT_EQ(news.back().otherName.view(), "Bob");
}

// Neo hangs up at "take his weapon?": the win is complete before the question, the victim has
// his mail and the news the fight.
TEST(SleepingAttack, AHangUpAtTheWeaponQuestionLeavesTheWinComplete) {
  GameDir dir;
  UserRecord bob = player("Bob", 1, 1, 1);
  bob.money = 500;
  bob.weapon = 3;
  storePlayers(dir, {player("Neo", 0, 1000, 50), bob});
  Session a(dir, "Neo", 1, 1);
  ASSERT_NO_FATAL_FAILURE(a.enterGame());
  ASSERT_NO_FATAL_FAILURE(a.attack("bo", "Bob"));
  ASSERT_TRUE(a.expect(kLineReallyAttack));
  a.key("y");
  ASSERT_TRUE(a.expect(kLineSleeperTitle));
  a.key("a");
  ASSERT_TRUE(a.expect(kLineYouBeat));
  ASSERT_TRUE(a.expect(kLineTakeWeapon));
  a.door().hangUp();
  EXPECT_TRUE(a.door().waitExit().has_value());

  const auto users = usersIn(dir);
  EXPECT_EQ(users.at(0).money, 575u);
  EXPECT_EQ(users.at(0).weapon, 0);
  EXPECT_EQ(users.at(1).money, 0u);
  EXPECT_EQ(users.at(1).status, 1);
  EXPECT_EQ(users.at(1).weapon, 3);
  const auto mail = recordsIn<MailEntry>(dir, "GP3077.MSX");
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].kind, kMailSleepAttack);
  EXPECT_EQ(mail[0].recipientBbsName.view(), "Bob");
  const auto news = recordsIn<NewsEntry>(dir, "GPNEWS.TOD");
  ASSERT_FALSE(news.empty());
  EXPECT_EQ(news.back().kind, kNewsFightWon);
  EXPECT_EQ(fightFiles(dir), std::vector<std::string>{});
}

TEST(SleepingAttack, TheHotelBribeDeclinedOrUnaffordableLeavesNoMarks) {
  struct Row {
    const char *name;
    uint32_t money;
    std::string answer;
    int line; // what follows the question
    uint32_t moneyAfter;
    int fightsAfter;
  };
  const Row table[] = {
      {.name = "declined",
       .money = 1000,
       .answer = "n",
       .line = kLineMinutesAfter,
       .moneyAfter = 1000,
       .fightsAfter = 3},
      {.name = "too poor",
       .money = 100,
       .answer = "y",
       .line = kLineCantBribe,
       .moneyAfter = 100,
       .fightsAfter = 3},
      {.name = "paid, then not attacked",
       .money = 1000,
       .answer = "y",
       .line = kLineReallyAttack,
       .moneyAfter = 860,
       .fightsAfter = 2},
  };
  for (const Row &row : table) {
    SCOPED_TRACE(row.name);
    GameDir dir;
    UserRecord attacker = player("Neo", 0, 10, 50);
    attacker.money = row.money;
    UserRecord guest = player("Bob", 1, 10, 50);
    guest.hotel = 1; // the Cheap Motel: 140 at level 0
    storePlayers(dir, {attacker, guest});
    Session a(dir, "Neo", 1, 1);
    ASSERT_NO_FATAL_FAILURE(a.enterGame());
    ASSERT_NO_FATAL_FAILURE(a.attack("bo", "Bob"));
    ASSERT_TRUE(a.expect(kLineBribe));
    ASSERT_TRUE(a.expect("140"));
    ASSERT_TRUE(a.expect(kLineBribeEnd));
    a.key(row.answer);
    ASSERT_TRUE(a.expect(row.line));
    if (row.line == kLineReallyAttack)
      a.key("n");
    else if (row.line == kLineCantBribe)
      a.enter();
    if (row.line != kLineMinutesAfter) {
      ASSERT_TRUE(a.expect(kLineMinutesAfter));
    }
    EXPECT_EQ(fightFiles(dir), std::vector<std::string>{});
    ASSERT_NO_FATAL_FAILURE(a.leaveFightMenu());
    ASSERT_NO_FATAL_FAILURE(a.quitAndExit());
    EXPECT_EQ(usersIn(dir).at(0).money, row.moneyAfter);
    EXPECT_EQ(usersIn(dir).at(0).fightsLeft, row.fightsAfter);
    EXPECT_EQ(usersIn(dir).at(1).status, 0);
  }
}

// Bob's node was killed in the game while he attacked Zed asleep: it left his online flag (held
// by nobody), his snapshot (money 900, newer than the user file's 75), a score-slot notice and
// its own attack's marks. Neo now attacks him asleep; Bob's login is turned away, and leaves as a
// player who leaves: the snapshot in his record, the killed visit's files gone with the refused
// one, Zed free. Neo's win then takes the money of his newest state, once.
TEST(SleepingAttack, TheVictimCannotLogInWhileTheAttackerIsAtHim) {
  GameDir dir;
  UserRecord bob = player("Bob", 1, 1, 1);
  storePlayers(dir, {player("Neo", 0, 1000, 50), bob, player("Zed", 2, 10, 50)});
  bob.money = 900;
  std::array<uint8_t, UserRecord::kSize> snapshot{};
  bob.encode(snapshot);
  dir.write("u0000001.sts", std::string(snapshot.begin(), snapshot.end()));
  dir.write("u0000001.on", "");
  dir.write("u0000001.rnk", numberBytes(1));
  dir.write("u0000001.bfo", numberBytes(2));
  dir.write("u0000002.bfa", numberBytes(1));
  Session a(dir, "Neo", 1, 1);
  ASSERT_NO_FATAL_FAILURE(a.enterGame());
  ASSERT_NO_FATAL_FAILURE(a.attack("bo", "Bob"));
  ASSERT_TRUE(a.expect(kLineReallyAttack));
  {
    Session b(dir, "Bob", 2, 2);
    ASSERT_TRUE(b.expect(kLineIntroKeys));
    b.key("x");
    ASSERT_TRUE(b.expect(kLineFightLockOut));
    b.enter();
    EXPECT_EQ(b.door().waitExit(), 10);
  }
  // The attack is still his to make; nothing else is left under Bob's number, or on Zed.
  std::vector<std::string> bobs;
  for (const std::string &name : dir.files())
    if (name.starts_with("u0000001.") || name.starts_with("u0000002."))
      bobs.push_back(name);
  EXPECT_EQ(bobs, std::vector<std::string>{"u0000001.bfa"});
  EXPECT_EQ(usersIn(dir).at(1).money, 900u);
  a.key("y");
  ASSERT_TRUE(a.expect(kLineSleeperTitle));
  a.key("a");
  ASSERT_TRUE(a.expect(kLineYouBeat));
  ASSERT_TRUE(a.expect(kLinePressEnter));
  a.enter();
  ASSERT_TRUE(a.expect(kLineMinutesAfter));
  EXPECT_EQ(fightFiles(dir), std::vector<std::string>{});
  ASSERT_NO_FATAL_FAILURE(a.leaveFightMenu());
  ASSERT_NO_FATAL_FAILURE(a.quitAndExit());
  const auto users = usersIn(dir);
  EXPECT_EQ(users.at(0).money, 975u);
  EXPECT_EQ(users.at(1).money, 0u);
  EXPECT_EQ(users.at(1).status, 1);
  EXPECT_FALSE(dir.exists("u0000001.sts"));
}

// A mark on Bob naming Neo, who plays but attacks nobody (his node was killed mid-attack
// earlier), locks Bob out of nothing; the mark goes.
TEST(SleepingAttack, AnAttackMarkWhoseAttackerAttacksNobodyLocksNobodyOut) {
  GameDir dir;
  storePlayers(dir, {player("Neo", 0, 10, 50), player("Bob", 1, 10, 50)});
  Session a(dir, "Neo", 1, 1);
  ASSERT_NO_FATAL_FAILURE(a.enterGame());
  dir.write("u0000001.bfa", numberBytes(0));
  Session b(dir, "Bob", 2, 2);
  ASSERT_NO_FATAL_FAILURE(b.enterGame());
  EXPECT_FALSE(dir.exists("u0000001.bfa"));
  ASSERT_NO_FATAL_FAILURE(b.quitAndExit());
}

// A player logged in and still at the entry menu is his node's: he is no sleeper to attack (he
// may bank his money and quit while the attack runs).
TEST(SleepingAttack, APlayerAtTheEntryMenuIsNotAttacked) {
  GameDir dir;
  UserRecord bob = player("Bob", 1, 1, 1);
  bob.money = 5000;
  storePlayers(dir, {player("Neo", 0, 1000, 50), bob});
  Session b(dir, "Bob", 2, 2);
  ASSERT_TRUE(b.expect(kLineIntroKeys));
  b.key("x");
  ASSERT_TRUE(b.expect("menu ENTRY_2"));
  Session a(dir, "Neo", 1, 1);
  ASSERT_NO_FATAL_FAILURE(a.enterGame());
  ASSERT_NO_FATAL_FAILURE(a.attack("bo", "Bob"));
  ASSERT_TRUE(a.expect(kLinePlayerBusy));
  EXPECT_FALSE(a.seenSince(kLineReallyAttack));
  EXPECT_EQ(fightFiles(dir), std::vector<std::string>{});
  a.enter();
  ASSERT_TRUE(a.expect(kLineMinutesAfter));
  ASSERT_NO_FATAL_FAILURE(a.leaveFightMenu());
  ASSERT_NO_FATAL_FAILURE(a.quitAndExit());
  const std::vector<UserRecord> users = usersIn(dir);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[1].money, 5000u);
  EXPECT_EQ(users[1].status, 0);
  EXPECT_EQ(users[0].money, player("Neo", 0, 1000, 50).money);
}

// A door information file a module run left behind (its node died, or its take-back was cut
// short) does not make its player "in a module": only a running node holding him does.
TEST(SleepingAttack, ADoorInformationFileLeftBehindProtectsNobody) {
  GameDir dir;
  storePlayers(dir, {player("Neo", 0, 10, 50), player("Bob", 1, 10, 50)});
  dir.write("u0000001.inf", "left behind\r\n");
  Session a(dir, "Neo", 1, 1);
  ASSERT_NO_FATAL_FAILURE(a.enterGame());
  ASSERT_NO_FATAL_FAILURE(a.attack("bo", "Bob"));
  ASSERT_TRUE(a.expect(kLineReallyAttack));
  a.key("n");
  ASSERT_TRUE(a.expect(kLineMinutesAfter));
  ASSERT_NO_FATAL_FAILURE(a.leaveFightMenu());
  ASSERT_NO_FATAL_FAILURE(a.quitAndExit());
}

// A player out cold or in jail (status 1) is found by his name and the attacker is told why he
// cannot be attacked; nothing is marked, taken or charged.
TEST(SleepingAttack, APlayerOutOfActionIsNamedAndLeftAlone) {
  GameDir dir;
  UserRecord bob = player("Bob", 1, 1, 1);
  bob.status = 1;
  bob.money = 5000;
  storePlayers(dir, {player("Neo", 0, 1000, 50), bob});
  Session a(dir, "Neo", 1, 1);
  ASSERT_NO_FATAL_FAILURE(a.enterGame());
  ASSERT_NO_FATAL_FAILURE(a.attack("bo", "Bob"));
  ASSERT_TRUE(a.expect("Bob"));
  ASSERT_TRUE(a.expect(kLineOutOfAction));
  EXPECT_FALSE(a.seenSince(kLineReallyAttack));
  EXPECT_FALSE(a.seenSince(kLineNobodyFound)) << "not \"nobody by that name\"";
  EXPECT_EQ(fightFiles(dir), std::vector<std::string>{});
  a.enter();
  ASSERT_TRUE(a.expect(kLineMinutesAfter));
  ASSERT_NO_FATAL_FAILURE(a.leaveFightMenu());
  ASSERT_NO_FATAL_FAILURE(a.quitAndExit());
  const std::vector<UserRecord> users = usersIn(dir);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[1].money, 5000u);
  EXPECT_EQ(users[1].status, 1);
  EXPECT_EQ(users[0].fightsLeft, 3);
}

TEST(SleepingAttack, OfTwoAttackersOnOneSleeperTheSecondIsRefused) {
  GameDir dir;
  storePlayers(dir, {player("Neo", 0, 10, 50), player("Bob", 1, 10, 50), player("Zed", 2, 10, 50)});
  Session a(dir, "Neo", 1, 1);
  ASSERT_NO_FATAL_FAILURE(a.enterGame());
  Session b(dir, "Bob", 2, 2);
  ASSERT_NO_FATAL_FAILURE(b.enterGame());
  ASSERT_NO_FATAL_FAILURE(a.notice("Bob"));
  ASSERT_NO_FATAL_FAILURE(a.attack("ze", "Zed"));
  ASSERT_TRUE(a.expect(kLineReallyAttack));
  ASSERT_NO_FATAL_FAILURE(b.attack("ze", "Zed"));
  ASSERT_TRUE(b.expect(kLinePlayerBusy));
  EXPECT_EQ(dir.read("u0000002.bfa"), std::string("\x00\x00", 2));
  EXPECT_FALSE(dir.exists("u0000001.bfo"));
  b.enter();
  ASSERT_TRUE(b.expect(kLineMinutesAfter));
  a.key("n");
  ASSERT_TRUE(a.expect(kLineMinutesAfter));
  EXPECT_EQ(fightFiles(dir), std::vector<std::string>{});
  // Bob may try again now; he stops at the question.
  b.key("k");
  ASSERT_TRUE(b.expect(kLineAttackWhom));
  b.line("ze");
  ASSERT_TRUE(b.expect(kLineQuestionEnd));
  b.key("y");
  ASSERT_TRUE(b.expect(kLineReallyAttack));
  EXPECT_EQ(dir.read("u0000002.bfa"), std::string("\x01\x00", 2));
  b.key("n");
  ASSERT_TRUE(b.expect(kLineMinutesAfter));
  EXPECT_EQ(fightFiles(dir), std::vector<std::string>{});
}

TEST(SleepingAttack, BeatenBySleepingBodyEndsTheDoor) {
  GameDir dir;
  storePlayers(dir, {player("Neo", 0, 0, 1), player("Bob", 1, 1000, 5000)});
  Session a(dir, "Neo", 1, 1);
  ASSERT_NO_FATAL_FAILURE(a.enterGame());
  ASSERT_NO_FATAL_FAILURE(a.attack("bo", "Bob"));
  ASSERT_TRUE(a.expect(kLineReallyAttack));
  a.key("y");
  ASSERT_TRUE(a.expect(kLineSleeperTitle));
  a.key("a");
  ASSERT_TRUE(a.expect("menu ASS_KICKED_P"));
  ASSERT_TRUE(a.expect(kLinePressEnter));
  a.enter();
  EXPECT_EQ(a.door().waitExit(), 10);
  EXPECT_EQ(fightFiles(dir), std::vector<std::string>{});
  const auto users = usersIn(dir);
  EXPECT_EQ(users.at(0).status, 1);
  EXPECT_EQ(users.at(0).money, 0u);
  EXPECT_EQ(users.at(0).points, 92u);
  EXPECT_EQ(users.at(1).status, 0);
  const auto news = recordsIn<NewsEntry>(dir, "GPNEWS.TOD");
  ASSERT_FALSE(news.empty());
  EXPECT_EQ(news.back().kind, kNewsFightLost);
  EXPECT_EQ(news.back().text.view(), "Neo loses");
}

// ---- Fights between two nodes ----

// Neo (node 1) and Bob (node 2) in the game, each having seen the other arrive.
struct TwoNodes {
  GameDir dir;
  std::optional<Session> a;
  std::optional<Session> b;

  void start(const UserRecord &neo, const UserRecord &bob, uint32_t seedA = 1, uint32_t seedB = 2) {
    ASSERT_NO_FATAL_FAILURE(startWith({neo, bob}, seedA, seedB));
  }
  // The same with other players in the user file around Neo and Bob.
  void startWith(const std::vector<UserRecord> &players, uint32_t seedA = 1, uint32_t seedB = 2) {
    storePlayers(dir, players);
    a.emplace(dir, "Neo", 1, seedA);
    ASSERT_NO_FATAL_FAILURE(a->enterGame());
    b.emplace(dir, "Bob", 2, seedB);
    ASSERT_NO_FATAL_FAILURE(b->enterGame());
    ASSERT_NO_FATAL_FAILURE(a->notice("Bob"));
  }
  // Neo challenges Bob, who takes the challenge at his prompt: Neo's first turn.
  void challenge(int neo = 0, int bob = 1) {
    ASSERT_NO_FATAL_FAILURE(a->attack("bo", "Bob"));
    ASSERT_TRUE(a->expect(kLineChallengeOpen));
    ASSERT_TRUE(b->expect("Neo", kNoticeWait));
    ASSERT_TRUE(b->expect(kLineChallenged));
    ASSERT_TRUE(b->expect(kLineWaitForOpponent));
    ASSERT_TRUE(a->expect(kLineOnlineFightTitle));
    ASSERT_TRUE(a->expect(kLineYourMove));
    EXPECT_EQ(dir.read(fileOf(neo, "fgg")), numberBytes(bob));
    EXPECT_EQ(dir.read(fileOf(bob, "fgg")), numberBytes(neo));
    EXPECT_FALSE(dir.exists(fileOf(bob, "chl")));
  }
};

TEST(OnlineFight, TheChallengerWinsAndTakesTheLosersWeaponAtHisLeaving) {
  TwoNodes t;
  UserRecord bob = player("Bob", 1, 1, 1);
  bob.weapon = 3;
  ASSERT_NO_FATAL_FAILURE(t.start(player("Neo", 0, 1000, 50), bob));
  ASSERT_NO_FATAL_FAILURE(t.challenge());
  t.a->key("a");
  ASSERT_TRUE(t.a->expect(kLineStrikeSent));
  ASSERT_TRUE(t.b->expect(kLineHitsYou));
  ASSERT_TRUE(t.b->expect("menu ASS_KICKED_O"));
  ASSERT_TRUE(t.a->expect(kLineYouHit));
  ASSERT_TRUE(t.a->expect(kLineYouWon));
  ASSERT_TRUE(t.a->expect(kLineLoot));
  ASSERT_TRUE(t.a->expect("75"));
  ASSERT_TRUE(t.a->expect(kLineTakeWeapon));
  t.a->key("y");
  ASSERT_TRUE(t.a->expect(kLineNewWeapon));
  ASSERT_TRUE(t.a->expect(kLinePressEnter));
  // The exchange waits for the loser's leaving.
  EXPECT_EQ(t.dir.read("u0000001.swp"), std::string("\x00\x00", 2));
  ASSERT_TRUE(t.b->expect(kLinePressEnter));
  t.b->enter();
  EXPECT_EQ(t.b->door().waitExit(), 10);
  t.a->enter();
  // Back at his menu, Neo hears that Bob left.
  ASSERT_TRUE(t.a->expect(kLineLeftTheGame, kNoticeWait));
  ASSERT_TRUE(t.a->expect(kLinePressEnter));
  t.a->enter();
  ASSERT_NO_FATAL_FAILURE(t.a->leaveFightMenu());
  ASSERT_NO_FATAL_FAILURE(t.a->quitAndExit());

  EXPECT_EQ(fightFiles(t.dir), std::vector<std::string>{});
  const auto users = usersIn(t.dir);
  EXPECT_EQ(users.at(0).money, 150u);
  EXPECT_EQ(users.at(0).weapon, 3);
  EXPECT_GT(users.at(0).points, 100u);
  EXPECT_EQ(users.at(1).money, 0u);
  EXPECT_EQ(users.at(1).status, 1);
  EXPECT_EQ(users.at(1).weapon, 0);
  EXPECT_EQ(users.at(1).points, 92u);
}

TEST(OnlineFight, TheChallengedWinsAndPassesHisDiseaseToTheLoserOfTheOtherSex) {
  TwoNodes t;
  UserRecord neo = player("Neo", 0, 0, 1);
  neo.sex = 1;
  UserRecord bob = player("Bob", 1, 1000, 50);
  bob.sexTurns = 1;
  bob.disease = 2;
  bob.infection = 100;
  ASSERT_NO_FATAL_FAILURE(t.start(neo, bob));
  ASSERT_NO_FATAL_FAILURE(t.challenge());
  t.a->key("a");
  // No strike from Neo: Bob's turn.
  ASSERT_TRUE(t.b->expect(kLineHitsYou));
  ASSERT_TRUE(t.b->expect(kLineOnlineFightTitle));
  ASSERT_TRUE(t.a->expect(kLineYouHit));
  ASSERT_TRUE(t.a->expect(kLineWaitForOpponent));
  ASSERT_TRUE(t.b->expect(kLineYourMove));
  t.b->key("a");
  ASSERT_TRUE(t.a->expect("menu ASS_KICKED_O"));
  ASSERT_TRUE(t.a->expect(kLineWaitForOpponent)); // waiting for the winner's answer
  ASSERT_TRUE(t.b->expect(kLineYouWon));
  ASSERT_TRUE(t.b->expect(kLineSexOffer));
  t.b->key("y");
  ASSERT_TRUE(t.b->expect(kLineHadSex));
  ASSERT_TRUE(t.a->expect(kLineCaughtFrom));
  ASSERT_TRUE(t.a->expect(kLinePressEnter));
  t.a->enter();
  EXPECT_EQ(t.a->door().waitExit(), 10);
  ASSERT_TRUE(t.b->expect(kLinePressEnter));
  t.b->enter();
  ASSERT_TRUE(t.b->expect(kLineMainTitle));
  ASSERT_NO_FATAL_FAILURE(t.b->notice("Neo"));
  t.b->key("q");
  ASSERT_TRUE(t.b->expect(kLineQuitQuestion));
  t.b->key("y");
  EXPECT_EQ(t.b->door().waitExit(), 10);

  EXPECT_EQ(fightFiles(t.dir), std::vector<std::string>{});
  const auto users = usersIn(t.dir);
  EXPECT_EQ(users.at(0).status, 1);
  EXPECT_EQ(users.at(0).money, 0u);
  EXPECT_EQ(users.at(0).disease, 2);
  EXPECT_EQ(users.at(1).money, 150u);
  EXPECT_EQ(users.at(1).sexTurns, 0);
  EXPECT_EQ(users.at(1).daysSinceLaid, 0);
}

TEST(OnlineFight, EscapesFailAndSucceedAndBothPlayOn) {
  TwoNodes t;
  // Nobody can hurt anybody: the fight ends only by running.
  ASSERT_NO_FATAL_FAILURE(t.start(player("Neo", 0, 0, 50), player("Bob", 1, 0, 50), 8, 2));
  ASSERT_NO_FATAL_FAILURE(t.challenge());
  int failed = 0;
  for (;; ++failed) {
    ASSERT_LT(failed, 20);
    t.a->key("g");
    ASSERT_TRUE(t.a->expect(kLineMailDone));
    if (t.a->next() == '2')
      break; // line 212: away
    // Line 213: a failed escape hands Bob the turn, with no harm done.
    ASSERT_TRUE(t.b->expect(kLineOpponentTripped));
    ASSERT_TRUE(t.b->expect(kLineYourMove));
    t.b->key("a");
    ASSERT_TRUE(t.a->expect(kLineYourMove));
  }
  ASSERT_TRUE(t.b->expect(kLineOpponentEscaped));
  EXPECT_GT(failed, 0) << "this seed never fails an escape: pick another";
  t.a->enter();
  t.b->enter();
  ASSERT_TRUE(t.a->expect(kLineMinutesAfter));
  ASSERT_TRUE(t.b->expect(kLineMainTitle));
  EXPECT_EQ(fightFiles(t.dir), std::vector<std::string>{});
  ASSERT_NO_FATAL_FAILURE(t.a->leaveFightMenu());
  ASSERT_NO_FATAL_FAILURE(t.a->quitAndExit());
  ASSERT_NO_FATAL_FAILURE(t.b->notice("Neo"));
  ASSERT_NO_FATAL_FAILURE(t.b->quitAndExit());
  EXPECT_EQ(usersIn(t.dir).at(0).status, 0);
  EXPECT_EQ(usersIn(t.dir).at(1).status, 0);
}

// Bob types a new name (a line input takes no notices), so the challenge stays open.
void bobTypesAName(TwoNodes &t) {
  t.b->key("i");
  ASSERT_TRUE(t.b->expect(kLineNameMenuChoose));
  t.b->key("1");
  ASSERT_TRUE(t.b->expect("menu NEW_NAME"));
}

TEST(OnlineFight, AChallengeGivenUpWithSLeavesNothingBehind) {
  TwoNodes t;
  ASSERT_NO_FATAL_FAILURE(t.start(player("Neo", 0, 10, 50), player("Bob", 1, 10, 50)));
  ASSERT_NO_FATAL_FAILURE(bobTypesAName(t));
  ASSERT_NO_FATAL_FAILURE(t.a->attack("bo", "Bob"));
  ASSERT_TRUE(t.a->expect(kLineChallengeOpen));
  EXPECT_EQ(t.dir.read("u0000001.chl"), std::string("\x00\x00", 2));
  t.a->key("s");
  ASSERT_TRUE(t.a->expect(kLineGaveUp));
  EXPECT_EQ(fightFiles(t.dir), std::vector<std::string>{});
  t.a->enter();
  ASSERT_TRUE(t.a->expect(kLineMinutesAfter));
  // Bob, back at his prompts, finds no challenge.
  t.b->enter();
  ASSERT_TRUE(t.b->expect(kLineNameMenuChoose));
  t.b->key("q");
  ASSERT_TRUE(t.b->expect(kLineMainTitle));
  t.b->door().pumpFor(milliseconds(2500));
  EXPECT_FALSE(t.b->seenSince(kLineChallenged));
}

TEST(OnlineFight, TheChallengerHearsWhenTheChallengedHangsUpOrIsKilled) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "hung up");
    TwoNodes t;
    ASSERT_NO_FATAL_FAILURE(t.start(player("Neo", 0, 10, 50), player("Bob", 1, 10, 50)));
    ASSERT_NO_FATAL_FAILURE(bobTypesAName(t));
    ASSERT_NO_FATAL_FAILURE(t.a->attack("bo", "Bob"));
    ASSERT_TRUE(t.a->expect(kLineChallengeOpen));
    if (killed)
      ::kill(t.b->door().pid(), SIGKILL);
    else
      t.b->door().hangUp();
    t.b->door().waitExit();
    ASSERT_TRUE(t.a->expect(kLineOpponentLeft));
    ASSERT_TRUE(t.a->expect(kLinePressEnter));
    t.a->enter();
    ASSERT_TRUE(t.a->expect(kLineMinutesAfter));
    EXPECT_FALSE(t.dir.exists("u0000001.chl"));
    EXPECT_FALSE(t.dir.exists("u0000000.fgg"));
  }
}

TEST(OnlineFight, EitherSideGoneMidFightLeavesTheOtherPlaying) {
  enum class How { kKilled, kTerminated, kHungUp };
  struct Row {
    const char *name;
    bool challengerGoes;
    How how;
  };
  const Row table[] = {
      {"challenged killed while waiting", false, How::kKilled},
      {"challenged terminated while waiting", false, How::kTerminated},
      {"challenged hangs up while waiting", false, How::kHungUp},
      {"challenger killed at his opponent's turn", true, How::kKilled},
      {"challenger hangs up at his opponent's turn", true, How::kHungUp},
  };
  for (const Row &row : table) {
    SCOPED_TRACE(row.name);
    TwoNodes t;
    ASSERT_NO_FATAL_FAILURE(t.start(player("Neo", 0, 0, 50), player("Bob", 1, 0, 50)));
    ASSERT_NO_FATAL_FAILURE(t.challenge());
    Session &gone = row.challengerGoes ? *t.a : *t.b;
    Session &survivor = row.challengerGoes ? *t.b : *t.a;
    if (row.challengerGoes) {
      // Neo strikes; Bob is at his turn's menu when Neo's node goes.
      t.a->key("a");
      ASSERT_TRUE(t.b->expect(kLineYourMove));
    }
    switch (row.how) {
    case How::kKilled:
      ::kill(gone.door().pid(), SIGKILL);
      break;
    case How::kTerminated:
      ::kill(gone.door().pid(), SIGTERM);
      break;
    case How::kHungUp:
      gone.door().hangUp();
      break;
    }
    // Every wait of the fight ends at once on a hang-up or a signal.
    EXPECT_TRUE(gone.door().waitExit().has_value());
    survivor.key("a");
    ASSERT_TRUE(survivor.expect(kLineOpponentGone));
    ASSERT_TRUE(survivor.expect(kLineOpponentGoneEnd));
    ASSERT_TRUE(survivor.expect(kLinePressEnter));
    survivor.enter();
    ASSERT_TRUE(survivor.expect(row.challengerGoes ? fixtureLine(kLineMainTitle)
                                                   : fixtureLine(kLineMinutesAfter)));
    // The player who went comes back: no fight files of his are left, and he plays.
    const std::string name = row.challengerGoes ? "Neo" : "Bob";
    const int number = row.challengerGoes ? 0 : 1;
    Session again(t.dir, name, 3, 7);
    ASSERT_NO_FATAL_FAILURE(again.enterGame());
    for (const char *ext : {"fgg", "atk", "chl", "kik"}) {
      char file[16];
      std::snprintf(file, sizeof file, "u%07d.%s", number, ext);
      EXPECT_FALSE(t.dir.exists(file)) << file;
    }
    EXPECT_EQ(usersIn(t.dir).at(static_cast<size_t>(number)).status, 0);
  }
}

TEST(OnlineFight, ALoserWaitingForTheWinnersAnswerHearsWhenTheWinnerIsKilled) {
  TwoNodes t;
  UserRecord bob = player("Bob", 1, 1, 1);
  bob.sex = 1;
  UserRecord neo = player("Neo", 0, 1000, 50);
  neo.sexTurns = 1;
  ASSERT_NO_FATAL_FAILURE(t.start(neo, bob));
  ASSERT_NO_FATAL_FAILURE(t.challenge());
  t.a->key("a");
  ASSERT_TRUE(t.b->expect("menu ASS_KICKED_O"));
  ASSERT_TRUE(t.b->expect(kLineWaitForOpponent));
  // Neo is asked about the other sex when his node dies.
  ASSERT_TRUE(t.a->expect(kLineSexOffer));
  ::kill(t.a->door().pid(), SIGKILL);
  t.a->door().waitExit();
  ASSERT_TRUE(t.b->expect(kLineOpponentGone));
  ASSERT_TRUE(t.b->expect(kLineOpponentGoneEnd));
  ASSERT_TRUE(t.b->expect(kLinePressEnter));
  t.b->enter();
  EXPECT_EQ(t.b->door().waitExit(), 10);
  EXPECT_FALSE(t.dir.exists("u0000001.kik"));
  EXPECT_FALSE(t.dir.exists("u0000001.fgg"));
  EXPECT_EQ(usersIn(t.dir).at(1).status, 1);
}

// The sysop's recovery (gp3077 -CR) run as its own process.
void recoverGame(const GameDir &dir) {
  DoorSpec setup;
  setup.args = {"-CR"};
  Door recovery(dir, setup);
  EXPECT_EQ(recovery.waitExit(std::chrono::seconds(30)), 10);
}

// Bob, beaten, sits at his defeat screen with the weapon exchange owed to him when his node is
// killed. His next login finds his defeat stored (not his money back), and the recovery gives him
// the weapon he was owed: the money and the weapons are each in one place.
TEST(OnlineFight, ALoserKilledAtHisDefeatScreenKeepsHisDefeatAndHisExchange) {
  for (const bool recovery : {false, true}) {
    SCOPED_TRACE(recovery ? "recovery" : "next login");
    TwoNodes t;
    UserRecord neo = player("Neo", 0, 1000, 50);
    neo.money = 14;
    UserRecord bob = player("Bob", 1, 1, 1);
    bob.money = 5000;
    bob.weapon = 3;
    ASSERT_NO_FATAL_FAILURE(t.start(neo, bob));
    ASSERT_NO_FATAL_FAILURE(t.challenge());
    t.a->key("a");
    ASSERT_TRUE(t.b->expect("menu ASS_KICKED_O"));
    ASSERT_TRUE(t.a->expect(kLineTakeWeapon));
    t.a->key("y");
    ASSERT_TRUE(t.a->expect(kLineNewWeapon));
    ASSERT_TRUE(t.b->expect(kLinePressEnter));
    ::kill(t.b->door().pid(), SIGKILL);
    t.b->door().waitExit();
    ASSERT_TRUE(t.a->expect(kLinePressEnter));
    t.a->enter();
    ASSERT_TRUE(t.a->expect(kLineMinutesAfter));
    ASSERT_NO_FATAL_FAILURE(t.a->leaveFightMenu());
    ASSERT_NO_FATAL_FAILURE(t.a->quitAndExit());
    if (recovery) {
      recoverGame(t.dir);
    } else {
      Session again(t.dir, "Bob", 3, 5);
      ASSERT_TRUE(again.expect(kLineIntroKeys));
      again.key("x");
      ASSERT_TRUE(again.expect("menu ENTRY_2"));
      again.key("e");
      ASSERT_TRUE(again.expect(kLineOutCold)); // out cold
      again.enter();
      EXPECT_EQ(again.door().waitExit(), 10);
    }
    const auto users = usersIn(t.dir);
    EXPECT_EQ(users.at(0).money, 5014u);
    EXPECT_EQ(users.at(0).weapon, 3);
    EXPECT_EQ(users.at(1).money, 0u);
    EXPECT_EQ(users.at(1).status, 1);
    EXPECT_EQ(users.at(1).weapon, 0);
    EXPECT_EQ(fightFiles(t.dir), std::vector<std::string>{});
  }
}

// Bob's node is killed the moment his defeat reaches Neo's node (the strike file telling it
// appears): his loss is already stored, so after the recovery the two hold the 5,014 they had
// between them, not more.
TEST(OnlineFight, ALoserKilledAsHisDefeatReachesTheWinnerLosesHisMoneyOnce) {
  TwoNodes t;
  UserRecord neo = player("Neo", 0, 1000, 50);
  neo.money = 14;
  UserRecord bob = player("Bob", 1, 1, 1);
  bob.money = 5000;
  ASSERT_NO_FATAL_FAILURE(t.start(neo, bob));
  ASSERT_NO_FATAL_FAILURE(t.challenge());
  // Watched as the node that waits for it would watch: the kill follows its appearance at once.
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, t.dir.path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  t.a->key("a");
  for (bool seen = false; !seen;) {
    pollfd p{watch, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1) << "no strike file came";
    alignas(inotify_event) char events[4096];
    const ssize_t got = ::read(watch, events, sizeof events);
    for (ssize_t at = 0; at < got;) {
      const auto *e = reinterpret_cast<const inotify_event *>(events + at);
      if (e->len > 0 && std::string_view(e->name) == "u0000000.atk")
        seen = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  ::kill(t.b->door().pid(), SIGKILL);
  ::close(watch);
  ASSERT_TRUE(t.a->expect(kLineYouWon));
  t.b->door().waitExit();
  ASSERT_TRUE(t.a->expect(kLineLoot));
  ASSERT_TRUE(t.a->expect("5000"));
  ASSERT_TRUE(t.a->expect(kLinePressEnter));
  t.a->enter();
  ASSERT_TRUE(t.a->expect(kLineMinutesAfter));
  ASSERT_NO_FATAL_FAILURE(t.a->leaveFightMenu());
  ASSERT_NO_FATAL_FAILURE(t.a->quitAndExit());
  recoverGame(t.dir);
  const auto users = usersIn(t.dir);
  EXPECT_EQ(users.at(0).money + users.at(1).money, 5014u);
  EXPECT_EQ(users.at(0).money, 5014u);
  EXPECT_EQ(users.at(1).status, 1);
}

// ---- Renumberings in the middle of fights and attacks; challenges at once ----

// A dead player, whom the next maintenance removes: everyone after him moves down one number.
UserRecord deadPlayer(const std::string &name, int slot) {
  UserRecord r = player(name, slot, 1, 0);
  r.status = 2;
  return r;
}

// The fight files of the flag directory that forward a renumbered fighter.
std::vector<std::string> forwardingNotes(const GameDir &dir) {
  std::vector<std::string> out;
  for (const std::string &name : dir.files())
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".fgc") == 0)
      out.push_back(name);
  return out;
}

TEST(Renumbering, ASleepingTargetMovedByTheMaintenanceStaysMarkedForHisAttacker) {
  GameDir dir;
  UserRecord zed = player("Zed", 2, 1, 1);
  zed.money = 5000;
  storePlayers(dir,
               {player("Neo", 0, 1000, 50), deadPlayer("Dan", 1), zed, player("Bob", 3, 1000, 50)});
  Session a(dir, "Neo", 1, 1);
  ASSERT_NO_FATAL_FAILURE(a.enterGame());
  Session b(dir, "Bob", 2, 2);
  ASSERT_NO_FATAL_FAILURE(b.enterGame());
  ASSERT_NO_FATAL_FAILURE(a.notice("Bob"));
  ASSERT_NO_FATAL_FAILURE(a.attack("ze", "Zed"));
  ASSERT_TRUE(a.expect(kLineReallyAttack));
  EXPECT_EQ(dir.read("u0000002.bfa"), numberBytes(0));
  // Neo's node is slow to take the run up (held still here, so that the moment lasts).
  ASSERT_EQ(::kill(a.door().pid(), SIGSTOP), 0);
  forcedMaintenance(dir);
  // Zed is number 1 now, and his mark moved with him before it left number 2.
  EXPECT_EQ(dir.read("u0000001.bfa"), numberBytes(0));
  EXPECT_FALSE(dir.exists("u0000002.bfa"));
  EXPECT_EQ(dir.read("u0000000.bfo"), numberBytes(1));
  // Bob, moved from 3 to 2, is refused: Zed is Neo's.
  b.key("p");
  ASSERT_TRUE(b.expect(kLinePlayerFightTitle));
  b.key("k");
  ASSERT_TRUE(b.expect(kLineAttackWhom));
  b.line("ze");
  ASSERT_TRUE(b.expect(kLineQuestionEnd));
  b.key("y");
  ASSERT_TRUE(b.expect(kLinePlayerBusy));
  EXPECT_FALSE(b.seenSince(kLineReallyAttack));
  b.enter();
  ASSERT_TRUE(b.expect(kLineMinutesAfter));
  ASSERT_EQ(::kill(a.door().pid(), SIGCONT), 0);
  // Neo fights on and wins Zed's money, once.
  a.key("y");
  ASSERT_TRUE(a.expect(kLineSleeperTitle));
  a.key("a");
  ASSERT_TRUE(a.expect(kLineYouBeat));
  ASSERT_TRUE(a.expect(kLineLoot));
  ASSERT_TRUE(a.expect(kLinePressEnter));
  EXPECT_EQ(fightFiles(dir), std::vector<std::string>{});
  a.enter();
  ASSERT_TRUE(a.expect(kLineMinutesAfter));
  ASSERT_NO_FATAL_FAILURE(b.leaveFightMenu());
  ASSERT_NO_FATAL_FAILURE(b.quitAndExit());

  const std::vector<UserRecord> users = usersIn(dir);
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[0].name.view(), "Neo");
  // Neo is still in the game: his node publishes his record.
  const std::vector<UserRecord> neo = recordsIn<UserRecord>(dir, "u0000000.sts");
  ASSERT_EQ(neo.size(), 1u);
  EXPECT_EQ(neo[0].money, 5075u);
  EXPECT_EQ(users[1].name.view(), "Zed");
  EXPECT_EQ(users[1].money, 0u);
  EXPECT_EQ(users[1].status, 1);
  EXPECT_EQ(users[1].points, 92u); // beaten once
  EXPECT_EQ(users[2].name.view(), "Bob");
  EXPECT_EQ(users[2].money, 75u);
  EXPECT_EQ(users[2].fightsLeft, 3);
}

TEST(Challenge, OfTwoChallengersAtOnceTheSecondHearsThePlayerIsBusy) {
  GameDir dir;
  storePlayers(dir, {player("Neo", 0, 1000, 50), player("Bob", 1, 1, 1), player("Zed", 2, 10, 50)});
  Session a(dir, "Neo", 1, 1);
  ASSERT_NO_FATAL_FAILURE(a.enterGame());
  Session b(dir, "Bob", 2, 2);
  ASSERT_NO_FATAL_FAILURE(b.enterGame());
  ASSERT_NO_FATAL_FAILURE(a.notice("Bob"));
  Session z(dir, "Zed", 3, 3);
  ASSERT_NO_FATAL_FAILURE(z.enterGame());
  ASSERT_NO_FATAL_FAILURE(a.notice("Zed"));
  ASSERT_NO_FATAL_FAILURE(b.notice("Zed"));

  ASSERT_NO_FATAL_FAILURE(a.attack("bo", "Bob"));
  ASSERT_TRUE(a.expect(kLineChallengeOpen));
  ASSERT_NO_FATAL_FAILURE(z.attack("bo", "Bob"));
  ASSERT_TRUE(z.expect(kLinePlayerBusy));
  EXPECT_FALSE(z.seenSince(kLineChallengeOpen));
  EXPECT_EQ(dir.read("u0000001.chl"), numberBytes(0));
  z.enter();
  ASSERT_TRUE(z.expect(kLineMinutesAfter));
  EXPECT_FALSE(dir.exists("u0000002.fgg"));
  // Bob takes the challenge he sees, Neo's, and the two fight it out.
  ASSERT_TRUE(b.expect("Neo", kNoticeWait));
  ASSERT_TRUE(b.expect(kLineChallenged));
  ASSERT_TRUE(a.expect(kLineOnlineFightTitle));
  ASSERT_TRUE(a.expect(kLineYourMove));
  a.key("a");
  ASSERT_TRUE(b.expect("menu ASS_KICKED_O"));
  ASSERT_TRUE(a.expect(kLineYouWon));
  ASSERT_TRUE(a.expect(kLinePressEnter));
  EXPECT_FALSE(dir.exists("u0000001.chl"));
  // Zed may challenge now that nobody waits for Bob (Bob is beaten: the challenge is dropped).
}

TEST(Renumbering, FightersRenumberedOneIntoTheOthersOldNumberFightOn) {
  TwoNodes t;
  ASSERT_NO_FATAL_FAILURE(
      t.startWith({deadPlayer("Dan", 0), player("Neo", 1, 0, 50), player("Bob", 2, 0, 50)}));
  ASSERT_NO_FATAL_FAILURE(t.challenge(1, 2));
  // Neo at his turn's menu, Bob waiting: Neo goes from 1 to 0, Bob from 2 into Neo's 1.
  forcedMaintenance(t.dir);
  ASSERT_TRUE(flagBecomes(t.dir, "u0000000.on", true));
  ASSERT_TRUE(flagBecomes(t.dir, "u0000002.on", false));
  t.a->key("a");
  ASSERT_TRUE(t.b->expect(kLineHitsYou));
  ASSERT_TRUE(t.b->expect(kLineYourMove));
  t.b->key("a");
  ASSERT_TRUE(t.a->expect(kLineHitsYou));
  ASSERT_TRUE(t.a->expect(kLineYourMove));
  EXPECT_FALSE(t.a->seenSince(kLineOpponentGone));
  // Each mark names the other by his number now, and no forwarding note is left.
  EXPECT_EQ(t.dir.read("u0000000.fgg"), numberBytes(1));
  EXPECT_EQ(t.dir.read("u0000001.fgg"), numberBytes(0));
  EXPECT_EQ(forwardingNotes(t.dir), std::vector<std::string>{});
  EXPECT_FALSE(t.dir.exists("u0000002.fgg"));
  EXPECT_FALSE(t.dir.exists("u0000002.atk"));
}

TEST(Renumbering, AFighterRenumberedWhileHisOpponentWaitsIsFollowedAndStaysBusy) {
  TwoNodes t;
  ASSERT_NO_FATAL_FAILURE(t.startWith({player("Neo", 0, 0, 50), deadPlayer("Dan", 1),
                                       player("Bob", 2, 0, 50), player("Zed", 3, 10, 50)}));
  Session z(t.dir, "Zed", 3, 3);
  ASSERT_NO_FATAL_FAILURE(z.enterGame());
  ASSERT_NO_FATAL_FAILURE(t.a->notice("Zed"));
  ASSERT_NO_FATAL_FAILURE(t.b->notice("Zed"));
  ASSERT_NO_FATAL_FAILURE(t.challenge(0, 2));
  t.a->key("a");
  ASSERT_TRUE(t.b->expect(kLineHitsYou));
  ASSERT_TRUE(t.b->expect(kLineYourMove));
  // Bob at his turn's menu, Neo waiting for his strike: Bob goes from 2 to 1, Zed from 3 to 2.
  forcedMaintenance(t.dir);
  ASSERT_TRUE(flagBecomes(t.dir, "u0000001.on", true));
  ASSERT_TRUE(flagBecomes(t.dir, "u0000003.on", false));
  EXPECT_EQ(t.dir.read("u0000001.fgg"), numberBytes(0)); // carried whole
  // A third player's attack finds Bob fighting, and leaves his mark alone.
  ASSERT_NO_FATAL_FAILURE(z.attack("bo", "Bob"));
  ASSERT_TRUE(z.expect(kLinePlayerBusy));
  EXPECT_EQ(t.dir.read("u0000001.fgg"), numberBytes(0));
  z.enter();
  ASSERT_TRUE(z.expect(kLineMinutesAfter));
  t.b->key("a");
  ASSERT_TRUE(t.a->expect(kLineHitsYou));
  ASSERT_TRUE(t.a->expect(kLineYourMove));
  EXPECT_FALSE(t.a->seenSince(kLineOpponentGone));
  EXPECT_EQ(t.dir.read("u0000000.fgg"), numberBytes(1));
  EXPECT_EQ(forwardingNotes(t.dir), std::vector<std::string>{});
}

TEST(Renumbering, AChallengeWaitingForARenumberedPlayerIsCarriedToHim) {
  TwoNodes t;
  ASSERT_NO_FATAL_FAILURE(
      t.startWith({player("Neo", 0, 0, 50), deadPlayer("Dan", 1), player("Bob", 2, 0, 50)}));
  // Bob's node is held still while the challenge waits and the maintenance moves him to 1.
  ASSERT_EQ(::kill(t.b->door().pid(), SIGSTOP), 0);
  ASSERT_NO_FATAL_FAILURE(t.a->attack("bo", "Bob"));
  ASSERT_TRUE(t.a->expect(kLineChallengeOpen));
  EXPECT_EQ(t.dir.read("u0000002.chl"), numberBytes(0));
  forcedMaintenance(t.dir);
  ASSERT_EQ(::kill(t.b->door().pid(), SIGCONT), 0);
  ASSERT_TRUE(t.b->expect("Neo", kNoticeWait));
  ASSERT_TRUE(t.b->expect(kLineChallenged));
  ASSERT_TRUE(t.a->expect(kLineOnlineFightTitle));
  ASSERT_TRUE(t.a->expect(kLineYourMove));
  EXPECT_FALSE(t.a->seenSince(kLineOpponentLeft));
  t.a->key("a");
  ASSERT_TRUE(t.b->expect(kLineHitsYou));
  EXPECT_EQ(t.dir.read("u0000001.fgg"), numberBytes(0));
  EXPECT_EQ(t.dir.read("u0000000.fgg"), numberBytes(1));
  EXPECT_FALSE(t.dir.exists("u0000002.chl"));
  EXPECT_FALSE(t.dir.exists("u0000001.chl"));
}

TEST(Renumbering, AChallengerRenumberedWhileHisChallengeWaitsIsAnsweredUnderHisNewNumber) {
  TwoNodes t;
  ASSERT_NO_FATAL_FAILURE(
      t.startWith({player("Bob", 0, 0, 50), deadPlayer("Dan", 1), player("Neo", 2, 0, 50)}));
  // Bob's node is held still while Neo's challenge waits and the maintenance moves Neo to 1.
  ASSERT_EQ(::kill(t.b->door().pid(), SIGSTOP), 0);
  ASSERT_NO_FATAL_FAILURE(t.a->attack("bo", "Bob"));
  ASSERT_TRUE(t.a->expect(kLineChallengeOpen));
  forcedMaintenance(t.dir);
  ASSERT_TRUE(flagBecomes(t.dir, "u0000002.on", false));
  EXPECT_EQ(t.dir.read("u0000000.chl"), numberBytes(1));
  ASSERT_EQ(::kill(t.b->door().pid(), SIGCONT), 0);
  ASSERT_TRUE(t.b->expect("Neo", kNoticeWait));
  ASSERT_TRUE(t.b->expect(kLineChallenged));
  ASSERT_TRUE(t.a->expect(kLineOnlineFightTitle));
  EXPECT_FALSE(t.a->seenSince(kLineOpponentLeft));
  EXPECT_EQ(t.dir.read("u0000000.fgg"), numberBytes(1));
  EXPECT_EQ(t.dir.read("u0000001.fgg"), numberBytes(0));
}

TEST(Renumbering, AStrikeOnItsWayToARenumberedFighterIsTakenAtHisNewNumber) {
  TwoNodes t;
  ASSERT_NO_FATAL_FAILURE(
      t.startWith({player("Neo", 0, 0, 50), deadPlayer("Dan", 1), player("Bob", 2, 0, 50)}));
  ASSERT_NO_FATAL_FAILURE(t.challenge(0, 2));
  // Neo's strike goes out while Bob's node is held still; the maintenance moves Bob to 1.
  ASSERT_EQ(::kill(t.b->door().pid(), SIGSTOP), 0);
  t.a->key("a");
  ASSERT_TRUE(t.a->expect(kLineStrikeSent));
  forcedMaintenance(t.dir);
  ASSERT_EQ(::kill(t.b->door().pid(), SIGCONT), 0);
  ASSERT_TRUE(t.b->expect(kLineHitsYou));
  ASSERT_TRUE(t.b->expect(kLineYourMove));
  ASSERT_TRUE(t.a->expect(kLineYouHit));
  ASSERT_TRUE(t.a->expect(kLineWaitForOpponent));
  EXPECT_FALSE(t.a->seenSince("damaged"));
  t.b->key("a");
  ASSERT_TRUE(t.a->expect(kLineHitsYou));
  ASSERT_TRUE(t.a->expect(kLineYourMove));
  EXPECT_EQ(t.dir.read("u0000000.fgg"), numberBytes(1));
  EXPECT_EQ(forwardingNotes(t.dir), std::vector<std::string>{});
}

// ---- Damaged fight files ----

TEST(OnlineFight, AStrikeFileWithoutMeaningEndsTheFightCleanly) {
  TwoNodes t;
  ASSERT_NO_FATAL_FAILURE(t.start(player("Neo", 0, 0, 50), player("Bob", 1, 0, 50)));
  ASSERT_NO_FATAL_FAILURE(t.challenge());
  // Bob waits for Neo's strike; a file holding no code arrives instead.
  t.dir.write("u0000001.atk", std::string("\xfb\xff\xff\xff", 4)); // -5
  ASSERT_TRUE(t.b->expect("damaged"));
  ASSERT_TRUE(t.b->expect(kLinePressEnter));
  t.b->enter();
  ASSERT_TRUE(t.b->expect(kLineMainTitle));
  // Neo's strike finds nobody fighting him any more.
  t.a->key("a");
  ASSERT_TRUE(t.a->expect(kLineOpponentGone));
  ASSERT_TRUE(t.a->expect(kLinePressEnter));
  t.a->enter();
  ASSERT_TRUE(t.a->expect(kLineMinutesAfter));
  EXPECT_EQ(fightFiles(t.dir), std::vector<std::string>{});
  EXPECT_EQ(usersIn(t.dir).at(1).hitPoints, 50);
}

TEST(Challenge, AChallengeFileNamingNobodyIsDroppedWithoutAFight) {
  struct Row {
    const char *name;
    std::string content;
  };
  const Row table[] = {
      {"a number beyond the user file", std::string("\xf4\x01", 2)},
      {"a negative number", std::string("\xff\xff", 2)},
      {"wrong size", std::string("\x01\x00\x00", 3)},
      {"empty", std::string()},
  };
  GameDir dir;
  storePlayers(dir, {player("Neo", 0, 10, 50), player("Bob", 1, 10, 50)});
  Session a(dir, "Neo", 1, 1);
  ASSERT_NO_FATAL_FAILURE(a.enterGame());
  for (const Row &row : table) {
    SCOPED_TRACE(row.name);
    dir.write("u0000000.chl", row.content);
    const auto deadline = Clock::now() + kNoticeWait;
    while (dir.exists("u0000000.chl") && Clock::now() < deadline)
      a.door().pumpFor(milliseconds(100));
    EXPECT_FALSE(dir.exists("u0000000.chl"));
    EXPECT_FALSE(a.seenSince(kLineChallenged));
    EXPECT_EQ(fightFiles(dir), std::vector<std::string>{});
  }
  ASSERT_NO_FATAL_FAILURE(a.quitAndExit());
  EXPECT_EQ(usersIn(dir).at(0).status, 0);
  EXPECT_EQ(usersIn(dir).at(1).status, 0);
}

// ---- The name menu ----

// The players online are the ones a running node holds: a node killed in the game leaves its
// player's entry marked online and his flag behind, and he is not listed (nor offered for notes).
TEST(PlayerLists, AKilledNodesPlayerIsNotListedOnline) {
  GameDir dir;
  storePlayers(dir, {player("Neo", 0, 1000, 50), player("Bob", 1, 10, 50)});
  auto b = std::make_unique<Session>(dir, "Bob", 2, 2);
  ASSERT_NO_FATAL_FAILURE(b->enterGame());
  Session a(dir, "Neo", 1, 1);
  ASSERT_NO_FATAL_FAILURE(a.enterGame());
  auto onlineList = [&] {
    const size_t from = a.door().output().size();
    a.key("w");
    EXPECT_TRUE(a.expect(kLinePressEnter));
    const std::string shown = a.door().output().substr(from);
    a.enter();
    EXPECT_TRUE(a.expect(kLineMainTitle));
    return shown;
  };
  EXPECT_NE(onlineList().find("Bob"), std::string::npos);
  ::kill(b->door().pid(), SIGKILL);
  b->door().waitExit();
  b.reset();
  ASSERT_TRUE(dir.exists("u0000001.on"));
  const std::string shown = onlineList();
  EXPECT_EQ(shown.find("Bob"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Neo"), std::string::npos) << shown;
  ASSERT_NO_FATAL_FAILURE(a.quitAndExit());
}

TEST(NameMenu, ATakenNameIsAskedAgainAndOwnNameInOtherLettersIsTaken) {
  GameDir dir;
  storePlayers(dir, {player("Neo", 0, 10, 50), player("Bob", 1, 10, 50)});
  Session a(dir, "Neo", 1, 1);
  ASSERT_NO_FATAL_FAILURE(a.enterGame());
  a.key("i");
  ASSERT_TRUE(a.expect(kLineNameMenuName));
  ASSERT_TRUE(a.expect("Neo"));
  ASSERT_TRUE(a.expect(kLineNameMenuChoose));
  a.key("1");
  ASSERT_TRUE(a.expect("menu NEW_NAME"));
  a.line("bOB");
  ASSERT_TRUE(a.expect(kLineNameTaken));
  a.enter();
  ASSERT_TRUE(a.expect("menu NEW_NAME"));
  a.line("  `4NEO  ");
  ASSERT_TRUE(a.expect(kLineNameMenuChoose));
  a.key("2");
  ASSERT_TRUE(a.expect("menu NEW_WIN"));
  a.line("Another one down");
  ASSERT_TRUE(a.expect(kLineNameMenuChoose));
  a.key("3");
  ASSERT_TRUE(a.expect("menu NEW_LOOSE"));
  a.enter(); // empty: no lose line
  ASSERT_TRUE(a.expect(kLineNameMenuWinSaying));
  ASSERT_TRUE(a.expect("Another one down"));
  ASSERT_TRUE(a.expect(kLineNameMenuChoose));
  a.key("q");
  ASSERT_TRUE(a.expect(kLineMainTitle));
  ASSERT_NO_FATAL_FAILURE(a.quitAndExit());
  const auto users = usersIn(dir);
  EXPECT_EQ(users.at(0).name.view(), "`4NEO");
  EXPECT_EQ(users.at(0).winLine.view(), "Another one down");
  EXPECT_EQ(users.at(0).loseLine.view(), "");
  EXPECT_EQ(users.at(1).name.view(), "Bob");
  const auto scores = recordsIn<ScoreRecord>(dir, "GP3077.SCR");
  EXPECT_EQ(scores.at(0).name.view(), "`4NEO");
}

} // namespace
} // namespace gp::e2e
