// The main menu and the shared menu prompt: display modes, the keys of activities still to
// come, hunger, suicide and winning.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/line_numbers.h"
#include "game/lists/ten_best.h"
#include "game/menus/menu_loop.h"
#include "game/menus/menus.h"
#include "game/news/news.h"
#include "game/session/main_menu.h"
#include "tests/login/login_world.h"

namespace gp::testing {
namespace {

struct MenuRun {
  explicit MenuRun(int mode = kNovice) : w({veteran("Neo", "Neo", 0), veteran("B", "Bob", 1)}) {
    w.logIn(0);
    w.ctx.displayMode = mode;
  }
  // Runs the main menu on the keys; the errorlevel when the door ended, -1 when it returned.
  int run(std::string_view keys) {
    w.kit->queueKeys(keys);
    return w.run([&] { mainMenu(w.ctx); });
  }
  LoginWorld w;
};

TEST(MainMenu, DisplayModesDecideWhenTheMenuIsDrawn) {
  struct Case {
    int mode;
    std::string keys;
    int draws;
  };
  const Case cases[] = {
      {kNovice, "\r\rQY", 3},   // every prompt
      {kRegular, "\r\rQY", 1},  // the first prompt only
      {kExpert, "\r\rQY", 0},   // never
      {kExpert, "?\rQY", 1},    // "?" draws it once
      {kRegular, "\r?\rQY", 2}, // once on entry, once for "?"
      {kNovice, "?QY", 2},      // "?" adds nothing in novice mode
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.keys);
    MenuRun m(c.mode);
    EXPECT_EQ(m.run(c.keys), -1);
    // A full menu starts on a clear screen; the short prompt never clears.
    const auto &calls = m.w.kit->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "clear"), c.draws);
    EXPECT_EQ(m.w.kit->keysLeft(), 0u);
    EXPECT_EQ(m.w.ctx.displayMode == kRegularShown, c.mode == kRegular);
  }
}

// The full menu shown for "?" is that one prompt's: what runs inside its wait (the notice check,
// a fight challenge taken up there with its own menus) sees the caller's display mode.
TEST(MainMenu, HelpPromptLeavesTheDisplayModeAlone) {
  MenuRun m(kExpert);
  std::vector<int> seen;
  m.w.ctx.display->hooks().checkNotices = [&] { seen.push_back(m.w.ctx.displayMode); };
  m.w.kit->queueKeys("?");
  m.w.kit->queueKeysAt(5000, "\rQY"); // typed once the full menu waits for its key
  EXPECT_EQ(m.w.run([&] { mainMenu(m.w.ctx); }), -1);
  const auto &calls = m.w.kit->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "clear"), 1);
  ASSERT_FALSE(seen.empty());
  for (int mode : seen)
    EXPECT_EQ(mode, kExpert);
}

TEST(MainMenu, ExpertPromptShowsTheKeysAndTheMinutes) {
  MenuRun m(kExpert);
  m.w.kit->info().minutesLeft = 42;
  EXPECT_EQ(m.run("QY"), -1);
  EXPECT_TRUE(m.w.shows(m.w.line(kLineMainTitle) + "\n\rSCPFDAGUMIXEBHYWLRNOKQ!?\n\r" +
                        m.w.line(kLineMinutesBefore) + "42 " + m.w.line(kLineMinutesAfter)))
      << m.w.kit->text();
}

TEST(MainMenu, OtherPlacesAndTheLeagueKeyOpenTheirMenus) {
  // O opens the Other places (here without modules: its short prompt, and Q leaves it).
  MenuRun other(kExpert);
  EXPECT_EQ(other.run("OQQY"), -1);
  EXPECT_FALSE(other.w.shows("closed for now"));
  EXPECT_EQ(other.w.count(other.w.line(kLineOtherPlacesKeys)), 1);
  EXPECT_EQ(other.w.count(other.w.line(kLineMainTitle)), 2);
  // With the league off, * is not listed in the prompt but says so (and waits for Enter).
  MenuRun off(kExpert);
  EXPECT_EQ(off.run("*\rQY"), -1);
  EXPECT_FALSE(off.w.shows("closed for now"));
  EXPECT_EQ(off.w.count(off.w.line(kLineLeagueOff)), 1) << off.w.kit->text();
  EXPECT_FALSE(off.w.shows("!?*")) << "the unlisted key stays out of the prompt";
  MenuRun on(kExpert);
  on.w.ctx.settings.interBbs = true;
  // With the league on, * is the league menu (tested with the league's files in tests/interbbs
  // and tests/e2e), no longer a closed place.
  EXPECT_EQ(on.run("*\rQY"), -1);
  EXPECT_FALSE(on.w.shows("closed for now"));
}

TEST(MainMenu, XCyclesTheDisplayModes) {
  MenuRun m(kNovice);
  EXPECT_EQ(m.run("X\rX\rX\rQY"), -1);
  size_t at = 0;
  for (int line : {56, 55, 341}) {
    at = m.w.find(m.w.line(line), at);
    ASSERT_NE(at, std::string::npos) << line;
  }
  EXPECT_EQ(m.w.ctx.displayMode, kNovice);
  EXPECT_EQ(nextDisplayMode(kRegularShown), kExpert);
}

TEST(MainMenu, QuitAnsweredNoStaysInTheMenu) {
  MenuRun m(kExpert);
  EXPECT_EQ(m.run("QNQY"), -1);
  EXPECT_EQ(m.w.count(m.w.line(kLineQuitQuestion)), 2);
}

TEST(MainMenu, HungerSendsThePlayerToTheFoodPlaceFirst) {
  struct Case {
    uint8_t hunger;
    int line; // 0: straight to the menu
  };
  const Case cases[] = {{49, 0}, {50, kLineHungry}, {99, kLineHungry}, {100, kLineStarving}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hunger);
    MenuRun m(kExpert);
    m.w.player().hunger = c.hunger;
    // Enter at the pause, Q to leave the food place, then quit.
    EXPECT_EQ(m.run(c.line ? "\rQQY" : "QY"), -1);
    EXPECT_EQ(m.w.kit->keysLeft(), 0u);
    const std::string food = m.w.line(kLineFoodTitle);
    if (c.line) {
      const size_t hungry = m.w.find(m.w.line(c.line));
      ASSERT_NE(hungry, std::string::npos);
      EXPECT_LT(hungry, m.w.find(food));
      EXPECT_LT(m.w.find(food), m.w.find(m.w.line(kLineMainTitle)));
    } else {
      EXPECT_FALSE(m.w.shows(food));
    }
  }
}

TEST(MainMenu, OldRecordsGetTheirAbilities) {
  MenuRun m(kExpert);
  m.w.player().identity = 4; // Punk
  m.w.player().level = 3;
  m.w.player().throwing = 0;
  EXPECT_EQ(m.run("QY"), -1);
  EXPECT_EQ(m.w.player().rocks, 2);
  EXPECT_EQ(m.w.player().throwing, 14); // trunc(1.33 * 3 + 11)
  EXPECT_EQ(m.w.player().punching, 23);
  EXPECT_EQ(m.w.player().kicking, 14);
}

TEST(MainMenu, SuicideAndItsRefusal) {
  MenuRun no(kExpert);
  EXPECT_EQ(no.run("KNQY"), -1);
  EXPECT_EQ(no.w.player().status, 0);

  MenuRun yes(kExpert);
  EXPECT_EQ(yes.run("KY\r"), 10);
  EXPECT_EQ(yes.w.player().status, 2);
  EXPECT_EQ(yes.w.scores()[0].status, 2);
  const auto news = readBytes(yes.w.dir.file("GPNEWS.TOD"));
  EXPECT_NE(std::string(news.begin(), news.end()).find("suicide"), std::string::npos);
}

TEST(MainMenu, WinningNeedsTheAtomicBomb) {
  MenuRun unarmed(kExpert);
  EXPECT_EQ(unarmed.run("U\rQY"), -1);
  EXPECT_TRUE(unarmed.w.shows(unarmed.w.line(kLineNeedBomb)));
  EXPECT_FALSE(unarmed.w.shows(unarmed.w.line(kLineWinQuestion)));

  MenuRun armed(kExpert);
  armed.w.player().weapon = 11;
  armed.w.player().points = 150000;
  EXPECT_EQ(armed.run("UY\r\r"), 10);
  EXPECT_EQ(armed.w.player().status, 2);
  EXPECT_EQ(armed.w.users()[0].status, 0); // the user file is written when leaving
  EXPECT_EQ(armed.w.scores()[0].status, 2);
  EXPECT_TRUE(armed.w.shows("150,000"));
  const auto best = readBytes(armed.w.dir.file("GPBEST.TEN"));
  ASSERT_EQ(best.size(), TenBestEntry::kSize);
  const auto news = readBytes(armed.w.dir.file("GPNEWS.TOD"));
  EXPECT_NE(std::string(news.begin(), news.end()).find("THE GAME"), std::string::npos);
}

// Which waits let other nodes in (the notice check): the refusal to a player without the bomb
// does, in RIP mode as outside it; nothing reaches a character that has ended with the win.
TEST(MainMenu, NoticesComeInAtTheRefusalButNotAfterTheWin) {
  struct Case {
    bool rip;
    std::string keys;
    bool armed;
    int watchfulWaits; // as the notice checks of the quit alone count one
    int afterTheEnd;   // notice checks once the character has ended
  };
  const Case cases[] = {
      // the U prompt, the refusal's pause, the Q prompt
      {.rip = false, .keys = "U\rQY", .armed = false, .watchfulWaits = 3, .afterTheEnd = 0},
      {.rip = true, .keys = "U\rQY", .armed = false, .watchfulWaits = 3, .afterTheEnd = 0},
      {.rip = false, .keys = "UY\r\r", .armed = true, .watchfulWaits = 1, .afterTheEnd = 0},
      {.rip = true, .keys = "UY\r\r\r\r", .armed = true, .watchfulWaits = 1, .afterTheEnd = 0},
  };
  auto run = [](bool rip, std::string_view keys, bool armed, int &checks, int &afterTheEnd) {
    LoginWorld w({veteran("Neo", "Neo", 0), veteran("B", "Bob", 1)}, rip);
    w.logIn(0);
    w.ctx.displayMode = kExpert; // the short prompt: its wait takes the key
    if (armed)
      w.player().weapon = 11;
    checks = afterTheEnd = 0;
    w.ctx.display->hooks().checkNotices = [&] {
      ++checks;
      afterTheEnd += w.player().status == kStatusDead;
    };
    w.kit->queueKeys(keys);
    return w.run([&] { mainMenu(w.ctx); });
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.rip ? "RIP " : "") + c.keys);
    int quitChecks = 0, ignored = 0;
    EXPECT_EQ(run(c.rip, "QY", false, quitChecks, ignored), -1);
    ASSERT_GT(quitChecks, 0);
    int checks = 0, afterTheEnd = 0;
    run(c.rip, c.keys, c.armed, checks, afterTheEnd);
    EXPECT_EQ(checks, c.watchfulWaits * quitChecks);
    EXPECT_EQ(afterTheEnd, c.afterTheEnd);
  }
}

TEST(MenuPrompt, EnterIsQOutsideTheMainMenus) {
  struct Case {
    int section;
    char key;
  };
  const Case cases[] = {{kMenuCentralPark, '\r'}, {kMenuCentralParkIb, '\r'}, {kMenuBank, 'Q'}};
  for (const Case &c : cases) {
    MenuRun m(kExpert);
    m.w.kit->queueKeys("\r");
    EXPECT_EQ(menuPrompt(m.w.ctx, "ABQ\n\r", c.section, 342, false), c.key);
  }
}

TEST(MenuPrompt, RipSkipsTheRedrawOnceAfterARefusal) {
  LoginWorld w({veteran("Neo", "Neo", 0)}, true);
  w.logIn(0);
  w.ctx.skipRedraw = true;
  w.kit->queueKeys("A");
  EXPECT_EQ(menuPrompt(w.ctx, "ABQ\n\r", kMenuBank, 342, false), 'A');
  EXPECT_FALSE(w.ctx.skipRedraw);
  const auto &calls = w.kit->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "clear"), 0); // no redraw at all
  EXPECT_NE(w.kit->output().find("$HKEYON$"), std::string::npos);
}

// The loop's order of things, traced: p before each prompt, the row's key when it acts, a after
// a choice that stays. B leaves on its second press only; Z is a key of the set without a row.
struct Trace {
  std::string steps;
  int bPresses = 0;
};

constexpr MenuChoice<Trace> kTraceChoices[] = {
    {.key = 'A', .actOn = [](DoorContext &, Trace &t) { t.steps += 'A'; }},
    {.key = 'B',
     .actOn = [](DoorContext &, Trace &t) { t.steps += 'B'; },
     .leaves = [](DoorContext &, Trace &t) { return ++t.bPresses == 2; }},
    {.key = 'Q', .leaves = always},
};
constexpr Menu<Trace> kTraceMenu = {
    .keys = "ABZQ\n\r",
    .section = kMenuBank,
    .titleLine = kLineFoodTitle,
    .choices = kTraceChoices,
    .beforePrompt = [](DoorContext &, Trace &t) { t.steps += 'p'; },
    .afterChoice = [](DoorContext &, Trace &t) { t.steps += 'a'; },
};

TEST(MenuLoop, RowsActLeaveAndHooksRunInOrder) {
  struct Case {
    std::string keys;
    std::string steps;
    size_t keysLeft;
  };
  const Case cases[] = {
      {"Q", "p", 0},       // leaving runs neither act nor the after hook
      {"AQ", "pAap", 0},   // a staying row: act, then the after hook
      {"ZAQ", "ppAap", 0}, // a key without a row prompts again, no hook
      {"\r", "p", 0},      // Enter is Q outside the main menus
      {"BBQ", "pBapB", 1}, // leaves asked after the act; false stays in the menu
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    MenuRun m(kExpert);
    m.w.kit->queueKeys(c.keys);
    Trace trace;
    EXPECT_EQ(m.w.run([&] { runMenu(m.w.ctx, kTraceMenu, trace); }), -1);
    EXPECT_EQ(trace.steps, c.steps);
    EXPECT_EQ(m.w.kit->keysLeft(), c.keysLeft);
  }
}

} // namespace
} // namespace gp::testing
