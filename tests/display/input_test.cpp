#include "tests/display/display_fixture.h"

namespace gp {
namespace {

using testing::DisplayTest;

TEST_F(DisplayTest, GetAnswerKeysAndWatchfulness) {
  struct Case {
    const char *keys;
    const char *typed;
    bool busyFlag;
    char answer;
    int events;  // street events run
    int notices; // notice checks run
  };
  const Case cases[] = {
      // "YN" is never watchful
      {.keys = "YN", .typed = "y", .busyFlag = false, .answer = 'Y', .events = 0, .notices = 0},
      // keys outside the set are ignored
      {.keys = "YN", .typed = "q1n", .busyFlag = false, .answer = 'N', .events = 0, .notices = 0},
      // in the set unchanged: returned as typed
      {.keys = "yn", .typed = "y", .busyFlag = false, .answer = 'y', .events = 1, .notices = 2},
      // no upper-to-lower: the wait goes on (caller hangs up)
      {.keys = "yn", .typed = "Y", .busyFlag = false, .answer = 0, .events = 1, .notices = 0},
      // lower case taken for its upper case
      {.keys = "ABC", .typed = "xb", .busyFlag = false, .answer = 'B', .events = 1, .notices = 2},
      // busy: not watchful
      {.keys = "ABC", .typed = "b", .busyFlag = true, .answer = 'B', .events = 0, .notices = 0},
      {.keys = "\n\r",
       .typed = "a\r",
       .busyFlag = false,
       .answer = '\r',
       .events = 1,
       .notices = 2},
      {.keys = "Q\n\r",
       .typed = "\n",
       .busyFlag = false,
       .answer = '\n',
       .events = 1,
       .notices = 2},
  };
  for (const Case &c : cases) {
    ScriptedKit caseKit;
    Display caseDisplay(caseKit, settings, random, caseKit.clock());
    int events = 0, notices = 0;
    caseDisplay.hooks().keyWaitEvent = [&] { ++events; };
    caseDisplay.hooks().checkNotices = [&] { ++notices; };
    caseDisplay.hooks().isBusy = [&] { return c.busyFlag; };
    caseKit.queueKeys(c.typed);
    char answer = 0;
    try {
      answer = caseDisplay.getAnswer(c.keys);
    } catch (const DoorExit &exit) {
      EXPECT_EQ(exit.errorlevel, 10);
    }
    EXPECT_EQ(answer, c.answer) << c.keys << " / " << c.typed;
    EXPECT_EQ(events, c.events) << c.keys << " / " << c.typed;
    if (c.answer != 0) {
      EXPECT_EQ(notices, c.notices) << c.keys << " / " << c.typed;
    }
    EXPECT_EQ(caseKit.text(), "") << "getAnswer echoes nothing";
  }
}

TEST_F(DisplayTest, WatchfulWaitChecksNoticesEveryCheckFlagsEverySeconds) {
  settings.checkFlagsEvery = 2;
  kit.queueKeysAt(5000, "A");
  EXPECT_EQ(display.getAnswer("AB"), 'A');
  ASSERT_EQ(noticeTimes.size(), 4u);
  EXPECT_EQ(noticeTimes[0], 0);
  EXPECT_EQ(noticeTimes[1], 2000);
  EXPECT_EQ(noticeTimes[2], 4000);
  EXPECT_GE(noticeTimes[3], 5000); // after the key
  EXPECT_EQ(streetEvents, 1);
  EXPECT_GT(kit.polls(), 0); // the kit was serviced while waiting

  noticeTimes.clear();
  settings.checkFlagsEvery = 3;
  kit.queueKeysAt(kit.now() + 7000, "y");
  EXPECT_EQ(display.getAnswer("YN"), 'Y');
  EXPECT_TRUE(noticeTimes.empty());
}

TEST_F(DisplayTest, WaitingCallerWhoNeverTypesEndsTheRun) {
  try {
    display.getAnswer("AB");
    FAIL() << "no key ever came";
  } catch (const DoorExit &exit) {
    EXPECT_EQ(exit.errorlevel, 10);
  }
  EXPECT_EQ(kit.exitLevel(), 10);
}

TEST_F(DisplayTest, PauseShowsLineOneAndWaitsForEnter) {
  kit.queueKeys("x \r");
  display.pause();
  EXPECT_EQ(linesShown, (std::vector<std::tuple<int, int, int>>{{1, 1, 0}}));
  EXPECT_EQ(kit.keysLeft(), 0u);
}

TEST_F(DisplayTest, AskYesNo) {
  kit.queueKeys("n");
  EXPECT_FALSE(display.askYesNo("`$Sure"));
  EXPECT_EQ(kit.text(), "<332>Sure<79>N\n\r");
  EXPECT_EQ(kit.colours(), std::vector<uint8_t>{0x0E});
  EXPECT_EQ(streetEvents, 0);

  kit.clearOutput();
  display.setRipMode(true);
  kit.queueKeys("Y");
  EXPECT_TRUE(display.askYesNo("`$Sure``"));
  // In RIP mode the question goes out as plain text and the key is not echoed.
  EXPECT_EQ(kit.output(), "<332>Sure`<79>\n\r");
}

TEST_F(DisplayTest, InputNumber) {
  struct Case {
    const char *typed;
    uint32_t defaultValue;
    uint32_t maximum;
    uint32_t value;
    const char *shown;
  };
  const Case cases[] = {
      {.typed = "\r", .defaultValue = 5, .maximum = 100, .value = 5, .shown = "5\n\r"},
      {.typed = "M", .defaultValue = 5, .maximum = 100, .value = 100, .shown = "100\n\r"},
      {.typed = "m", .defaultValue = 5, .maximum = 100, .value = 100, .shown = "100\n\r"},
      {.typed = ">", .defaultValue = 5, .maximum = 100, .value = 100, .shown = "100\n\r"},
      {.typed = "42\r", .defaultValue = 5, .maximum = 100, .value = 42, .shown = "42\n\r"},
      // keys outside the set are ignored
      {.typed = "x4y2\n", .defaultValue = 5, .maximum = 100, .value = 42, .shown = "42\n\r"},
      {.typed = "250\r",
       .defaultValue = 5,
       .maximum = 100,
       .value = 100,
       .shown = "250\b \b\b \b\b \b100\n\r"},
      // > after digits: the maximum, nothing more shown
      {.typed = "12>", .defaultValue = 5, .maximum = 100, .value = 100, .shown = "12"},
      {.typed = "12\b3\r", .defaultValue = 5, .maximum = 100, .value = 13, .shown = "12\b \b3\n\r"},
      // the first digit erased: start again
      {.typed = "1\b\r", .defaultValue = 5, .maximum = 100, .value = 5, .shown = "1\b \b5\n\r"},
      {.typed = "1\bM", .defaultValue = 5, .maximum = 100, .value = 100, .shown = "1\b \b100\n\r"},
      {.typed = "0\r", .defaultValue = 5, .maximum = 100, .value = 0, .shown = "0\n\r"},
      {.typed = "99999999999\r",
       .defaultValue = 0,
       .maximum = 4294967295u,
       .value = 4294967295u,
       .shown = "99999999999\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b4294967295\n\r"},
  };
  for (const Case &c : cases) {
    ScriptedKit caseKit;
    Display caseDisplay(caseKit, settings, random, caseKit.clock());
    caseKit.queueKeys(c.typed);
    EXPECT_EQ(caseDisplay.inputNumber(c.defaultValue, c.maximum), c.value) << c.typed;
    EXPECT_EQ(caseKit.text(), c.shown) << c.typed;
    EXPECT_EQ(caseKit.keysLeft(), 0u) << c.typed;
  }
}

TEST_F(DisplayTest, InputNumberWithAFullBufferOverwritesTheLastDigit) {
  kit.queueKeys(std::string(29, '1') + "23\r");
  EXPECT_EQ(display.inputNumber(0, 7), 7u);
  // After the 29th digit the cursor steps back each time, so later digits overwrite it.
  EXPECT_EQ(kit.text().substr(0, 37), std::string(29, '1') + "\b2\b3\b\b \b");
}

TEST_F(DisplayTest, MessageLineBasics) {
  struct Case {
    const char *carry;
    const char *typed;
    const char *line;
  };
  const Case cases[] = {
      {"", "hello\r", "hello"},
      {"wor", "ld\r", "world"},
      {"", "ab\b\bc\b\b\r", ""}, // backspace never goes below an empty line
      {"",
       "a\x7f"
       "b\r",
       "b"},                          // DEL is a backspace too
      {"", "x/S\r", "x/S"},           // a slash later in the line is text
      {"", "a\x1b[31mb\r", "a[31mb"}, // control characters never reach the message
      {"", "/S", "/S"},
      {"", "/a", "/A"},
      {"", "/Chi\r", "hi"},
  };
  for (const Case &c : cases) {
    ScriptedKit caseKit;
    Display caseDisplay(caseKit, settings, random, caseKit.clock());
    caseKit.queueKeys(c.typed);
    const Display::MessageLine result = caseDisplay.inputMessageLine(c.carry, false);
    EXPECT_EQ(result.line, c.line) << c.typed;
    EXPECT_EQ(result.carryOut, "") << c.typed;
    EXPECT_EQ(caseKit.colours().front(), 0x0A) << "the carry is shown in bright green";
    EXPECT_EQ(caseKit.keysLeft(), 0u) << c.typed;
  }
}

TEST_F(DisplayTest, MessageLineSlashCommandsShowTheirPrompt) {
  kit.queueKeys("/Cok\r");
  EXPECT_EQ(display.inputMessageLine("", false).line, "ok");
  EXPECT_EQ(linesShown, (std::vector<std::tuple<int, int, int>>{{331, 0, 0}}));
  EXPECT_EQ(kit.text(), "<331>C\r                          \rok\n\r");

  kit.clearOutput();
  kit.queueKeys("/s");
  EXPECT_EQ(display.inputMessageLine("", false).line, "/S");
  EXPECT_EQ(kit.text(), "<331>S\n\r");
}

TEST_F(DisplayTest, MessageLineWithoutWrapStopsAtSeventySevenCharacters) {
  kit.queueKeys(std::string(80, 'a') + "b\r");
  const Display::MessageLine result = display.inputMessageLine("", false);
  EXPECT_EQ(result.line, std::string(76, 'a') + "b");
  EXPECT_EQ(result.carryOut, "");
  // The cursor rests on the last column: each key there is followed by a backspace.
  EXPECT_EQ(kit.text(), std::string(76, 'a') + "a\ba\ba\ba\bb\b\n\r");
}

TEST_F(DisplayTest, MessageLineWrapMovesTheLastWordToTheNextLine) {
  const std::string start = std::string(72, 'a') + " ";
  kit.queueKeys(start + "bcdef"); // 78 characters: the line is full, no Enter needed
  Display::MessageLine first = display.inputMessageLine("", true);
  EXPECT_EQ(first.line, start);
  EXPECT_EQ(first.carryOut, "bcdef");
  EXPECT_EQ(kit.output().substr(kit.output().size() - 10), "\b\b\b\b\b\x1b[K\n\r");

  kit.clearOutput();
  kit.queueKeys("g\r");
  Display::MessageLine second = display.inputMessageLine(first.carryOut, true);
  EXPECT_EQ(second.line, "bcdefg");
  EXPECT_EQ(kit.text(), "bcdefg\n\r");
}

TEST_F(DisplayTest, MessageLineWrapWithoutASpaceKeepsTheWholeLine) {
  kit.queueKeys(std::string(78, 'z'));
  Display::MessageLine result = display.inputMessageLine("", true);
  EXPECT_EQ(result.line, std::string(78, 'z'));
  EXPECT_EQ(result.carryOut, "");
  EXPECT_EQ(kit.text(), std::string(78, 'z') + "\n\r");
}

// Feeds lines of the given plain length to a pager until it stops or count lines went by;
// returns how many were shown.
int pageThrough(MorePager &pager, int length, int count) {
  for (int shown = 1; shown <= count; ++shown) {
    if (!pager.lineShown(std::string(static_cast<size_t>(length), 'x')))
      return shown;
  }
  return count;
}

TEST_F(DisplayTest, MorePromptComesWhenTheCountPassesTheScreenLength) {
  kit.info().screenLength = 24;
  {
    // 78 plain characters are 80 with the line end: one line each. 2 + 22 = 24 fits.
    MorePager pager(display);
    kit.queueKeys("N");
    EXPECT_EQ(pageThrough(pager, 78, 100), 23);
  }
  {
    // 79 plain characters count two: 2 + 2 * 11 = 24 fits, the 12th passes.
    MorePager pager(display);
    kit.queueKeys("n");
    EXPECT_EQ(pageThrough(pager, 79, 100), 12);
  }
  {
    // Colour codes do not count: 79 characters of which two are a code make 77.
    MorePager pager(display);
    kit.queueKeys("N");
    for (int i = 0; i < 22; ++i)
      ASSERT_TRUE(pager.lineShown("`0" + std::string(77, 'x')));
    EXPECT_FALSE(pager.lineShown("last"));
  }
  EXPECT_EQ(occurrences("More (Y/n/=)"), 3);
  EXPECT_EQ(occurrences("More (Y/n/=)\r            \r"), 3);
}

TEST_F(DisplayTest, MorePromptAnswers) {
  kit.info().screenLength = 10;
  {
    // Y and Enter start a new page: the count is back at 2, so 9 lines fit again.
    MorePager pager(display);
    kit.queueKeys("Y\rN");
    EXPECT_EQ(pageThrough(pager, 5, 100), 9 + 9 + 9);
  }
  {
    // = shows the rest without asking again.
    MorePager pager(display);
    kit.clearOutput();
    kit.queueKeys("=");
    EXPECT_EQ(pageThrough(pager, 5, 100), 100);
    EXPECT_TRUE(pager.continuous());
    EXPECT_EQ(occurrences("More"), 1);
  }
  // The prompt is bright white.
  EXPECT_EQ(kit.colours().front(), 0x0F);
}

} // namespace
} // namespace gp
