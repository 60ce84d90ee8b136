// The real door in local mode under a pseudo-terminal.
#include "common/line_numbers.h"
#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {

DoorSpec localDoor(std::vector<std::string> args = {"-L"}) {
  DoorSpec setup;
  setup.args = std::move(args);
  return setup;
}

TEST(DoorLocal, NameBoxTakesTheNameAndLeadsToTheIntro) {
  GameDir dir;
  Door door(dir, localDoor());
  ASSERT_TRUE(door.waitForRow(9, "Starting in local mode input your name:"));
  EXPECT_EQ(
      door.rowText(7), "╔" + [] {
        std::string s;
        for (int i = 0; i < 77; ++i)
          s += "═";
        return s;
      }() + "╗");
  EXPECT_EQ(door.rowText(8), "║ Grimport 3077 v0.10  WIDE BETA 1" + std::string(44, ' ') + "║");
  std::string shades;
  for (int i = 0; i < 35; ++i)
    shades += "░";
  EXPECT_EQ(door.rowText(9), "║ Starting in local mode input your name: " + shades + " ║");
  EXPECT_EQ(door.cellAttribute(7, 1), 0x31); // blue on cyan
  EXPECT_EQ(door.cellAttribute(9, 20), 0x31);
  EXPECT_EQ(door.cursor(), std::make_pair(9, 43));

  door.sendKeys("john smith");
  ASSERT_TRUE(door.waitForRow(9, "John Smith░░")); // typed spaces are no fill pattern
  EXPECT_EQ(door.cursor(), std::make_pair(9, 53));
  door.send(kEnter);
  ASSERT_TRUE(door.waitForText(fixtureLine(kLineIntroKeys)));
  EXPECT_TRUE(door.waitForText(fixtureLine(kLineIntroWelcome)));
  door.send("n");
  ASSERT_TRUE(door.waitForText("intro screen"));
  door.send(kEnter);
  ASSERT_TRUE(door.waitForBytes("\n\r\n\rline 2\n\r"));
  // The status area below the caller's rows: the main bar of the game's personality.
  EXPECT_TRUE(door.waitForRow(24, "  John Smith" + std::string(36, ' ') + " Grimport 3077 0.10"));
  EXPECT_EQ(door.rowText(25), "                [F2]=Player Status [F3]=Personalities [F9]=Help");
  EXPECT_EQ(door.cellAttribute(25, 17), 0x39);
  door.hangUp();
  EXPECT_EQ(door.waitExit(), 10);
}

// The sysop's layout keys do what the personalities list (F3) promises, from the game's own bar
// and from any of the kit's layouts; Alt-F1 (here F11) brings the game's bar back.
TEST(DoorLocal, TheStatusBarLayoutKeysSwitchLayouts) {
  GameDir dir;
  Door door(dir, localDoor());
  ASSERT_TRUE(door.waitForRow(9, "input your name:"));
  door.sendKeys("john smith");
  door.send(kEnter);
  ASSERT_TRUE(door.waitForText(fixtureLine(kLineIntroKeys)));
  ASSERT_TRUE(door.waitForRow(25, "[F2]=Player Status"));
  door.send("\x1bOR"); // F3
  ASSERT_TRUE(door.waitForRow(25, "[F5]=PCBoard [F6]=Remote Access"));
  struct Step {
    const char *key;
    const char *layout;
  };
  const Step steps[] = {{"\x1b[15~", "[PCBoard]"},      {"\x1b[17~", "[RemoteAccess]"},
                        {"\x1bOS", "[Standard]"},       {"\x1b[15~", "[PCBoard]"},
                        {"\x1b[17~", "[RemoteAccess]"}, {"\x1b[18~", "[Wildcat]"}};
  for (const Step &step : steps) {
    door.send(step.key);
    EXPECT_TRUE(door.waitForRow(25, step.layout)) << step.layout << "\n" << door.screenText();
  }
  door.send("\x1b[23~"); // F11, as Alt-F1
  EXPECT_TRUE(door.waitForRow(25, "[F2]=Player Status [F3]=Personalities"));
  door.hangUp();
  EXPECT_EQ(door.waitExit(), 10);
}

TEST(DoorLocal, EscapeAtTheNameBoxCancels) {
  GameDir dir;
  Door door(dir, localDoor());
  ASSERT_TRUE(door.waitForRow(9, "input your name:"));
  door.sendKeys("ab");
  door.send(kEscape);
  std::string shades;
  for (int i = 0; i < 20; ++i)
    shades += "░";
  EXPECT_TRUE(door.waitForRow(9, "║ Starting in local mode input your name: ░ Canceled ... " +
                                     shades + " ║"));
  EXPECT_EQ(door.waitExit(), 10);
}

} // namespace
} // namespace gp::e2e

namespace gp::e2e {
namespace {

TEST(DoorLocal, NameBoxFollowsTheLocale) {
  struct Case {
    std::string lang;
    std::string corner; // the bytes of the top left corner
  };
  const Case cases[] = {{"C.UTF-8", "\xe2\x95\x94"}, {"en_US.utf8", "\xe2\x95\x94"}, {"C", "\xc9"}};
  for (const auto &c : cases) {
    GameDir dir;
    DoorSpec setup = localDoor();
    setup.lang = c.lang;
    setup.charset = c.corner.size() == 1 ? Charset::Cp437 : Charset::Utf8;
    Door door(dir, setup);
    EXPECT_TRUE(door.waitForRow(7, "╔═══")) << c.lang;
    EXPECT_NE(door.rawOutput().find(c.corner), std::string::npos) << c.lang;
    door.send(kEscape);
    EXPECT_EQ(door.waitExit(), 10);
  }
}

TEST(DoorLocal, TheTerminalClosingAtTheNameBoxEndsTheDoor) {
  GameDir dir;
  Door door(dir, localDoor());
  ASSERT_TRUE(door.waitForRow(9, "input your name:"));
  door.hangUp();
  EXPECT_EQ(door.waitExit(), 10);
  EXPECT_FALSE(door.processGroupAlive());
}

TEST(DoorLocal, TheLocalTerminalIsTheConsoleForTheChatAndOffersNoSocket) {
  GameDir dir;
  Door door(dir, localDoor());
  ASSERT_TRUE(door.waitForRow(9, "Starting in local mode input your name:"));
  door.sendKeys("john smith");
  door.send(kEnter);
  ASSERT_TRUE(door.waitForText(fixtureLine(kLineIntroKeys)));
  EXPECT_FALSE(dir.exists("NODE0.SCK"));
  door.send("\x1b"
            "c"); // Alt-C
  ASSERT_TRUE(door.waitForRow(12, "  Top : John Smith  Bottom : John Smith  '/' = Command"));
  EXPECT_TRUE(door.waitForRow(24, "John Smith")); // the status area stays
  // Every key is the local keyboard's: the sysop's window.
  door.sendKeys("hello");
  ASSERT_TRUE(door.waitForRow(13, "hello"));
  door.send(kEscape);
  ASSERT_TRUE(door.waitForText(fixtureLine(kLineIntroKeys)));
  door.pumpFor(milliseconds{200});
  EXPECT_EQ(door.screenText().find("Top :"), std::string::npos);
  door.hangUp();
  EXPECT_EQ(door.waitExit(), 10);
}

} // namespace
} // namespace gp::e2e
