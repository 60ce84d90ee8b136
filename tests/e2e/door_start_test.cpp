// Starting the real door: missing and broken drop files, special runs, RIP, the installed texts.
#include <map>

#include "common/line_numbers.h"
#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {

// The door on a socket, started with whatever drop files the test wrote (no DOOR32.SYS of the
// harness's own).
DoorSpec socketDoor(const GameDir &dir, std::vector<std::string> extra = {}) {
  DoorSpec setup;
  setup.connection = Connection::Socket;
  setup.args = {"-P" + dir.dropDir()};
  setup.args.insert(setup.args.end(), extra.begin(), extra.end());
  return setup;
}

std::string lfOnly(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r')
      out += c;
  }
  return out;
}

TEST(DoorStart, NoDropFileTellsHowToStartLocally) {
  GameDir dir;
  Door door(dir, socketDoor(dir));
  EXPECT_EQ(door.waitExit(), 10);
  EXPECT_EQ(door.consoleOutput(), "\nGrimport 3077 0.10 WIDE BETA 1 - No dropfile found!\n"
                                  "To start in Local mode type:\nGP3077 -L\n");
}

TEST(DoorStart, BrokenDropFilesAreHandled) {
  struct Case {
    std::string name;
    std::string file;
    std::string content;
    bool plays; // reaches the intro; otherwise refused with a message and errorlevel 10
  };
  const std::string good = door32Sys(2, 5);
  // The good file with some of its lines (0-based) replaced.
  auto changed = [&](const std::map<int, std::string> &lines) {
    std::string text;
    size_t start = 0;
    for (int line = 0; start < good.size(); ++line) {
      size_t end = good.find("\r\n", start);
      auto it = lines.find(line);
      text += (it != lines.end() ? it->second : good.substr(start, end - start)) + "\r\n";
      start = end + 2;
    }
    return text;
  };
  const Case cases[] = {
      {"lower-case name", "door32.sys", good, true},
      {"LF line ends", "DOOR32.SYS", lfOnly(good), true},
      {"huge time left", "DOOR32.SYS", changed({{8, "99999999999999999999"}}), true},
      {"garbage numbers", "DOOR32.SYS", changed({{2, "fast"}, {8, "lots"}, {9, "?"}, {10, "x"}}),
       true},
      {"missing lines", "DOOR32.SYS", "2\r\n5\r\n38400\r\n", false},
      {"socket not open", "DOOR32.SYS", door32Sys(2, 250), false},
      {"garbage socket", "DOOR32.SYS", changed({{1, "five"}}), false},
      {"empty file", "DOOR32.SYS", "", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    GameDir dir;
    dir.writeDrop(c.file, c.content);
    Door door(dir, socketDoor(dir));
    if (c.plays) {
      EXPECT_TRUE(door.waitForText(fixtureLine(kLineIntroKeys)));
      door.hangUp();
      EXPECT_EQ(door.waitExit(), 10);
    } else {
      EXPECT_EQ(door.waitExit(), 10);
      // The sysop learns which file is wrong.
      EXPECT_NE(door.consoleOutput().find("DOOR32.SYS"), std::string::npos) << door.consoleOutput();
    }
  }
}

TEST(DoorStart, SpecialRunsReachTheirJob) {
  const std::vector<std::string> cases[] = {{"-mm"}, {"-MX"}, {"-CR", "-L"}};
  for (const auto &args : cases) {
    GameDir dir;
    DoorSpec setup;
    setup.args = args;
    Door door(dir, setup);
    EXPECT_EQ(door.waitExit(milliseconds{20000}), 10) << args[0];
    // The job runs instead of a game: no name box (-L comes after the job), no intro.
    EXPECT_EQ(door.output().find("input your name"), std::string::npos);
    EXPECT_EQ(door.output().find(fixtureLine(kLineIntroWelcome)), std::string::npos);
  }
}

TEST(DoorStart, ForcedRipIsNeverProbed) {
  GameDir dir;
  DoorSpec setup = socketDoor(dir, {"-RIP"});
  setup.door32Caller = Caller{};
  Door door(dir, setup);
  ASSERT_TRUE(door.waitForBytes("\n\r!|*|1\x1b"
                                "0000$SBAROFF$$HKEYOFF$|#|#|#\n\r"));
  // RIP callers get no intro choice: the intro screen and line 1 follow the title at once.
  ASSERT_TRUE(door.waitForBytes(fixtureLine(kLineIntroWelcome) + "\n\r\n\r"));
  ASSERT_TRUE(door.waitForRow(3, fixtureLine(kLinePressEnter)));
  door.send(kEnter);
  ASSERT_TRUE(door.waitForBytes("\n\r\n\rline 2\n\r"));
  EXPECT_EQ(door.output().find(fixtureLine(kLineIntroChoice)), std::string::npos);
  EXPECT_EQ(door.cursorProbes(), 0);
  EXPECT_EQ(door.ripProbes(), 0);
  door.hangUp();
  EXPECT_EQ(door.waitExit(), 10);
}

TEST(DoorStart, RipCallersGetTimeWarningsAsPopUps) {
  GameDir dir;
  DoorSpec setup = socketDoor(dir, {"-RIP"});
  setup.door32Caller = Caller{};
  setup.door32Caller->minutesLeft = 2;
  Door door(dir, setup);
  EXPECT_TRUE(
      door.waitForBytes("\n\r!|1\x1b"
                        "0000((Warning, only 2 minute(s) remaining today!::@OK))|#|#|#\n\r"));
  door.hangUp();
  EXPECT_EQ(door.waitExit(), 10);
}

TEST(DoorStart, RipTerminalIsDetected) {
  GameDir dir;
  DoorSpec setup = socketDoor(dir);
  setup.door32Caller = Caller{};
  setup.replies = TerminalReplies::Rip;
  Door door(dir, setup);
  ASSERT_TRUE(door.waitForBytes("$SBAROFF$$HKEYOFF$"));
  EXPECT_EQ(door.ripProbes(), 1);
  door.hangUp();
  EXPECT_EQ(door.waitExit(), 10);
}

TEST(DoorStart, InstalledTextsInColour) {
  GameDir dir(GameDir::TextFiles::Installed);
  DoorSpec setup;
  setup.args = {"-L", "-NAD"};
  Door door(dir, setup);
  ASSERT_TRUE(door.waitForRow(9, "input your name:"));
  door.sendKeys("sysop");
  door.send(kEnter);
  ASSERT_TRUE(door.waitForText("Display mode: N)ovice, R)egular or eX)pert"));
  int row = 1;
  while (row <= 25 && door.rowText(row).find("Display mode:") == std::string::npos)
    ++row;
  ASSERT_LE(row, 25);
  int column = static_cast<int>(door.rowText(row).find("N)ovice")) + 1;
  EXPECT_EQ(door.cellAttribute(row, column), 0x0F);     // the key in bright white
  EXPECT_EQ(door.cellAttribute(row, column + 1), 0x02); // the rest in green
  door.send("x");
  EXPECT_TRUE(door.waitForBytes("Loading the menus..."));
  door.hangUp();
  EXPECT_EQ(door.waitExit(), 10);
}

} // namespace
} // namespace gp::e2e
