// The door's end found the moment a module returns (the time up, inactivity, a signal, the
// caller or the sysop hanging up): the player is taken back whole before the door leaves.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/dosfs.h"
#include "game/addons/addons.h"
#include "game/session/leave_door.h"
#include "tests/points/game_world.h"

namespace gp {
namespace {

using testing::GameWorld;

// A module that hands back 500 more points through the text file (its line 15).
void addPoints(GameWorld &w, int points) {
  const std::string stt = w.ctx.store->gamePath(nodeFileName(w.kit->info().node, "stt"));
  std::ifstream in(stt, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string out;
  std::istringstream lines(text.str());
  std::string line;
  for (int n = 1; std::getline(lines, line); ++n) {
    if (n == 15)
      line = std::to_string(std::stoul(line) + static_cast<unsigned>(points)) + "\r";
    out += line + "\n";
  }
  std::ofstream(stt, std::ios::binary) << out;
  removeName(w.ctx.store->gameDir(), nodeFileName(w.kit->info().node, "sts"));
}

TEST(TakeBack, AnEndFoundAsTheModuleReturnsWaitsForTheTakeBack) {
  const struct {
    const char *what;
    std::optional<EndReason> reason; // none: the caller hangs up
  } cases[] = {
      {"hang-up", std::nullopt},
      {"time up", EndReason::TimeUp},
      {"inactivity", EndReason::Inactivity},
      {"SIGHUP", EndReason::HangupSignal},
      {"SIGTERM", EndReason::TermSignal},
      {"sysop's hang-up key", EndReason::Door},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The caller (user 2, 1,000 points, last) below 3,000 and 1,010.
    GameWorld w({3000, 1010, 1000}, 2);
    installLeaveDoor(w.ctx);
    w.kit->onRunCommand = [&](std::string_view) {
      addPoints(w, 500);
      if (c.reason)
        w.kit->endAtNextPoll(*c.reason);
      else
        w.kit->hangUp();
    };
    // The take-back completes; the kit's next poll (the menu's, here at once) ends the door.
    EXPECT_THROW(
        {
          runAddOn(w.ctx, "module");
          EXPECT_FALSE(nameExists(w.dir.path(), userFileName(2, "inf")));
          w.kit->kitPoll();
        },
        DoorExit);

    for (const std::string &name :
         {nodeFileName(w.kit->info().node, "sts"), nodeFileName(w.kit->info().node, "stt"),
          userFileName(2, "inf")})
      EXPECT_FALSE(nameExists(w.dir.path(), name)) << name;
    const std::vector<UserRecord> users = testing::readUsers(w.dir.file("GP3077.USR"));
    const std::vector<ScoreRecord> scores = w.scores();
    EXPECT_EQ(users.at(2).points, 1500u);
    EXPECT_EQ(users.at(2).level, 2); // the training question answered as without a caller
    ASSERT_EQ(scores.size(), 3u);
    EXPECT_EQ(scores[1].userNumber, 2);
    EXPECT_EQ(scores[2].userNumber, 1);
    for (size_t slot = 0; slot < scores.size(); ++slot)
      EXPECT_EQ(users.at(static_cast<size_t>(scores[slot].userNumber)).scoreSlot,
                static_cast<int16_t>(slot));
  }
}

} // namespace
} // namespace gp
