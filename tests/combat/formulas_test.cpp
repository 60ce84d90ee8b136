// The fight formulas against values worked out by hand: factors, the wide random number, money,
// the strike and defence spreads at the ends of their ranges, kick, punch and rock chances, the
// cop grades with their 16-bit hit-point draws, and the rewards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

#include "common/random.h"
#include "common/records.h"
#include "game/street/central_park.h"
#include "game/street/combat.h"
#include "game/street/cops.h"

namespace gp {
namespace {

// Seeds whose first draw of the generator is 0 and 32767.
constexpr uint32_t kSeedFirstDrawZero = 0;
constexpr uint32_t kSeedFirstDrawTop = 3501;

TEST(CombatFactors, WeaponAndDrugTables) {
  const double weapons[] = {1, 1.5, 2, 4, 7, 11, 16, 25, 40, 70, 120, 1};
  for (int w = 0; w < 12; ++w)
    EXPECT_DOUBLE_EQ(weaponFactor(w), weapons[w]) << "weapon " << w;
  EXPECT_DOUBLE_EQ(weaponFactor(12), 1.0);
  EXPECT_DOUBLE_EQ(weaponFactor(-1), 1.0);

  struct Case {
    int drug, high;
    double attack, defence;
  };
  const Case cases[] = {
      {.drug = 0, .high = 80, .attack = 0.9, .defence = 0.9},
      {.drug = 1, .high = 65, .attack = 0.9, .defence = 0.9},
      {.drug = 2, .high = 50, .attack = 0.9, .defence = 0.9},
      {.drug = 3, .high = 100, .attack = 1.5, .defence = 1.5},
      {.drug = 4, .high = 100, .attack = 2.0, .defence = 1.0},
      {.drug = 5, .high = 100, .attack = 1.0, .defence = 2.0},
      {.drug = 6, .high = 100, .attack = 1.0, .defence = 2.0},
      {.drug = 255, .high = 50, .attack = 1.0, .defence = 1.5},
      {.drug = 3, .high = 0, .attack = 1.0, .defence = 1.0},
      {.drug = 0, .high = 0, .attack = 1.0, .defence = 1.0},
  };
  for (const Case &c : cases) {
    EXPECT_DOUBLE_EQ(drugAttackFactor(c.drug, c.high), c.attack) << c.drug << " at " << c.high;
    EXPECT_DOUBLE_EQ(drugDefenseFactor(c.drug, c.high), c.defence) << c.drug << " at " << c.high;
  }
  for (int d = 0; d < 8; ++d)
    EXPECT_EQ(isAddictiveDrug(d), d >= 3 && d <= 5) << d;
}

TEST(CombatFactors, TruncationTowardZeroClamped) {
  EXPECT_EQ(truncToInt(2.99), 2);
  EXPECT_EQ(truncToInt(-2.99), -2);
  EXPECT_EQ(truncToInt(1e12), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(truncToInt(-1e12), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(truncToInt(std::nan("")), 0);
}

// Two draws below 32767, their product's low 16 bits as signed, absolute value, modulo n.
// Worked out from the generator: seed 1 draws 345 and 129 (product 44505, low bits -21031);
// seed 3077 draws 17005 and 24886 (low bits 20478); seed 25452 draws 32342 and 16384, whose
// product's low 16 bits are 0x8000: -32768, the one value whose absolute value is 32768.
TEST(WideRandom, HandWorkedDraws) {
  struct Case {
    uint32_t seed;
    int32_t n;
    int32_t expected;
  };
  const Case cases[] = {
      {1, 100000, 21031},     {1, 1000, 31},     {3077, 100000, 20478}, {3077, 1000, 478},
      {25452, 100000, 32768}, {25452, 32768, 0}, {25452, 7, 32768 % 7}, {2, 100000, 27349},
  };
  for (const Case &c : cases) {
    Random random(c.seed);
    EXPECT_EQ(wideRandom(random, c.n), c.expected) << "seed " << c.seed << " n " << c.n;
    Random twoDraws(c.seed);
    twoDraws.next();
    twoDraws.next();
    EXPECT_EQ(random.state(), twoDraws.state()) << "exactly two draws";
  }
}

TEST(WideRandom, NeverAbove32768AndSafeForEmptyRange) {
  Random random(77);
  int32_t highest = 0;
  for (int i = 0; i < 200000; ++i) {
    const int32_t v = wideRandom(random, 100000);
    ASSERT_GE(v, 0);
    highest = std::max(highest, v);
  }
  EXPECT_LE(highest, 32768);
  EXPECT_GT(highest, 30000); // the range is used, not cut short
  // Half the hit points of an opponent with 1: no division by zero.
  for (int32_t n : {0, -5}) {
    Random r(5);
    EXPECT_EQ(wideRandom(r, n), 0);
  }
}

TEST(Money, AddSaturatesAndPayStopsAtZero) {
  struct Case {
    uint32_t money, n, added, paid;
  };
  const Case cases[] = {
      {.money = 0, .n = 5, .added = 5, .paid = 0},
      {.money = 100, .n = 40, .added = 140, .paid = 60},
      {.money = 100, .n = 100, .added = 200, .paid = 0},
      {.money = 100, .n = 101, .added = 201, .paid = 0},
      {.money = 4294967290u, .n = 5, .added = 4294967295u, .paid = 4294967285u},
      {.money = 4294967290u, .n = 10, .added = 4294967295u, .paid = 4294967280u},
      {.money = 4294967295u, .n = 1, .added = 4294967295u, .paid = 4294967294u},
      {.money = 4294967295u, .n = 4294967295u, .added = 4294967295u, .paid = 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(moneyAfterAdd(c.money, c.n), c.added) << c.money << " + " << c.n;
    EXPECT_EQ(moneyAfterPay(c.money, c.n), c.paid) << c.money << " - " << c.n;
  }
}

UserRecord fighter(int16_t strength, int16_t defense) {
  UserRecord p;
  p.strength = strength;
  p.defense = defense;
  p.hitPoints = 1000000;
  p.maxHitPoints = 1000000;
  return p;
}

Opponent dummy(int32_t attack, int32_t defence, uint8_t weapon = 0) {
  Opponent o;
  o.name = "Dummy";
  o.hitPoints = 1000000000;
  o.attack = attack;
  o.defence = defence;
  o.weapon = weapon;
  return o;
}

struct Range {
  int32_t low = std::numeric_limits<int32_t>::max();
  int32_t high = std::numeric_limits<int32_t>::min();
  void add(int32_t v) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
};

// The player's A strike with strength 10 and no modifiers: trunc(10 * w * (base + r80) / 100)
// with r80 from 0 to 79. Central Park: 9 to 16; cops: 8 to 15; a chain (4): 36 to 67; the
// Atomic Bomb strikes like bare hands.
TEST(StrikeExchange, PlayerStrikeSpreads) {
  struct Case {
    FightVariant variant;
    uint8_t weapon;
    int32_t low, high;
  };
  const Case cases[] = {
      {.variant = FightVariant::kCentralPark, .weapon = 0, .low = 9, .high = 16},
      {.variant = FightVariant::kHitman, .weapon = 0, .low = 9, .high = 16},
      {.variant = FightVariant::kCop, .weapon = 0, .low = 8, .high = 15},
      {.variant = FightVariant::kCentralPark, .weapon = 3, .low = 36, .high = 67},
      {.variant = FightVariant::kCentralPark, .weapon = 11, .low = 9, .high = 16},
  };
  for (const Case &c : cases) {
    Random random(11);
    Range seen;
    for (int i = 0; i < 4000; ++i) {
      UserRecord p = fighter(10, 0);
      p.weapon = c.weapon;
      Opponent o = dummy(0, 0);
      seen.add(strikeExchange(random, p, o, 'A', c.variant).playerStrike);
    }
    EXPECT_EQ(seen.low, c.low) << "weapon " << int{c.weapon};
    EXPECT_EQ(seen.high, c.high) << "weapon " << int{c.weapon};
  }
}

// The opponent's strike on a player without defence: trunc(100 * (base + r75) / 100); Central
// Park 60 to 134, cops 75 to 149, the free strike of a failed escape 75 to 149 in every variant.
// A knife doubles it.
TEST(StrikeExchange, OpponentStrikeSpreads) {
  struct Case {
    FightVariant variant;
    uint8_t weapon;
    int32_t low, high;
  };
  const Case cases[] = {
      {.variant = FightVariant::kCentralPark, .weapon = 0, .low = 60, .high = 134},
      {.variant = FightVariant::kCop, .weapon = 0, .low = 75, .high = 149},
      {.variant = FightVariant::kCentralPark, .weapon = 2, .low = 120, .high = 268},
  };
  for (const Case &c : cases) {
    Random random(12);
    Range seen;
    Range escape;
    for (int i = 0; i < 4000; ++i) {
      UserRecord p = fighter(0, 0);
      Opponent o = dummy(100, 0, c.weapon);
      seen.add(strikeExchange(random, p, o, 'A', c.variant).opponentStrike);
      escape.add(escapeStrike(random, p, dummy(100, 0)));
    }
    EXPECT_EQ(seen.low, c.low);
    EXPECT_EQ(seen.high, c.high);
    EXPECT_EQ(escape.low, 75);
    EXPECT_EQ(escape.high, 149);
  }
}

// Defences are halved before they are taken off. Player defence 10 at level 0:
// trunc(10 * (140 + r80) / 100) = 14..21, halved 7..10, against a strike of exactly 100
// (attack 100 can only give 60..134, so the strike is measured as taken damage + halved defence).
// At level 2 the defence is trunc(D * 1.44): 20..30, halved 10..15.
TEST(StrikeExchange, DefenceHalvedAndRaisedByLevel) {
  struct Case {
    uint8_t level;
    int32_t low, high;
  };
  for (const Case &c : {Case{0, 7, 10}, Case{2, 10, 15}}) {
    Random random(13);
    Range seen;
    for (int i = 0; i < 4000; ++i) {
      UserRecord p = fighter(0, 10);
      p.level = c.level;
      seen.add(playerDefence(random, p) / 2);
    }
    EXPECT_EQ(seen.low, c.low) << "level " << int{c.level};
    EXPECT_EQ(seen.high, c.high) << "level " << int{c.level};
  }
  // The opponent's defence 100 takes (50 + r75)/100, halved: 25..62 (cops (50 + r80): 25..64)
  // off a strike; strength 1000 with hands strikes 900..1690 (cops 800..1590).
  struct Spread {
    FightVariant variant;
    int32_t low, high;
  };
  for (const Spread &c : {Spread{FightVariant::kCentralPark, 900 - 62, 1690 - 25},
                          Spread{FightVariant::kCop, 800 - 64, 1590 - 25}}) {
    Random random(14);
    Range seen;
    for (int i = 0; i < 100000; ++i) {
      UserRecord p = fighter(1000, 0);
      Opponent o = dummy(0, 100);
      seen.add(strikeExchange(random, p, o, 'A', c.variant).playerStrike);
    }
    EXPECT_EQ(seen.low, c.low);
    EXPECT_EQ(seen.high, c.high);
  }
}

// A seed whose first draws give the wanted values: draws[i] = {range, value}, value -1 for any.
uint32_t seedDrawing(std::initializer_list<std::pair<int32_t, int32_t>> draws) {
  for (uint32_t seed = 0;; ++seed) {
    Random random(seed);
    bool match = true;
    for (const auto &[range, value] : draws) {
      const int32_t drawn = random.randomBelow(range);
      match = match && (value < 0 || drawn == value);
    }
    if (match)
      return seed;
  }
}

// Every spread is the product times (base + r) divided by 100 afterwards, so an exact product
// stays exact: strength 1 with the shotgun at r = 26 is 1 * 25 * 116 / 100 = 29, where the
// factor 1.16 taken first gives 28.999... and 28. Each case draws the r that makes it exact.
TEST(StrikeExchange, ExactProductsAreNotTruncatedOneShort) {
  enum What { kStrike, kOpponentStrike, kDefence, kEscapeStrike };
  struct Case {
    const char *name;
    What what;
    FightVariant variant;
    int16_t strength, defense, daysSinceLaid;
    uint8_t weapon;
    int32_t attack, defence;
    std::initializer_list<std::pair<int32_t, int32_t>> draws;
    int32_t expected;
  };
  const auto park = FightVariant::kCentralPark;
  const Case cases[] = {
      // trunc(strength * weapon * (90 + r80) / 100); cops (80 + r80).
      {.name = "shotgun",
       .what = kStrike,
       .variant = park,
       .strength = 1,
       .defense = 0,
       .daysSinceLaid = 0,
       .weapon = 7,
       .attack = 0,
       .defence = 0,
       .draws = {{80, 26}},
       .expected = 29},
      {.name = "blaster",
       .what = kStrike,
       .variant = park,
       .strength = 10,
       .defense = 0,
       .daysSinceLaid = 0,
       .weapon = 10,
       .attack = 0,
       .defence = 0,
       .draws = {{80, 23}},
       .expected = 1356},
      {.name = "cop spread",
       .what = kStrike,
       .variant = FightVariant::kCop,
       .strength = 1,
       .defense = 0,
       .daysSinceLaid = 0,
       .weapon = 7,
       .attack = 0,
       .defence = 0,
       .draws = {{80, 36}},
       .expected = 29},
      // 50 * (100 - 2 * 21) / 100.
      {.name = "days unlaid",
       .what = kStrike,
       .variant = park,
       .strength = 50,
       .defense = 0,
       .daysSinceLaid = 21,
       .weapon = 0,
       .attack = 0,
       .defence = 0,
       .draws = {{80, 10}},
       .expected = 29},
      // 100 less the halved trunc(50 * (50 + 66) / 100) = 58.
      {.name = "opponent defence",
       .what = kStrike,
       .variant = park,
       .strength = 100,
       .defense = 0,
       .daysSinceLaid = 0,
       .weapon = 0,
       .attack = 0,
       .defence = 50,
       .draws = {{80, 10}, {75, -1}, {80, -1}, {75, 66}},
       .expected = 71},
      // trunc(25 * (60 + 56) / 100).
      {.name = "opponent strike",
       .what = kOpponentStrike,
       .variant = park,
       .strength = 0,
       .defense = 0,
       .daysSinceLaid = 0,
       .weapon = 0,
       .attack = 25,
       .defence = 0,
       .draws = {{80, -1}, {75, 56}},
       .expected = 29},
      // trunc(90 * (140 + 0) / 100).
      {.name = "player defence",
       .what = kDefence,
       .variant = park,
       .strength = 0,
       .defense = 90,
       .daysSinceLaid = 0,
       .weapon = 0,
       .attack = 0,
       .defence = 0,
       .draws = {{80, 0}},
       .expected = 126},
      // trunc(50 * (75 + 41) / 100).
      {.name = "escape strike",
       .what = kEscapeStrike,
       .variant = park,
       .strength = 0,
       .defense = 0,
       .daysSinceLaid = 0,
       .weapon = 0,
       .attack = 50,
       .defence = 0,
       .draws = {{75, 41}},
       .expected = 58},
  };
  for (const Case &c : cases) {
    Random random(seedDrawing(c.draws));
    UserRecord p = fighter(c.strength, c.defense);
    p.weapon = c.weapon;
    p.daysSinceLaid = c.daysSinceLaid;
    Opponent o = dummy(c.attack, c.defence);
    int32_t got = 0;
    switch (c.what) {
    case kStrike:
      got = strikeExchange(random, p, o, 'A', c.variant).playerStrike;
      break;
    case kOpponentStrike:
      got = strikeExchange(random, p, o, 'A', c.variant).opponentStrike;
      break;
    case kDefence:
      got = playerDefence(random, p);
      break;
    case kEscapeStrike:
      got = escapeStrike(random, p, o);
      break;
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Records and enemy files a sysop edited or a disk damaged: every step stays in range. An attack
// near the negative limit strikes 0 (its strike less the defence once overflowed to about 2^31);
// hit points near the negative limit stop there; a defence driven to either limit by the level,
// the high or the days unlaid, less the addiction penalty, is clamped first.
TEST(StrikeExchange, DamagedValuesDoNotOverflow) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kAny = -1;
  struct Case {
    const char *name;
    int32_t hitPoints;
    uint8_t level, drug, high, addiction;
    int16_t daysSinceLaid, daysSinceHit;
    int32_t attack;
    uint8_t weapon;
    int32_t strike, opponentStrike, hitPointsAfter, escape;
  };
  const Case cases[] = {
      {.name = "attack at the negative limit",
       .hitPoints = 1000,
       .level = 0,
       .drug = 0,
       .high = 0,
       .addiction = 0,
       .daysSinceLaid = 0,
       .daysSinceHit = 0,
       .attack = kMin,
       .weapon = 0,
       .strike = kAny,
       .opponentStrike = 0,
       .hitPointsAfter = 1000,
       .escape = 0},
      {.name = "hit points at the negative limit",
       .hitPoints = kMin + 5,
       .level = 0,
       .drug = 0,
       .high = 0,
       .addiction = 0,
       .daysSinceLaid = 0,
       .daysSinceHit = 0,
       .attack = 2000000000,
       .weapon = 10,
       .strike = kAny,
       .opponentStrike = kAny,
       .hitPointsAfter = kMin,
       .escape = kAny},
      {.name = "days unlaid at the limit, addicted",
       .hitPoints = 1000,
       .level = 255,
       .drug = 3,
       .high = 0,
       .addiction = 100,
       .daysSinceLaid = 32767,
       .daysSinceHit = 32767,
       .attack = 100,
       .weapon = 0,
       .strike = 0,
       .opponentStrike = kAny,
       .hitPointsAfter = kAny,
       .escape = kAny},
      {.name = "high above 100, negative days",
       .hitPoints = 1000,
       .level = 255,
       .drug = 5,
       .high = 255,
       .addiction = 100,
       .daysSinceLaid = -32768,
       .daysSinceHit = 32767,
       .attack = 100,
       .weapon = 0,
       .strike = kAny,
       .opponentStrike = 0,
       .hitPointsAfter = 1000,
       .escape = 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t seed = 1; seed <= 50; ++seed) {
      Random random(seed);
      UserRecord p = fighter(10, 32767);
      p.hitPoints = c.hitPoints;
      p.level = c.level;
      p.drug = c.drug;
      p.high = c.high;
      p.addiction = c.addiction;
      p.daysSinceLaid = c.daysSinceLaid;
      p.daysSinceHit = c.daysSinceHit;
      Opponent o = dummy(c.attack, 0, c.weapon);
      const Exchange e = strikeExchange(random, p, o, 'A', FightVariant::kCentralPark);
      EXPECT_GE(e.playerStrike, 0);
      EXPECT_GE(e.opponentStrike, 0);
      if (c.strike != kAny) {
        EXPECT_EQ(e.playerStrike, c.strike);
      }
      if (c.opponentStrike != kAny) {
        EXPECT_EQ(e.opponentStrike, c.opponentStrike);
      }
      if (c.hitPointsAfter != kAny) {
        EXPECT_EQ(p.hitPoints, c.hitPointsAfter);
      }
      const int32_t escape = escapeStrike(random, p, o);
      EXPECT_GE(escape, 0);
      if (c.escape != kAny) {
        EXPECT_EQ(escape, c.escape);
      }
    }
  }
}

TEST(StrikeExchange, ModifiersOfDrugsSexAndAddiction) {
  // Days since laid: 25 days halve the strike; 50 and more leave nothing.
  for (auto [days, high] :
       {std::pair{int16_t{25}, 8}, std::pair{int16_t{50}, 0}, std::pair{int16_t{60}, 0}}) {
    Random random(15);
    Range seen;
    for (int i = 0; i < 2000; ++i) {
      UserRecord p = fighter(10, 0);
      p.daysSinceLaid = days;
      Opponent o = dummy(1, 0); // a strike of 0 from him would make A roll again
      seen.add(strikeExchange(random, p, o, 'A', FightVariant::kCentralPark).playerStrike);
    }
    EXPECT_EQ(seen.high, high) << days << " days";
  }
  // PCP at 100 % doubles the strike: 18..32.
  {
    Random random(16);
    Range seen;
    for (int i = 0; i < 4000; ++i) {
      UserRecord p = fighter(10, 0);
      p.drug = 4;
      p.high = 100;
      Opponent o = dummy(0, 0);
      seen.add(strikeExchange(random, p, o, 'A', FightVariant::kCentralPark).playerStrike);
    }
    EXPECT_EQ(seen.low, 18);
    EXPECT_EQ(seen.high, 32);
  }
}

// W = trunc(daysSinceHit * addiction^1.2) as a signed 16-bit value: 2 days at 10 give 31;
// 1000 days at 100 give 251188, whose low 16 bits read -10956.
TEST(StrikeExchange, AddictionLimitIsSixteenBit) {
  struct Case {
    int16_t days;
    uint8_t addiction;
    int32_t limit;
  };
  for (const Case &c : {Case{2, 10, 31}, Case{1000, 100, -10956}, Case{0, 100, 0}}) {
    UserRecord p;
    p.daysSinceHit = c.days;
    p.addiction = c.addiction;
    EXPECT_EQ(addictionPenaltyLimit(p), c.limit) << c.days << " days at " << int{c.addiction};
  }
}

// A kick, punch or rock hits when random(limit) < 35, the limit being 150 - kicking,
// 140 - punching and 145 - throwing: kicking 100 gives 35 in 50, kicking 0 gives 35 in 150.
TEST(StrikeExchange, KickPunchRockChancesAtTheEnds) {
  struct Case {
    char key;
    uint8_t skill;
    int limit;
    int hitLine;
  };
  const Case cases[] = {
      {.key = 'K', .skill = 100, .limit = 50, .hitLine = 439},
      {.key = 'K', .skill = 0, .limit = 150, .hitLine = 439},
      {.key = 'P', .skill = 100, .limit = 40, .hitLine = 441},
      {.key = 'P', .skill = 0, .limit = 140, .hitLine = 441},
      {.key = 'R', .skill = 100, .limit = 45, .hitLine = 443},
      {.key = 'R', .skill = 0, .limit = 145, .hitLine = 443},
  };
  for (const Case &c : cases) {
    UserRecord p = fighter(10, 0);
    p.kicking = p.punching = p.throwing = c.skill;
    const int limit = c.key == 'K' ? kickLimit(p) : c.key == 'P' ? punchLimit(p) : throwLimit(p);
    EXPECT_EQ(limit, c.limit) << c.key << " at " << int{c.skill};

    Random random(17);
    int hits = 0;
    constexpr int kTries = 30000;
    for (int i = 0; i < kTries; ++i) {
      UserRecord q = p;
      q.rocks = 5;
      Opponent o = dummy(0, 0);
      const Exchange e = strikeExchange(random, q, o, c.key, FightVariant::kCentralPark);
      ASSERT_TRUE(e.line == c.hitLine || e.line == c.hitLine + 1);
      ASSERT_EQ(e.rolls, 1) << "kicks, punches and rocks are never rolled again";
      if (e.line == c.hitLine) {
        ++hits;
        if (c.skill > 0) {
          ASSERT_GT(e.playerStrike, 0);
        }
      } else {
        ASSERT_EQ(e.playerStrike, 0);
      }
      ASSERT_EQ(q.rocks, c.key == 'R' ? 4 : 5);
    }
    const double expected = 35.0 / c.limit;
    EXPECT_NEAR(static_cast<double>(hits) / kTries, expected, 0.015) << c.key << " " << c.limit;
  }
}

// A kick at level 0 with kicking 100 and strength 10: trunc(2^1.2 * 6 * 1 * 10 * (90 + r80)/100)
// = trunc(137.85 * 0.90 .. 1.69) = 124..232.
TEST(StrikeExchange, KickDamage) {
  Random random(18);
  Range seen;
  for (int i = 0; i < 20000; ++i) {
    UserRecord p = fighter(10, 0);
    p.kicking = 100;
    Opponent o = dummy(0, 0);
    const Exchange e = strikeExchange(random, p, o, 'K', FightVariant::kCop);
    if (e.line == 439)
      seen.add(e.playerStrike);
  }
  EXPECT_EQ(seen.low, 124);
  EXPECT_EQ(seen.high, 232);
}

TEST(StrikeExchange, DamageAppliedAndNoStrikeBackFromTheFallen) {
  Random random(19);
  UserRecord p = fighter(1000, 0);
  p.hitPoints = 50;
  Opponent o = dummy(10, 0);
  o.hitPoints = 5;
  const Exchange e = strikeExchange(random, p, o, 'A', FightVariant::kCentralPark);
  EXPECT_LE(o.hitPoints, 0);
  EXPECT_FALSE(e.opponentStruck);
  EXPECT_EQ(p.hitPoints, 50);

  o = dummy(10, 0);
  const int32_t before = o.hitPoints;
  const Exchange f = strikeExchange(random, p, o, 'A', FightVariant::kCentralPark);
  EXPECT_TRUE(f.opponentStruck);
  EXPECT_EQ(o.hitPoints, before - f.playerStrike);
  EXPECT_EQ(p.hitPoints, 50 - f.opponentStrike);
}

// An A strike that hurts nobody is rolled again, but two sides that cannot hurt each other do
// not hang the fight; a kick that hurts nobody stands at once.
TEST(StrikeExchange, RollsAgainOnlyForAttacksAndStops) {
  Random random(20);
  UserRecord p = fighter(0, 0);
  Opponent o = dummy(0, 0);
  const Exchange a = strikeExchange(random, p, o, 'A', FightVariant::kCentralPark);
  EXPECT_EQ(a.rolls, kMaxStrikeRolls);
  EXPECT_EQ(a.playerStrike, 0);
  EXPECT_EQ(a.opponentStrike, 0);
  const Exchange k = strikeExchange(random, p, o, 'K', FightVariant::kCentralPark);
  EXPECT_EQ(k.rolls, 1);

  // A side that can hurt ends the rolling soon: strength 10 against defence 40 (halved 10..27).
  UserRecord q = fighter(10, 0);
  Opponent guarded = dummy(0, 40);
  const Exchange t = strikeExchange(random, q, guarded, 'T', FightVariant::kCentralPark);
  EXPECT_GT(t.playerStrike, 0);
  EXPECT_LT(t.rolls, kMaxStrikeRolls);
}

// Cop grades with x = 2k + 1: hit points trunc(random(trunc(1.7^x * 10) as int16) + 1.7^x * 10).
// Grade 0: 17..33, attack and defence 2..6. Grade 8: the limit 82724 reaches random(n) as 17188:
// 82724..99911. Grade 9: the limit 239072 reaches it as -23072, so the draw lies from -23071 to 0:
// 216001..239072. The ends come from a first draw of 0 and of 32767.
TEST(Cops, GradeValuesAndSixteenBitDraws) {
  struct Case {
    int grade;
    int32_t withZero, withTop;
  };
  const Case cases[] = {{0, 17, 33}, {8, 82724, 99911}, {9, 239072, 216001}};
  for (const Case &c : cases) {
    Random zero(kSeedFirstDrawZero);
    EXPECT_EQ(copOpponent(zero, c.grade).hitPoints, c.withZero) << "grade " << c.grade;
    Random top(kSeedFirstDrawTop);
    EXPECT_EQ(copOpponent(top, c.grade).hitPoints, c.withTop) << "grade " << c.grade;
  }

  Range attack;
  Range defence;
  Range hp8;
  Random random(21);
  for (int i = 0; i < 5000; ++i) {
    const Opponent cop = copOpponent(random, 0);
    attack.add(cop.attack);
    defence.add(cop.defence);
    hp8.add(copOpponent(random, 8).hitPoints);
  }
  EXPECT_EQ(attack.low, 2);
  EXPECT_EQ(attack.high, 6);
  EXPECT_EQ(defence.low, 2);
  EXPECT_EQ(defence.high, 6);
  EXPECT_GE(hp8.low, 82724);
  EXPECT_LE(hp8.high, 99911);

  for (int grade = 0; grade < kCopGrades; ++grade) {
    Random r(22);
    const Opponent cop = copOpponent(r, grade);
    EXPECT_EQ(cop.weapon, grade);
    EXPECT_EQ(cop.name, "`0" + std::string(kCopGradeNames[static_cast<size_t>(grade)]));
    EXPECT_EQ(cop.newsName, "A Cop");
    EXPECT_EQ(copGradeLevel(grade), 2 * grade);
  }
}

// Money rewards are never below the opponent's starting hit points, and an opponent with 1 hit
// point (half of it truncates to 0) pays without a division by zero.
// Street: trunc((wideRandom(M/2) + M/2) * (level * 0.55 + 1) + (level + 1) * 3).
// Cops: trunc((wideRandom(M/2) + M/2) * (k + 1) * 1.1 + (k + 1) * 4).
TEST(Rewards, MoneyFloorsAndHandValues) {
  struct Case {
    bool cop;
    int32_t m;
    int levelOrGrade;
    uint32_t expected;
  };
  const Case cases[] = {
      // (0 + 0.5) * 1 + 3
      {.cop = false, .m = 1, .levelOrGrade = 0, .expected = 3},
      // wideRandom(1) = 0: (0 + 1) * 1 + 3
      {.cop = false, .m = 2, .levelOrGrade = 0, .expected = 4},
      // at most 32768 + 50000 + 3: the floor
      {.cop = false, .m = 100000, .levelOrGrade = 0, .expected = 100000},
      // (0 + 0.5) * 1.1 + 4 = 4.55
      {.cop = true, .m = 1, .levelOrGrade = 0, .expected = 4},
      // at most (32768 + 50000) * 1.1 + 4: the floor
      {.cop = true, .m = 100000, .levelOrGrade = 0, .expected = 100000},
  };
  for (const Case &c : cases) {
    Random random(23);
    const uint32_t money = c.cop ? copFightMoney(random, c.m, c.levelOrGrade)
                                 : streetFightMoney(random, c.m, c.levelOrGrade);
    EXPECT_EQ(money, c.expected) << (c.cop ? "cop " : "street ") << c.m;
  }
  // Seed 3077: wideRandom(500) = 20478 % 500 = 478. Level 20: (478 + 500) * 12 + 63 = 11799.
  Random street(3077);
  EXPECT_EQ(streetFightMoney(street, 1000, 20), 11799u);
  // Grade 9: (478 + 500) * 11 + 40 = 10798.
  Random cop(3077);
  EXPECT_EQ(copFightMoney(cop, 1000, 9), 10798u);

  for (int level = 0; level <= 20; level += 10) {
    Random r(24);
    for (int i = 0; i < 2000; ++i) {
      const uint32_t points = streetFightPoints(r, level);
      ASSERT_GE(points, 3u);
      ASSERT_LE(points, static_cast<uint32_t>((level + 1) * 12 + 2));
    }
  }
  for (int grade : {0, 9}) {
    Random r(25);
    for (int i = 0; i < 2000; ++i) {
      const uint32_t points = copFightPoints(r, grade);
      ASSERT_GE(points, 3u);
      ASSERT_LE(points, static_cast<uint32_t>((grade + 1) * 24 + 2));
    }
  }
  EXPECT_EQ(beatenPointsLoss(0), 0u);
  EXPECT_EQ(beatenPointsLoss(49), 0u);
  EXPECT_EQ(beatenPointsLoss(1000), 20u);
  EXPECT_EQ(beatenPointsLoss(4294967295u), 85899345u);
}

} // namespace
} // namespace gp
