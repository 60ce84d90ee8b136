// The add-on module files: the sysop's module lists, the node-list record, the command the shell
// runs, and the player's exchange text both ways, with what badly behaved modules write.
#include "game/addons/addons.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace gp {
namespace {

std::vector<std::string> namesOf(const std::vector<AddOnEntry> &entries) {
  std::vector<std::string> out;
  for (const AddOnEntry &e : entries)
    out.push_back(std::string(e.name.view()) + "|" + std::string(e.command.view()));
  return out;
}

TEST(ModuleList, EntriesAsTheCallersLevelAllows) {
  struct Case {
    const char *what;
    std::string text;
    int level;
    std::vector<std::string> expected;
  };
  const std::string forty(40, 'x');
  const Case cases[] = {
      {.what = "two entries, CR LF",
       .text = "One\r\nrun1\r\nTwo\r\nrun2\r\n",
       .level = 0,
       .expected = {"One|run1", "Two|run2"}},
      {.what = "LF only, no final line end",
       .text = "One\nrun1\nTwo\nrun2",
       .level = 0,
       .expected = {"One|run1", "Two|run2"}},
      {.what = "a name of 40 keeps 29",
       .text = forty + "\r\nrun\r\n",
       .level = 0,
       .expected = {std::string(29, 'x') + "|run"}},
      {.what = "comments on both lines",
       .text = "Bar ; a note\r\nrun bar ; -X\r\n",
       .level = 0,
       .expected = {"Bar |run bar"}},
      {.what = "empty command lines are skipped",
       .text = "Bar\r\n\r\n ; nothing\r\nrun\r\n",
       .level = 0,
       .expected = {"Bar|run"}},
      {.what = "an empty name ends the list",
       .text = "A\r\nra\r\n\r\nB\r\nrb\r\n",
       .level = 0,
       .expected = {"A|ra"}},
      {.what = "a comment-only name ends the list",
       .text = "; header\r\nA\r\nra\r\n",
       .level = 0,
       .expected = {}},
      {.what = "a level at the end",
       .text = "A\r\nrun {50}\r\nB\r\nrun {150}\r\n",
       .level = 100,
       .expected = {"A|run"}},
      {.what = "a level in the middle",
       .text = "A\r\nrun {50} -x\r\n",
       .level = 50,
       .expected = {"A|run  -x"}},
      {.what = "below the level", .text = "A\r\nrun {50}\r\n", .level = 49, .expected = {}},
      {.what = "a level that is no number counts as 0",
       .text = "A\r\nrun {abc}\r\n",
       .level = 0,
       .expected = {"A|run"}},
      {.what = "an unclosed brace stays",
       .text = "A\r\nrun {50\r\n",
       .level = 0,
       .expected = {"A|run {50"}},
      {.what = "a name without its command", .text = "A\r\n", .level = 0, .expected = {}},
      {.what = "a name line starting with NUL is empty: it ends the list",
       .text = std::string("A\r\nra\r\n\0B\r\nrb\r\n", 15),
       .level = 0,
       .expected = {"A|ra"}},
      {.what = "a name and a command end at a NUL",
       .text = std::string("A\0x\r\nra\0 -y\r\n", 14),
       .level = 0,
       .expected = {"A|ra"}},
      {.what = "a command line starting with NUL is empty: skipped",
       .text = std::string("A\r\n\0r\r\nra\r\n", 11),
       .level = 0,
       .expected = {"A|ra"}},
      {.what = "a command of 300 keeps 249",
       .text = "A\r\n" + std::string(300, 'c') + "\r\n",
       .level = 0,
       .expected = {"A|" + std::string(249, 'c')}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(namesOf(parseModuleList(c.text, c.level)), c.expected) << c.what;
}

// The shipped list is notes only: its first line is empty.
TEST(ModuleList, TheShippedListHoldsNoEntries) {
  std::ifstream in(std::string(GP_SOURCE_DIR) + "/data/3RDPARTY.DAT", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(text.size(), 100u);
  EXPECT_TRUE(parseModuleList(text, 65535).empty());
}

TEST(ModuleList, NodeListRecordRoundTripsAndTerminatesItsFields) {
  AddOnEntry e;
  e.name.set("`@Zora");
  e.command.set("/opt/zora {10}");
  std::array<uint8_t, AddOnEntry::kSize> bytes{};
  e.encode(bytes);
  EXPECT_EQ(bytes[0], '`');
  EXPECT_EQ(bytes[31], '/');
  const AddOnEntry back = AddOnEntry::decode(bytes);
  EXPECT_EQ(back.name.view(), "`@Zora");
  EXPECT_EQ(back.command.view(), "/opt/zora {10}");
  bytes.fill('z'); // no NUL anywhere
  const AddOnEntry full = AddOnEntry::decode(bytes);
  EXPECT_EQ(full.name.view(), std::string(30, 'z'));
  EXPECT_EQ(full.command.view(), std::string(250, 'z'));
}

TEST(ModuleCommand, ArgumentsDirectoryAndEnvironment) {
  struct Case {
    const char *command;
    bool local;
    std::string expected; // after the export line
  };
  const Case cases[] = {
      {"zora {gone}", false, "zora {gone} -U3 -N2"},
      {"zora", true, "zora -U3 -N2 -L"},
      {"*/opt/doors/zora/zora.sh -x", false,
       "cd '/opt/doors/zora' && '/opt/doors/zora/zora.sh' -x -U3 -N2"},
      {"*C:\\DOORS\\ZORA\\ZORA.EXE", false, "cd '/DOORS/ZORA' && '/DOORS/ZORA/ZORA.EXE' -U3 -N2"},
      {"mods/zora", false, "cd '/games/gp/mods' && '/games/gp/mods/zora' -U3 -N2"},
      {"/zora", false, "cd '/' && '/zora' -U3 -N2"},
  };
  for (const Case &c : cases) {
    const std::string shell =
        moduleShellCommand(c.command, "/games/gp", 3, 2, c.local, "/flags/node2/DOOR32.SYS");
    const std::string exports = "export GP3077_GAMEDIR='/games/gp' "
                                "GP3077_DOOR32='/flags/node2/DOOR32.SYS' "
                                "GP3077_DROPDIR='/flags/node2'; ";
    ASSERT_EQ(shell.rfind(exports, 0), 0u) << shell;
    EXPECT_EQ(shell.substr(exports.size()), c.expected) << c.command;
  }
  EXPECT_EQ(shellQuoted("it's"), "'it'\\''s'");
}

// The first word of a command as a Linux sysop means it, against a game directory that holds an
// executable "zora", a data file "notes" and an executable "Doors/Zora/zora".
TEST(ModuleCommand, TheProgramIsFoundAsASysopMeansIt) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("gp_module_rule_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "Doors" / "Zora");
  for (const fs::path &file : {dir / "zora", dir / "notes", dir / "Doors" / "Zora" / "zora"})
    std::ofstream(file) << "#!/bin/sh\n";
  fs::permissions(dir / "zora", fs::perms::owner_all);
  fs::permissions(dir / "Doors" / "Zora" / "zora", fs::perms::owner_all);
  const std::string d = dir.string();
  struct Case {
    const char *command;
    std::string expected; // after the export line
  };
  const Case cases[] = {
      {"zora -x", "'" + d + "/zora' -x -U3 -N2"}, // found in the game directory
      {"ZORA", "'" + d + "/zora' -U3 -N2"},       // its name ignoring case
      {"notes", "notes -U3 -N2"},                 // not executable: the shell's search
      {"ls -l", "ls -l -U3 -N2"},                 // on PATH
      {"./zora", "cd '" + d + "' && '" + d + "/zora' -U3 -N2"},
      {"doors/zora/zora -y", "cd '" + d + "/Doors/Zora' && '" + d + "/Doors/Zora/zora' -y -U3 -N2"},
      {"DOORS\\ZORA\\ZORA", "cd '" + d + "/Doors/Zora' && '" + d + "/Doors/Zora/zora' -U3 -N2"},
      {"missing/door", "cd '" + d + "/missing' && '" + d + "/missing/door' -U3 -N2"},
      // Words the shell expands or splits are its own to read.
      {"$HOME/doors/foo -a", "$HOME/doors/foo -a -U3 -N2"},
      {"~/doors/foo", "~/doors/foo -U3 -N2"},
      {"\"/opt/my door/foo\" -b", "\"/opt/my door/foo\" -b -U3 -N2"},
      {"LANG=C zora", "LANG=C zora -U3 -N2"},
      {"cd doors/zora && ./zora", "cd doors/zora && ./zora -U3 -N2"},
  };
  for (const Case &c : cases) {
    const std::string shell = moduleShellCommand(c.command, d, 3, 2, false, "");
    const std::string exports = "export GP3077_GAMEDIR='" + d + "'; ";
    ASSERT_EQ(shell.rfind(exports, 0), 0u) << shell;
    EXPECT_EQ(shell.substr(exports.size()), c.expected) << c.command;
  }
  fs::remove_all(dir);
}

UserRecord samplePlayer() {
  UserRecord p;
  p.bbsName.set("Caller One");
  p.name.set("`@Zed");
  p.winLine.set("Ha");
  p.loseLine.set("Ouch");
  p.scoreSlot = 4;
  p.newDays = 2;
  p.strength = 30;
  p.defense = 20;
  p.hitPoints = 35;
  p.maxHitPoints = 50;
  p.points = 123456;
  p.money = 700;
  p.bank = 4000000000u;
  p.level = 7;
  p.hunger = 40;
  p.sex = 1;
  p.identity = 3;
  p.weapon = 5;
  p.disease = 2;
  p.drug = 4;
  p.hotel = 3;
  p.kicking = 44;
  p.ibbsTurnsLeft = 9;
  return p;
}

TEST(ExchangeText, WrittenAsTheModulesReadItAndReadBackWhole) {
  const UserRecord p = samplePlayer();
  const std::string text = playerExchangeText(p);
  EXPECT_EQ(text, "Caller One\r\n`@Zed\r\nHa\r\nOuch\r\n4\r\n2\r\n30\r\n20\r\n0\r\n0\r\n0\r\n0\r\n"
                  "35\r\n50\r\n123456\r\n700\r\n4000000000\r\n7\r\n0\r\n40\r\n0\r\n0\r\n0\r\n"
                  "0\r\n0\r\n0\r\nALIVE\r\nF\r\nCRACK ADDICT\r\n5\r\nHERPES\r\nPCP\r\n"
                  "EXPENSIVE HOTEL\r\n0\r\n0\r\n0\r\n0\r\n0\r\n44\r\n9\r\n");
  UserRecord back;
  back.bbsName.set("kept");
  back.scoreSlot = 9;
  applyPlayerExchangeText(back, text);
  // Line 1 and the two day counters are not taken back.
  EXPECT_EQ(back.bbsName.view(), "kept");
  EXPECT_EQ(back.scoreSlot, 9);
  back.bbsName = p.bbsName;
  back.scoreSlot = p.scoreSlot;
  back.newDays = p.newDays;
  EXPECT_EQ(back, p);
}

TEST(ExchangeText, WhatModulesWriteIsClampedAndMatchedByWord) {
  struct Case {
    int line;
    std::string text;
    std::function<void(const UserRecord &)> check;
  };
  const UserRecord p = samplePlayer();
  const Case cases[] = {
      {27, "the player is DEAD", [](const UserRecord &r) { EXPECT_EQ(r.status, 2); }},
      {27, "unconsious", [](const UserRecord &r) { EXPECT_EQ(r.status, 1); }},
      {27, "Unconscious", [](const UserRecord &r) { EXPECT_EQ(r.status, 1); }},
      {27, "sleeping", [&](const UserRecord &r) { EXPECT_EQ(r.status, p.status); }},
      {28, "female", [](const UserRecord &r) { EXPECT_EQ(r.sex, 1); }},
      {28, "male", [](const UserRecord &r) { EXPECT_EQ(r.sex, 0); }},
      {29, "a big fat dude", [](const UserRecord &r) { EXPECT_EQ(r.identity, 2); }},
      {31, "aids", [](const UserRecord &r) { EXPECT_EQ(r.disease, 4); }},
      {32, "heroin", [](const UserRecord &r) { EXPECT_EQ(r.drug, 5); }},
      {33, "regular hotel", [](const UserRecord &r) { EXPECT_EQ(r.hotel, 2); }},
      {33, "the beach", [&](const UserRecord &r) { EXPECT_EQ(r.hotel, p.hotel); }},
      {15, "lots", [&](const UserRecord &r) { EXPECT_EQ(r.points, p.points); }},
      {15, "  +1500 points", [](const UserRecord &r) { EXPECT_EQ(r.points, 1500u); }},
      {15, "99999999999999999999", [](const UserRecord &r) { EXPECT_EQ(r.points, 4294967295u); }},
      {16, "-5", [](const UserRecord &r) { EXPECT_EQ(r.money, 0u); }},
      {7, "70000", [](const UserRecord &r) { EXPECT_EQ(r.strength, 32767); }},
      {7, "-70000", [](const UserRecord &r) { EXPECT_EQ(r.strength, -32768); }},
      {20, "300", [](const UserRecord &r) { EXPECT_EQ(r.hunger, 255); }},
      {13, "-2147483649", [](const UserRecord &r) { EXPECT_EQ(r.hitPoints, INT32_MIN); }},
      {2, std::string(10000, 'N'),
       [](const UserRecord &r) { EXPECT_EQ(r.name.view(), std::string(24, 'N')); }},
      {3, std::string(10000, 'W'),
       [](const UserRecord &r) { EXPECT_EQ(r.winLine.view(), std::string(40, 'W')); }},
  };
  for (const Case &c : cases) {
    std::string text;
    for (int n = 1; n <= 40; ++n) {
      std::string line = n == c.line ? c.text : "";
      // Every other line holds what leaves its field alone, so that only the line tried counts.
      if (n != c.line && (n <= 4))
        line = n == 1 ? "x" : std::string(p.name.view());
      text += line + "\r\n";
    }
    UserRecord r = p;
    applyPlayerExchangeText(r, text);
    SCOPED_TRACE("line " + std::to_string(c.line) + ": " + c.text.substr(0, 30));
    c.check(r);
    // A long line does not run into the next one.
    if (c.line < 40) {
      EXPECT_EQ(r.ibbsTurnsLeft, p.ibbsTurnsLeft);
    }
  }
}

// Names and sayings a module hands back are held to what a player can type (a control byte
// becomes a blank), in the record file and the text file alike.
TEST(ExchangeText, NamesAndSayingsKeepOnlyWhatAPlayerCanType) {
  struct Case {
    const char *what;
    std::string name, winLine;
    std::string keptName, keptWinLine; // keptName empty: the old name stays
  };
  const Case cases[] = {
      {.what = "a screen clear",
       .name = "\x1b[2JBob",
       .winLine = "Ha\x1b"
                  "c ha",
       .keptName = "[2JBob",
       .keptWinLine = "Ha c ha"},
      {.what = "line ends inside",
       .name = "Bob\r\n9999",
       .winLine = "win\r\n0\r\n",
       .keptName = "Bob  9999",
       .keptWinLine = "win  0  "},
      {.what = "bell, DEL and a tab",
       .name = "\aB\x7Fo\tb",
       .winLine = "\x7F",
       .keptName = "B o b",
       .keptWinLine = " "},
      {.what = "high characters stay",
       .name = "\xB0\xDB Bob \xFF",
       .winLine = "\xC9\xCD",
       .keptName = "\xB0\xDB Bob \xFF",
       .keptWinLine = "\xC9\xCD"},
      {.what = "nothing visible",
       .name = " \x1b\x1b ",
       .winLine = "ok",
       .keptName = "",
       .keptWinLine = "ok"},
      {.what = "only colour codes",
       .name = "`@`4",
       .winLine = "ok",
       .keptName = "",
       .keptWinLine = "ok"},
      {.what = "a lone backquote at the end",
       .name = "Bob`",
       .winLine = "ok",
       .keptName = "Bob",
       .keptWinLine = "ok"},
  };
  const UserRecord before = samplePlayer();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    UserRecord record = before; // from n%07d.sts
    record.name.set(c.name);
    record.winLine.set(c.winLine);
    keepPlayerSane(record, before);
    UserRecord text = before; // from n%07d.stt (a line end cannot be inside a line there)
    std::string lines = playerExchangeText(before);
    const size_t second = lines.find("\r\n") + 2;
    const size_t third = lines.find("\r\n", second) + 2;
    const size_t fourth = lines.find("\r\n", third) + 2;
    if (c.name.find('\n') == std::string::npos)
      lines.replace(second, fourth - 2 - second, c.name + "\r\n" + c.winLine);
    applyPlayerExchangeText(text, lines);
    keepPlayerSane(text, before);
    for (const UserRecord *r : {&record, &text}) {
      if (r == &text && c.name.find('\n') != std::string::npos)
        continue;
      EXPECT_EQ(r->name.view(), c.keptName.empty() ? before.name.view() : c.keptName);
      EXPECT_EQ(r->winLine.view(), c.keptWinLine);
    }
  }
}

// A stored name or saying with a line end (a record from before these checks, or edited by hand)
// cannot move the lines of the text file the next module reads.
TEST(ExchangeText, StoredTextCannotMoveTheLines) {
  UserRecord p = samplePlayer();
  p.bbsName.set("Caller\r\nOne");
  p.name.set("Bob\r\n9999\x1b[2J");
  p.winLine.set("a\rb\nc");
  const std::string text = playerExchangeText(p);
  EXPECT_EQ(text.rfind("Caller  One\r\nBob  9999 [2J\r\na b c\r\nOuch\r\n4\r\n", 0), 0u) << text;
  size_t lines = 0;
  for (char ch : text)
    lines += ch == '\n';
  EXPECT_EQ(lines, 40u);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST(ExchangeText, ATruncatedFileChangesOnlyTheLinesItHolds) {
  const UserRecord p = samplePlayer();
  std::string text = playerExchangeText(p);
  text.replace(text.find("700\r\n"), 3, "900");
  text.resize(text.find("900\r\n") + 4); // cut in the middle of the money's line end
  UserRecord r = p;
  applyPlayerExchangeText(r, text);
  EXPECT_EQ(r.money, 900u);
  EXPECT_EQ(r.bank, p.bank);
  EXPECT_EQ(r.kicking, p.kicking);
  UserRecord empty = p;
  applyPlayerExchangeText(empty, "");
  EXPECT_EQ(empty, p);
}

TEST(ExchangeText, ARecordHandedBackIsMadeSane) {
  const UserRecord before = samplePlayer();
  UserRecord r = before;
  r.status = 9;
  r.sex = 4;
  r.identity = 200;
  r.weapon = 12;
  r.disease = 5;
  r.drug = 6;
  r.hotel = 4;
  r.level = 0;
  r.hitPoints = 90;
  r.name.bytes.fill('q'); // no terminating NUL
  keepPlayerSane(r, before);
  EXPECT_EQ(r.status, before.status);
  EXPECT_EQ(r.sex, before.sex);
  EXPECT_EQ(r.identity, before.identity);
  EXPECT_EQ(r.weapon, before.weapon);
  EXPECT_EQ(r.disease, before.disease);
  EXPECT_EQ(r.drug, before.drug);
  EXPECT_EQ(r.hotel, before.hotel);
  EXPECT_EQ(r.level, 0); // a new player's level
  EXPECT_EQ(r.hitPoints, before.maxHitPoints);
  EXPECT_EQ(r.name.view(), std::string(24, 'q'));
  r.hitPoints = -4;
  r.maxHitPoints = 0;
  r.level = 21;
  keepPlayerSane(r, before);
  EXPECT_EQ(r.maxHitPoints, before.maxHitPoints);
  EXPECT_EQ(r.hitPoints, 0);
  EXPECT_EQ(r.level, before.level);
}

} // namespace
} // namespace gp
