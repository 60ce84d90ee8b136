// A whole day on the street from the main menu with pinned random numbers: a crime, a purchase
// in each shop, sex, a deposit and a withdrawal, and a night in a hotel, which ends the door.
#include <gtest/gtest.h>

#include <string>

#include "game/session/main_menu.h"
#include "tests/street/street_world.h"

namespace gp::testing {
namespace {

const std::string kDay = std::string("ER\r\rQ") // breaking windows
                         + "ABAY\rQ"            // pepper spray
                         + "DB1\r\rQ"           // one hit of pot
                         + "HH\r\rQ"            // hit points
                         + "FGY\rQ"             // a good meal
                         + "GM\rQ"              // alone
                         + "BD100\r\rW50\r\rQ"  // the bank
                         + "RC1\r";             // one night at the motel

struct DayRun {
  std::optional<int> exit;
  std::string output;
  UserRecord stored;
  size_t news;
};

DayRun playDay(uint32_t seed, bool rip = false) {
  StreetWorld w(rip);
  w.ctx.settings.bustedChanceWindow = -1;
  w.ctx.settings.successChanceWindow = 100;
  w.seed(seed);
  DayRun run;
  // RIP callers confirm the crime's success line with Enter once more.
  const std::string keys = rip ? "ER\r" + kDay.substr(2) : kDay;
  run.exit = w.run(keys, [&] { mainMenu(w.ctx); });
  run.output = w.kit->output();
  run.stored = w.stored();
  run.news = w.news().size();
  return run;
}

TEST(StreetDay, RepeatableByteForByte) {
  const DayRun first = playDay(3077);
  const DayRun second = playDay(3077);
  ASSERT_EQ(first.exit, 10);
  EXPECT_EQ(first.output, second.output);
  EXPECT_GT(first.output.size(), 1000u);

  const UserRecord &p = first.stored;
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.weapon, 1);
  EXPECT_EQ(p.drugHits, 1);
  EXPECT_EQ(p.hunger, 0);
  EXPECT_EQ(p.hitPoints, p.maxHitPoints);
  EXPECT_EQ(p.bank, 50u);
  // 1000 - 70 (spray) - 20 (pot) - 20 (hit points) - 150 (meal) - 100 + 50 (bank) - 40 (night)
  EXPECT_EQ(p.money, 650u);
  EXPECT_EQ(p.points, 600u + 16u + 24u);
  EXPECT_EQ(p.sexTurns, 2);
  EXPECT_EQ(p.hotel, 1);
  EXPECT_EQ(p.hotelDays, 1);
}

TEST(StreetDay, SameDayForARipCaller) {
  const DayRun first = playDay(3077, true);
  const DayRun second = playDay(3077, true);
  ASSERT_EQ(first.exit, 10);
  EXPECT_EQ(first.output, second.output);
  EXPECT_EQ(first.stored.money, 650u);
  EXPECT_EQ(first.stored.hotel, 1);
}

} // namespace
} // namespace gp::testing
