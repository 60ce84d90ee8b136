// The sysop console of a remote node and the split-screen chat through the real door: a caller
// on a telnet socket, the sysop's terminal attached with `gp3077 -SYSOP n` on a pty.
#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "tests/e2e/caller_driver.h"
#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {

constexpr int kConsoleRows = 27; // the caller's 25 rows and the two status rows
constexpr char kSocketName[] = "NODE1.SCK";
constexpr std::string_view kDetach = "\x1d"; // Ctrl-]
constexpr std::string_view kAltC = "\x1b"
                                   "c";

// Lets both programs read what the other sent.
void settle(Door &a, Door &b, milliseconds time = milliseconds{150}) {
  a.pumpFor(time);
  b.pumpFor(time);
}

TEST(SysopConsole, AttachesDetachesReattachesAndRefusesASecond) {
  GameDir dir;
  Door caller(dir, telnetCaller(dir));
  ASSERT_TRUE(caller.waitForText(fixtureLine(kLineIntroKeys)));

  // The socket is in the flag directory (the game directory here), for the door's user only.
  const std::string socket = dir.path() + "/" + kSocketName;
  struct stat st;
  ASSERT_EQ(lstat(socket.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  {
    Door console(dir, sysopConsole());
    // The caller's current screen, then the status area below it.
    ASSERT_TRUE(console.waitForText(fixtureLine(kLineIntroKeys)));
    ASSERT_TRUE(console.waitForRow(26, "Test Caller"));
    EXPECT_NE(console.rowText(27).find("[F2]=Player Status"), std::string::npos);

    // One console at a time.
    Door second(dir, sysopConsole());
    EXPECT_TRUE(second.waitForText("another sysop console is attached to node 1"));
    EXPECT_EQ(second.waitExit(), 10);

    // Live: what the caller does shows on the console.
    caller.send("n");
    ASSERT_TRUE(caller.waitForText("intro screen"));
    ASSERT_TRUE(console.waitForText("intro screen"));

    console.send(kDetach);
    EXPECT_EQ(console.waitExit(), 0);
  }
  // The caller never noticed.
  caller.send(kEnter);
  ASSERT_TRUE(caller.waitForBytes("\n\r\n\rline 2\n\r"));

  caller.pumpFor(milliseconds{300});
  const std::string firstRow = caller.rowText(1);
  const std::string secondRow = caller.rowText(2);
  ASSERT_FALSE(firstRow.empty());

  // A new console shows the screen as the caller has it now.
  Door again(dir, sysopConsole());
  ASSERT_TRUE(again.waitForRow(26, "Test Caller"));
  EXPECT_EQ(again.rowText(1), firstRow);
  EXPECT_EQ(again.rowText(2), secondRow);

  // The caller leaves: the console is told and ends, the socket is gone.
  caller.hangUp();
  EXPECT_EQ(caller.waitExit(), 10);
  EXPECT_EQ(again.waitExit(), 0);
  EXPECT_NE(again.output().find("Node 1 ended"), std::string::npos);
  EXPECT_NE(lstat(socket.c_str(), &st), 0);
}

TEST(SysopConsole, AKilledNodesSocketIsReplacedAtTheNextStart) {
  GameDir dir;
  {
    Door killed(dir, telnetCaller(dir));
    ASSERT_TRUE(killed.waitForText(fixtureLine(kLineIntroKeys)));
    kill(killed.pid(), SIGKILL);
    killed.waitExit();
  }
  ASSERT_TRUE(dir.exists(kSocketName)); // left behind

  // Nobody listens on it: a console is refused with a clear message.
  {
    Door console(dir, sysopConsole());
    EXPECT_TRUE(console.waitForText("node 1 offers no console"));
    EXPECT_EQ(console.waitExit(), 10);
  }

  Door caller(dir, telnetCaller(dir));
  ASSERT_TRUE(caller.waitForText(fixtureLine(kLineIntroKeys)));
  Door console(dir, sysopConsole());
  ASSERT_TRUE(console.waitForText(fixtureLine(kLineIntroKeys)));
  console.send(kDetach);
  EXPECT_EQ(console.waitExit(), 0);
  caller.hangUp();
  EXPECT_EQ(caller.waitExit(), 10);
  EXPECT_FALSE(dir.exists(kSocketName));
}

TEST(SysopConsole, SysopKeysReachTheNode) {
  GameDir dir;
  Door caller(dir, telnetCaller(dir));
  ASSERT_TRUE(caller.waitForText(fixtureLine(kLineIntroKeys)));
  Door console(dir, sysopConsole());
  ASSERT_TRUE(console.waitForRow(27, "[F2]=Player Status"));
  // F3: the personalities bar.
  console.send("\x1bOR");
  EXPECT_TRUE(console.waitForRow(26, "These are the personalities"));
  // Alt-H hangs up on the caller.
  console.send("\x1b"
               "h");
  EXPECT_TRUE(caller.waitForText("The sysop has ended your call."));
  EXPECT_EQ(caller.waitExit(), 10);
  EXPECT_EQ(console.waitExit(), 0);
}

TEST(SysopChat, SplitScreenBetweenTheCallerAndTheConsole) {
  GameDir dir;
  Door caller(dir, telnetCaller(dir));
  ASSERT_TRUE(caller.waitForText(fixtureLine(kLineIntroKeys)));
  Door console(dir, sysopConsole());
  ASSERT_TRUE(console.waitForText(fixtureLine(kLineIntroKeys)));

  console.send(kAltC);
  const std::string bar = "  Top : Test Caller  Bottom : Sysop  '/' = Command";
  ASSERT_TRUE(caller.waitForRow(12, bar));
  EXPECT_EQ(caller.cellAttribute(12, 1), 0x70);
  EXPECT_EQ(caller.cellAttribute(12, 9), 0x71); // the caller's name in blue
  ASSERT_TRUE(console.waitForRow(12, bar));

  // Both sides type in turns, each in its own window and colour.
  caller.sendKeys("hello");
  ASSERT_TRUE(caller.waitForRow(1, "hello"));
  console.sendKeys("hi there");
  ASSERT_TRUE(caller.waitForRow(13, "hi there"));
  caller.sendKeys(" you");
  ASSERT_TRUE(caller.waitForRow(1, "hello you"));
  ASSERT_TRUE(console.waitForRow(1, "hello you"));
  ASSERT_TRUE(console.waitForRow(13, "hi there"));
  EXPECT_EQ(caller.cellAttribute(1, 1), 0x0B);
  EXPECT_EQ(caller.cellAttribute(13, 1), 0x0C);

  // Escape from the caller does not end the chat; it is not shown either.
  caller.send(kEscape);
  settle(caller, console, milliseconds{300});
  caller.sendKeys("!");
  ASSERT_TRUE(caller.waitForRow(1, "hello you!"));
  EXPECT_TRUE(caller.waitForRow(12, bar));

  // A word reaching column 79 moves to the next row, followed by the new character; Backspace
  // at column 1 does nothing.
  caller.sendKeys("\r" + std::string(72, 'a') + " bbbbbc");
  ASSERT_TRUE(caller.waitForRow(3, "bbbbbc"));
  EXPECT_EQ(caller.rowText(2), std::string(72, 'a'));
  caller.sendKeys("\r\x08x");
  ASSERT_TRUE(caller.waitForRow(4, "x"));

  // The top window scrolls by 9 rows at row 11: two rows stay, the text goes on at row 3.
  for (int row = 5; row <= 11; ++row)
    caller.sendKeys("\rL" + std::to_string(row));
  ASSERT_TRUE(caller.waitForRow(11, "L11"));
  caller.sendKeys("\rafter");
  ASSERT_TRUE(caller.waitForRow(3, "after"));
  EXPECT_EQ(caller.rowText(1), "L10");
  EXPECT_EQ(caller.rowText(2), "L11");
  EXPECT_EQ(caller.rowText(4), "");
  EXPECT_EQ(caller.rowText(12), bar);
  EXPECT_EQ(caller.rowText(13), "hi there");
  ASSERT_TRUE(console.waitForRow(3, "after"));
  EXPECT_EQ(console.rowText(1), "L10");

  // An emote from each side; the prompt shows only on the screen of the side that typed '/'.
  caller.sendKeys("\r/");
  ASSERT_TRUE(caller.waitForText("Do what: (L=Laugh, S=Sigh, W=Wink, C=Cry, Other=Continue) >"));
  console.sendKeys("!");
  ASSERT_TRUE(caller.waitForRow(13, "hi there!"));
  caller.sendKeys("l");
  ASSERT_TRUE(caller.waitForRow(4, "Test Caller laughs..."));
  ASSERT_TRUE(console.waitForRow(4, "Test Caller laughs..."));
  EXPECT_EQ(console.screenText().find("Do what"), std::string::npos);

  console.sendKeys("\r/");
  ASSERT_TRUE(console.waitForText("Do what: (L=Laugh"));
  console.sendKeys("w");
  ASSERT_TRUE(caller.waitForRow(14, "Sysop winks at Test Caller..."));
  ASSERT_TRUE(console.waitForRow(14, "Sysop winks at Test Caller..."));
  EXPECT_EQ(caller.screenText().find("Do what"), std::string::npos);
  EXPECT_EQ(console.screenText().find("Do what"), std::string::npos);

  // Escape from the sysop ends the chat: the caller's screen comes back.
  console.send(kEscape);
  ASSERT_TRUE(caller.waitForText(fixtureLine(kLineIntroKeys)));
  settle(caller, console);
  EXPECT_EQ(caller.screenText().find("Top :"), std::string::npos);
  ASSERT_TRUE(console.waitForText(fixtureLine(kLineIntroKeys)));
  // The game goes on.
  caller.send("n");
  ASSERT_TRUE(caller.waitForText("intro screen"));
  caller.hangUp();
  EXPECT_EQ(caller.waitExit(), 10);
}

TEST(SysopChat, AnAsciiCallerGetsTheLineChat) {
  GameDir dir;
  Door caller(dir, telnetCaller(dir, 0));
  ASSERT_TRUE(caller.waitForText(fixtureLine(kLineIntroKeys)));
  Door console(dir, sysopConsole());
  ASSERT_TRUE(console.waitForText(fixtureLine(kLineIntroKeys)));

  console.send(kAltC);
  ASSERT_TRUE(caller.waitForText("Chat with the sysop (Escape ends it)."));
  caller.sendKeys("hi");
  ASSERT_TRUE(console.waitForText("hi"));
  caller.send(kEscape);
  settle(caller, console, milliseconds{300});
  console.sendKeys("yo");
  ASSERT_TRUE(caller.waitForText("hiyo"));
  EXPECT_EQ(caller.output().find("Top :"), std::string::npos);
  console.send(kEscape);
  ASSERT_TRUE(caller.waitForText("Chat ended."));
  caller.hangUp();
  EXPECT_EQ(caller.waitExit(), 10);
}

TEST(SysopChat, ARipCallerGetsTheRipBarAndPopUp) {
  GameDir dir;
  DoorSpec setup = telnetCaller(dir, 3);
  setup.replies = TerminalReplies::Rip;
  Door caller(dir, setup);
  ASSERT_TRUE(caller.waitForText("intro screen ansi")); // RIP callers skip the intro choice
  Door console(dir, sysopConsole());
  ASSERT_TRUE(console.waitForRow(26, "Test Caller"));

  console.send(kAltC);
  ASSERT_TRUE(caller.waitForBytes(
      "\n\r!|*|1K|w0000270N12|Y00000100|1B00000202ZK02080F0F080700000807000000\n\r"
      "!|1UDK4CHK4M0000<>Command<>^M/|1B000002027402080F0F080700000807000000\n\r"
      "!|1U044CD44M0000|W0|c09|Y00000100|@0D4E"
      "Top : Test Caller  Bottom : Sysop|#|#|#\n\r  \b\b"));
  // The console shows no RIP: its bar is drawn in colour.
  const std::string bar = "  Top : Test Caller  Bottom : Sysop  '/' = Command";
  ASSERT_TRUE(console.waitForRow(12, bar));
  EXPECT_EQ(console.cellAttribute(12, 3), 0x70);
  EXPECT_EQ(console.cellAttribute(12, 9), 0x71);
  EXPECT_EQ(console.cellAttribute(12, 38), 0x74);
  EXPECT_EQ(console.output().find("!|"), std::string::npos);

  caller.sendKeys("/");
  ASSERT_TRUE(caller.waitForBytes("\r!|1\x1b"
                                  "0000((*Command::L@Laugh,S@Sigh,W@Wink,C@Cry,^M@Continue))"
                                  "|#|#|#\n"));
  caller.sendKeys("c");
  ASSERT_TRUE(console.waitForRow(1, "Test Caller is crying..."));
  // Escape from the sysop: the RIP terminal restores its own screen.
  console.send(kEscape);
  EXPECT_TRUE(caller.waitForBytes("$RESTOREALL$"));
  caller.hangUp();
  EXPECT_EQ(caller.waitExit(), 10);
}

TEST(SysopChat, AConsoleDetachingInTheChatEndsIt) {
  GameDir dir;
  Door caller(dir, telnetCaller(dir));
  ASSERT_TRUE(caller.waitForText(fixtureLine(kLineIntroKeys)));
  Door console(dir, sysopConsole());
  ASSERT_TRUE(console.waitForText(fixtureLine(kLineIntroKeys)));
  console.send(kAltC);
  ASSERT_TRUE(caller.waitForText("Top : Test Caller"));
  console.send(kDetach);
  EXPECT_EQ(console.waitExit(), 0);
  ASSERT_TRUE(caller.waitForText(fixtureLine(kLineIntroKeys)));
  caller.pumpFor(milliseconds{200});
  EXPECT_EQ(caller.screenText().find("Top :"), std::string::npos);
  caller.send("n");
  ASSERT_TRUE(caller.waitForText("intro screen"));
  caller.hangUp();
  EXPECT_EQ(caller.waitExit(), 10);
}

TEST(SysopChat, FullRowsAndTheBottomWindowScrolling) {
  GameDir dir;
  Door caller(dir, telnetCaller(dir));
  ASSERT_TRUE(caller.waitForText(fixtureLine(kLineIntroKeys)));
  Door console(dir, sysopConsole());
  ASSERT_TRUE(console.waitForText(fixtureLine(kLineIntroKeys)));
  console.send(kAltC);
  ASSERT_TRUE(caller.waitForText("Top : Test Caller"));

  // 78 characters without a space fill the row; the 79th starts the next row, nothing moves.
  caller.sendKeys(std::string(78, 'a') + "b", milliseconds{2});
  ASSERT_TRUE(caller.waitForRow(2, "b"));
  EXPECT_EQ(caller.rowText(1), std::string(78, 'a'));
  // A space typed on a full row starts the next row and is not shown; Backspace steps back.
  caller.sendKeys(std::string(77, 'c') + " dx\x08", milliseconds{2});
  ASSERT_TRUE(caller.waitForRow(3, "d"));
  caller.pumpFor(milliseconds{100});
  EXPECT_EQ(caller.rowText(2), "b" + std::string(77, 'c'));
  EXPECT_EQ(caller.rowText(3), "d");

  // The bottom window scrolls at row 23: two rows stay, the text goes on at row 15.
  console.sendKeys("s13");
  for (int row = 14; row <= 23; ++row)
    console.sendKeys("\rs" + std::to_string(row));
  ASSERT_TRUE(caller.waitForRow(23, "s23"));
  console.sendKeys("\rz");
  ASSERT_TRUE(caller.waitForRow(15, "z"));
  EXPECT_EQ(caller.rowText(13), "s22");
  EXPECT_EQ(caller.rowText(14), "s23");
  EXPECT_EQ(caller.rowText(16), "");
  EXPECT_EQ(caller.rowText(3), "d"); // the top window stays
  ASSERT_TRUE(console.waitForRow(15, "z"));
  EXPECT_EQ(console.rowText(13), "s22");
  caller.hangUp();
  EXPECT_EQ(caller.waitExit(), 10);
}

} // namespace
} // namespace gp::e2e
