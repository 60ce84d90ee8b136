// Finding the caller, the new-character dialogue, the name rules and the creation lock.
#include <gtest/gtest.h>

#include <thread>

#include "common/line_numbers.h"
#include "game/door/game_days.h"
#include "game/session/entry.h"
#include "game/session/login.h"
#include "tests/login/login_world.h"

namespace gp::testing {
namespace {

// Keys of a whole new-character dialogue after the first question.
std::string dialogue(const std::string &name, char sex = 'm', char identity = '1') {
  return name + "\r" + sex + identity + "I win\rI lose\ry";
}

TEST(NameRules, ComparedWithoutCaseColourCodesAndOuterSpaces) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"Neo", "neo", true},     {"`4Neo", "Neo", true},  {"N`!e`@o", "NEO", true},
      {"Neo ", " `4neo", true}, {"Neo", "Neon", false},  {"N eo", "Neo", false},
      {"`4", "", true},         {"\x8e", "\x84", false}, // no case folding outside ASCII
  };
  for (const Case &c : cases)
    EXPECT_EQ(sameGameName(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(NameRules, TypedNamesAreTrimmedAndMustShowSomething) {
  struct Case {
    std::string typed, kept;
  };
  const Case cases[] = {
      {"  Neo  ", "Neo"},
      {"      ", ""},
      {"`4`4`4`4`4`4`4`4`4`4`4`4", ""}, // 24 characters, all colour codes
      {"`4 `@ ", ""},
      {"Neo`", "Neo"},    // a lone backquote would swallow what follows the name
      {"Neo``", "Neo``"}, // a doubled one shows a backquote
      {"`4Neo", "`4Neo"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(cleanGameName(c.typed), c.kept) << c.typed;
}

TEST(NewPlayer, StartingValuesByIdentity) {
  struct Case {
    int identity;
    int16_t strength, defense;
    uint8_t throwing, punching, kicking;
  };
  const Case cases[] = {{0, 5, 4, 10, 10, 20},
                        {1, 4, 4, 20, 10, 10},
                        {2, 3, 6, 4, 18, 18},
                        {3, 4, 5, 14, 13, 13},
                        {4, 6, 3, 11, 20, 11}};
  for (const Case &c : cases) {
    NewCharacter character{"Neo", 1, static_cast<uint8_t>(c.identity), "win", "lose"};
    const UserRecord r = newPlayerRecord("Caller", character, 800);
    EXPECT_EQ(r.strength, c.strength) << c.identity;
    EXPECT_EQ(r.defense, c.defense);
    EXPECT_EQ(r.throwing, c.throwing);
    EXPECT_EQ(r.punching, c.punching);
    EXPECT_EQ(r.kicking, c.kicking);
    EXPECT_EQ(r.fightsLeft, 255); // more than a record holds
    EXPECT_EQ(r.hitPoints, 15);
    EXPECT_EQ(r.maxHitPoints, 15);
    EXPECT_EQ(r.money, 75u);
    EXPECT_EQ(r.sexTurns, 1);
    EXPECT_EQ(r.ibbsTurnsLeft, 2);
    EXPECT_EQ(r.bombsLeft, 1);
    EXPECT_EQ(r.poisonsLeft, 1);
    EXPECT_EQ(r.points + r.level + r.hunger + r.bank + r.rocks + r.weapon + r.extra1 + r.extra2 +
                  static_cast<uint32_t>(r.extra3 + r.newDays + r.condoms),
              0u);
  }
}

TEST(Login, FindsTheCallerByHisExactBbsName) {
  LoginWorld w({veteran("Somebody", "Bob", 0), veteran("Neo Anderson", "Neo", 1)});
  w.kit->info().userName = "Neo Anderson";
  EXPECT_TRUE(findOrCreatePlayer(w.ctx));
  EXPECT_EQ(w.ctx.store->userNumber(), 1);
  EXPECT_EQ(w.player().name.view(), "Neo");
  EXPECT_FALSE(w.shows(w.line(kLineCreateQuestion)));

  // Another case is another caller: he is offered a character.
  LoginWorld other({veteran("Neo Anderson", "Neo", 0)});
  other.kit->info().userName = "neo anderson";
  other.kit->queueKeys("n");
  EXPECT_EQ(other.run([&] { findOrCreatePlayer(other.ctx); }), 10);
  EXPECT_TRUE(other.shows(other.line(kLineCreateQuestion)));
  EXPECT_TRUE(other.shows(other.line(kLineCreateDeclined)));
  EXPECT_EQ(other.users().size(), 1u);
}

TEST(Login, ABbsNameLongerThanTheFieldIsFoundAgain) {
  const std::string longName(50, 'x');
  LoginWorld w({veteran("Bob", "Bob", 0)});
  w.kit->info().userName = longName;
  w.kit->queueKeys("y" + dialogue("Longfellow"));
  ASSERT_TRUE(findOrCreatePlayer(w.ctx));
  EXPECT_EQ(w.ctx.store->userNumber(), 1);

  LoginWorld again;
  again.setPlayers(w.users());
  again.kit->info().userName = longName;
  EXPECT_TRUE(findOrCreatePlayer(again.ctx));
  EXPECT_EQ(again.ctx.store->userNumber(), 1);
  EXPECT_EQ(again.users().size(), 2u);
}

TEST(Login, FirstPlayerEverStartsTheGame) {
  LoginWorld w;
  w.kit->info().userName = "Jane";
  w.kit->queueKeys("y" + dialogue("  `5Trinity  ", 'f', '2'));
  ASSERT_TRUE(findOrCreatePlayer(w.ctx));
  EXPECT_EQ(w.ctx.store->userNumber(), 0);
  const auto users = w.users();
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].name.view(), "`5Trinity");
  EXPECT_EQ(users[0].bbsName.view(), "Jane");
  EXPECT_EQ(users[0].sex, 1);
  EXPECT_EQ(users[0].identity, 1);
  EXPECT_EQ(users[0].winLine.view(), "I win");
  EXPECT_EQ(users[0].loseLine.view(), "I lose");
  EXPECT_EQ(users[0].scoreSlot, 0);
  const auto scores = w.scores();
  ASSERT_EQ(scores.size(), 1u);
  EXPECT_EQ(scores[0].userNumber, 0);
  EXPECT_EQ(scores[0].online, 1); // he is in the game, as every new player is
  EXPECT_EQ(readDateFile(w.dir.file("GPLAST.MNT")), today());
  // Each saying is followed by the same line ends before the next screen.
  for (const char *saying : {"I win", "I lose"})
    EXPECT_TRUE(w.shows(std::string(saying) + "\n\r\n")) << saying;
  EXPECT_EQ(readInt16(w.dir.file("GPGAME.DAY")), 1);
  // The lines of the dialogue in their order.
  size_t at = 0;
  for (int n : {169, 171, 172, 173, 174, 175, 176, 177}) {
    at = w.find(w.line(n), at);
    ASSERT_NE(at, std::string::npos) << n;
  }
  // The question comes with what it asks about: name, identity and sex, then both sayings.
  size_t step = w.find("I lose");
  for (const std::string &shown :
       {"Trinity  " + w.line(363) + "  " + w.line(kLineFemale),
        w.line(kLineStatusWinSaying) + "I win", w.line(kLineStatusLoseSaying) + "I lose",
        w.line(kLineConfirm)}) {
    step = w.find(shown, step);
    ASSERT_NE(step, std::string::npos) << shown << "\n" << w.kit->text();
  }
}

TEST(Login, BadNamesAreAskedAgain) {
  struct Case {
    std::string typed;
    bool taken; // refused with line 168 (otherwise simply asked again)
  };
  const Case cases[] = {
      {"      ", false}, {"`4`4`4`4`4`4`4`4`4`4`4`4", false}, {"bOB", true}, {"`@B`4o`2b", true},
      {"  bob ", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    LoginWorld w({veteran("Someone", "`4Bob", 0)});
    w.kit->info().userName = "Newcomer";
    // The bad name, Enter at the pause when it was taken, then a good name.
    w.kit->queueKeys("y" + c.typed + "\r" + (c.taken ? "\r" : "") + dialogue("Alice"));
    ASSERT_TRUE(findOrCreatePlayer(w.ctx));
    EXPECT_EQ(w.count(w.line(kLineNamePrompt)), 2);
    EXPECT_EQ(w.shows(w.line(kLineNameTaken)), c.taken);
    ASSERT_EQ(w.users().size(), 2u);
    EXPECT_EQ(w.users()[1].name.view(), "Alice");
    EXPECT_EQ(w.scores()[1].userNumber, 1);
  }
}

TEST(Login, NoAtTheConfirmationStartsAgainAtTheName) {
  LoginWorld w({veteran("Someone", "Bob", 0)});
  w.kit->info().userName = "Newcomer";
  w.kit->queueKeys("yFirst\rm1a\rb\rn" + dialogue("Second", 'f', '5'));
  ASSERT_TRUE(findOrCreatePlayer(w.ctx));
  EXPECT_EQ(w.users().at(1).name.view(), "Second");
  EXPECT_EQ(w.users().at(1).identity, 4);
}

TEST(Login, FullUserFileAndUnreadableFiles) {
  LoginWorld w;
  {
    std::vector<uint8_t> bytes(static_cast<size_t>(kMaxPlayers) * UserRecord::kSize, 0);
    writeBytes(w.dir.file("GP3077.USR"), bytes);
  }
  w.kit->info().userName = "Late";
  EXPECT_FALSE(findOrCreatePlayer(w.ctx));
  EXPECT_FALSE(w.shows(w.line(kLineCreateQuestion)));

  // Neither player file readable while a name is checked: errorlevel 12.
  LoginWorld none;
  EXPECT_EQ(none.run([&] { nameTaken(none.ctx, "Neo"); }), 12);
  EXPECT_TRUE(none.shows("Unable to access the user files"));
}

TEST(Login, ATornLastRecordIsOverwrittenNotFollowed) {
  LoginWorld w({veteran("Someone", "Bob", 0)});
  auto users = readBytes(w.dir.file("GP3077.USR"));
  users.resize(users.size() + 100, 0xAB);
  writeBytes(w.dir.file("GP3077.USR"), users);
  auto scores = readBytes(w.dir.file("GP3077.SCR"));
  scores.resize(scores.size() + 7, 0xCD);
  writeBytes(w.dir.file("GP3077.SCR"), scores);

  // The league's marker that the player list went out: a new player means a new list.
  touch(w.dir.file("SENTLIST.PL"));
  w.kit->info().userName = "Newcomer";
  w.kit->queueKeys("y" + dialogue("Alice"));
  ASSERT_TRUE(findOrCreatePlayer(w.ctx));
  EXPECT_FALSE(exists(w.dir.file("SENTLIST.PL")));
  EXPECT_EQ(w.ctx.store->userNumber(), 1);
  EXPECT_EQ(readBytes(w.dir.file("GP3077.USR")).size(), 2 * UserRecord::kSize);
  EXPECT_EQ(w.users().at(1).name.view(), "Alice");
  EXPECT_EQ(w.users().at(1).scoreSlot, 1);
  EXPECT_EQ(w.scores().at(1).userNumber, 1);
}

TEST(Login, AddNewPlayerSeesWhatOtherNodesAddedMeanwhile) {
  LoginWorld w({veteran("Someone", "Bob", 0), veteran("Newcomer", "Neo", 1)});
  NewCharacter taken{"bob", 0, 0, "", ""};
  EXPECT_EQ(addNewPlayer(w.ctx, newPlayerRecord("Other", taken, 20)), AddResult::kNameTaken);
  NewCharacter fresh{"Carol", 0, 0, "", ""};
  EXPECT_EQ(addNewPlayer(w.ctx, newPlayerRecord("Newcomer", fresh, 20)), AddResult::kFound);
  EXPECT_EQ(w.ctx.store->userNumber(), 1);
  EXPECT_EQ(w.player().name.view(), "Neo");
  EXPECT_EQ(w.users().size(), 2u);
}

TEST(Login, NodesCreatingAtOnceGetTheirOwnNumbersAndSlots) {
  LoginWorld seed({veteran("Founder", "Founder", 0)});
  constexpr int kPerNode = 40;
  auto node = [&](int id) {
    LoginWorld w; // its own context and store on the same game directory
    w.ctx.gameDirectory = seed.dir.path();
    w.ctx.store = std::make_unique<PlayerStore>(w.ctx.settings, seed.dir.path());
    for (int i = 0; i < kPerNode; ++i) {
      const std::string name = "N" + std::to_string(id) + "-" + std::to_string(i);
      NewCharacter c{name, 0, 0, "", ""};
      ASSERT_EQ(addNewPlayer(w.ctx, newPlayerRecord(name, c, 20)), AddResult::kAdded);
    }
  };
  std::thread a(node, 1);
  std::thread b(node, 2);
  a.join();
  b.join();
  const auto users = seed.users();
  const auto scores = seed.scores();
  ASSERT_EQ(users.size(), 1u + 2 * kPerNode);
  ASSERT_EQ(scores.size(), users.size());
  for (size_t u = 0; u < users.size(); ++u) {
    const ScoreRecord &entry = scores.at(static_cast<size_t>(users[u].scoreSlot));
    EXPECT_EQ(entry.userNumber, static_cast<int>(u));
    EXPECT_EQ(entry.name.view(), users[u].name.view());
    EXPECT_EQ(users[u].bbsName.view(), users[u].name.view());
  }
}

} // namespace
} // namespace gp::testing
