// The new day, the day stamp, the day start with its arrival notices, and the entry menu.
#include <gtest/gtest.h>

#include "common/line_numbers.h"
#include "game/door/game_days.h"
#include "game/mail/mail.h"
#include "game/player/new_day.h"
#include "game/session/entry.h"
#include "tests/common/online_flag.h"
#include "tests/login/login_world.h"

namespace gp::testing {
namespace {

TEST(NewDay, DailyChangesOfTheRecord) {
  struct Case {
    const char *what;
    void (*before)(UserRecord &);
    void (*check)(const UserRecord &);
  };
  const Case cases[] = {
      {"infection 4 cures the disease", [](UserRecord &p) { p.infection = 4, p.disease = 3; },
       [](const UserRecord &p) {
         EXPECT_EQ(p.infection, 0);
         EXPECT_EQ(p.disease, 0);
       }},
      {"infection 5 keeps it", [](UserRecord &p) { p.infection = 5, p.disease = 3; },
       [](const UserRecord &p) {
         EXPECT_EQ(p.infection, 1);
         EXPECT_EQ(p.disease, 3);
       }},
      {"a disease above 4 is 4", [](UserRecord &p) { p.infection = 50, p.disease = 9; },
       [](const UserRecord &p) { EXPECT_EQ(p.disease, 4); }},
      {"hunger stops at 100", [](UserRecord &p) { p.hunger = 95; },
       [](const UserRecord &p) { EXPECT_EQ(p.hunger, 100); }},
      {"addiction above 10 falls by 10",
       [](UserRecord &p) { p.addiction = 15, p.daysSinceHit = 2; },
       [](const UserRecord &p) {
         EXPECT_EQ(p.addiction, 5);
         EXPECT_EQ(p.daysSinceHit, 3);
       }},
      {"addiction of 10 is gone", [](UserRecord &p) { p.addiction = 10, p.daysSinceHit = 2; },
       [](const UserRecord &p) {
         EXPECT_EQ(p.addiction, 0);
         EXPECT_EQ(p.daysSinceHit, 0);
       }},
      {"allowances", [](UserRecord &p) { p.level = 6, p.high = 70, p.daysSinceLaid = 4; },
       [](const UserRecord &p) {
         EXPECT_EQ(p.sexTurns, 7);
         EXPECT_EQ(p.high, 0);
         EXPECT_EQ(p.daysSinceLaid, 5);
         EXPECT_EQ(p.hitPoints, 40);
         EXPECT_EQ(p.fightsLeft, 20);
         EXPECT_EQ(p.bombsLeft, 1);
         EXPECT_EQ(p.poisonsLeft, 1);
         EXPECT_EQ(p.ibbsTurnsLeft, 2);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    UserRecord p;
    p.maxHitPoints = 40;
    p.bombsLeft = 0;
    c.before(p);
    applyNewDay(p, 20);
    c.check(p);
  }
  UserRecord p;
  applyNewDay(p, 800);
  EXPECT_EQ(p.fightsLeft, 255);
}

TEST(DayStamp, OneDayPerDateAndNoneAfterTodaysMaintenance) {
  const GameDate now = today();
  GameDate yesterday = now;
  yesterday.day = static_cast<uint8_t>(now.day == 1 ? 2 : now.day - 1);
  struct Case {
    const char *what;
    std::optional<GameDate> lastMaintenance;
    std::optional<GameDate> stamp;
    bool added;
  };
  const Case cases[] = {
      {"no stamp yet", std::nullopt, std::nullopt, true},
      {"stamped yesterday", yesterday, yesterday, true},
      {"stamped today", yesterday, now, false},
      {"maintenance ran today", now, std::nullopt, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LoginWorld w({veteran("Neo", "Neo", 0)});
    w.logIn(0);
    if (c.lastMaintenance)
      writeDateFile(w.dir.file("GPLAST.MNT"), *c.lastMaintenance);
    if (c.stamp)
      writeDateFile(w.dir.file("u0000000.tdp"), *c.stamp);
    EXPECT_EQ(dayStampCheck(w.ctx), c.added);
    EXPECT_EQ(w.player().newDays, c.added ? 1 : 0);
    if (c.added) {
      EXPECT_EQ(readDateFile(w.dir.file("u0000000.tdp")), now);
    }
    // A second login the same day gives nothing more.
    EXPECT_FALSE(dayStampCheck(w.ctx));
  }
}

TEST(DayStart, AnnouncesThePlayerToEveryoneOnlineAndMarksHimOnline) {
  LoginWorld w({veteran("Neo", "`4Neo", 0), veteran("B", "Bob", 1), veteran("C", "Cid", 2)});
  w.logIn(0);
  w.player().newDays = 3;
  File one = holdOnlineFlag(w.dir.file("u0000001.on"));
  File two = holdOnlineFlag(w.dir.file("U0000002.ON"));
  // New day, status, players online, news, then quit from the main menu.
  w.kit->queueKeys("\r\r\r\rQY");
  EXPECT_EQ(w.run([&] { enterGame(w.ctx); }), -1);
  for (const char *other : {"u0000001.omg", "u0000002.omg"}) {
    const auto notes = notesIn(w.ctx.store->flagPath(other));
    ASSERT_EQ(notes.size(), 1u) << other;
    EXPECT_TRUE(notes[0].isNotice());
    EXPECT_EQ(notes[0].noticeCode(), kNoticeArrived);
    EXPECT_EQ(notes[0].senderName.view(), "`4Neo");
  }
  EXPECT_TRUE(exists(w.dir.file("u0000000.on")));
  EXPECT_TRUE(exists(w.dir.file("u0000000.sts")));
  EXPECT_FALSE(exists(w.dir.file("u0000000.omg")));
  EXPECT_EQ(w.count(w.line(kLineNewDay)), 1); // three days owed, one new day
  EXPECT_EQ(w.player().points, 10u);
  EXPECT_EQ(w.player().newDays, 0);
  EXPECT_EQ(w.scores()[0].online, 1);
  EXPECT_FALSE(w.ctx.entering);
}

// A damaged record owing a negative number of days owes none: no new day, and an unconscious
// player stays out cold.
TEST(DayStart, NegativeDaysOwedCountAsNone) {
  struct Case {
    uint8_t status;
    int exitCode; // -1: on to the main menu, quit there
  };
  for (const Case &c : {Case{0, -1}, Case{1, 10}}) {
    SCOPED_TRACE(int{c.status});
    LoginWorld w({veteran("Neo", "Neo", 0)});
    w.ctx.settings.singleNodeOnly = true;
    w.logIn(0);
    w.player().newDays = -5;
    w.player().status = c.status;
    w.kit->queueKeys("\r\r\rQY");
    EXPECT_EQ(w.run([&] { enterGame(w.ctx); }), c.exitCode);
    EXPECT_EQ(w.count(w.line(kLineNewDay)), 0); // no new day
    EXPECT_EQ(w.shows(w.line(kLineOutCold)), c.status == 1);
    if (c.status == 0) {
      EXPECT_EQ(w.player().newDays, 0);
    }
  }
}

TEST(DayStart, SingleNodeSendsNothingAndMarksNothing) {
  LoginWorld w({veteran("Neo", "Neo", 0), veteran("B", "Bob", 1)});
  w.ctx.settings.singleNodeOnly = true;
  w.logIn(0);
  touch(w.dir.file("u0000001.on"));
  w.kit->queueKeys("\r\r\rQY");
  EXPECT_EQ(w.run([&] { enterGame(w.ctx); }), -1);
  EXPECT_FALSE(exists(w.dir.file("u0000001.omg")));
  EXPECT_FALSE(exists(w.dir.file("u0000000.on")));
}

TEST(EntryMenu, ShowsTheGameDayAndTakesItsKeys) {
  struct Case {
    std::string keys;
    char key;
  };
  const Case cases[] = {{"e", 'E'}, {"l", 'L'}, {"y", 'Y'}, {"n", 'N'}, {"q", 'Q'}, {"\r", '\r'}};
  for (const Case &c : cases) {
    LoginWorld w({veteran("Neo", "Neo", 0)});
    w.logIn(0);
    std::vector<uint8_t> day = {7, 1};
    writeBytes(w.dir.file("GPGAME.DAY"), day);
    w.kit->queueKeys(c.keys);
    EXPECT_EQ(entryMenu(w.ctx), c.key);
    EXPECT_TRUE(w.shows(w.line(kLineGameDay) + "263" + w.line(kLineGameDayEnd))) << w.kit->text();
  }
}

TEST(EntryMenu, LoopRunsTheChoicesUntilQuit) {
  LoginWorld w({veteran("Neo", "Neo", 0)});
  w.logIn(0);
  // Your status (pause), the list (pause), the news (leave), Enter, then quit.
  w.kit->queueKeys("y\rl\rn\r\rq");
  EXPECT_EQ(w.run([&] { runEntryLoop(w.ctx); }), -1);
  EXPECT_EQ(w.kit->keysLeft(), 0u);
  EXPECT_FALSE(exists(w.dir.file("u0000000.on")));
}

} // namespace
} // namespace gp::testing
