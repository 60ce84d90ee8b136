// A fighting node's wait: ended by a change of its own or its opponent's fight files, and by
// nobody else's.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "game/street/fight_files.h"
#include "tests/street/street_world.h"

namespace gp {
namespace {

using Clock = std::chrono::steady_clock;

TEST(FightWakeups, AChangeOfEitherFightersFilesEndsTheWaitAndNobodyElses) {
  testing::StreetWorld world;
  DoorContext &ctx = world.ctx;
  const int me = 1;
  const int opponent = 2;
  struct Case {
    const char *what;
    std::function<void()> change;
    bool wakes;
  };
  const std::vector<Case> cases = {
      {"the opponent's strike written", [&] { writeFightNumber(ctx, me, "atk", 7); }, true},
      {"my strike taken away", [&] { removeFightFile(ctx, me, "atk"); }, true},
      {"the opponent's mark written", [&] { writeFightNumber(ctx, opponent, "fgg", 1); }, true},
      {"a strike moved after the opponent",
       [&] {
         writeFightNumber(ctx, 0, "atk", 3);
         moveFightFile(ctx, 0, opponent, "atk");
       },
       true},
      {"another player's mark", [&] { writeFightNumber(ctx, 0, "fgg", 2); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FlagWatch watch(ctx);
    watch.wait(20000, {me, opponent}); // the first wait returns at once
    c.change();
    const auto start = Clock::now();
    watch.wait(c.wakes ? 20000 : 300, {me, opponent});
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (c.wakes)
      EXPECT_LT(took, 10000);
    else
      EXPECT_GE(took, 290);
  }
}

} // namespace
} // namespace gp
