// The launch check through the real door, run as the BBS's unprivileged user (nobody when the
// tests run as root): set-ups the door cannot work in turn a caller away before any question,
// with the reason for the sysop; gp3077 -CHECK names every problem with its fix.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "common/line_numbers.h"
#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {

namespace fs = std::filesystem;

// The door as the BBS's user would run it: a copy of the program in the scratch tree, which that
// user can reach wherever the build lies (a checkout under /root is open to root alone).
struct AsBbsUser {
  explicit AsBbsUser(const GameDir &dir) {
    ::chmod(dir.root().c_str(), 0755);
    ::chmod(dir.dropDir().c_str(), 0755);
    program = dir.root() + "/gp3077";
    fs::copy_file(doorBinary(), program, fs::copy_options::overwrite_existing);
    ::chmod(program.c_str(), 0755);
    if (::getuid() == 0) {
      runAs = std::make_pair(uid_t{65534}, gid_t{65534});
      user = "nobody";
    } else {
      user = std::to_string(::getuid());
    }
  }
  // The game directory and its files open to the user, as a sysop who set it up right has it.
  static void openUp(const GameDir &dir) {
    for (const auto &entry : fs::recursive_directory_iterator(dir.path()))
      ::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
    ::chmod(dir.path().c_str(), 0777);
  }
  DoorSpec launch(std::vector<std::string> args) const {
    DoorSpec s;
    s.program = program;
    s.args = std::move(args);
    s.runAs = runAs;
    return s;
  }
  std::string program;
  std::string user; // as the door names it (a number where the user has no name)
  std::optional<std::pair<uid_t, gid_t>> runAs;
};

bool has(const std::string &text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

struct BrokenSetUp {
  const char *name;
  std::function<void(const GameDir &)> arrange; // after the directory was opened up
  std::string problem;                          // in the reason, on standard error
};

const BrokenSetUp kBroken[] = {
    {"the game directory cannot be written",
     [](const GameDir &dir) { ::chmod(dir.path().c_str(), 0555); }, "cannot be written by"},
    {"the user file cannot be written",
     [](const GameDir &dir) {
       dir.write("GP3077.USR", "");
       ::chmod((dir.path() + "/GP3077.USR").c_str(), 0444);
     },
     "GP3077.USR cannot be written by"},
    {"the log's directory cannot be written",
     [](const GameDir &dir) {
       fs::create_directory(dir.path() + "/logs");
       ::chmod((dir.path() + "/logs").c_str(), 0555);
       dir.write("GP3077.CFG", "LogFile logs/gp3077.log\n");
     },
     "The sysop's log (LogFile) cannot be written in"},
};

TEST(LaunchCheck, ABrokenSetUpTurnsTheCallerAwayBeforeAnyQuestion) {
  for (const BrokenSetUp &c : kBroken) {
    SCOPED_TRACE(c.name);
    GameDir dir;
    AsBbsUser bbs(dir);
    Caller caller;
    caller.name = "New Caller";
    dir.writeDrop("DOOR.SYS", doorSys(caller));
    AsBbsUser::openUp(dir);
    c.arrange(dir);
    Door door(dir, bbs.launch({"-P" + dir.dropDir(), "-N1"}));
    EXPECT_EQ(door.waitExit(), 1);
    const std::string out = door.output();
    EXPECT_TRUE(has(out, "This game cannot start")) << out;
    EXPECT_TRUE(has(out, c.problem)) << out;
    EXPECT_TRUE(has(out, "chown")) << out;
    // Nothing was asked and nobody was made.
    EXPECT_FALSE(has(out, fixtureLine(kLineIntroKeys))) << out;
    EXPECT_FALSE(dir.exists("GP3077.SCR"));
    AsBbsUser::openUp(dir);
  }
}

TEST(LaunchCheck, TheCheckNamesEachProblemWithItsFix) {
  struct Case {
    const char *name;
    std::function<void(const GameDir &)> arrange;
    bool withDrop; // -P with the drop directory, -N3
    int exitCode;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {.name = "a good set-up",
       .arrange = [](const GameDir &) {},
       .withDrop = false,
       .exitCode = 10,
       .said = {"Nothing stops the door here."}},
      {.name = "a game directory the user cannot write",
       .arrange = [](const GameDir &dir) { ::chmod(dir.path().c_str(), 0555); },
       .withDrop = false,
       .exitCode = 1,
       .said = {"PROBLEM  The game directory", "fix: chown -R ", "1 problem to mend"}},
      {.name = "settings past their range and an unknown keyword",
       .arrange =
           [](const GameDir &dir) {
             dir.write("GP3077.CFG", "FightsPerDay 900\nFightzPerDay 3\n");
           },
       .withDrop = false,
       .exitCode = 10,
       .said = {"line 1: FightsPerDay 900 is outside 0 to 800: 800 is used.",
                "line 2: unknown keyword FightzPerDay: ignored."}},
      {.name = "no enemy files",
       .arrange = [](const GameDir &dir) { fs::remove(dir.path() + "/GPENM.DAT"); },
       .withDrop = false,
       .exitCode = 1,
       .said = {"PROBLEM  The enemy files GPENM.IDX and GPENM.DAT are not both"}},
      {.name = "the drop file of a socket caller",
       .arrange =
           [](const GameDir &dir) {
             Caller caller;
             caller.name = "Mary Smith";
             caller.node = 3;
             dir.writeDrop("door32.sys", door32Sys(2, 5, caller));
           },
       .withDrop = true,
       .exitCode = 10,
       .said = {"DOOR32.SYS", "caller \"Mary Smith\", node 3",
                "a telnet socket the BBS must hand the door open as descriptor 5"}},
      {.name = "the league on without its netmail directory",
       .arrange =
           [](const GameDir &dir) {
             dir.write("GP3077.CFG", "InterBBS\n");
             dir.write("INTERBBS.CFG", "SystemAddress 1:2/3\nNetmailDir nowhere\n");
           },
       .withDrop = false,
       .exitCode = 1,
       .said = {"PROBLEM  The league's NetmailDir"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GameDir dir;
    AsBbsUser bbs(dir);
    AsBbsUser::openUp(dir);
    c.arrange(dir);
    std::vector<std::string> args = {"-CHECK"};
    if (c.withDrop)
      args.insert(args.end(), {"-P" + dir.dropDir(), "-N3"});
    Door door(dir, bbs.launch(args));
    EXPECT_EQ(door.waitExit(), c.exitCode);
    const std::string out = door.rawOutput();
    EXPECT_TRUE(has(out, "GP3077 launch check of " + dir.path())) << out;
    for (const std::string &text : c.said)
      EXPECT_TRUE(has(out, text)) << text << "\n" << out;
    AsBbsUser::openUp(dir);
  }
}

} // namespace
} // namespace gp::e2e
