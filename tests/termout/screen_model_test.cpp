#include "kitlayer/linux/screen_model.h"

#include <gtest/gtest.h>

#include "kitlayer/linux/terminal_encoder.h"

namespace gp {
namespace {

constexpr size_t cell(int row, int column) { return 2 * (row * kScreenColumns + column); }

// A blank screen in grey on black, cursor at the top left.
ScreenBuffer blankBuffer() {
  ScreenBuffer b{};
  for (size_t i = 0; i < 4000; i += 2) {
    b[i] = ' ';
    b[i + 1] = 0x07;
  }
  b[kScreenAttribute] = 0x07;
  return b;
}

void put(ScreenBuffer &b, int row, int column, std::string_view text, uint8_t attribute) {
  for (char c : text) {
    b[cell(row, column)] = static_cast<uint8_t>(c);
    b[cell(row, column) + 1] = attribute;
    ++column;
  }
}

// A yellow on blue double-line box with grey text inside, drawn at row 3, column 6 (1-based),
// the cursor left after the bottom line in bright green.
std::string colouredBox() {
  return "\x1b[2J\x1b[H"
         "\x1b[3;6H\x1b[1;33;44m\xC9\xCD\xCD\xCD\xCD\xBB"
         "\x1b[4;6H\xBA\x1b[0;37;40mHi\x03!\x1b[1;33;44m\xBA"
         "\x1b[5;6H\xC8\xCD\xCD\xCD\xCD\xBC\x1b[0;1;32m";
}

void expectBox(const ScreenBuffer &b) {
  const char *rows[] = {"\xC9\xCD\xCD\xCD\xCD\xBB", "\xBAHi\x03!\xBA", "\xC8\xCD\xCD\xCD\xCD\xBC"};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 6; ++c) {
      const bool inside = r == 1 && c > 0 && c < 5;
      EXPECT_EQ(b[cell(2 + r, 5 + c)], static_cast<uint8_t>(rows[r][c])) << r << "," << c;
      EXPECT_EQ(b[cell(2 + r, 5 + c) + 1], inside ? 0x07 : 0x1E) << r << "," << c;
    }
  }
  EXPECT_EQ(b[kScreenCursorRow], 4);
  EXPECT_EQ(b[kScreenCursorColumn], 11);
  EXPECT_EQ(b[kScreenAttribute], 0x0A);
  EXPECT_EQ(b[kScreenAttribute + 1], 0);
}

TEST(ScreenModel, ColouredBoxIsSavedCellByCell) {
  ScreenModel model;
  model.feed(colouredBox());
  EXPECT_EQ(model.rowText(2),
            std::string(5, ' ') + "\xC9\xCD\xCD\xCD\xCD\xBB" + std::string(69, ' '));
  EXPECT_EQ(model.attributeAt(2, 5), 0x1E);
  EXPECT_EQ(model.attributeAt(3, 7), 0x07);
  EXPECT_EQ(model.cursorRow(), 4);
  EXPECT_EQ(model.cursorColumn(), 11);
  ScreenBuffer saved;
  model.save(saved);
  expectBox(saved);
  EXPECT_EQ(saved[cell(0, 0)], ' ');
  EXPECT_EQ(saved[cell(0, 0) + 1], 0x07);
}

TEST(ScreenModel, RestoreAndRedrawBringTheScreenBack) {
  ScreenModel model;
  model.feed(colouredBox());
  ScreenBuffer saved;
  model.save(saved);

  model.feed("\x1b[0m\x1b[2J\x1b[HOther text over it");
  ScreenBuffer cleared;
  model.save(cleared);
  EXPECT_NE(cleared, saved);

  model.restore(saved);
  ScreenBuffer restored;
  model.save(restored);
  EXPECT_EQ(restored, saved);

  // The caller's side: the redraw on a terminal that shows something else.
  ScreenModel caller;
  caller.feed("\x1b[44mjunk\r\njunk");
  caller.feed(model.redrawAnsi(saved));
  ScreenBuffer redrawn;
  caller.save(redrawn);
  EXPECT_EQ(redrawn, saved);
}

TEST(ScreenModel, NestedSavesRestoreInOrder) {
  ScreenModel model;
  model.feed("first screen");
  ScreenBuffer first, second, now;
  model.save(first);
  model.feed("\x0c\x1b[31msecond");
  model.save(second);
  model.feed("\x0cthird");
  model.restore(second);
  model.save(now);
  EXPECT_EQ(now, second);
  model.restore(first);
  model.save(now);
  EXPECT_EQ(now, first);
}

TEST(ScreenModel, EveryAttributeSurvivesARedraw) {
  ScreenBuffer b = blankBuffer();
  for (int a = 0; a < 256; ++a)
    put(b, a / 64, a % 64, "X", static_cast<uint8_t>(a));
  b[kScreenAttribute] = 0xCE;
  ScreenModel model;
  model.feed(model.redrawAnsi(b));
  for (int a = 0; a < 256; ++a) {
    EXPECT_EQ(model.attributeAt(a / 64, a % 64), a) << "attribute 0x" << std::hex << a;
  }
  EXPECT_EQ(model.currentAttribute(), 0xCE);
}

TEST(ScreenModel, EveryCharacterSurvivesARestore) {
  ScreenBuffer b = blankBuffer();
  for (int c = 0; c < 256; ++c)
    put(b, 5 + c / 64, c % 64, std::string(1, static_cast<char>(c)), 0x1F);
  ScreenModel model;
  model.restore(b);
  ScreenBuffer back;
  model.save(back);
  b[cell(5, 0)] = ' '; // NUL comes back as an empty cell
  EXPECT_EQ(back, b);
}

TEST(ScreenModel, RedrawNeverSendsControlsFromCells) {
  ScreenBuffer b = blankBuffer();
  put(b, 0, 0, std::string("\x07\x08\x09\x0a\x0c\x0d\x1b\x16\x19", 9), 0x07);
  const std::string ansi = ScreenModel().redrawAnsi(b);
  const size_t start = ansi.find("\x1b[1;1H") + 6;
  EXPECT_EQ(ansi.substr(start, 9), std::string(7, ' ') + "\x16\x19");
  auto avatar = makeEncoder(Terminal::Avatar);
  const std::string avt = ScreenModel().redraw(b, *avatar);
  EXPECT_NE(avt.find(std::string(9, ' ')), std::string::npos);
}

TEST(ScreenModel, RedrawForEachTerminalType) {
  ScreenBuffer b = blankBuffer();
  put(b, 2, 5, "AB", 0x1E);
  put(b, 10, 0, "C", 0x8C);
  put(b, 10, 3, "D", 0x07);  // a short gap is drawn
  put(b, 10, 20, "E", 0x07); // a long one is jumped
  b[kScreenCursorRow] = 3;
  b[kScreenCursorColumn] = 4;
  b[kScreenAttribute] = 0x07;
  ScreenModel model;

  EXPECT_EQ(model.redrawAnsi(b), "\x1b[0;37;40m\x1b[2J\x1b[H"
                                 "\x1b[3;6H\x1b[1;33;44mAB"
                                 "\x1b[11;1H\x1b[5;31;40mC  \x1b[0;37;40mD\x1b[11;21HE"
                                 "\x1b[4;5H");

  auto avatar = makeEncoder(Terminal::Avatar);
  EXPECT_EQ(model.redraw(b, *avatar), "\x0c"
                                      "\x16\x08\x03\x06\x16\x01\x1e"
                                      "AB"
                                      "\x16\x08\x0b\x01\x16\x01\x0c\x16\x02"
                                      "C  \x16\x01\x07"
                                      "D\x16\x08\x0b\x15"
                                      "E\x16\x08\x04\x05");
  EXPECT_EQ(avatar->currentColour(), 0x07);

  auto ascii = makeEncoder(Terminal::Ascii);
  std::string expected = "\x0c";
  for (int row = 0; row < 10; ++row)
    expected += row == 2 ? "     AB\r\n" : "\r\n";
  expected += "C  D" + std::string(16, ' ') + "E";
  EXPECT_EQ(model.redraw(b, *ascii), expected);
}

TEST(ScreenModel, AvatarRedrawDrawsTheSameScreen) {
  ScreenModel source;
  source.feed(colouredBox());
  source.feed("\x1b[20;70H\x1b[5;35;47mblink\x1b[0;1;36m");
  ScreenBuffer saved;
  source.save(saved);
  auto avatar = makeEncoder(Terminal::Avatar);
  ScreenModel caller;
  caller.feed("\x1b[41mjunk");
  caller.feedAvatar(source.redraw(saved, *avatar));
  ScreenBuffer redrawn;
  caller.save(redrawn);
  EXPECT_EQ(redrawn, saved);
}

TEST(ScreenModel, AvatarCodesSplitAnywhere) {
  const std::string avt = std::string("junk\x0c\x16\x01\x1e") + "AB\x19\xcd\x05" +
                          "\x16\x08\x03\x02\x16\x01\x0c\x16\x02X\x16\x05\x16\x05Y" +
                          "\x16\x08\x05\x01tail\x16\x08\x05\x02\x16\x07" +
                          "\x16\x03\x16\x06Z\x16\x7fW";
  for (size_t split = 0; split <= avt.size(); ++split) {
    ScreenModel model;
    model.feedAvatar(avt.substr(0, split));
    model.feedAvatar(avt.substr(split));
    SCOPED_TRACE("split at " + std::to_string(split));
    EXPECT_EQ(model.rowText(0).substr(0, 8), "AB\xcd\xcd\xcd\xcd\xcd ");
    EXPECT_EQ(model.attributeAt(0, 6), 0x1E);
    EXPECT_EQ(model.rowText(2).substr(0, 3), "YX "); // two left after X
    EXPECT_EQ(model.attributeAt(2, 1), 0x8C);
    EXPECT_EQ(model.rowText(3).substr(0, 4), "  ZW"); // up one, right one
    EXPECT_EQ(model.rowText(4).substr(0, 4), "t   "); // cleared to the end of the line
    EXPECT_EQ(model.cursorRow(), 3);
    EXPECT_EQ(model.cursorColumn(), 4);
  }
  ScreenModel cleared;
  cleared.feedAvatar("text\x0cX");
  EXPECT_EQ(cleared.rowText(0).substr(0, 5), "X    ");
  EXPECT_EQ(cleared.attributeAt(0, 0), 0x03); // AVATAR's colour after a clear
  EXPECT_EQ(cleared.attributeAt(0, 1), 0x07);
}

TEST(ScreenModel, ClearScreenHomesTheCursor) {
  ScreenModel model;
  model.feed("\x1b[10;10Hsome text\x1b[2");
  model.feed("JX");
  EXPECT_EQ(model.rowText(0).substr(0, 2), "X ");
  EXPECT_EQ(model.rowText(9), std::string(80, ' '));
}

TEST(ScreenModel, BottomRightCellWithoutScrolling) {
  ScreenBuffer b = blankBuffer();
  put(b, 0, 0, "top", 0x07);
  put(b, 24, 79, "Z", 0x4F);
  b[kScreenCursorRow] = 24;
  b[kScreenCursorColumn] = 79;
  ScreenModel model;
  model.feed(model.redrawAnsi(b));
  ScreenBuffer back;
  model.save(back);
  EXPECT_EQ(back, b);
}

TEST(ScreenModel, RestoredCursorAndColourCarryOn) {
  ScreenBuffer b = blankBuffer();
  put(b, 7, 0, "Name:", 0x0E);
  b[kScreenCursorRow] = 7;
  b[kScreenCursorColumn] = 6;
  b[kScreenAttribute] = 0x1F;
  ScreenModel model;
  model.restore(b);
  model.feed("Bob");
  EXPECT_EQ(model.rowText(7).substr(0, 9), "Name: Bob");
  EXPECT_EQ(model.attributeAt(7, 6), 0x1F);
  EXPECT_EQ(model.attributeAt(7, 5), 0x07);
}

TEST(ScreenModel, AnsiFromDisplayFilesMapsToPcAttributes) {
  struct Case {
    const char *sgr;
    uint8_t attribute;
  };
  const Case cases[] = {
      {"\x1b[0m", 0x07},        {"\x1b[1;31m", 0x0C},         {"\x1b[91m", 0x0C},
      {"\x1b[0;7m", 0x70},      {"\x1b[5;44;33m", 0x96},      {"\x1b[1;7;34m", 0x18},
      {"\x1b[38;5;196m", 0x04}, {"\x1b[38;2;0;0;170m", 0x01}, {"\x1b[30;47m", 0x70},
      {"\x1b[1;37;41m", 0x4F},  {"\x1b[1m\x1b[22m", 0x07},
  };
  for (const Case &c : cases) {
    ScreenModel model;
    model.feed(c.sgr);
    model.feed("x");
    EXPECT_EQ(model.attributeAt(0, 0), c.attribute) << c.sgr + 1;
  }
}

TEST(ScreenModel, SplitSequencesFormFeedAndGlyphs) {
  ScreenModel model;
  model.feed("old");
  model.feed("\x0c\x1b[1;3");
  model.feed("1mA\x1b");
  model.feed("[5;1H\x03\x10\xB0\xFF");
  EXPECT_EQ(model.rowText(0).substr(0, 4), "A   ");
  EXPECT_EQ(model.attributeAt(0, 0), 0x0C);
  EXPECT_EQ(model.rowText(4).substr(0, 5), "\x03\x10\xB0\xFF ");
  EXPECT_EQ(model.rowText(25), "");
  EXPECT_EQ(model.attributeAt(-1, 0), 0x07);
}

TEST(ScreenModel, ScrollsAtTheBottom) {
  ScreenModel model;
  for (int i = 0; i < 30; ++i)
    model.feed("line " + std::to_string(i) + "\r\n");
  EXPECT_EQ(model.rowText(0).substr(0, 7), "line 6 ");
  EXPECT_EQ(model.rowText(23).substr(0, 8), "line 29 ");
  EXPECT_EQ(model.cursorRow(), 24);
}

} // namespace
} // namespace gp
