#include "kitlayer/scripted_kit.h"

#include <gtest/gtest.h>

#include <optional>

namespace gp {
namespace {

TEST(ScriptedKit, WaitingReadWithNothingToComeEndsTheRunOnce) {
  ScriptedKit kit;
  int exitHooks = 0;
  kit.hooks().exitHook = [&] { ++exitHooks; };
  kit.queueKeys("a");
  EXPECT_EQ(kit.kitGetKey(true), 'a');
  EXPECT_EQ(kit.kitGetKey(false), 0);
  EXPECT_THROW(kit.kitGetKey(true), DoorExit);
  EXPECT_THROW(kit.kitExit(1), DoorExit);
  EXPECT_EQ(exitHooks, 1);
  EXPECT_EQ(kit.exitLevel(), 10);
}

// Whatever ends the call, noticed at a poll or a key wait inside a change in progress, waits for
// the change: its key waits are answered as without a caller, and the door leaves through its
// exit hook at the first poll once the change is complete. Outside a change the same poll ends
// the run at once, as the real kit does.
TEST(ScriptedKit, AnEndFoundInsideAChangeWaitsForTheChangeToComplete) {
  const struct {
    const char *what;
    std::optional<EndReason> reason; // none: the caller hangs up
  } cases[] = {
      {"hang-up", std::nullopt},
      {"time up", EndReason::TimeUp},
      {"inactivity", EndReason::Inactivity},
      {"SIGTERM", EndReason::TermSignal},
      {"SIGHUP", EndReason::HangupSignal},
      {"sysop's hang-up key", EndReason::Door},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    for (bool inChange : {false, true}) {
      SCOPED_TRACE(inChange ? "inside a change" : "outside");
      ScriptedKit kit;
      int exitHooks = 0;
      kit.hooks().exitHook = [&] { ++exitHooks; };
      auto end = [&] {
        if (c.reason)
          kit.endAtNextPoll(*c.reason);
        else
          kit.hangUp();
      };
      if (!inChange) {
        end();
        EXPECT_THROW(kit.kitPoll(), DoorExit);
        EXPECT_EQ(exitHooks, 1);
        continue;
      }
      int steps = 0;
      {
        const ChangeInProgress change(kit);
        ++steps;
        end();
        kit.kitPoll();
        ++steps;
        EXPECT_TRUE(kit.kitCallerGone());
        EXPECT_TRUE(kit.kitEndPending());
        // A question inside the change: declined at once.
        EXPECT_EQ(kit.kitGetAnswer("YN"), 'N');
        kit.kitSleep(10);
        ++steps;
        EXPECT_EQ(exitHooks, 0);
      }
      EXPECT_EQ(steps, 3);
      EXPECT_THROW(kit.kitPoll(), DoorExit);
      EXPECT_EQ(exitHooks, 1);
      EXPECT_EQ(kit.exitLevel(), 10);
      if (c.reason) {
        EXPECT_EQ(kit.info().endReason, *c.reason);
      }
    }
  }
}

TEST(ScriptedKit, ChangesNestAndTheEndWaitsForTheOutermost) {
  ScriptedKit kit;
  int exitHooks = 0;
  kit.hooks().exitHook = [&] { ++exitHooks; };
  {
    const ChangeInProgress outer(kit);
    {
      const ChangeInProgress inner(kit);
      kit.hangUp();
      EXPECT_EQ(kit.kitGetKey(true), '\r'); // nothing more comes: an Enter, no end yet
    }
    kit.kitPoll();
    EXPECT_EQ(exitHooks, 0);
  }
  EXPECT_THROW(kit.kitGetKey(true), DoorExit);
  EXPECT_EQ(exitHooks, 1);
}

TEST(ScriptedKit, ResetStartsANewCallerAfterAnEndedRun) {
  ScriptedKit kit;
  int exitHooks = 0;
  kit.hooks().exitHook = [&] { ++exitHooks; };
  kit.queueKeys("ab");
  EXPECT_EQ(kit.kitGetKey(true), 'a');
  kit.kitDisplay("before");
  kit.hangUp();
  EXPECT_THROW(kit.kitExit(10), DoorExit);

  kit.reset();
  EXPECT_EQ(kit.exitLevel(), -1);
  EXPECT_FALSE(kit.kitCallerGone());
  EXPECT_FALSE(kit.kitExiting());
  EXPECT_EQ(kit.keysLeft(), 0u); // the old caller's 'b' is gone
  EXPECT_EQ(kit.text(), "");
  kit.queueKeys("c");
  EXPECT_EQ(kit.kitGetKey(true), 'c');
  // The next run ends as the first did, its exit hook run once more.
  EXPECT_THROW(kit.kitGetKey(true), DoorExit);
  EXPECT_EQ(exitHooks, 2);
  EXPECT_EQ(kit.exitLevel(), 10);
}

TEST(ScriptedKit, LaterKeysWaitForTheClock) {
  ScriptedKit kit;
  kit.queueKeysAt(1000, "x");
  EXPECT_EQ(kit.kitGetKey(false), 0);
  kit.advance(999);
  EXPECT_EQ(kit.kitGetKey(false), 0);
  kit.kitSleep(1);
  EXPECT_EQ(kit.kitGetKey(false), 'x');
  kit.queueKeysAt(5000, "y");
  EXPECT_EQ(kit.kitGetKey(true), 'y'); // a waiting read lets the time pass
  EXPECT_EQ(kit.now(), 5000);
}

TEST(ScriptedKit, ClearInputDropsOnlyTypeAhead) {
  ScriptedKit kit;
  kit.typeAhead("zz");
  kit.queueKeys("a");
  kit.kitClearInput();
  EXPECT_EQ(kit.kitGetAnswer("A"), 'A');
  EXPECT_EQ(kit.keysLeft(), 0u);
}

TEST(ScriptedKit, RecordsColoursAsSgrAndKeepsAPlainTranscript) {
  ScriptedKit kit;
  kit.kitPrintf("`bright green`Hi %s`red on blue`!", "there");
  EXPECT_EQ(kit.output(), "\x1b[0;1;32mHi there\x1b[0;31;44m!");
  EXPECT_EQ(kit.text(), "Hi there!");
  EXPECT_EQ(kit.colours(), (std::vector<uint8_t>{0x0A, 0x14}));
  EXPECT_EQ(kit.row(0), "Hi there!");
  EXPECT_EQ(kit.attributeAt(0, 0), 0x0A);
  EXPECT_EQ(kit.attributeAt(0, 8), 0x14);
}

TEST(ScriptedKit, DisplayFilesPickTheCallersVariant) {
  ScriptedKit kit;
  kit.displayFiles["intro.asc"] = "plain";
  kit.displayFiles["INTRO.ANS"] = "\x1b[1;33mcolour";
  EXPECT_TRUE(kit.kitSendFile("INTRO"));
  EXPECT_EQ(kit.text(), "colour");
  kit.info().terminal = Terminal::Ascii;
  kit.clearOutput();
  EXPECT_TRUE(kit.kitSendFile("intro"));
  EXPECT_EQ(kit.text(), "plain");
  EXPECT_FALSE(kit.kitSendFile("WIN"));
  // An AVATAR caller without an .AVT file gets the ANSI one, as from the real kit.
  kit.info().terminal = Terminal::Avatar;
  kit.clearOutput();
  EXPECT_TRUE(kit.kitSendFile("INTRO"));
  EXPECT_EQ(kit.text(), "colour");
}

} // namespace
} // namespace gp
