#include "game/door/texts.h"

#include <string>

#include "tests/display/display_fixture.h"
#include "tests/display/temp_dir.h"

namespace gp {
namespace {

// A line file whose line N reads "line N", with the given line end.
std::string numberedLines(int count, std::string_view end = "\r\n") {
  std::string text;
  for (int n = 1; n <= count; ++n)
    text += "line " + std::to_string(n) + std::string(end);
  return text;
}

class TextsTest : public testing::DisplayTest {
protected:
  TextsTest() { display.hooks().showLine = {}; }

  // The transcript of one call, starting from nothing.
  template <typename F> std::string shown(F &&call) {
    kit.clearOutput();
    call();
    return kit.text();
  }

  testing::TempDir dir;
  Texts texts{display, dir.path()};
};

TEST_F(TextsTest, FileChoiceFollowsRipAndCleanMode) {
  struct Case {
    bool rip, clean;
    const char *menus;
    const char *lines;
  };
  const Case cases[] = {
      {false, false, "MENUS.DAT", "LINES.DAT"},
      {false, true, "MENUSC.DAT", "LINESC.DAT"},
      {true, false, "MENUS.RIP", "LINES.RIP"},
      {true, true, "MENUSC.RIP", "LINESC.RIP"},
  };
  for (const Case &c : cases) {
    display.setRipMode(c.rip);
    display.setCleanMode(c.clean);
    texts.chooseFiles();
    EXPECT_EQ(texts.menuFileName(), c.menus);
    EXPECT_EQ(texts.lineFileName(), c.lines);
  }
}

TEST_F(TextsTest, LinesAroundTheIndexEntriesAreFound) {
  dir.write("LINES.DAT", numberedLines(460));
  texts.showLine(-1, 0, 0);
  for (int n : {1, 2, 49, 50, 51, 99, 100, 101, 399, 449, 450, 460}) {
    EXPECT_EQ(texts.lineText(n), "line " + std::to_string(n));
  }
  EXPECT_EQ(shown([&] { texts.showLine(3, 2, 1); }), "\n\r\n\rline 3\n\r");
}

TEST_F(TextsTest, LineFiftyIsReadAtItsRecordedOffset) {
  dir.write("LINES.DAT", numberedLines(120));
  texts.buildLineIndex();
  // Line 1 grows by one byte after the index was built: everything from line 50 on is now read
  // one byte early (at the line end of line 49), which shows that it is not counted from the
  // start of the file.
  std::string changed = numberedLines(120);
  changed.insert(6, "+");
  dir.write("LINES.DAT", changed);
  EXPECT_EQ(texts.lineText(1), "line 1+");
  EXPECT_EQ(texts.lineText(49), "line 49");
  EXPECT_EQ(texts.lineText(50), "");
  EXPECT_EQ(texts.lineText(51), "line 50");
  EXPECT_EQ(texts.lineText(100), "");
  texts.buildLineIndex();
  EXPECT_EQ(texts.lineText(50), "line 50");
  EXPECT_EQ(texts.lineText(100), "line 100");
}

TEST_F(TextsTest, MissingLinesShowNothing) {
  EXPECT_EQ(shown([&] { texts.showLine(5, 1, 1); }), ""); // no file at all
  dir.write("LINES.DAT", numberedLines(749, "\n"));
  texts.buildLineIndex();
  EXPECT_EQ(texts.lineText(749), "line 749");
  for (int n : {0, -5, 750, 100000}) {
    EXPECT_EQ(shown([&] { texts.showLine(n, 1, 1); }), "") << n;
  }
  dir.write("LINES.DAT", numberedLines(120, "\n"));
  texts.buildLineIndex();
  for (int n : {121, 149, 150, 151, 460}) {
    EXPECT_EQ(shown([&] { texts.showLine(n, 1, 1); }), "") << n;
  }
}

// A line that a newer version added: an older installation's line file that ends before it shows
// the shipped text; a file that has the line shows the sysop's.
TEST_F(TextsTest, AnAddedLineMissingFromAnOlderFileShowsTheShippedText) {
  dir.write("LINES.DAT", numberedLines(471));
  texts.buildLineIndex();
  EXPECT_EQ(shown([&] { texts.showLine(473, "`2shipped", 2, 1); }), "\n\r\n\rshipped\n\r");
  dir.write("LINES.DAT", numberedLines(476));
  texts.buildLineIndex();
  EXPECT_EQ(shown([&] { texts.showLine(473, "`2shipped", 0, 1); }), "line 473\n\r");
}

TEST_F(TextsTest, LineEndsAndOverlongLines) {
  const std::string longLine(400, 'L');
  dir.write("lines.dat", // found whatever its case
            "first\r\n" + longLine + "\r\nthird\nfourth\r\n" + std::string(299, 'M') +
                "\r\nlast without end");
  texts.buildLineIndex();
  EXPECT_EQ(texts.lineText(1), "first");
  EXPECT_EQ(texts.lineText(2), std::string(299, 'L'));
  EXPECT_EQ(texts.lineText(3), "third");
  EXPECT_EQ(texts.lineText(4), "fourth");
  EXPECT_EQ(texts.lineText(5), std::string(299, 'M'));
  EXPECT_EQ(texts.lineText(6), "last without end");
  EXPECT_EQ(kit.text().find('\r'), std::string::npos);
}

TEST_F(TextsTest, ShowLineUsesColourCodes) {
  dir.write("LINES.DAT", "`0green `%white\r\n");
  texts.connectDisplay();
  texts.buildLineIndex();
  kit.queueKeys("\r");
  display.pause(); // the display's line 1 now comes from the file
  EXPECT_EQ(kit.text(), "\n\rgreen white");
  EXPECT_EQ(kit.colours(), (std::vector<uint8_t>{0x0A, 0x0F}));
}

TEST_F(TextsTest, CachedLinesFollowTheSlotMap) {
  dir.write("LINES.DAT", numberedLines(460));
  texts.showLine(-1, 0, 0);
  texts.showCached(-1, 0, 0);
  struct Slot {
    int slot;
    int line;
  };
  for (Slot s : {Slot{0, 38},   Slot{1, 362},  Slot{5, 366},  Slot{6, 399},  Slot{7, 39},
                 Slot{8, 367},  Slot{9, 368},  Slot{10, 270}, Slot{11, 369}, Slot{13, 371},
                 Slot{14, 271}, Slot{28, 285}, Slot{29, 433}, Slot{32, 436}, Slot{33, 286},
                 Slot{38, 291}, Slot{39, 372}, Slot{41, 374}, Slot{42, 292}, Slot{43, 293}}) {
    EXPECT_EQ(texts.cachedLine(s.slot), "line " + std::to_string(s.line)) << s.slot;
  }
  EXPECT_EQ(shown([&] { texts.showCached(6, 1, 0); }), "\n\rline 399");
  EXPECT_EQ(shown([&] { texts.showCached(44, 1, 1); }), "");
  // Cached lines are not re-read when the file changes.
  dir.write("LINES.DAT", numberedLines(40));
  EXPECT_EQ(texts.cachedLine(1), "line 362");
}

// A menu file with the given sections, each "name\n" followed by its lines.
std::string
menuFile(std::initializer_list<std::pair<std::string, std::vector<std::string>>> parts) {
  std::string text;
  for (const auto &[header, lines] : parts) {
    text += header + "\r\n";
    for (const std::string &line : lines)
      text += line + "\r\n";
  }
  return text;
}

std::vector<std::string> numbered(const std::string &prefix, int count, size_t width = 0) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    std::string line = prefix + std::to_string(i);
    if (line.size() < width)
      line.append(width - line.size(), '.');
    lines.push_back(line);
  }
  return lines;
}

TEST_F(TextsTest, MenuIndexTakesExactNamesAndTheLastOccurrence) {
  dir.write("MENUS.DAT", menuFile({
                             {"Top of the file", {}},
                             {"@BANK", {"old bank"}},
                             {"@FOOD  (the food menu)", {"`2food"}},
                             {"@bank", {"lower case is no header"}},
                             {"@BANKS", {"neither is a longer name"}},
                             {"@BANK", {"new bank", "", "second line"}},
                             {"@END", {}},
                         }));
  texts.buildMenuIndex();
  EXPECT_EQ(shown([&] { texts.showMenu(kMenuBank); }), "new bank\n\r\n\rsecond line\n\r");
  EXPECT_EQ(shown([&] { texts.showMenu(kMenuFood); }), "food\n\r");
  // A section that is not in the file shows what starts at offset 0.
  EXPECT_EQ(texts.menuOffset(kMenuSex), 0);
  EXPECT_EQ(shown([&] { texts.showMenu(kMenuSex); }), "Top of the file\n\r");
  EXPECT_EQ(shown([&] { texts.showMenu(99); }), "");
}

TEST_F(TextsTest, MissingMenuFileShowsNothing) {
  texts.buildMenuIndex();
  kit.queueKeys("Q");
  EXPECT_EQ(texts.showMenu(kMenuBank, "Q"), 0);
  EXPECT_EQ(kit.text(), "");
  EXPECT_EQ(texts.showTextFile("GPINSTR.ASC"), false);
}

TEST_F(TextsTest, HotKeyStopsALongMenuAtOnce) {
  dir.write("MENUS.DAT", menuFile({{"@CENTRAL_PARK", numbered("park ", 60)}}));
  texts.buildMenuIndex();
  kit.info().screenLength = 100;
  int polls = 0;
  // The caller presses z (not a hot key, swallowed) and then e while the fifth and the sixth
  // lines are drawn.
  kit.hooks().idle = [&] {
    ++polls;
    if (polls == 5)
      kit.queueKeys("z");
    if (polls == 6)
      kit.queueKeys("e");
  };
  EXPECT_EQ(texts.showMenu(kMenuCentralPark, "ELQ\n\r"), 'E');
  EXPECT_EQ(kit.text(), "park 1\n\rpark 2\n\rpark 3\n\rpark 4\n\rpark 5\n\rpark 6\n\r");
  EXPECT_EQ(kit.keysLeft(), 0u);
}

TEST_F(TextsTest, MenuPagesWithTheMorePrompt) {
  kit.info().screenLength = 24;
  dir.write("MENUS.DAT", menuFile({
                             {"@LIST", numbered("a", 40, 78)},  // 80 with the line end
                             {"@NEWZ", numbered("b", 40, 79)},  // 81: counts two
                             {"@WIN", numbered("`0c", 40, 80)}, // a code is not counted
                         }));
  texts.buildMenuIndex();
  // The answers come while the prompt waits (a key typed earlier would meet the hot-key check).
  kit.queueKeysAt(kit.now() + 1, "N");
  EXPECT_EQ(texts.showMenu(kMenuList, "Q"), 0);
  EXPECT_EQ(occurrences("\n\r"), 23);
  kit.clearOutput();
  kit.queueKeysAt(kit.now() + 1, "n");
  EXPECT_EQ(texts.showMenu(kMenuNewz, "Q"), 0);
  EXPECT_EQ(occurrences("\n\r"), 12);
  kit.clearOutput();
  kit.queueKeys("N");
  texts.showMenu(kMenuWin);
  EXPECT_EQ(occurrences("\n\r"), 23);
  kit.clearOutput();
  kit.queueKeys("=");
  texts.showMenu(kMenuList);
  EXPECT_EQ(occurrences("\n\r"), 40);
  EXPECT_EQ(occurrences("More (Y/n/=)"), 1);
}

TEST_F(TextsTest, RipBlocksGoOutThroughTheRipLineWriter) {
  display.setRipMode(true);
  dir.write("MENUS.RIP",
            menuFile({{"@BANK", {"$RIP$", "!|c0F`hhp `m$ `p pts `f fights day `d ```4`v"}},
                      {"@FOOD", {"plain `4red"}},
                      {"@LIST", {"$RIP$ marker", "!|e"}}}));
  const uint8_t day[2] = {0x07, 0x01}; // 263
  dir.write("GPGAME.DAY", std::string_view(reinterpret_cast<const char *>(day), 2));
  texts.hooks().playerFigures = [] { return PlayerFigures{12345, 56789, 3, 1000000}; };
  texts.buildMenuIndex();
  kit.queueKeys("Q");
  EXPECT_EQ(texts.showMenu(kMenuBank, "Q"), 0);
  EXPECT_EQ(kit.output(), "\n\r!|c0F12,345hp 56,789$ 1,000,000 pts 3 fights day 263 `0.10\n\r");
  // RIP callers' hot keys are taken after the section, by the menu prompt.
  EXPECT_EQ(kit.keysLeft(), 1u);

  kit.clearOutput();
  texts.showMenu(kMenuFood);
  EXPECT_EQ(kit.output(), "plain \x1b[0;31mred\n\r");
  kit.clearOutput();
  texts.showMenu(kMenuList);
  EXPECT_EQ(kit.output(), "\n\r!|e\n\r");

  // Without the day file `d inserts nothing.
  std::filesystem::remove(dir.file("GPGAME.DAY"));
  EXPECT_EQ(texts.ripLine("day `d."), "day .");
}

TEST_F(TextsTest, RipMarkerIsTextOutsideRipModeAndRipBlocksNeverPage) {
  dir.write("MENUS.DAT", menuFile({{"@BANK", {"$RIP$", "x"}}}));
  texts.buildMenuIndex();
  EXPECT_EQ(shown([&] { texts.showMenu(kMenuBank); }), "$RIP$\n\rx\n\r");

  display.setRipMode(true);
  std::vector<std::string> lines = numbered("!|", 60);
  lines.insert(lines.begin(), "$RIP$");
  dir.write("MENUS.RIP", menuFile({{"@BANK", lines}}));
  texts.buildMenuIndex();
  kit.clearOutput();
  texts.showMenu(kMenuBank);
  EXPECT_EQ(occurrences("More"), 0);
  EXPECT_EQ(occurrences("\n\r"), 61);
}

TEST_F(TextsTest, TextFilePagesAndStops) {
  kit.info().screenLength = 24;
  dir.write("gpinstr.asc", numberedLines(50, "\r\n"));
  kit.queueKeys("YN");
  EXPECT_TRUE(texts.showTextFile("GPINSTR.ASC"));
  EXPECT_EQ(occurrences("More (Y/n/=)"), 2);
  // The prompt follows the line that passed the count: 23 lines, then 23 more.
  EXPECT_NE(kit.text().find("line 46\n\r"), std::string::npos);
  EXPECT_EQ(kit.text().find("line 47"), std::string::npos);
  EXPECT_EQ(kit.text().find("\r\n"), std::string::npos);
}

} // namespace
} // namespace gp
