// Prices, costs, points and disease draws of the street against values worked out by hand.
#include <gtest/gtest.h>

#include "game/player/diseases.h"
#include "game/street/combat.h"
#include "game/street/crimes.h"
#include "game/street/hotels.h"
#include "game/street/sex.h"
#include "game/street/shops.h"

namespace gp {
namespace {

struct LevelPrices {
  int level;
  int32_t potHit, heroinHit, hitPoint, cureSyphilis, cureAids, rehab, meal;
  uint32_t poison, bomb, cheapNight, regularNight, expensiveNight, paidSex;
};

TEST(StreetPrices, AtLevelsZeroAndTwenty) {
  const LevelPrices table[] = {
      // 1.6^0 = 1.9^0 = 1.4^0 = 1
      {.level = 0,
       .potHit = 10,
       .heroinHit = 150,
       .hitPoint = 1,
       .cureSyphilis = 3,
       .cureAids = 4,
       .rehab = 500,
       .meal = 130,
       .poison = 500,
       .bomb = 1000,
       .cheapNight = 20,
       .regularNight = 40,
       .expensiveNight = 110,
       .paidSex = 75},
      // 1.6^20 = 12089.258..., 1.9^20 = 375899.734..., 1.4^20 = 836.682...
      {.level = 20,
       .potHit = 210,
       .heroinHit = 3150,
       .hitPoint = 11,
       .cureSyphilis = 36267,
       .cureAids = 48357,
       .rehab = 187949867,
       .meal = 41914,
       .poison = 6044629,
       .bomb = 12089258,
       .cheapNight = 420,
       .regularNight = 840,
       .expensiveNight = 2310,
       .paidSex = 1075},
      // level / 2 is an integer division: level 3 pays 2 per hit point.
      {.level = 3,
       .potHit = 40,
       .heroinHit = 600,
       .hitPoint = 2,
       .cureSyphilis = 12,
       .cureAids = 16,
       .rehab = 3429,
       .meal = 217,
       .poison = 2048,
       .bomb = 4096,
       .cheapNight = 80,
       .regularNight = 160,
       .expensiveNight = 440,
       .paidSex = 225},
  };
  for (const LevelPrices &row : table) {
    SCOPED_TRACE(row.level);
    EXPECT_EQ(drugUnitPrice(0, row.level), row.potHit);
    EXPECT_EQ(drugUnitPrice(5, row.level), row.heroinHit);
    EXPECT_EQ(hitPointPrice(row.level), row.hitPoint);
    EXPECT_EQ(curePrice(row.level, 3), row.cureSyphilis);
    EXPECT_EQ(curePrice(row.level, 4), row.cureAids);
    EXPECT_EQ(rehabPrice(row.level), row.rehab);
    EXPECT_EQ(goodMealPrice(row.level), row.meal);
    EXPECT_EQ(poisonCost(row.level), row.poison);
    EXPECT_EQ(bombCost(row.level), row.bomb);
    EXPECT_EQ(hotelNightPrice(kCheapMotel, row.level), row.cheapNight);
    EXPECT_EQ(hotelNightPrice(kRegularHotel, row.level), row.regularNight);
    EXPECT_EQ(hotelNightPrice(kExpensiveHotel, row.level), row.expensiveNight);
    EXPECT_EQ(paidSexPrice(row.level), row.paidSex);
  }
}

TEST(StreetPrices, WeaponsAndDrugsByNumber) {
  const uint32_t weapons[] = {0,      70,      1500,    7000,     30000,     130000,
                              500000, 2000000, 8000000, 30000000, 130000000, 500000000};
  for (int w = 0; w < 12; ++w)
    EXPECT_EQ(weaponPrice(w), weapons[w]) << w;
  EXPECT_EQ(weaponPrice(12), 0u);
  EXPECT_EQ(weaponPrice(-1), 0u);
  const int32_t drugs[] = {10, 25, 50, 100, 150, 150};
  for (int d = 0; d < 6; ++d)
    EXPECT_EQ(drugBasePrice(d), drugs[d]) << d;
  EXPECT_EQ(drugBasePrice(6), 0);
  EXPECT_EQ(hotelNightPrice(kNoHotel, 5), 0u);
}

TEST(CrimePoints, GrowWithTheLevel) {
  struct Row {
    char key;
    uint32_t atZero, atTwenty;
  };
  const Row table[] = {{'S', 15, 415},  {'D', 25, 525},   {'B', 40, 1040}, {'R', 8, 168},
                       {'P', 60, 1660}, {'W', 100, 2500}, {'X', 0, 0}};
  for (const Row &row : table) {
    EXPECT_EQ(crimePoints(row.key, 0), row.atZero) << row.key;
    EXPECT_EQ(crimePoints(row.key, 20), row.atTwenty) << row.key;
  }
}

TEST(DiseaseDraw, HealthyPlayerGetsAidsFromTheWrappedValue) {
  // disease 0: c = (0 - 1 + r) as an unsigned byte, capped at 4; r = random(6).
  const int caught[] = {4, 0, 1, 2, 3, 4};
  for (int r = 0; r < 6; ++r)
    EXPECT_EQ(strangerDisease(0, r), caught[r]) << r;
  // disease 4: r = random(2) gives 3 (below his own: nothing) or 4.
  EXPECT_EQ(strangerDisease(4, 0), 3);
  EXPECT_EQ(strangerDisease(4, 1), 4);
  EXPECT_EQ(strangerDisease(2, 3), 4);
}

TEST(DiseaseDraw, InfectionGains) {
  EXPECT_EQ(strangerInfection(4, false), 16);
  EXPECT_EQ(strangerInfection(4, true), 8);
  EXPECT_EQ(strangerInfection(1, false), 4);
  // From a player: half (a quarter with a condom) of his infection, at least 1.
  EXPECT_EQ(partnerInfection(0, false), 1);
  EXPECT_EQ(partnerInfection(0, true), 1);
  EXPECT_EQ(partnerInfection(50, false), 25);
  EXPECT_EQ(partnerInfection(50, true), 12);
}

TEST(Money, SaturatesAndClamps) {
  EXPECT_EQ(moneyAfterAdd(kMaxMoney - 5, 10), 4294967295u);
  EXPECT_EQ(moneyAfterAdd(kMaxMoney, kMaxMoney), 4294967295u);
  EXPECT_EQ(moneyAfterPay(5, 10), 0u);
}

} // namespace
} // namespace gp
