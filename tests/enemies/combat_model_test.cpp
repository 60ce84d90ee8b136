// The combat model the balancing simulation plays: the random generator, the factor tables, the
// strike exchange, the rewards and the points arithmetic.
#include <gtest/gtest.h>

#include <cstdint>

#include "tools/enemies/combat_model.h"

namespace {

using namespace gp::enemies;

TEST(CombatModelRandom, FollowsTheGamesGenerator) {
  // state = state * 22695477 + 1; r = bits 16..30; below(n) = r * n / 32768.
  Random raw(12345);
  for (int32_t expected : {15301, 24996, 10921, 23577, 19316, 10386})
    EXPECT_EQ(raw.next(), expected);
  Random scaled(12345);
  for (int32_t expected : {46, 76, 33, 71, 58, 31})
    EXPECT_EQ(scaled.below(100), expected);
  Random one(99);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(one.below(1), 0);
}

TEST(CombatModelRandom, WideRandomNeverPassesItsCap) {
  Random rng(7);
  int32_t largest = 0;
  for (int i = 0; i < 200000; ++i) {
    const int32_t v = wideRandom(rng, 100000);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 32768);
    largest = std::max(largest, v);
  }
  EXPECT_GT(largest, 30000); // the whole range is used, not just small values
}

TEST(CombatModelTables, WeaponAndDrugFactors) {
  struct {
    int weapon;
    long double factor;
  } weapons[] = {{0, 1}, {1, 1.5L}, {4, 7}, {9, 70}, {10, 120}, {11, 1}, {12, 1}, {-1, 1}};
  for (const auto &w : weapons)
    EXPECT_EQ(weaponFactor(w.weapon), w.factor) << "weapon " << w.weapon;

  struct {
    int drug, high;
    long double attack, defence;
  } drugs[] = {{0, 80, 0.9L, 0.9L},
               {3, 100, 1.5L, 1.5L},
               {4, 50, 1.5L, 1},
               {5, 50, 1, 1.5L},
               {7, 20, 1, 1.2L}};
  for (const auto &d : drugs) {
    EXPECT_NEAR(static_cast<double>(drugAttackFactor(d.drug, d.high)),
                static_cast<double>(d.attack), 1e-12)
        << "drug " << d.drug;
    EXPECT_NEAR(static_cast<double>(drugDefenseFactor(d.drug, d.high)),
                static_cast<double>(d.defence), 1e-12)
        << "drug " << d.drug;
  }
}

TEST(CombatModelExchange, AtomicBombStrikesLikeBareHands) {
  Fighter bomb = newFighter(0);
  bomb.weapon = 11;
  Fighter hands = newFighter(0);
  Opponent a{"a", 1000, 3, 2, 2};
  Opponent b = a;
  Random r1(42), r2(42);
  for (int i = 0; i < 20; ++i) {
    const Exchange x = strikeExchange(r1, bomb, a, 'A', Variant::centralPark);
    const Exchange y = strikeExchange(r2, hands, b, 'A', Variant::centralPark);
    ASSERT_EQ(x.playerStrike, y.playerStrike);
    ASSERT_EQ(x.opponentStrike, y.opponentStrike);
  }
}

TEST(CombatModelExchange, StrikesStayWithinTheirSpreads) {
  // Player: strength 10, hands, no defence: S = 10 x (90..169)/100 less half of E.
  // Enemy: attack 10, hands, defence 0: O = 10 x (60..134)/100.
  Fighter p = newFighter(0);
  p.strength = 10;
  p.defense = 0;
  p.hitPoints = p.maxHitPoints = 1000000;
  Random rng(5);
  for (int i = 0; i < 5000; ++i) {
    Opponent o{"o", 1000000, 10, 0, 0};
    const Exchange x = strikeExchange(rng, p, o, 'A', Variant::centralPark);
    ASSERT_GE(x.playerStrike, 9);
    ASSERT_LE(x.playerStrike, 16);
    ASSERT_GE(x.opponentStrike, 6);
    ASSERT_LE(x.opponentStrike, 13);
  }
}

TEST(CombatModelExchange, MissedKickStillDrawsTheCounterStrike) {
  Fighter p = newFighter(0);
  p.kicking = 20; // hits 35 times in 130
  p.defense = 0;
  p.hitPoints = p.maxHitPoints = 1000000;
  Random rng(9);
  int misses = 0;
  for (int i = 0; i < 2000; ++i) {
    Opponent o{"o", 1000000, 10, 0, 0};
    const Exchange x = strikeExchange(rng, p, o, 'K', Variant::centralPark);
    if (x.playerStrike == 0) {
      ++misses;
      EXPECT_TRUE(x.opponentStruck);
    }
  }
  EXPECT_GT(misses, 1350); // about 95 in 130
  EXPECT_LT(misses, 1570);
}

TEST(CombatModelExchange, HarmlessAttackIsRolledAgainUntilTheGuardGivesUp) {
  Fighter p = newFighter(0);
  Opponent wall{"wall", 50, 0, 1000000, 0};
  Random rng(1);
  const Exchange x = strikeExchange(rng, p, wall, 'A', Variant::centralPark, 50);
  EXPECT_TRUE(x.stalemate);
  EXPECT_EQ(wall.hitPoints, 50);
  EXPECT_EQ(p.hitPoints, 15);
}

TEST(CombatModelFight, BeatenPlayerLosesPocketsAndTwoPercentOfPoints) {
  Fighter p = newFighter(4);
  p.points = 1000;
  p.money = 4000;
  Opponent brute{"brute", 1000000, 1000, 0, 10};
  Random rng(3);
  const auto result =
      fightOpponent(rng, p, brute, Variant::centralPark, [](const FightView &) { return 'A'; });
  EXPECT_EQ(result, FightResult::beaten);
  EXPECT_EQ(p.money, 0u);
  EXPECT_EQ(p.points, 980u);
}

TEST(CombatModelRewards, MoneyIsNeverBelowTheEnemysHitPoints) {
  Random rng(11);
  for (int32_t hp : {2, 3, 10, 999, 50000, 3000000})
    for (int level : {0, 5, 20})
      for (int i = 0; i < 200; ++i)
        ASSERT_GE(streetFightMoney(rng, hp, level), static_cast<uint32_t>(hp));
}

TEST(CombatModelRewards, MoneyAndPointsSaturateOrStopAtZero) {
  Fighter p;
  p.money = 4294967000u;
  addMoney(p, 1000);
  EXPECT_EQ(p.money, 4294967295u);
  payMoney(p, 4294967295u);
  EXPECT_EQ(p.money, 0u);
  p.points = 300;
  losePoints(p, 1000);
  EXPECT_EQ(p.points, 0u);
}

TEST(CombatModelPoints, LevelUpRaisesRatings) {
  struct Case {
    int identity;
    uint32_t gain;
    int level, strength, defense, maxHitPoints, hitPoints, kicking;
  } cases[] = {
      // Headbanger reaching level 1: hit points grow by 70% of the old maximum 15.
      {0, 500, 1, 7, 5, 26, 25, 24},
      // Two levels at once: ability raised once per level.
      {0, 1020, 2, 8, 7, 43, 25 + 18, 28},
      // Big Fat Dude stays at level 0 below 500 points.
      {2, 499, 0, 3, 6, 15, 15, 18},
  };
  for (const auto &c : cases) {
    Fighter p = newFighter(c.identity);
    gainPoints(p, c.gain, 'K');
    SCOPED_TRACE("identity " + std::to_string(c.identity) + " gain " + std::to_string(c.gain));
    EXPECT_EQ(p.level, c.level);
    EXPECT_EQ(p.strength, c.strength);
    EXPECT_EQ(p.defense, c.defense);
    EXPECT_EQ(p.maxHitPoints, c.maxHitPoints);
    EXPECT_EQ(p.hitPoints, c.hitPoints);
    EXPECT_EQ(p.kicking, c.kicking);
  }
}

TEST(CombatModelPoints, DrugMultiplier) {
  Fighter hippie = newFighter(1);
  hippie.drug = 2;
  hippie.high = 45;
  gainPoints(hippie, 100, 'K');
  EXPECT_EQ(hippie.points, 120u);
  Fighter heroin = newFighter(0);
  heroin.drug = 5;
  heroin.high = 100;
  gainPoints(heroin, 100, 'K');
  EXPECT_EQ(heroin.points, 100u);
}

} // namespace
