// A node killed at every step of leaving the door: the player's visit is in the user file or in
// the snapshot the recovery takes it from, never lost with his deleted files.
#include <signal.h>

#include "game/session/leave_door.h"
#include "tests/maintenance/maint_world.h"

namespace gp::testing {
namespace {

class LeaveCrash : public MaintWorld {
protected:
  void build() {
    clearGame();
    setPlayers({player(0, 900), player(1, 500), player(2, 100)});
  }
};

TEST_F(LeaveCrash, KilledAtEveryStepTheVisitSurvives) {
  constexpr uint32_t kPlayed = 2000; // points and money of the visit, never saved before leaving
  for (int step = 1;; ++step) {
    build();
    const int status = inChild([&] {
      auto n = node();
      n->logIn(1);
      n->store().player().points = kPlayed;
      n->store().player().money = kPlayed;
      crashAt(*n, step);
      leaveDoor(n->ctx);
    });
    SCOPED_TRACE(crashedAt(step));
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!killed) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // What a killed node leaves, the sysop's recovery takes up.
    {
      auto n = node();
      recoveryRun(n->ctx);
    }
    expectConsistent();
    const auto all = users();
    ASSERT_EQ(all.size(), 3u);
    int found = 0;
    for (const UserRecord &r : all) {
      if (r.bbsName.view() == "Caller 1") {
        ++found;
        EXPECT_EQ(r.points, kPlayed);
        EXPECT_EQ(r.money, kPlayed);
      }
    }
    EXPECT_EQ(found, 1);
    if (!killed) {
      ASSERT_GT(step, 3); // leaving has its steps
      EXPECT_TRUE(matchingNames(dir.path(), "u???????.*").empty());
      break;
    }
    if (HasFatalFailure() || step > 20)
      break;
  }
}

} // namespace
} // namespace gp::testing
