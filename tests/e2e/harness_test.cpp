// The harness itself, driven against small shell scripts standing in for a door.
#include <gtest/gtest-spi.h>
#include <signal.h>

#include <filesystem>

#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {

// The script runs through `sh -c`; every other field keeps its DoorSpec default (ANSI replies,
// C.UTF-8, socket descriptor 5) until a test changes it.
DoorSpec shell(std::string script, Connection connection = Connection::Pty) {
  DoorSpec setup;
  setup.program = "/bin/sh";
  setup.args = {"-c", std::move(script)};
  setup.connection = connection;
  return setup;
}

TEST(Harness, PtyShowsTextAndColoursTakesKeysAndReportsTheExitCode) {
  GameDir dir;
  // `read x` holds the script open, so the colours are checked on a settled screen before any key
  // is sent.
  Door door(dir, shell("printf 'hello \\033[1;34mblue\\033[0;36;44mcy\\033[0m\\n'; read x; "
                       "echo \"got $x in $(pwd)\"; exit 3"));
  ASSERT_TRUE(door.waitForRow(1, "hello blue"));
  EXPECT_EQ(door.cellAttribute(1, 1), 0x07);
  // "hello " fills columns 1 to 6, so "blue" starts at 7 and "cy" at 11. ANSI blue (34) is PC
  // colour 1, and bold adds 8, giving 0x09; cyan (36) on blue (44) gives 3 and 1, so 0x13.
  EXPECT_EQ(door.cellAttribute(1, 7), 0x09);  // bright blue on black
  EXPECT_EQ(door.cellAttribute(1, 11), 0x13); // cyan on blue
  door.sendKeys("abc");
  door.send(kEnter);
  EXPECT_TRUE(door.waitForText("got abc in " + dir.path()));
  EXPECT_EQ(door.waitExit(), 3);
}

TEST(Harness, AnswersProbesAsTheChosenTerminal) {
  struct Case {
    TerminalReplies replies;
    std::string cursorReply;
    std::string ripReply;
  };
  const Case cases[] = {
      {TerminalReplies::Ansi, "[5;7R", ""},
      {TerminalReplies::Rip, "[5;7R", "RIPSCRIP015400"},
      {TerminalReplies::Silent, "", ""},
  };
  for (const auto &c : cases) {
    GameDir dir;
    // Raw mode hands dd each byte without waiting for a line end, and -echo keeps the replies off
    // the screen. The counts are the reply lengths: ESC[5;7R is 6 bytes, RIPSCRIP015400 is 14. The
    // one-second timeout lets the script go on when no answer comes, and `${a#?}` drops the ESC
    // before printing.
    DoorSpec setup =
        shell("stty raw -echo; printf '\\033[5;7H\\033[6n'; a=$(timeout --foreground 1 dd bs=1 "
              "count=6 2>/dev/null);"
              "printf '\\033[!'; b=$(timeout --foreground 1 dd bs=1 count=14 2>/dev/null);"
              "printf '\\033[10;1Hcpr:%s rip:%s.' \"${a#?}\" \"$b\"");
    setup.replies = c.replies;
    Door door(dir, setup);
    // The closing dot marks where the second reply ends, so an empty reply cannot match a longer
    // one.
    EXPECT_TRUE(door.waitForRow(10, "cpr:" + c.cursorReply + " rip:" + c.ripReply + "."));
    // Probes are counted even when the terminal is silent.
    EXPECT_EQ(door.cursorProbes(), 1);
    EXPECT_EQ(door.ripProbes(), 1);
    // The probes themselves leave nothing on the screen.
    EXPECT_EQ(door.rowText(5), "");
    EXPECT_EQ(door.waitExit(), 0);
  }
}

TEST(Harness, ReadsCodePage437OrUtf8AsTheTestSays) {
  GameDir dir;
  DoorSpec setup = shell("printf '\\311\\315\\273 \\260'; read x");
  // With no charset set, a pty under a non-UTF-8 locale is read as code page 437.
  setup.lang = "C";
  Door cp437(dir, setup);
  EXPECT_TRUE(cp437.waitForRow(1, "╔═╗ ░"));

  // A fresh spec brings back C.UTF-8, so the same default now decodes three-byte sequences.
  setup = shell("printf '\\342\\225\\224\\342\\225\\220'; read x");
  Door utf8(dir, setup);
  EXPECT_TRUE(utf8.waitForRow(1, "╔═"));
}

TEST(Harness, SocketSpeaksTelnetAndSeesTheHangUp) {
  GameDir dir;
  // The fake door offers to echo, sends an escaped 0xFF, prints the client's three-byte answer
  // and then reads until the caller hangs up.
  DoorSpec setup = shell("printf 'hi\\377\\377\\377\\373\\001there' >&5;"
                         "a=$(dd bs=1 count=3 <&5 2>/dev/null | od -An -tu1);"
                         "printf ' answer:%s.' \"$(echo $a)\" >&5;"
                         "echo console-text; cat <&5 >/dev/null; exit 4",
                         Connection::Socket);
  setup.door32Caller = Caller{};
  Door door(dir, setup);
  // 255 253 1 is IAC DO ECHO, the client accepting the script's IAC WILL ECHO (251 1).
  ASSERT_TRUE(door.waitForText("answer:255 253 1."));
  EXPECT_NE(door.rawOutput().find("hi\xff\xff"), std::string::npos);
  // Decoding turns the doubled 0xFF into one and removes the three command bytes: 2 + 1 + 5 = 8.
  EXPECT_EQ(door.output().substr(0, 8), "hi\xff"
                                        "there");
  ASSERT_EQ(door.telnetCommands().size(), 1u);
  EXPECT_EQ(door.telnetCommands()[0], std::make_pair(uint8_t{251}, uint8_t{1}));
  auto drop = [&] {
    std::string text;
    for (const auto &name : {"DOOR32.SYS"}) {
      FILE *f = std::fopen((dir.dropDir() + "/" + name).c_str(), "rb");
      if (!f)
        return text;
      char buffer[512];
      size_t n = std::fread(buffer, 1, sizeof buffer, f);
      std::fclose(f);
      text.assign(buffer, n);
    }
    return text;
  }();
  // Type 2 is telnet, and 5 is the descriptor the script writes to.
  EXPECT_EQ(drop.substr(0, 6), "2\r\n5\r\n");

  // The script's `cat` ends only at end of file, so exit code 4 shows that the hang-up arrived.
  door.hangUp();
  EXPECT_EQ(door.waitExit(), 4);
  EXPECT_EQ(door.consoleOutput(), "console-text\n");
}

TEST(Harness, DestructorLeavesNoProcessBehind) {
  GameDir dir;
  pid_t pid = -1;
  {
    // One sleep runs in the background, so killing the shell alone would leave it behind.
    Door door(dir, shell("sleep 30 & sleep 30"));
    ASSERT_TRUE(door.started());
    pid = door.pid();
    door.pumpFor(milliseconds{100});
    EXPECT_TRUE(door.processGroupAlive());
  }
  EXPECT_FALSE(processGroupHasLiveMembers(pid));
}

TEST(Harness, WaitExitKillsADoorThatDoesNotEnd) {
  GameDir dir;
  Door door(dir, shell("sleep 30"));
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    // The timeout records a test failure of its own, which the reporter catches so that it does
    // not fail this test.
    EXPECT_FALSE(door.waitExit(milliseconds{200}).has_value());
  }
  EXPECT_EQ(failures.size(), 1);
  EXPECT_FALSE(door.processGroupAlive());
}

TEST(Harness, GameDirHoldsFixtureTexts) {
  std::string root;
  {
    GameDir dir;
    // Copied because the path is needed after the directory object is gone.
    root = dir.root();
    auto lines = dir.read("LINES.DAT");
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->substr(0, 16), "line 1\r\nline 2\r\n");
    EXPECT_NE(lines->find("\r\nline 267\r\n"), std::string::npos);
    auto menus = dir.read("MENUS.DAT");
    ASSERT_TRUE(menus);
    for (const auto &name : menuSectionNames()) {
      EXPECT_NE(menus->find(name + "\r\n"), std::string::npos) << name;
    }
    EXPECT_EQ(menuSectionNames().size(), 42u);
    dir.writeLineFixtures({{2, "second"}}, 3);
    EXPECT_EQ(dir.read("LINESC.RIP"), "line 1\r\nsecond\r\nline 3\r\n");
    dir.write("Extra.Txt", "x");
    auto files = dir.files();
    EXPECT_TRUE(std::find(files.begin(), files.end(), "Extra.Txt") != files.end());
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

} // namespace
} // namespace gp::e2e
