// The door launched the way each BBS of the README's guides launches a native Linux door, with
// the command line read from the guide (tests/e2e/bbs_launch.h). Each launch plays a returning
// caller to the main menu and back to the BBS, then again to the main menu and hangs up the way
// that BBS does.
#include <signal.h>

#include <chrono>
#include <string>

#include "tests/e2e/bbs_launch.h"
#include "tests/e2e/caller_driver.h"

namespace gp::e2e {
namespace {

using namespace launch;

// The programs under test, where the guides say /usr/bin.
std::string builtPrograms() { return std::string(GP_BINARY_DIR) + "/game"; }

// Waits until the door's process group is gone, reading its output meanwhile.
bool groupEndsWithin(Door &door, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (door.processGroupAlive()) {
    if (Clock::now() > deadline)
      return false;
    door.pumpFor(std::chrono::milliseconds{20});
  }
  return true;
}

TEST(BbsLaunch, EachBbsPlaysToTheMainMenuAndBackAndHangsUpCleanly) {
  for (const Launch &l : kLaunches) {
    SCOPED_TRACE(l.bbs);
    GameDir dir;
    storePlayer(dir, "Mary Smith");

    // To the main menu and back to the BBS.
    {
      std::string problem;
      Door door(dir, launchSpec(dir, l, builtPrograms(), &problem));
      ASSERT_EQ(problem, "");
      CallerDriver r(door, Numbers::Whole);
      ASSERT_NO_FATAL_FAILURE(r.enterGame());
      // The door took its keys one at a time: a terminal left in cooked mode would have held
      // them back until Enter.
      door.sendKeys("q");
      ASSERT_TRUE(r.expect(kLineQuitQuestion));
      door.sendKeys("y");
      // None of these drop files names the BBS: the BBSName setting's default stands in.
      EXPECT_TRUE(r.expect("eturning you to "));
      EXPECT_TRUE(r.expect("Local BBS"));
      EXPECT_EQ(door.waitExit(), 10);
      if (l.connection == Connection::Pty) {
        EXPECT_EQ(door.rawOutput().find('\xff'), std::string::npos) << "0xFF on standard output";
      }
    }
    EXPECT_EQ(scoresIn(dir).at(0).online, 0);

    // Again to the main menu; then the caller hangs up and the BBS ends the door its way.
    {
      Door door(dir, launchSpec(dir, l, builtPrograms()));
      CallerDriver r(door, Numbers::Whole);
      ASSERT_NO_FATAL_FAILURE(r.enterGame());
      EXPECT_EQ(scoresIn(dir).at(0).online, 1);
      if (l.lineClosedFirst)
        door.hangUp();
      if (l.sighup)
        kill(door.pid(), SIGHUP);
      const bool endedAfterHangUp = groupEndsWithin(door, l.grace);
      EXPECT_TRUE(endedAfterHangUp)
          << "still running " << l.grace.count() << " ms after the hang-up";
      if (!endedAfterHangUp) {
        kill(door.pid(), SIGTERM);
        groupEndsWithin(door, l.grace);
      }
      door.hangUp();
    }
    // The player was written back: not online, no flag files left under his number.
    EXPECT_EQ(scoresIn(dir).at(0).online, 0);
    for (const std::string &name : dir.files())
      EXPECT_NE(name.rfind("u0000000.", 0), 0u) << name;
  }
}

} // namespace
} // namespace gp::e2e
