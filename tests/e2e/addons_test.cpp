// Add-on modules through the real door on a socket: the Other places menu with security levels
// and pages, modules (small shell scripts) that change the player through n%07d.stt or
// n%07d.sts, well or badly, one that never returns until the caller hangs up, and the example
// module gpexample run from the menu.
#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/records.h"
#include "tests/e2e/caller_driver.h"
#include "tests/e2e/game_files.h"
#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

UserRecord caller() {
  UserRecord r = levelOnePlayer("Test Caller", "Zed", 1000);
  r.bank = 50;
  return r;
}

// The game directory with the stored players (the caller first), today's maintenance done, and
// the module list.
void setUpGame(const GameDir &dir, std::vector<UserRecord> players, const std::string &modules) {
  for (size_t i = 0; i < players.size(); ++i)
    players[i].scoreSlot = static_cast<int16_t>(i);
  storePlayers(dir, players);
  dir.write("3RDPARTY.DAT", modules);
}

void setUpGame(const GameDir &dir, const UserRecord &player, const std::string &modules) {
  setUpGame(dir, std::vector<UserRecord>{player}, modules);
}

UserRecord storedPlayer(const GameDir &dir) {
  const std::vector<UserRecord> users = usersIn(dir);
  EXPECT_FALSE(users.empty());
  return users.empty() ? UserRecord{} : users[0];
}

// A socket caller (DOOR32.SYS) or a standard input/output caller on a terminal (DOOR.SYS).
DoorSpec visitor(const GameDir &dir, Connection connection = Connection::Socket) {
  DoorSpec s = socketCaller(dir, "Test Caller", 1, 7);
  s.connection = connection;
  if (connection != Connection::Socket) {
    s.door32Caller.reset();
    dir.writeDrop("DOOR.SYS", doorSys());
  }
  return s;
}

// Back at the main menu's prompt, and out of the door.
void quitGame(CallerDriver &v) {
  ASSERT_TRUE(v.expect(kLineMainTitle));
  ASSERT_NO_FATAL_FAILURE(v.quit());
}
// Picks a module at the Other places prompt and waits until the prompt is back after it.
void runModule(CallerDriver &v, std::string_view keys, milliseconds timeout = kDefaultTimeout) {
  v.key(keys);
  ASSERT_TRUE(v.expect(kLineLoadingModule));
  ASSERT_TRUE(v.expect(kLineOtherPlacesKeys, timeout));
}
// From the Other places prompt out of the door (errorlevel 10).
void leave(CallerDriver &v) {
  v.key("q");
  ASSERT_NO_FATAL_FAILURE(quitGame(v));
  EXPECT_EQ(v.door().waitExit(), 10);
}

// True while the process exists and is not a zombie.
bool processRuns(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

std::string moduleEntry(const std::string &name, const std::string &command) {
  return name + "\r\n" + command + "\r\n";
}

TEST(AddOns, OtherPlacesListsWhatTheCallersLevelAllowsTwentyToAPage) {
  GameDir dir;
  // The caller's DOOR32.SYS gives security level 100.
  std::string list = moduleEntry("Sysop Lounge", "sh lounge.sh {150}") +
                     moduleEntry("Member Bar ; for members", "sh bar.sh {50}");
  for (int n = 3; n <= 22; ++n)
    list += moduleEntry("Place " + std::to_string(n), "sh place.sh");
  list += "\r\nnotes after the list end: not entries\r\nsh nothing.sh\r\n";
  setUpGame(dir, caller(), list);
  Session v(dir, visitor(dir));
  ASSERT_NO_FATAL_FAILURE(v.enterGame());
  ASSERT_NO_FATAL_FAILURE(v.otherPlaces());

  v.key("?"); // the whole menu: the first page
  ASSERT_TRUE(v.expect("menu OTHER"));
  const std::string first = v.upTo(fixtureLine(kLineModuleKeys));
  EXPECT_NE(first.find("Member Bar"), std::string::npos);
  EXPECT_EQ(first.find("Sysop Lounge"), std::string::npos);
  EXPECT_EQ(first.find("for members"), std::string::npos);
  EXPECT_NE(first.find("Place 21"), std::string::npos);
  EXPECT_EQ(first.find("Place 22"), std::string::npos);
  EXPECT_NE(first.find(fixtureLine(kLineNextPage)), std::string::npos);
  EXPECT_EQ(first.find(fixtureLine(kLinePreviousPage)), std::string::npos);
  EXPECT_EQ(first.find("notes after"), std::string::npos);
  // Two columns: entries 1 and 2 on one screen row.
  bool twoColumns = false;
  for (int row = 1; row <= 25; ++row) {
    const std::string text = v.door().rowText(row);
    if (text.find("1  - Member Bar") != std::string::npos &&
        text.find("2  - Place 3") != std::string::npos)
      twoColumns = true;
  }
  EXPECT_TRUE(twoColumns) << v.door().screenText();

  v.key("n"); // the next page, then its listing
  ASSERT_TRUE(v.expect(kLineOtherPlacesKeys));
  v.key("?");
  ASSERT_TRUE(v.expect("menu OTHER"));
  const std::string second = v.upTo(fixtureLine(kLineModuleKeys));
  EXPECT_NE(second.find("Place 22"), std::string::npos);
  EXPECT_EQ(second.find("Place 21"), std::string::npos);
  EXPECT_NE(second.find(fixtureLine(kLinePreviousPage)), std::string::npos);
  EXPECT_EQ(second.find(fixtureLine(kLineNextPage)), std::string::npos);

  v.key("p"); // back to the first page
  ASSERT_TRUE(v.expect(kLineOtherPlacesKeys));
  v.key("?");
  ASSERT_TRUE(v.expect("menu OTHER"));
  EXPECT_NE(v.upTo(fixtureLine(kLineModuleKeys)).find("Place 21"), std::string::npos);

  v.key("q");
  ASSERT_NO_FATAL_FAILURE(quitGame(v));
  EXPECT_EQ(v.door().waitExit(), 10);
  // Leaving the door removes the node's lists.
  EXPECT_FALSE(dir.exists("MNU1.DAT"));
}

// Modules as the tests' shell scripts: each edits the files the door wrote for node 1.
struct ModuleCase {
  const char *name;
  const char *script;
  bool visitEnds; // the player came back unconscious or dead
  void (*check)(const UserRecord &before, const UserRecord &after);
};

constexpr const char *kEditText = // edits lines of n0000001.stt: edit LINE TEXT ...
    "edit() { awk -v n=\"$1\" -v t=\"$2\" 'NR==n{printf \"%s\\r\\n\", t; next} {print}' "
    "n0000001.stt > t.tmp && mv t.tmp n0000001.stt; }\n";

const ModuleCase kModuleCases[] = {
    {"points up by 500 through the point rules",
     "rm -f n0000001.sts\n"
     "awk 'NR==15{printf \"%d\\r\\n\", $0+500; next} {print}' n0000001.stt > t.tmp\n"
     "mv t.tmp n0000001.stt\n",
     false,
     [](const UserRecord &, const UserRecord &after) {
       EXPECT_EQ(after.points, 1500u);
       EXPECT_EQ(after.level, 2); // 1,020 points reach level 2
       EXPECT_EQ(after.maxHitPoints > 40, true);
     }},
    {"level 0 is a level", "rm -f n0000001.sts\nedit 18 0\n", false,
     [](const UserRecord &before, const UserRecord &after) {
       EXPECT_EQ(after.level, 0);
       EXPECT_EQ(after.points, before.points);
     }},
    {"dead on line 27", "rm -f n0000001.sts\nedit 27 'he is Dead now'\n", true,
     [](const UserRecord &, const UserRecord &after) { EXPECT_EQ(after.status, 2); }},
    {"garbage in the text file",
     "rm -f n0000001.sts\n"
     "long=$(awk 'BEGIN{for(i=0;i<10000;i++) printf \"A\"}')\n"
     "edit 2 \"$long\"\nedit 13 999999\nedit 16 lots\nedit 17 -5\nedit 18 77\n"
     "edit 29 'A TOURIST'\nedit 4 \"$long\"\n"
     "head -n 30 n0000001.stt > t.tmp && mv t.tmp n0000001.stt\n",
     false,
     [](const UserRecord &before, const UserRecord &after) {
       EXPECT_EQ(after.name.view(), std::string(24, 'A'));
       EXPECT_EQ(after.loseLine.view(), std::string(40, 'A'));
       EXPECT_EQ(after.hitPoints, after.maxHitPoints);
       EXPECT_EQ(after.money, before.money);
       EXPECT_EQ(after.bank, 0u);
       EXPECT_EQ(after.level, before.level);
       EXPECT_EQ(after.identity, before.identity);
       EXPECT_EQ(after.points, before.points);
       EXPECT_EQ(after.status, 0);
     }},
    {"a truncated record file", "head -c 100 n0000001.sts > t.tmp && mv t.tmp n0000001.sts\n",
     false,
     [](const UserRecord &before, const UserRecord &after) {
       EXPECT_EQ(after.money, before.money);
       EXPECT_EQ(after.points, before.points);
       EXPECT_EQ(after.name.view(), before.name.view());
     }},
    {"an oversized record file with its money changed",
     "printf '\\071\\005\\000\\000' | dd of=n0000001.sts bs=1 seek=171 conv=notrunc "
     "2>/dev/null\nhead -c 3000 /dev/zero >> n0000001.sts\n",
     false, [](const UserRecord &, const UserRecord &after) { EXPECT_EQ(after.money, 1337u); }},
};

TEST(AddOns, ModulesChangeThePlayerThroughTheRulesAndBadOutputLeavesHimSane) {
  for (const ModuleCase &c : kModuleCases) {
    SCOPED_TRACE(c.name);
    GameDir dir;
    const UserRecord before = caller();
    setUpGame(dir, before, moduleEntry("The Module", "sh module.sh"));
    dir.write("module.sh", std::string(kEditText) + c.script + "echo \"args: $*\" > module.args\n");
    Session v(dir, visitor(dir));
    ASSERT_NO_FATAL_FAILURE(v.enterGame());
    ASSERT_NO_FATAL_FAILURE(v.otherPlaces());
    v.key("1\r");
    ASSERT_TRUE(v.expect(kLineLoadingModule));
    if (&c == &kModuleCases[0]) {
      ASSERT_TRUE(v.expect(kLineTrainChoice)); // the level-up's training question
      v.key("t");
    }
    if (c.visitEnds) {
      EXPECT_EQ(v.door().waitExit(milliseconds(10000)), 10);
    } else {
      ASSERT_TRUE(v.expect(kLineOtherPlacesKeys)); // back at the Other places prompt
      v.key("q");
      ASSERT_NO_FATAL_FAILURE(quitGame(v));
      EXPECT_EQ(v.door().waitExit(), 10);
    }
    EXPECT_EQ(dir.read("module.args").value_or(""), "args: -U0 -N1\n");
    c.check(before, storedPlayer(dir));
    for (const char *name : {"n0000001.sts", "n0000001.stt", "u0000000.inf"})
      EXPECT_FALSE(dir.exists(name)) << name;
  }
}

// The lines of a text file (CR LF), line ends removed.
std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// What hostile modules hand back, through either exchange file: names and sayings keep only what
// a player can type, no other player's name is taken, and the next module's DOOR32.SYS and
// n%07d.stt keep their lines.
TEST(AddOns, HostileTextFromAModuleIsHeldToWhatAPlayerMayType) {
  struct Case {
    const char *what;
    const char *script;
    std::string name, winLine; // as stored afterwards
  };
  const Case cases[] = {
      {"a screen clear in the text file",
       "rm -f n0000001.sts\n"
       "edit 2 \"$(printf 'Evil\\033[2J\\033c')\"\nedit 3 \"$(printf 'I\\007 win')\"\n",
       "Evil [2J c", "I  win"},
      {"line ends inside the record's name and saying",
       "printf 'Bob\\r\\n9999\\000' | dd of=n0000001.sts bs=1 seek=36 conv=notrunc 2>/dev/null\n"
       "printf '\\r\\n0\\r\\n\\000' | dd of=n0000001.sts bs=1 seek=61 conv=notrunc 2>/dev/null\n",
       "Bob  9999", "  0  "},
      {"another player's name, in other letters and colours, keeps the old name",
       "rm -f n0000001.sts\nedit 2 ' `@aNN'\n", "Zed", ""},
      {"a record name of escapes only keeps the old name",
       "printf '\\033\\033\\033\\000' | dd of=n0000001.sts bs=1 seek=36 conv=notrunc "
       "2>/dev/null\n",
       "Zed", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GameDir dir;
    UserRecord ann = caller(); // another player, whose name is his
    ann.bbsName.set("Other Caller");
    ann.name.set("Ann");
    setUpGame(dir, {caller(), ann},
              moduleEntry("Bad", "sh bad.sh") + moduleEntry("Look", "sh look.sh"));
    dir.write("bad.sh", std::string(kEditText) + c.script);
    dir.write("look.sh", "cp \"$GP3077_DOOR32\" seen.door32; cp n0000001.stt seen.stt\n");
    Session v(dir, visitor(dir));
    ASSERT_NO_FATAL_FAILURE(v.enterGame());
    ASSERT_NO_FATAL_FAILURE(v.otherPlaces());
    ASSERT_NO_FATAL_FAILURE(runModule(v, "1\r"));
    ASSERT_NO_FATAL_FAILURE(runModule(v, "2\r"));
    ASSERT_NO_FATAL_FAILURE(leave(v));

    const UserRecord after = storedPlayer(dir);
    EXPECT_EQ(after.name.view(), c.name);
    EXPECT_EQ(after.winLine.view(), c.winLine);
    // The next module's files: every line where it belongs.
    const std::vector<std::string> door32 = linesOf(dir.read("seen.door32").value_or(""));
    ASSERT_EQ(door32.size(), 11u);
    EXPECT_EQ(door32[6], c.name); // the player's game name
    EXPECT_EQ(door32[7], "100");  // the caller's security level
    EXPECT_EQ(door32[10], "1");   // the node
    const std::vector<std::string> stt = linesOf(dir.read("seen.stt").value_or(""));
    ASSERT_EQ(stt.size(), 40u);
    EXPECT_EQ(stt[1], c.name);
    EXPECT_EQ(stt[15], "700"); // money
    EXPECT_EQ(stt[18], "5");   // fights
    EXPECT_EQ(stt[26], "ALIVE");
    for (const std::string &line : stt)
      EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  }
}

// A module that leaves a child behind reading the caller's input: when the module returns the
// child is ended (killed when it ignores SIGTERM), and the caller's next keys reach the door.
TEST(AddOns, WhatAModuleLeavesRunningEndsWithItAndGetsNoKeys) {
  struct Case {
    Connection connection;
    bool ignoresTerm;
  };
  for (const Case &c : {Case{Connection::Socket, false}, Case{Connection::Socket, true},
                        Case{Connection::Pty, false}, Case{Connection::Pty, true}}) {
    SCOPED_TRACE(std::string(c.connection == Connection::Socket ? "socket" : "terminal") +
                 (c.ignoresTerm ? ", ignoring SIGTERM" : ""));
    GameDir dir;
    setUpGame(dir, caller(), moduleEntry("Leaver", "sh leaver.sh"));
    dir.write("leaver.sh", std::string("exec 3<&0\n( trap '' HUP") +
                               (c.ignoresTerm ? " TERM" : "") +
                               "; exec cat <&3 > child.got ) &\n"
                               "echo $! > child.pid\nsleep 0.3\n");
    Session v(dir, visitor(dir, c.connection));
    ASSERT_NO_FATAL_FAILURE(v.enterGame());
    ASSERT_NO_FATAL_FAILURE(v.otherPlaces());
    ASSERT_NO_FATAL_FAILURE(runModule(v, "1\r", milliseconds(10000)));
    const int pid = std::stoi(dir.read("child.pid").value_or("0"));
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(processRuns(pid)) << "the module's child still runs";
    ASSERT_NO_FATAL_FAILURE(leave(v)); // the caller's keys reach the door
    EXPECT_EQ(dir.read("child.got").value_or("?"), "");
  }
}

// The command line's first word as a Linux sysop writes it: a program in the game directory by
// its bare name, a relative path (run in its own directory), and a word the shell expands.
TEST(AddOns, TheModulesProgramIsFoundAsTheSysopWroteIt) {
  GameDir dir;
  setUpGame(dir, caller(),
            moduleEntry("Bare", "bare -a") + moduleEntry("Relative", "mods/rel.sh -b") +
                moduleEntry("Expanded", "\"$GP3077_GAMEDIR\"/mods/rel.sh -c") +
                moduleEntry("Dos", "*MODS\\REL.SH -d"));
  dir.write("bare", "#!/bin/sh\necho \"bare $*\" > ran.bare\n");
  std::filesystem::create_directories(dir.path() + "/mods");
  dir.write("mods/rel.sh", "#!/bin/sh\necho \"$(pwd) $*\" >> \"$GP3077_GAMEDIR/ran.rel\"\n");
  chmod((dir.path() + "/bare").c_str(), 0755);
  chmod((dir.path() + "/mods/rel.sh").c_str(), 0755);
  Session v(dir, visitor(dir));
  ASSERT_NO_FATAL_FAILURE(v.enterGame());
  ASSERT_NO_FATAL_FAILURE(v.otherPlaces());
  for (const char *pick : {"1\r", "2\r", "3\r", "4\r"})
    ASSERT_NO_FATAL_FAILURE(runModule(v, pick));
  ASSERT_NO_FATAL_FAILURE(leave(v));
  EXPECT_EQ(dir.read("ran.bare").value_or(""), "bare -a -U0 -N1\n");
  const std::string game = std::filesystem::canonical(dir.path()).string();
  EXPECT_EQ(dir.read("ran.rel").value_or(""),
            game + "/mods -b -U0 -N1\n" + game + " -c -U0 -N1\n" + game + "/mods -d -U0 -N1\n");
}

// In a local run the module gets a clear screen, and the game's screen comes back after it.
TEST(AddOns, ALocalModuleGetsAClearScreenAndTheGameIsDrawnBack) {
  GameDir dir;
  setUpGame(dir, caller(), moduleEntry("Local", "sh local.sh"));
  dir.write("local.sh", "printf 'MODULE SAYS HI'\nsleep 1\n");
  // A local run (-L) on the sysop's terminal, the caller's name typed into the name box.
  DoorSpec local;
  local.args = {"-L", "-NAD"};
  local.seed = 7;
  Session v(dir, local);
  ASSERT_TRUE(v.door().waitForText("input your name:"));
  v.key("Test Caller\r");
  ASSERT_NO_FATAL_FAILURE(v.enterGame());
  ASSERT_NO_FATAL_FAILURE(v.otherPlaces());
  v.key("1\r");
  ASSERT_TRUE(v.door().waitForRow(1, "MODULE SAYS HI"));
  for (int row = 2; row <= 25; ++row)
    EXPECT_EQ(v.door().rowText(row), "") << "row " << row << ":\n" << v.door().screenText();
  ASSERT_TRUE(v.expect(kLineOtherPlacesKeys));
  // The game's rows and the status area are back.
  EXPECT_TRUE(v.door().waitForText(fixtureLine(kLineLoadingModule)));
  EXPECT_TRUE(v.door().waitForRow(24, "Zed")) << v.door().screenText();
  EXPECT_EQ(v.door().screenText().find("MODULE SAYS HI"), std::string::npos)
      << v.door().screenText();
  ASSERT_NO_FATAL_FAILURE(leave(v));
}

TEST(AddOns, TheModuleGetsTheDoorInformationAndTheExchangeFiles) {
  struct Case {
    Connection connection;
    std::string infConnection; // lines 3 to 6 of u%07d.inf
    std::string door32Start;   // lines 1 to 3 of DOOR32.SYS
  };
  // The harness hands a socket caller's socket over as descriptor 5.
  const Case cases[] = {
      {Connection::Socket, "\r\n5\r\n38400\r\nANSI\r\n\r\n", "2\r\n5\r\n38400\r\n"},
      {Connection::Pty, "\r\n0\r\n38400\r\nANSI\r\nTest City\r\n", "0\r\n0\r\n38400\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.connection == Connection::Socket ? "socket" : "standard input/output");
    GameDir dir;
    setUpGame(dir, caller(), moduleEntry("Look", "sh look.sh"));
    dir.write("look.sh", "cp u0000000.inf seen.inf; cp n0000001.stt seen.stt\n"
                         "cp \"$GP3077_DOOR32\" seen.door32; ls -l n0000001.sts > seen.sts\n"
                         "[ -t 0 ] && stty -a > seen.stty\n");
    Session v(dir, visitor(dir, c.connection));
    ASSERT_NO_FATAL_FAILURE(v.enterGame());
    ASSERT_NO_FATAL_FAILURE(v.otherPlaces());
    ASSERT_NO_FATAL_FAILURE(runModule(v, "1\r"));
    ASSERT_NO_FATAL_FAILURE(leave(v));

    const std::string inf = dir.read("seen.inf").value_or("");
    // The BBS directory (where the drop file was), minutes, connection, terminal, location.
    EXPECT_EQ(inf.rfind(dir.dropDir() + "\r\n", 0), 0u) << inf;
    EXPECT_NE(inf.find(c.infConnection), std::string::npos) << inf;
    EXPECT_NE(inf.find("NOFOSSIL\r\n0\r\n0\r\nNOFIFO\r\n0\r\n0\r\n0\r\n"), std::string::npos);
    const std::string stt = dir.read("seen.stt").value_or("");
    EXPECT_EQ(stt.rfind("Test Caller\r\nZed\r\n", 0), 0u) << stt;
    EXPECT_NE(stt.find("\r\n1000\r\n700\r\n50\r\n1\r\n"), std::string::npos) << stt;
    EXPECT_NE(stt.find("ALIVE\r\nM\r\nHEADBANGER\r\n0\r\nNONE\r\nPOT\r\nNOWHERE\r\n"),
              std::string::npos)
        << stt;
    EXPECT_NE(dir.read("seen.sts").value_or("").find(" 205 "), std::string::npos);
    // DOOR32.SYS: connection, speed, BBS, user 1, caller, player, level 100, minutes, ANSI,
    // node 1.
    const std::string door32 = dir.read("seen.door32").value_or("");
    EXPECT_EQ(door32.rfind(c.door32Start, 0), 0u) << door32;
    EXPECT_NE(door32.find("\r\n1\r\nTest Caller\r\nZed\r\n100\r\n"), std::string::npos) << door32;
    EXPECT_NE(door32.find("\r\n1\r\n1\r\n", door32.size() - 8), std::string::npos) << door32;
    // A terminal caller's terminal is back in its own (echoing, line) mode while the module runs.
    if (c.connection == Connection::Pty) {
      const std::string stty = dir.read("seen.stty").value_or("");
      EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
      EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
    }
  }
}

TEST(AddOns, AHangUpOrSignalDuringAModuleEndsItAndWritesThePlayerBack) {
  enum class End { HangUp, Sighup, Sigterm };
  for (End end : {End::HangUp, End::Sighup, End::Sigterm}) {
    SCOPED_TRACE(static_cast<int>(end));
    GameDir dir;
    setUpGame(dir, caller(), moduleEntry("Forever", "sh forever.sh"));
    // Hands back more money, then waits for input that never comes, ignoring SIGHUP and SIGTERM.
    dir.write("forever.sh",
              "rm -f n0000001.sts\n"
              "awk 'NR==16{printf \"%d\\r\\n\", $0+1234; next} {print}' n0000001.stt > t.tmp\n"
              "mv t.tmp n0000001.stt\n"
              "trap '' HUP TERM\necho $$ > forever.pid\nwhile :; do sleep 1; done\n");
    Session v(dir, visitor(dir));
    ASSERT_NO_FATAL_FAILURE(v.enterGame());
    ASSERT_NO_FATAL_FAILURE(v.otherPlaces());
    v.key("1\r");
    ASSERT_TRUE(v.expect(kLineLoadingModule));
    const auto deadline = Clock::now() + milliseconds(5000);
    while (!dir.exists("forever.pid") && Clock::now() < deadline)
      v.door().pumpFor(milliseconds(50));
    ASSERT_TRUE(dir.exists("forever.pid"));
    if (end == End::HangUp)
      v.door().hangUp();
    else
      kill(v.door().pid(), end == End::Sighup ? SIGHUP : SIGTERM);
    EXPECT_EQ(v.door().waitExit(milliseconds(10000)), 10);
    EXPECT_EQ(storedPlayer(dir).money, 700u + 1234u);
    const int pid = std::stoi(dir.read("forever.pid").value_or("0"));
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(processRuns(pid)) << "the module still runs";
  }
}

TEST(AddOns, TheExampleModuleRunsFromTheMenuOnEitherConnection) {
  for (Connection connection : {Connection::Socket, Connection::Pty}) {
    SCOPED_TRACE(connection == Connection::Socket ? "socket" : "standard input/output");
    GameDir dir;
    UserRecord player = caller();
    player.points = 100;
    const std::string example = std::string(GP_BINARY_DIR) + "/tools/example_module/gpexample";
    setUpGame(dir, player, moduleEntry("`@Madame Zora", "*" + example));
    Session v(dir, visitor(dir, connection));
    ASSERT_NO_FATAL_FAILURE(v.enterGame());
    ASSERT_NO_FATAL_FAILURE(v.otherPlaces());
    v.key("1\r");
    ASSERT_TRUE(v.expect("Madame Zora's Fortune Booth"));
    ASSERT_TRUE(v.expect("Hear it?"));
    v.key("y");
    ASSERT_TRUE(v.expect("You feel wiser"));
    ASSERT_TRUE(v.expect("Press Enter"));
    v.key("\r");
    ASSERT_TRUE(v.expect(kLineOtherPlacesKeys));
    // The door reads single keys again after the module.
    v.key("q");
    ASSERT_NO_FATAL_FAILURE(quitGame(v));
    EXPECT_EQ(v.door().waitExit(), 10);
    const UserRecord after = storedPlayer(dir);
    EXPECT_EQ(after.money, 600u);
    EXPECT_EQ(after.points, 350u);
  }
}

TEST(AddOns, TheSysopsOwnOtherScreenIsTheWholeMenu) {
  GameDir dir;
  setUpGame(dir, caller(), moduleEntry("One", "sh one.sh") + moduleEntry("Two", "sh two.sh"));
  dir.write("OTHER.ANS", "Welcome to my own other places screen\r\n");
  dir.write("two.sh", "echo ran > two.ran\n");
  Session v(dir, visitor(dir));
  ASSERT_NO_FATAL_FAILURE(v.enterGame());
  ASSERT_NO_FATAL_FAILURE(v.otherPlaces());
  v.key("?");
  const std::string menu = v.upTo("my own other places screen");
  EXPECT_EQ(menu.find("menu OTHER"), std::string::npos);
  v.key("2\r");
  ASSERT_TRUE(v.expect(kLineLoadingModule));
  ASSERT_TRUE(v.expect(kLineOtherPlacesKeys));
  EXPECT_TRUE(dir.exists("two.ran"));
  v.key("q");
  ASSERT_NO_FATAL_FAILURE(quitGame(v));
  EXPECT_EQ(v.door().waitExit(), 10);
}

} // namespace
} // namespace gp::e2e
