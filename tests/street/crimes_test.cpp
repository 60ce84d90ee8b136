// Crimes and every other arrest of the street: the chances, the paid crimes, and the arrest that
// ends the door through the exit hook with its news entry and the player out for the day.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/line_numbers.h"
#include "game/street/bank.h"
#include "game/street/combat.h"
#include "game/street/crimes.h"
#include "game/street/sex.h"
#include "game/street/shops.h"
#include "tests/street/street_world.h"

namespace gp::testing {
namespace {

// These tests drive the crimes of four menus with keys and check what an arrest, a success, a
// failure or a refusal leaves behind. A crime first draws random(100) against its arrest chance
// and then, if the player got away, against its success chance. Tests settle both either with -1
// and 100 in the settings or with a seed found by trying the draws. ArrestCase joins keys, a menu
// function and a pointer to the matching Settings field, so one loop can check that every arrest
// ends the same way.
struct ArrestCase {
  const char *name;
  std::string keys;
  std::string crime;
  int Settings::*bustedChance;
  void (*menu)(DoorContext &);
};

TEST(Arrest, EveryPathEndsTheDoorWithNewsAndStatus) {
  const ArrestCase cases[] = {
      {"beggars", "S\r\r", "stealing from beggars", &Settings::bustedChanceBeggar, crimeMenu},
      {"car", "D\r\r", "busting up a car", &Settings::bustedChanceCar, crimeMenu},
      {"school", "B\r\r", "burning down a school", &Settings::bustedChanceSchool, crimeMenu},
      {"windows", "R\r\r", "breaking windows", &Settings::bustedChanceWindow, crimeMenu},
      {"poison", "PY\r\r", "poisoning water", &Settings::bustedChancePoison, crimeMenu},
      {"bomb", "WY\r\r", "World Trade Center bombing", &Settings::bustedChanceBomb, crimeMenu},
      {"food", "S\r\r", "stealing food", &Settings::bustedChanceFood, foodMenu},
      {"bank", "G\r\r", "robbing bank", &Settings::bustedChanceBank, bankMenu},
      {"rape", "R\r\r", "rape", &Settings::bustedChanceRape, sexMenu},
  };
  for (const ArrestCase &c : cases) {
    SCOPED_TRACE(c.name);
    StreetWorld w;
    // Enough to pay for the poison and the bomb, which would be refused before any arrest if the
    // player were too poor.
    w.player().money = 1'000'000;
    // 100 lies above the highest draw of 99, so the arrest is certain and no seed is needed. The
    // pointer to member picks the one field that belongs to this crime.
    w.ctx.settings.*c.bustedChance = 100;
    const uint32_t moneyBefore = w.player().money;
    const std::optional<int> exit = w.run(c.keys, [&] { c.menu(w.ctx); });
    ASSERT_EQ(exit, 10);
    const UserRecord stored = w.stored();
    EXPECT_EQ(stored.status, 1);
    EXPECT_EQ(stored.points, 600u - 12u); // 2 % lost
    const std::vector<NewsEntry> news = w.news();
    ASSERT_FALSE(news.empty());
    // The arrest has to be the newest entry, so the last one is checked and not the number of
    // entries.
    EXPECT_EQ(news.back().kind, kNewsArrest);
    EXPECT_EQ(news.back().text.view(), c.crime);
    EXPECT_EQ(news.back().name.view(), "Rocky");
    // The paid crimes are paid for even when they end in an arrest.
    if (c.keys[0] == 'P' && c.menu == crimeMenu) {
      EXPECT_EQ(stored.money, moneyBefore - poisonCost(1));
    }
    // The letter alone does not tell the crime, as the menus share letters: S is stealing from
    // beggars in one and stealing food in another. The menu is therefore compared too.
    if (c.keys[0] == 'W' && c.menu == crimeMenu) {
      EXPECT_EQ(stored.money, moneyBefore - bombCost(1));
    }
  }
}

// A seed whose first random(100) is draw and whose second is second (any when negative).
uint32_t seedFor(int draw, int second = -1) {
  return seedWhere([&](Random &r) {
    // A negative second ends the test before another number is drawn, so any seed with the right
    // first draw will do.
    return r.randomBelow(100) == draw && (second < 0 || r.randomBelow(100) == second);
  });
}

TEST(CrimeChances, MetWhenTheDrawIsAtMostTheChance) {
  struct Row {
    int chance, draw;
    bool busted;
  };
  // Equal counts as met: 37 against 37 is an arrest, 36 against 37 is not. A chance of 0 still
  // catches the player when the draw is 0, which is why other tests use -1 to rule an arrest out.
  const Row table[] = {
      {37, 37, true}, {36, 37, false}, {0, 0, true}, {0, 1, false}, {99, 99, true}};
  for (const Row &row : table) {
    SCOPED_TRACE(::testing::Message() << row.chance << " / " << row.draw);
    StreetWorld w;
    w.ctx.settings.bustedChanceWindow = row.chance;
    w.seed(seedFor(row.draw));
    const std::optional<int> exit = w.run("R\r\r\rQ", [&] { crimeMenu(w.ctx); });
    EXPECT_EQ(exit.has_value(), row.busted);
    EXPECT_EQ(w.stored().status == 1, row.busted);
  }
}

TEST(CrimeChances, SuccessChanceOf99AlwaysSucceeds) {
  StreetWorld w;
  w.ctx.settings.bustedChanceCar = 20;
  w.ctx.settings.successChanceCar = 99;
  // 50 is above the arrest chance of 20, so the player gets away, and 99 is the worst second draw
  // there is. If it meets 99, every other draw does.
  w.seed(seedFor(50, 99));
  EXPECT_FALSE(w.run("D\r\rQ", [&] { crimeMenu(w.ctx); }));
  EXPECT_EQ(w.player().points, 600u + crimePoints('D', 1));
  EXPECT_NE(w.find(w.line(kLineCarTrashed)), std::string::npos);
}

TEST(CrimeChances, FailedCrimeShowsItsLineAndPaysNothing) {
  StreetWorld w;
  w.ctx.settings.bustedChanceSchool = -1;
  w.ctx.settings.successChanceSchool = -1;
  EXPECT_FALSE(w.run("B\r\rQ", [&] { crimeMenu(w.ctx); }));
  EXPECT_EQ(w.player().points, 600u);
  EXPECT_NE(w.find(w.line(kLineSchoolSprinklers)), std::string::npos);
  // An ordinary crime that fails leaves no news, unlike the failed bombing below.
  EXPECT_TRUE(w.news().empty());
}

TEST(Beggars, MoneySaturatesAtTheLargestAmount) {
  StreetWorld w;
  // With room for just 1 more, a loot of 2 would wrap a 32-bit sum round to 0. The seed makes sure
  // the loot is at least 2, so the result shows that the sum is capped.
  w.player().money = kMaxMoney - 1;
  w.ctx.settings.bustedChanceBeggar = -1;
  w.ctx.settings.successChanceBeggar = 100;
  // The loot is random(level * 30 + 30) after the two chance draws: make it above 1.
  w.seed(seedWhere([](Random &r) {
    r.randomBelow(100);
    r.randomBelow(100);
    return r.randomBelow(60) > 1;
  }));
  EXPECT_FALSE(w.run("S\r\rQ", [&] { crimeMenu(w.ctx); }));
  EXPECT_EQ(w.player().money, 4294967295u);
  EXPECT_EQ(w.player().points, 600u + 35u);
}

TEST(PaidCrimes, MoneyEqualToTheCostIsEnoughAndMakesTheNews) {
  StreetWorld w;
  UserRecord &p = w.player();
  p.level = 0;
  p.points = 0;
  // Exactly the price of the poison at level 0, so a check for more than the cost would wrongly
  // refuse it.
  p.money = 500;
  w.ctx.settings.bustedChancePoison = -1;
  w.ctx.settings.successChancePoison = 100;
  EXPECT_FALSE(w.run("PY\r\rQ", [&] { crimeMenu(w.ctx); }));
  EXPECT_EQ(p.money, 0u);
  EXPECT_EQ(p.poisonsLeft, 0);
  EXPECT_EQ(p.points, 60u);
  ASSERT_EQ(w.news().size(), 1u);
  EXPECT_EQ(w.news()[0].kind, kNewsHeadline);
  EXPECT_EQ(w.news()[0].text.view(), "`@W`4ater was poisoned today ... `%nobody was caught");
}

TEST(PaidCrimes, RefusalsTakeNothing) {
  struct Row {
    const char *name;
    std::string keys;
    uint8_t poisons, bombs;
    uint32_t money;
    // The number of the line that must be shown, or 0 when the player declines and there is none
    // to look for.
    int refusalLine;
  };
  const Row table[] = {
      {.name = "second poisoning",
       .keys = "PY\rQ",
       .poisons = 0,
       .bombs = 1,
       .money = 100000,
       .refusalLine = 182},
      {.name = "second bombing",
       .keys = "WY\rQ",
       .poisons = 1,
       .bombs = 0,
       .money = 100000,
       .refusalLine = 181},
      // 1.6 * 500 = 800 at level 1
      {.name = "too poor for poison",
       .keys = "PY\rQ",
       .poisons = 1,
       .bombs = 1,
       .money = 799,
       .refusalLine = 252},
      {.name = "declined",
       .keys = "WNQ",
       .poisons = 1,
       .bombs = 1,
       .money = 100000,
       .refusalLine = 0},
  };
  for (const Row &row : table) {
    SCOPED_TRACE(row.name);
    StreetWorld w;
    UserRecord &p = w.player();
    p.poisonsLeft = row.poisons;
    p.bombsLeft = row.bombs;
    p.money = row.money;
    // Arrest is made certain on purpose: a refusal that went on to the crime all the same would
    // end the door, and the check on run would catch it.
    w.ctx.settings.bustedChancePoison = 100;
    w.ctx.settings.bustedChanceBomb = 100;
    EXPECT_FALSE(w.run(row.keys, [&] { crimeMenu(w.ctx); }));
    EXPECT_EQ(p.money, row.money);
    EXPECT_EQ(p.poisonsLeft, row.poisons);
    EXPECT_EQ(p.bombsLeft, row.bombs);
    if (row.refusalLine) {
      EXPECT_NE(w.find(w.line(row.refusalLine)), std::string::npos);
    }
  }
}

TEST(PaidCrimes, FailedBombingMakesItsOwnHeadline) {
  StreetWorld w;
  w.ctx.settings.bustedChanceBomb = -1;
  w.ctx.settings.successChanceBomb = -1;
  w.player().money = 2000;
  EXPECT_FALSE(w.run("WY\r\rQ", [&] { crimeMenu(w.ctx); }));
  // A failed bombing is paid for and uses up the bomb, 2000 - 1600 = 400, but it earns no points.
  EXPECT_EQ(w.player().money, 400u); // 1.6 * 1000 at level 1
  EXPECT_EQ(w.player().bombsLeft, 0);
  ASSERT_EQ(w.news().size(), 1u);
  EXPECT_EQ(w.news()[0].text.view(),
            "`@E`4xplosives found in the `%World Trade Center `4today ...");
  EXPECT_EQ(w.player().points, 600u);
}

} // namespace
} // namespace gp::testing
