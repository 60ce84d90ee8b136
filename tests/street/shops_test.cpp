// The weapons shop, the drug dealer, the healing place and the food place, driven by keys.
#include <gtest/gtest.h>

#include <string>

#include "common/levels.h"
#include "common/line_numbers.h"
#include "game/street/combat.h"
#include "game/street/shops.h"
#include "tests/street/street_world.h"

namespace gp::testing {
namespace {

TEST(WeaponShop, AtomicBombRefusedBelowLevel20BeforeAnyTradeIn) {
  StreetWorld w;
  UserRecord &p = w.player();
  p.level = 19;
  p.weapon = 3;
  p.money = 600'000'000;
  EXPECT_FALSE(w.run("BK\rQ", [&] { weaponShop(w.ctx); }));
  EXPECT_EQ(p.weapon, 3);
  EXPECT_EQ(p.money, 600'000'000u);
  EXPECT_NE(w.find(w.line(kLineBombTooSmall)), std::string::npos);
  EXPECT_EQ(w.find(w.line(kLineTradeIn)), std::string::npos);
}

TEST(WeaponShop, Purchases) {
  struct Row {
    const char *name;
    std::string keys;
    int level;
    uint8_t weaponBefore;
    uint32_t moneyBefore;
    uint8_t weaponAfter;
    uint32_t moneyAfter;
  };
  const Row table[] = {
      {.name = "bomb at level 20",
       .keys = "BK\rY\rQ",
       .level = 20,
       .weaponBefore = 0,
       .moneyBefore = 500'000'000,
       .weaponAfter = 11,
       .moneyAfter = 0},
      {.name = "pepper spray",
       .keys = "BAY\rQ",
       .level = 1,
       .weaponBefore = 0,
       .moneyBefore = 1000,
       .weaponAfter = 1,
       .moneyAfter = 930},
      {.name = "declined trade-in buys nothing",
       .keys = "BCNQ",
       .level = 1,
       .weaponBefore = 2,
       .moneyBefore = 100'000,
       .weaponAfter = 2,
       .moneyAfter = 100'000},
      // The trade-in stands even when the new weapon is then too dear.
      {.name = "trade-in, then too poor",
       .keys = "BCY\rQ",
       .level = 1,
       .weaponBefore = 2,
       .moneyBefore = 0,
       .weaponAfter = 0,
       .moneyAfter = 750},
      {.name = "trade-in and purchase",
       .keys = "BCYY\rQ",
       .level = 1,
       .weaponBefore = 2,
       .moneyBefore = 7000,
       .weaponAfter = 3,
       .moneyAfter = 750},
      {.name = "sell",
       .keys = "SY\rQ",
       .level = 1,
       .weaponBefore = 4,
       .moneyBefore = 10,
       .weaponAfter = 0,
       .moneyAfter = 15'010},
      {.name = "nothing to sell",
       .keys = "S\rQ",
       .level = 1,
       .weaponBefore = 0,
       .moneyBefore = 10,
       .weaponAfter = 0,
       .moneyAfter = 10},
  };
  for (const Row &row : table) {
    SCOPED_TRACE(row.name);
    StreetWorld w;
    UserRecord &p = w.player();
    p.level = static_cast<uint8_t>(row.level);
    p.points = pointsForLevel(row.level);
    p.weapon = row.weaponBefore;
    p.money = row.moneyBefore;
    w.ctx.store->savePlayer();
    EXPECT_FALSE(w.run(row.keys, [&] { weaponShop(w.ctx); }));
    EXPECT_EQ(p.weapon, row.weaponAfter);
    EXPECT_EQ(p.money, row.moneyAfter);
    EXPECT_EQ(w.published().weapon, row.weaponAfter);
  }
}

TEST(DrugDealer, BuySellAndChange) {
  struct Row {
    const char *name;
    std::string keys;
    uint8_t drug;
    int16_t hits;
    uint32_t money;
    uint8_t drugAfter;
    int16_t hitsAfter;
    uint32_t moneyAfter;
  };
  // Level 1: a hit of pot costs 20, of LSD 100.
  const Row table[] = {
      {.name = "buy",
       .keys = "B5\r\rQ",
       .drug = 0,
       .hits = 0,
       .money = 1000,
       .drugAfter = 0,
       .hitsAfter = 5,
       .moneyAfter = 900},
      {.name = "buy the most",
       .keys = "BM\rQ",
       .drug = 0,
       .hits = 7,
       .money = 1000,
       .drugAfter = 0,
       .hitsAfter = 57,
       .moneyAfter = 0},
      {.name = "full pockets buy nothing",
       .keys = "BM\rQ",
       .drug = 0,
       .hits = 32767,
       .money = 1000,
       .drugAfter = 0,
       .hitsAfter = 32767,
       .moneyAfter = 1000},
      {.name = "sell at half price",
       .keys = "S4\r\rQ",
       .drug = 2,
       .hits = 10,
       .money = 0,
       .drugAfter = 2,
       .hitsAfter = 6,
       .moneyAfter = 200},
      {.name = "change with no hits asks nothing",
       .keys = "C2\rQ",
       .drug = 0,
       .hits = 0,
       .money = 1000,
       .drugAfter = 1,
       .hitsAfter = 0,
       .moneyAfter = 1000},
      {.name = "change buys the hits back in full",
       .keys = "C3Y\rQ",
       .drug = 0,
       .hits = 10,
       .money = 1000,
       .drugAfter = 2,
       .hitsAfter = 0,
       .moneyAfter = 1200},
      {.name = "change declined",
       .keys = "C3NQ",
       .drug = 0,
       .hits = 10,
       .money = 1000,
       .drugAfter = 0,
       .hitsAfter = 10,
       .moneyAfter = 1000},
      {.name = "change to nothing",
       .keys = "C0Q",
       .drug = 0,
       .hits = 10,
       .money = 1000,
       .drugAfter = 0,
       .hitsAfter = 10,
       .moneyAfter = 1000},
  };
  for (const Row &row : table) {
    SCOPED_TRACE(row.name);
    StreetWorld w;
    UserRecord &p = w.player();
    p.drug = row.drug;
    p.drugHits = row.hits;
    p.money = row.money;
    EXPECT_FALSE(w.run(row.keys, [&] { drugDealer(w.ctx); }));
    EXPECT_EQ(p.drug, row.drugAfter);
    EXPECT_EQ(p.drugHits, row.hitsAfter);
    EXPECT_EQ(p.money, row.moneyAfter);
  }
}

TEST(DrugDealer, NoChangeWhileAddictedOrHigh) {
  struct Row {
    uint8_t drug, addiction, high;
    int line;
  };
  const Row table[] = {{.drug = 3, .addiction = 5, .high = 0, .line = kLineHookedNoSwitch},
                       {.drug = 5, .addiction = 1, .high = 9, .line = kLineHookedNoSwitch},
                       {.drug = 0, .addiction = 5, .high = 3, .line = kLineStillHigh}};
  for (const Row &row : table) {
    StreetWorld w;
    UserRecord &p = w.player();
    p.drug = row.drug;
    p.addiction = row.addiction;
    p.high = row.high;
    EXPECT_FALSE(w.run("C\rQ", [&] { drugDealer(w.ctx); }));
    EXPECT_EQ(p.drug, row.drug);
    EXPECT_NE(w.find(w.line(row.line)), std::string::npos) << row.line;
  }
}

TEST(Healing, HitPointsCostByLevel) {
  struct Row {
    int level;
    uint32_t money;
    int32_t hitPointsAfter;
    uint32_t moneyAfter;
  };
  const Row table[] = {
      // 30 missing at 1 each
      {.level = 0, .money = 1000, .hitPointsAfter = 40, .moneyAfter = 970},
      // 30 at 11 each
      {.level = 20, .money = 1000, .hitPointsAfter = 40, .moneyAfter = 670},
      // the cash covers 2
      {.level = 20, .money = 25, .hitPointsAfter = 12, .moneyAfter = 3},
      {.level = 20, .money = 0, .hitPointsAfter = 10, .moneyAfter = 0},
  };
  for (const Row &row : table) {
    SCOPED_TRACE(row.level);
    StreetWorld w;
    UserRecord &p = w.player();
    p.level = static_cast<uint8_t>(row.level);
    p.hitPoints = 10;
    p.maxHitPoints = 40;
    p.money = row.money;
    // Enter takes everything the cash covers.
    EXPECT_FALSE(w.run("H\r\rQ", [&] { healingMenu(w.ctx); }));
    EXPECT_EQ(p.hitPoints, row.hitPointsAfter);
    EXPECT_EQ(p.money, row.moneyAfter);
    EXPECT_EQ(w.published().hitPoints, row.hitPointsAfter);
  }
}

TEST(Healing, NothingToHealOrCure) {
  StreetWorld w;
  UserRecord &p = w.player();
  p.hitPoints = p.maxHitPoints;
  p.disease = 0;
  p.infection = 50; // no disease: nothing to cure, whatever the infection
  EXPECT_FALSE(w.run("H\rC\rQ", [&] { healingMenu(w.ctx); }));
  EXPECT_EQ(p.infection, 50);
  EXPECT_EQ(p.money, 1000u);
  EXPECT_NE(w.find(w.line(kLineHealthy)), std::string::npos);
  EXPECT_NE(w.find(w.line(kLineCureNothing)), std::string::npos);
}

TEST(Healing, CureLowersTheInfectionAndKeepsTheDisease) {
  struct Row {
    uint32_t money;
    std::string keys;
    uint8_t infectionAfter;
    uint32_t moneyAfter;
  };
  // Level 1, disease 2: trunc(1.6 * 2) = 3 per percent.
  const Row table[] = {{.money = 1000, .keys = "C\r\rQ", .infectionAfter = 0, .moneyAfter = 910},
                       {.money = 31, .keys = "C\r\rQ", .infectionAfter = 20, .moneyAfter = 1},
                       {.money = 1000, .keys = "C7\r\rQ", .infectionAfter = 23, .moneyAfter = 979}};
  for (const Row &row : table) {
    StreetWorld w;
    UserRecord &p = w.player();
    p.disease = 2;
    p.infection = 30;
    p.money = row.money;
    EXPECT_FALSE(w.run(row.keys, [&] { healingMenu(w.ctx); }));
    EXPECT_EQ(p.infection, row.infectionAfter);
    EXPECT_EQ(p.money, row.moneyAfter);
    EXPECT_EQ(p.disease, 2);
  }
}

TEST(Healing, RehabCutsTheAddictionAndMakesTheNews) {
  StreetWorld w;
  UserRecord &p = w.player();
  p.drug = 3;
  p.addiction = 30;
  EXPECT_FALSE(w.run("DY\rQ", [&] { healingMenu(w.ctx); }));
  EXPECT_EQ(p.addiction, 20);
  EXPECT_EQ(p.money, 50u); // trunc(1.9 * 500) = 950 at level 1
  ASSERT_EQ(w.news().size(), 1u);
  EXPECT_EQ(w.news()[0].kind, kNewsEvent);
  EXPECT_EQ(w.news()[0].text.view(), "was in drug rehab today");
  EXPECT_EQ(w.news()[0].name.view(), "Rocky");

  StreetWorld soft; // a soft drug needs no rehab
  soft.player().addiction = 30;
  EXPECT_FALSE(soft.run("D\rQ", [&] { healingMenu(soft.ctx); }));
  EXPECT_EQ(soft.player().addiction, 30);
  EXPECT_TRUE(soft.news().empty());
}

TEST(Food, MealsAndRefusals) {
  struct Row {
    const char *name;
    std::string keys;
    uint8_t hunger;
    uint8_t hungerAfter;
    int32_t hitPointsAfter;
    uint32_t moneyAfter;
  };
  // Level 1, 20 of 40 hit points: a good meal costs trunc(1.4 * 50 + 80) = 150.
  const Row table[] = {
      {.name = "good meal",
       .keys = "GY\rQ",
       .hunger = 20,
       .hungerAfter = 0,
       .hitPointsAfter = 40,
       .moneyAfter = 850},
      {.name = "good meal, very hungry",
       .keys = "GY\rQ",
       .hunger = 100,
       .hungerAfter = 70,
       .hitPointsAfter = 40,
       .moneyAfter = 850},
      {.name = "cheap food",
       .keys = "E\rQ",
       .hunger = 20,
       .hungerAfter = 0,
       .hitPointsAfter = 13,
       .moneyAfter = 1000},
      {.name = "cheap food, very hungry",
       .keys = "E\rQ",
       .hunger = 100,
       .hungerAfter = 75,
       .hitPointsAfter = 13,
       .moneyAfter = 1000},
      {.name = "not hungry",
       .keys = "G\rE\rQ",
       .hunger = 0,
       .hungerAfter = 0,
       .hitPointsAfter = 20,
       .moneyAfter = 1000},
      {.name = "meal declined",
       .keys = "GNQ",
       .hunger = 20,
       .hungerAfter = 20,
       .hitPointsAfter = 20,
       .moneyAfter = 1000},
  };
  for (const Row &row : table) {
    SCOPED_TRACE(row.name);
    StreetWorld w;
    UserRecord &p = w.player();
    p.hunger = row.hunger;
    EXPECT_FALSE(w.run(row.keys, [&] { foodMenu(w.ctx); }));
    EXPECT_EQ(p.hunger, row.hungerAfter);
    EXPECT_EQ(p.hitPoints, row.hitPointsAfter);
    EXPECT_EQ(p.money, row.moneyAfter);
  }
}

// Values a damaged or edited record can hold are computed wide: a cure at level 40 costs
// trunc(1.6^40 * 4) = 584,600,654 per percent, 30 percent more than 32 bits hold (wrapped, the
// whole cure would cost 358,150,436); cheap food at 2,000,000,000 hit points leaves two thirds.
TEST(Shops, DamagedRecordValuesDoNotWrap) {
  struct Row {
    const char *name;
    uint8_t level;
    int32_t hitPoints;
    std::string keys;
    bool food;
    uint8_t infectionAfter;
    int32_t hitPointsAfter;
    uint32_t moneyAfter;
  };
  const Row table[] = {
      {.name = "cure at level 40",
       .level = 40,
       .hitPoints = 20,
       .keys = "C\r\rQ",
       .food = false,
       .infectionAfter = 29,
       .hitPointsAfter = 20,
       .moneyAfter = 1000000000u - 584600654u},
      {.name = "cheap food",
       .level = 1,
       .hitPoints = 2000000000,
       .keys = "E\rQ",
       .food = true,
       .infectionAfter = 30,
       .hitPointsAfter = 1333333333,
       .moneyAfter = 1000000000u},
  };
  for (const Row &row : table) {
    SCOPED_TRACE(row.name);
    StreetWorld w;
    UserRecord &p = w.player();
    p.level = row.level;
    p.disease = 4;
    p.infection = 30;
    p.hunger = 20;
    p.money = 1000000000u;
    p.hitPoints = row.hitPoints;
    p.maxHitPoints = 2100000000;
    EXPECT_FALSE(w.run(row.keys, [&] { row.food ? foodMenu(w.ctx) : healingMenu(w.ctx); }));
    EXPECT_EQ(p.infection, row.infectionAfter);
    EXPECT_EQ(p.hitPoints, row.hitPointsAfter);
    EXPECT_EQ(p.money, row.moneyAfter);
  }
}

TEST(Food, StealingNeedsALevelAndPaysPoints) {
  StreetWorld small;
  small.player().level = 0;
  small.player().points = 0;
  EXPECT_FALSE(small.run("S\rQ", [&] { foodMenu(small.ctx); }));
  EXPECT_NE(small.find(small.line(kLineTooSmallTime)), std::string::npos);

  StreetWorld caught; // not arrested, but no food either: level * 13 points
  caught.ctx.settings.bustedChanceFood = -1;
  caught.ctx.settings.successChanceFood = -1;
  EXPECT_FALSE(caught.run("S\r\rQ", [&] { foodMenu(caught.ctx); }));
  EXPECT_EQ(caught.player().points, 613u);
  EXPECT_EQ(caught.player().hunger, 20);

  StreetWorld fed;
  fed.ctx.settings.bustedChanceFood = -1;
  fed.ctx.settings.successChanceFood = 100;
  EXPECT_FALSE(fed.run("S\r\rQ", [&] { foodMenu(fed.ctx); }));
  EXPECT_EQ(fed.player().points, 625u);
  EXPECT_LE(fed.player().hunger, 20);
}

} // namespace
} // namespace gp::testing
