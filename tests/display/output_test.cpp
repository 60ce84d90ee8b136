#include <cstdio>
#include <memory>

#include "tests/display/display_fixture.h"

namespace gp {
namespace {

using testing::DisplayTest;

struct CodeCase {
  char code;
  uint8_t attribute;
  const char *ripSequence;
};

constexpr CodeCase kCodes[] = {
    {'0', 0x0A, "\x1b[1;32m"}, {'1', 0x01, "\x1b[0;34m"}, {'2', 0x02, "\x1b[0;32m"},
    {'3', 0x03, "\x1b[0;36m"}, {'4', 0x04, "\x1b[0;31m"}, {'5', 0x05, "\x1b[0;35m"},
    {'6', 0x06, "\x1b[0;33m"}, {'7', 0x07, "\x1b[0;37m"}, {'8', 0x08, "\x1b[1;30m"},
    {'9', 0x09, "\x1b[1;34m"}, {'!', 0x0B, "\x1b[1;36m"}, {'@', 0x0C, "\x1b[1;31m"},
    {'#', 0x0D, "\x1b[1;35m"}, {'$', 0x0E, "\x1b[1;33m"}, {'%', 0x0F, "\x1b[1;37m"},
};

TEST_F(DisplayTest, ColourCodesSetTheKitAttributeOutsideRipMode) {
  for (const CodeCase &c : kCodes) {
    kit.clearOutput();
    display.showText(std::string("a`") + c.code + "b");
    EXPECT_EQ(kit.colours(), std::vector<uint8_t>{c.attribute}) << c.code;
    EXPECT_EQ(kit.text(), "ab") << c.code;
  }
}

TEST_F(DisplayTest, ColourCodesSendTheirAnsiSequenceInRipMode) {
  display.setRipMode(true);
  for (const CodeCase &c : kCodes) {
    kit.clearOutput();
    display.showText(std::string("a`") + c.code + "b");
    EXPECT_EQ(kit.output(), std::string("a") + c.ripSequence + "b") << c.code;
    EXPECT_TRUE(kit.colours().empty());
  }
  // The local screen follows the colour too.
  EXPECT_EQ(kit.attributeAt(0, kit.cursorColumn() - 1), 0x0F);
}

TEST_F(DisplayTest, ShowTextSpecialCodes) {
  struct Case {
    const char *text;
    const char *shown;
  };
  const Case cases[] = {
      {"one``two", "one`two"}, {"a`xb", "ab"}, {"end`", "end"}, {"`v / `w", "0.10 / WIDE BETA 1"},
      {"a\tb", "a        b"},  {"``%", "`%"},  {"", ""},        {"`Zq", "q"},
  };
  for (const Case &c : cases) {
    kit.clearOutput();
    display.showText(c.text);
    EXPECT_EQ(kit.text(), c.shown) << c.text;
    EXPECT_TRUE(kit.colours().empty()) << c.text;
    EXPECT_GE(kit.polls(), 1);
  }
}

TEST_F(DisplayTest, ShowFieldCountsColumnsAndPads) {
  struct Case {
    const char *text;
    int width;
    const char *shown;
  };
  const Case cases[] = {
      {"abc", 5, "abc  "},
      {"abcdef", 4, "abcd"},
      {"`0ab", 3, "ab "}, // a colour code takes no column
      {"a``b", 3, "a`b"}, // a doubled backquote takes one
      {"a``bc", 2, "a`"},
      {"`vX", 5, "0.10X "}, // the version text counts its length minus one
      {"`w", 12, "WIDE BETA 1  "},
      {"\tX", 10, "        X "}, // a tab counts 8
      {"ab\tc", 5, "ab   "},     // only the columns left are filled, then the field is full
      {"abc", 0, ""},
      {"ab`", 4, "ab  "},
      {"`x`0", 2, "  "},
  };
  for (const Case &c : cases) {
    kit.clearOutput();
    display.showField(c.text, c.width);
    EXPECT_EQ(kit.text(), c.shown) << '"' << c.text << "\" width " << c.width;
  }
}

TEST(StripCodes, RemovesCodesAndExpandsTexts) {
  struct Case {
    const char *text;
    const char *stripped;
  };
  const Case cases[] = {
      {"`0Hello `%World``s `xend`", "Hello World`s end"},
      {"`v", "0.10"},
      {"v`w!", "vWIDE BETA 1!"},
      {"plain", "plain"},
      {"", ""},
      {"```", "`"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(stripCodes(c.text), c.stripped) << c.text;
    std::string inPlace = c.text;
    stripCodesInPlace(inPlace);
    EXPECT_EQ(inPlace, c.stripped) << c.text;
  }
}

TEST(WriteCodedField, WritesAnsiAndPlainBulletinsWithOneCount) {
  struct Case {
    const char *text;
    int width;
    const char *ansi;
    const char *ascii;
  };
  const Case cases[] = {
      // a, b count 1; `` gives a backquote and counts 0; `v counts 3; d makes 7; 3 spaces pad.
      {"`0ab``c`vd", 10,
       "\x1b[1;32m"
       "ab`c0.10d   ",
       "ab`c0.10d   "},
      {"abcdef", 3, "abc", "abc"},
      {"`%x`y", 3,
       "\x1b[1;37m"
       "x  ",
       "x  "},
      {"`", 2, "  ", "  "},
      {"ab`4", 2, "ab", "ab"}, // the count is full: the colour code is not taken
  };
  for (const Case &c : cases) {
    std::string ansi, ascii;
    writeCodedField(ansi, ascii, c.text, c.width);
    EXPECT_EQ(ansi, c.ansi) << c.text;
    EXPECT_EQ(ascii, c.ascii) << c.text;
  }
}

TEST(WriteCodedField, WritesToTwoFiles) {
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> ansi(std::tmpfile(), &std::fclose);
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> ascii(std::tmpfile(), &std::fclose);
  ASSERT_TRUE(ansi && ascii);
  writeCodedField(ansi.get(), ascii.get(), "`4Bob", 6);
  writeCodedField(ansi.get(), ascii.get(), "`2100", 4);
  auto contents = [](std::FILE *file) {
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
      text.push_back(static_cast<char>(c));
    return text;
  };
  EXPECT_EQ(contents(ansi.get()), "\x1b[0;31mBob   \x1b[0;32m100 ");
  EXPECT_EQ(contents(ascii.get()), "Bob   100 ");
}

TEST(FormatNumber, SeparatesThousandsOnceLongerThanFourCharacters) {
  EXPECT_EQ(formatNumber(int32_t{9999}), "9999");
  EXPECT_EQ(formatNumber(int32_t{12345}), "12,345");
  EXPECT_EQ(formatNumber(int32_t{1000}), "1000");
  EXPECT_EQ(formatNumber(int32_t{10000}), "10,000");
  EXPECT_EQ(formatNumber(int32_t{-999}), "-999");
  EXPECT_EQ(formatNumber(int32_t{-1000}), "-1,000");
  EXPECT_EQ(formatNumber(int32_t{0}), "0");
  EXPECT_EQ(formatNumber(int32_t{-100000}), "-100,000");
  EXPECT_EQ(formatNumber(int32_t{INT32_MIN}), "-2,147,483,648");
  EXPECT_EQ(formatNumber(uint32_t{4294967295u}), "4,294,967,295");
  EXPECT_EQ(formatNumber(uint32_t{1000000}), "1,000,000");
  EXPECT_EQ(formatNumber(int16_t{32767}), "32,767");
  EXPECT_EQ(formatNumber(int16_t{-32768}), "-32,768");
  EXPECT_EQ(formatNumber(int16_t{-999}), "-999");
}

TEST(LacksText, ComparesInLowerCase) {
  EXPECT_FALSE(lacksText("BOB", "Big bobby"));
  EXPECT_FALSE(lacksText("big B", "BIG BOBBY"));
  EXPECT_TRUE(lacksText("al", "Bob"));
  EXPECT_FALSE(lacksText("", "anything"));
  EXPECT_TRUE(lacksText("x", ""));
}

TEST_F(DisplayTest, ClearScreen) {
  display.clearScreen();
  EXPECT_EQ(kit.calls(), std::vector<std::string>{"clear"});
  EXPECT_EQ(kit.text(), "");

  kit.clearOutput();
  display.setRipMode(true);
  kit.info().terminal = Terminal::Rip;
  display.clearScreen();
  EXPECT_EQ(kit.output(), "\n\r!|*|#|#|#\n\r\x1b[2J\x1b[H\r\r");
  EXPECT_EQ(kit.info().terminal, Terminal::Rip);
  EXPECT_GE(kit.polls(), 1);
}

TEST_F(DisplayTest, NestedSavesBringBackEachScreen) {
  display.showText("first screen");
  display.saveScreen();
  display.clearScreen();
  display.showText("second screen");
  display.saveScreen();
  display.clearScreen();
  display.showText("third");
  display.saveScreen(); // deeper saves only count
  EXPECT_EQ(display.saveDepth(), 3);
  display.restoreScreen();
  EXPECT_EQ(kit.row(0), "third");
  display.restoreScreen();
  EXPECT_EQ(kit.row(0), "second screen");
  display.restoreScreen();
  EXPECT_EQ(kit.row(0), "first screen");
  EXPECT_EQ(display.saveDepth(), 0);
  display.restoreScreen(); // nothing left to restore
  EXPECT_EQ(display.saveDepth(), 0);
  EXPECT_EQ(kit.row(0), "first screen");
}

TEST_F(DisplayTest, RipSavesSendTheRipCommands) {
  display.setRipMode(true);
  display.saveScreen();
  display.saveScreen();
  display.saveScreen();
  display.restoreScreen();
  display.restoreScreen();
  display.restoreScreen();
  EXPECT_EQ(kit.output(), std::string("\n\r!|1\x1b"
                                      "0000$SAVEALL$|#|#|#\n\r") +
                              "\n\r!|1\x1b"
                              "0000$SAVE0$|#|#|#\n\r" +
                              "\n\r!|1\x1b"
                              "0000$RESTORE0$|#|#|#\n\r  \b\b" +
                              "\n\r!|1\x1b"
                              "0000$RESTOREALL$|#|#|#\n\r  \b\b");
  EXPECT_EQ(display.saveDepth(), 0);
}

TEST_F(DisplayTest, ScreenLengthBelowTwoIsTwentyFour) {
  kit.info().screenLength = 1;
  EXPECT_EQ(display.screenLength(), 24);
  kit.info().screenLength = 35;
  EXPECT_EQ(display.screenLength(), 35);
}

} // namespace
} // namespace gp
