// The rules of fights between players that need no second node: the sleeping target's strike
// and defence, the hotel bribe, the points taken, and the strike files nodes exchange.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "common/le.h"
#include "game/street/online_fights.h"
#include "game/street/player_fights.h"

namespace gp {
namespace {

UserRecord sleeper(int16_t strength, int16_t defense, uint8_t weapon, uint8_t level,
                   int16_t daysSinceLaid, uint8_t drug = 0) {
  UserRecord r;
  r.strength = strength;
  r.defense = defense;
  r.weapon = weapon;
  r.level = level;
  r.daysSinceLaid = daysSinceLaid;
  r.drug = drug;
  return r;
}

// Worked by hand: O = trunc(strength x weaponFactor x spread / 100), then x (100 - 2 days)/100,
// then minus draw/60 for coke, PCP and heroin; E = trunc(defense x spread / 100), x 1.2^level,
// the days, the draw.
TEST(SleepingTarget, StrikeAndDefenceFollowTheirFormulas) {
  struct Row {
    const char *name;
    UserRecord target;
    int spread;
    int32_t draw;
    int32_t strike, defence;
  };
  const Row table[] = {
      // 10 x 1 x 60/100 = 6 (both)
      {.name = "fists",
       .target = sleeper(10, 10, 0, 0, 0),
       .spread = 60,
       .draw = 0,
       .strike = 6,
       .defence = 6},
      // 10 x 2 (weapon 2) x 129/100 = 25.8 -> 25; 10 x 129/100 = 12.9 -> 12
      {.name = "weapon factor",
       .target = sleeper(10, 10, 2, 0, 0),
       .spread = 129,
       .draw = 0,
       .strike = 25,
       .defence = 12},
      // 25 x 150/100 = 37.5 -> 37, x 1.2^2 = 53.28 -> 53
      {.name = "level raises the defence only",
       .target = sleeper(25, 25, 0, 2, 0),
       .spread = 150,
       .draw = 0,
       .strike = 37,
       .defence = 53},
      // 50 x 100/100 = 50, x (100 - 20)/100 = 40 (both)
      {.name = "ten days without sex",
       .target = sleeper(50, 50, 0, 0, 10),
       .spread = 100,
       .draw = 0,
       .strike = 40,
       .defence = 40},
      // 50 - 599/60 (9) = 41 for coke (drug 3); no draw taken for weed (drug 0)
      {.name = "coke addiction",
       .target = sleeper(50, 50, 0, 0, 0, 3),
       .spread = 100,
       .draw = 599,
       .strike = 41,
       .defence = 41},
      {.name = "weed is no addiction",
       .target = sleeper(50, 50, 0, 0, 0, 0),
       .spread = 100,
       .draw = 599,
       .strike = 50,
       .defence = 50},
      // 3 - 600/60 (10) is below 0: 0
      {.name = "never below zero",
       .target = sleeper(3, 3, 0, 0, 0, 5),
       .spread = 100,
       .draw = 600,
       .strike = 0,
       .defence = 0},
      // 60 days: x (100 - 120)/100 is negative: 0
      {.name = "long without sex",
       .target = sleeper(40, 40, 0, 0, 60),
       .spread = 100,
       .draw = 0,
       .strike = 0,
       .defence = 0},
  };
  for (const Row &row : table) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sleeperStrike(row.target, row.spread, row.draw), row.strike);
    EXPECT_EQ(sleeperDefence(row.target, row.spread, row.draw), row.defence);
  }
}

TEST(SleepingTarget, HotelBribesAndPointsTaken) {
  struct Row {
    int hotel, level;
    uint32_t bribe;
  };
  const Row bribes[] = {
      {0, 5, 0},   {1, 0, 140},  {2, 0, 420}, {3, 0, 980}, {1, 1, 196},
      {2, 1, 588}, {3, 1, 1372}, {1, 2, 274}, {4, 0, 0},
  };
  for (const Row &row : bribes) {
    SCOPED_TRACE(testing::Message() << "hotel " << row.hotel << " level " << row.level);
    EXPECT_EQ(hotelBribe(row.hotel, row.level), row.bribe);
  }
  EXPECT_EQ(playerFightPoints(0), 0u);
  EXPECT_EQ(playerFightPoints(12), 0u);
  EXPECT_EQ(playerFightPoints(13), 1u);
  EXPECT_EQ(playerFightPoints(100), 8u);
  EXPECT_EQ(playerFightPoints(4294967295u), 343597383u);
}

std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) {
    std::array<uint8_t, 4> b{};
    le::storeU32(b.data(), v);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

TEST(StrikeFile, OnlyTheCodesAndStrikesOfTheirSizeAreTaken) {
  struct Row {
    const char *name;
    std::vector<uint8_t> bytes;
    bool valid;
    int32_t value;
    uint32_t money;
  };
  const Row table[] = {
      {.name = "strike", .bytes = words({17}), .valid = true, .value = 17, .money = 0},
      {.name = "zero strike", .bytes = words({0}), .valid = true, .value = 0, .money = 0},
      {.name = "escaped",
       .bytes = words({static_cast<uint32_t>(-1)}),
       .valid = true,
       .value = -1,
       .money = 0},
      {.name = "escape failed",
       .bytes = words({static_cast<uint32_t>(-2)}),
       .valid = true,
       .value = -2,
       .money = 0},
      {.name = "beaten with money",
       .bytes = words({static_cast<uint32_t>(-9), 4000000000u}),
       .valid = true,
       .value = -9,
       .money = 4000000000u},
      {.name = "beaten without money",
       .bytes = words({static_cast<uint32_t>(-9)}),
       .valid = false,
       .value = 0,
       .money = 0},
      {.name = "strike with extra bytes",
       .bytes = words({17, 3}),
       .valid = false,
       .value = 0,
       .money = 0},
      {.name = "unknown code",
       .bytes = words({static_cast<uint32_t>(-3)}),
       .valid = false,
       .value = 0,
       .money = 0},
      {.name = "empty", .bytes = {}, .valid = false, .value = 0, .money = 0},
      {.name = "short", .bytes = {1, 0}, .valid = false, .value = 0, .money = 0},
  };
  for (const Row &row : table) {
    SCOPED_TRACE(row.name);
    const std::optional<StrikeMessage> message = decodeStrike(row.bytes);
    ASSERT_EQ(message.has_value(), row.valid);
    if (message) {
      EXPECT_EQ(message->value, row.value);
      EXPECT_EQ(message->money, row.money);
    }
  }
}

} // namespace
} // namespace gp
