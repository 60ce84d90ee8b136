#include "common/levels.h"

#include <gtest/gtest.h>

namespace gp {
namespace {

TEST(LevelTableTest, PointsPerLevelAndBack) {
  const uint32_t table[] = {0,     500,   1020,  2100,  3700,   6100,   9100,
                            12820, 17300, 22580, 28700, 35700,  43620,  52500,
                            62380, 73300, 85300, 98420, 112700, 128180, 144900};
  for (int level = 0; level <= kMaxLevel; ++level) {
    EXPECT_EQ(pointsForLevel(level), table[level]) << level;
    EXPECT_EQ(levelForPoints(table[level]), level) << level;
    if (level > 0) {
      EXPECT_EQ(levelForPoints(table[level] - 1), level - 1) << level;
    }
  }
  EXPECT_EQ(levelForPoints(4000000000u), 20);
  EXPECT_EQ(pointsForLevel(25), 144900u);
}

TEST(LevelTableTest, RatingsByIdentityAndLevel) {
  struct Case {
    int identity, level;
    int strength, defense, maxHitPoints;
  };
  // rnd(1.3^L x factor) and rnd(1.7^L x 15), worked out by hand.
  const Case cases[] = {
      // Headbanger at the start
      {.identity = 0, .level = 0, .strength = 5, .defense = 4, .maxHitPoints = 15},
      // Hippie
      {.identity = 1, .level = 0, .strength = 4, .defense = 4, .maxHitPoints = 15},
      // Big Fat Dude
      {.identity = 2, .level = 0, .strength = 3, .defense = 6, .maxHitPoints = 15},
      // Crack Addict
      {.identity = 3, .level = 0, .strength = 4, .defense = 5, .maxHitPoints = 15},
      // Punk
      {.identity = 4, .level = 0, .strength = 6, .defense = 3, .maxHitPoints = 15},
      // 6.5 rounds up, 5.2 down, 25.5 up
      {.identity = 0, .level = 1, .strength = 7, .defense = 5, .maxHitPoints = 26},
      // 10.14, 5.07, 43.35
      {.identity = 4, .level = 2, .strength = 10, .defense = 5, .maxHitPoints = 43},
      // 11.14, 22.28, 212.98
      {.identity = 2, .level = 5, .strength = 11, .defense = 22, .maxHitPoints = 213},
      {.identity = 0, .level = 20, .strength = 950, .defense = 760, .maxHitPoints = 609635},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(strengthFor(c.identity, c.level), c.strength) << c.identity << "/" << c.level;
    EXPECT_EQ(defenseFor(c.identity, c.level), c.defense) << c.identity << "/" << c.level;
    EXPECT_EQ(maxHitPointsFor(c.level), c.maxHitPoints) << c.level;
  }
}

TEST(LevelTableTest, UnknownIdentityHasNoRatings) {
  EXPECT_FALSE(strengthFor(5, 3));
  EXPECT_FALSE(defenseFor(-1, 3));
}

} // namespace
} // namespace gp
