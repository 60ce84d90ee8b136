// The start-up in process, with the scripted kit standing in for the caller.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/line_numbers.h"
#include "common/maintenance_claim.h"
#include "common/records.h"
#include "game/door/door_context.h"
#include "game/session/startup.h"
#include "game/session/status_line.h"
#include "kitlayer/scripted_kit.h"
#include "tests/e2e/harness.h"

namespace gp {
namespace {

// Runs the door's start-up through runDoor inside the test process and checks what it leaves
// behind. A test builds a StartupRun, sets its fields, calls run with the command line and the
// typed keys, then reads the context, the scripted kit's text and calls, the console file and the
// game directory. The kit is made by a callback, so a start that ends early leaves the kit pointer
// null, and tests use that as evidence. The last tests check seed parsing and the status bars
// directly, without a start-up.
bool has(const std::vector<std::string> &calls, std::string_view call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// A caller whose terminal answers the RIP probe.
class RipTerminalKit : public ScriptedKit {
public:
  // The base class runs first so that "detect" still lands in the recorded calls; the terminal
  // type is set after it so that the base cannot overwrite the answer.
  void kitDetectTerminal() override {
    ScriptedKit::kitDetectTerminal();
    info().terminal = Terminal::Rip;
  }
};

// A kit whose key reading fails in a way nothing in the game expects when the caller types '!'.
class FaultyKit : public ScriptedKit {
public:
  int kitGetKey(bool wait) override {
    // The key is taken from the script before it is looked at, so all keys ahead of '!' work as
    // usual and a test can bring the door to a chosen place before the fault.
    const int key = ScriptedKit::kitGetKey(wait);
    if (key == '!')
      throw std::runtime_error("the line driver broke");
    return key;
  }
};

// One start-up with its inputs and results. Inputs such as screenLength or context.settings must
// be set before run, because the start reads them. Members are destroyed in reverse order, so the
// context goes before the game directory it works in.
struct StartupRun {
  e2e::GameDir dir;
  DoorContext context;
  // Not owned here: run hands the kit itself to the door. Null means that makeKit was never
  // called, so check it before use where a start may end early.
  ScriptedKit *kit = nullptr;
  std::string localName;
  bool askedName = false;
  LocalNameAnswer nameAnswer{LocalNameOutcome::Name, "John Smith"};
  bool ripTerminal = false;
  bool faulty = false;
  int screenLength = 24;
  // A temporary file that vanishes when closed. It catches what the door writes to its error
  // console, apart from the text shown through the kit.
  std::FILE *console = std::tmpfile();

  ~StartupRun() { std::fclose(console); }

  // Returns the exit level of runDoor. The callbacks capture this object and a view of the keys,
  // which is enough because both outlive the call: a temporary such as "q" + c.key + "\r\r" lives
  // until the whole calling expression ends.
  int run(std::vector<std::string> args, std::string_view keys) {
    StartupEnvironment env;
    env.gameDirectory = dir.path();
    env.seed = 1;
    // The door gets the raw descriptor, while consoleText later reads the same open file through
    // the FILE pointer.
    env.consoleErr = fileno(console);
    env.askName = [this] {
      askedName = true;
      return nameAnswer;
    };
    env.makeKit = [this, keys](DoorContext &, const std::string &name) {
      // ripTerminal wins if both flags are set. All branches become a pointer to ScriptedKit, so
      // the setup below is the same for each kind.
      std::unique_ptr<ScriptedKit> made = ripTerminal ? std::make_unique<RipTerminalKit>()
                                          : faulty    ? std::make_unique<FaultyKit>()
                                                      : std::make_unique<ScriptedKit>();
      // Length and keys go in before the door receives the kit, so the first thing it reads from
      // the kit is already the scripted value.
      made->info().screenLength = screenLength;
      made->queueKeys(keys);
      localName = name;
      // The plain pointer has to be taken before the move in the return, after which made is
      // empty.
      kit = made.get();
      return std::unique_ptr<Kit>(std::move(made));
    };
    return runDoor(context, args, env);
  }

  std::string consoleText() const {
    // The door's writes leave the file position at the end, and the descriptor and the stream
    // share it; without the rewind the read would find nothing. Call this after run, since it
    // moves that position.
    std::rewind(console);
    std::string text;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, console)) > 0)
      text.append(buffer, n);
    return text;
  }
};

TEST(Startup, TheIntroKeyChoosesTheDisplayMode) {
  struct Case {
    std::string key;
    int mode;
    std::string echo;
    bool introScreen;
  };
  // Enter counts as Regular and is echoed as "R", and lower case is echoed as upper case. Expert
  // is the choice that skips the INTRO screen.
  const Case cases[] = {
      {.key = "n", .mode = kNovice, .echo = "N\n\r\n\r", .introScreen = true},
      {.key = "R", .mode = kRegular, .echo = "R\n\r\n\r", .introScreen = true},
      {.key = "\r", .mode = kRegular, .echo = "R\n\r\n\r", .introScreen = true},
      {.key = "x", .mode = kExpert, .echo = "X\n\r\n\r", .introScreen = false},
  };
  for (const auto &c : cases) {
    StartupRun run;
    EXPECT_EQ(run.run({}, "q" + c.key + "\r\r"), 10);
    SCOPED_TRACE(c.key);
    EXPECT_EQ(run.context.displayMode, c.mode);
    const std::string &text = run.kit->text();
    std::string expected = "\n\rline 267\n\rline 268\n\rline 269" + c.echo;
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_EQ(has(run.kit->calls(), "file INTRO"), c.introScreen);
    if (c.introScreen) {
      EXPECT_NE(text.find("\n\rline 1"), std::string::npos);
    }
    EXPECT_NE(text.find("\n\r\n\rline 2\n\r"), std::string::npos) << text;
    EXPECT_TRUE(has(run.kit->calls(), "detect"));
    EXPECT_TRUE(has(run.kit->calls(), "add personality GP3077 1-23"));
    // The script creates no character on this empty game, so the store still has no user number at
    // the end.
    EXPECT_EQ(run.context.store->userNumber(), kNobody);
    EXPECT_TRUE(run.context.store->busy());
  }
}

TEST(Startup, RipModeForcedOrDetected) {
  // The literal is split after \x1b because a hex escape takes all hex digits that follow; joined,
  // the four zeros would become part of the escape.
  const std::string ripOn = "\n\r!|*|1\x1b"
                            "0000$SBAROFF$$HKEYOFF$|#|#|#\n\r";
  struct Case {
    std::vector<std::string> args;
    bool ripTerminal;
    bool probed;
  };
  // The first two cases force the mode by option, in either letter case, and must not probe. The
  // third gives no option and relies on the terminal's answer.
  const Case cases[] = {
      {{"-RIP"}, false, false}, {{"-rip", "-NAD"}, false, false}, {{}, true, true}};
  for (const auto &c : cases) {
    StartupRun run;
    run.ripTerminal = c.ripTerminal;
    std::string ripLines;
    for (int n = 1; n <= 300; ++n)
      ripLines += "rip line " + std::to_string(n) + "\r\n";
    run.dir.write("LINES.RIP", ripLines);
    EXPECT_EQ(run.run(c.args, "\r\r\r"), 10);
    EXPECT_EQ(has(run.kit->calls(), "detect"), c.probed);
    EXPECT_TRUE(run.context.ripMode());
    // RIP mode works with 35 lines, and the caller's own 24 is kept in savedTerminal.
    EXPECT_EQ(run.kit->info().screenLength, 35);
    EXPECT_EQ(run.context.savedTerminal.screenLength, 24);
    EXPECT_EQ(run.kit->info().terminal, Terminal::Rip);
    EXPECT_EQ(run.context.displayMode, kNovice);
    EXPECT_NE(run.kit->output().find(ripOn), std::string::npos);
    EXPECT_EQ(run.context.texts->lineFileName(), "LINES.RIP");
    // No intro choice in RIP mode: "\n\r\n\r" follows the title at once.
    EXPECT_NE(run.kit->text().find("\n\rrip line 267\n\r\n\r"), std::string::npos)
        << run.kit->text();
    EXPECT_EQ(run.kit->text().find(e2e::fixtureLine(kLineIntroChoice)), std::string::npos);
  }
}

TEST(Startup, NoProbeWithNadAndAShortScreenIsTaken24) {
  StartupRun run;
  run.screenLength = 1;
  // With -NAD no "detect" call may be recorded, and the unusable length of 1 becomes 24. -CL turns
  // on clean mode, and the texts then come from LINESC.DAT.
  EXPECT_EQ(run.run({"-NAD", "-CL"}, "x\r"), 10);
  EXPECT_FALSE(has(run.kit->calls(), "detect"));
  EXPECT_FALSE(run.context.ripMode());
  EXPECT_TRUE(run.context.cleanMode());
  EXPECT_EQ(run.context.texts->lineFileName(), "LINESC.DAT");
  EXPECT_EQ(run.kit->info().screenLength, 24);
}

// A running maintenance keeps callers out; the claim of one that died (nobody holds it) is
// recovered by the start that finds it, and the caller comes in.
TEST(Startup, MaintenanceRunningKeepsCallersOut) {
  struct Case {
    std::string flagDirectory; // where MAINT.RUN is
    bool singleNode;
    bool runAlive;
    bool lockedOut;
  };
  // A live run locks callers out wherever the flag directory is, unless the door is set to a
  // single node. A dead run locks nobody out.
  const Case cases[] = {
      {.flagDirectory = "", .singleNode = false, .runAlive = true, .lockedOut = true},
      {.flagDirectory = "flags", .singleNode = false, .runAlive = true, .lockedOut = true},
      {.flagDirectory = "", .singleNode = true, .runAlive = true, .lockedOut = false},
      {.flagDirectory = "", .singleNode = false, .runAlive = false, .lockedOut = false},
      {.flagDirectory = "flags", .singleNode = false, .runAlive = false, .lockedOut = false}};
  for (const auto &c : cases) {
    StartupRun run;
    std::string flags = run.dir.path();
    if (!c.flagDirectory.empty()) {
      // The setting holds just "flags" while the claim needs the full path, as the door resolves
      // the setting from the game directory. The directory is created first because a setting that
      // names a missing one stops the start.
      flags += "/" + c.flagDirectory;
      std::filesystem::create_directory(flags);
      run.context.settings.flagDirectory = c.flagDirectory;
    }
    MaintenanceClaim claim;
    ASSERT_TRUE(claim.create(flags));
    // Releasing drops the hold but leaves MAINT.RUN on disk, as a killed run would. Otherwise
    // claim stays held until the end of this loop pass, so the run below meets a live maintenance.
    if (!c.runAlive)
      claim.release(); // the run was killed
    run.context.settings.singleNodeOnly = c.singleNode;
    EXPECT_EQ(run.run({}, "x\r\r"), 10);
    const std::string &text = run.kit->text();
    EXPECT_EQ(text.find("menu MAINT_RUN") != std::string::npos, c.lockedOut) << text;
    // Locked out, the door ends at the pause after the section.
    EXPECT_EQ(text.ends_with("menu MAINT_RUN\n\r\n\rline 1"), c.lockedOut) << text;
    // This follows runAlive and not lockedOut: the single-node caller gets in past a live claim
    // and must leave its file alone, while recovering a dead claim removes the file.
    EXPECT_EQ(std::filesystem::exists(flags + "/MAINT.RUN"), c.runAlive);
  }
}

TEST(Startup, PathSettingsThatNameNothingStopTheStart) {
  struct Case {
    void (*configure)(Settings &);
  };
  const Case cases[] = {
      {[](Settings &s) { s.flagDirectory = "no-such-dir"; }},
      {[](Settings &s) { s.ansiScores = "no-such-dir/GPSCORES.ANS"; }},
  };
  for (const auto &c : cases) {
    StartupRun run;
    c.configure(run.context.settings);
    EXPECT_EQ(run.run({}, "x\r"), 10);
    // The kit is already running when paths are checked, so the message reaches the kit's text and
    // names the bad path. The missing welcome line shows that the start went no further.
    EXPECT_NE(run.kit->text().find("no-such-dir"), std::string::npos) << run.kit->text();
    EXPECT_EQ(run.kit->text().find(e2e::fixtureLine(kLineIntroWelcome)), std::string::npos);
  }
  // With NoScoreFiles the bulletins are never written: their directory does not matter.
  StartupRun run;
  run.context.settings.ansiScores = "no-such-dir/GPSCORES.ANS";
  run.context.settings.noScoreFiles = true;
  EXPECT_EQ(run.run({}, "x\r"), 10);
  EXPECT_NE(run.kit->text().find(e2e::fixtureLine(kLineIntroWelcome)), std::string::npos);
}

TEST(Startup, CommandLineErrorsEndBeforeTheKitStarts) {
  // A configuration file that does not exist, a value of 60 characters, and a word where a number
  // is needed.
  const std::vector<std::string> cases[] = {
      {"-Cmissing.cfg"},
      {"-P" + std::string(60, 'p')},
      {"-Nfive"},
  };
  for (const auto &args : cases) {
    StartupRun run;
    EXPECT_EQ(run.run(args, ""), 10);
    // No kit exists to show the message, so it goes to the console with the program's prefix.
    EXPECT_EQ(run.kit, nullptr);
    EXPECT_NE(run.consoleText().find("gp3077: "), std::string::npos);
  }
}

TEST(Startup, SpecialRunsStartTheKitAndRunTheirJob) {
  struct Case {
    std::vector<std::string> args;
    bool forced;      // the maintenance runs even if it already ran today
    bool commandLine; // a job of the command line: started at once, without a status line
  };
  // Only "-mm" forces the maintenance. In the second case "-L" would open the name box if it were
  // read, and askedName below proves that it was not. RESET, without a dash, is a job too but
  // draws no "status 8".
  const Case cases[] = {
      {{"-mm"}, true, true},
      {{"-MX", "-L"}, false, true}, // options after the job are not looked at
      {{"-CR"}, false, true},
      {{"RESET", "-NAD"}, false, false},
  };
  for (const auto &c : cases) {
    StartupRun run;
    EXPECT_EQ(run.run(c.args, ""), 10);
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(run.context.forceMaintenance, c.forced);
    EXPECT_TRUE(has(run.kit->calls(), "start"));
    EXPECT_EQ(has(run.kit->calls(), "status 8"), c.commandLine);
    EXPECT_FALSE(run.askedName);
    // The job ends the run before the intro.
    EXPECT_EQ(run.kit->text().find(e2e::fixtureLine(kLineIntroWelcome)), std::string::npos);
    EXPECT_EQ(run.kit->exitLevel(), 10);
  }
}

TEST(Startup, LocalNameBoxGivesTheKitItsCaller) {
  StartupRun run;
  EXPECT_EQ(run.run({"-l"}, "x\r"), 10);
  EXPECT_TRUE(run.askedName);
  EXPECT_EQ(run.localName, "John Smith");

  StartupRun cancelled;
  // A cancelled box ends the door with the usual level 10 before any kit is made.
  cancelled.nameAnswer = {LocalNameOutcome::Cancelled, ""};
  EXPECT_EQ(cancelled.run({"-L"}, "x\r"), 10);
  EXPECT_EQ(cancelled.kit, nullptr);
}

TEST(Startup, AStrayExceptionEndsTheDoorThroughItsExitHook) {
  StartupRun run;
  // The script below goes: x for the intro, y to create, the name, f for the sex, 4 for the
  // identity, the winning line, the losing line, y to confirm. The '!' then arrives at the entry
  // menu, when there is a player to save.
  run.faulty = true;
  // A new character, then a fault at the entry menu.
  EXPECT_EQ(run.run({}, "xyTrinity\rf4Ha ha\rOuch\ry!"), 10);
  ASSERT_NE(run.kit, nullptr);
  EXPECT_TRUE(has(run.kit->calls(), "exit 10"));
  EXPECT_NE(run.consoleText().find("gp3077: internal error: the line driver broke"),
            std::string::npos)
      << run.consoleText();
  // The exit hook wrote the player back and said goodbye.
  EXPECT_NE(run.kit->text().find("Returning you to"), std::string::npos) << run.kit->text();
  const auto users = run.dir.read("GP3077.USR");
  ASSERT_TRUE(users);
  // Exactly one record must be in the file. This has to stop the test on failure, since the copy
  // below writes into an array of that size and a longer file would run past its end.
  ASSERT_EQ(users->size(), UserRecord::kSize);
  std::array<uint8_t, UserRecord::kSize> bytes{};
  std::copy(users->begin(), users->end(), bytes.begin());
  EXPECT_EQ(UserRecord::decode(bytes).name.view(), "Trinity");
  // Files starting with "u0000000." belong to user 0, the player just created. rfind from position
  // 0 gives 0 only for a name with that prefix.
  for (const std::string &name : run.dir.files())
    EXPECT_NE(name.rfind("u0000000.", 0), 0u) << name << " left behind";
}

// 4294967295 is the largest 32-bit value; one more is refused and does not wrap round to 0.
// Trailing letters refuse the whole text, so "12a" is not 12, and empty or null input gives no
// seed.
TEST(Startup, TestSeedValues) {
  EXPECT_EQ(parseSeed("0"), 0u);
  EXPECT_EQ(parseSeed("4294967295"), 4294967295u);
  EXPECT_EQ(parseSeed("4294967296"), std::nullopt);
  EXPECT_EQ(parseSeed("12a"), std::nullopt);
  EXPECT_EQ(parseSeed(""), std::nullopt);
  EXPECT_EQ(parseSeed(nullptr), std::nullopt);
}

TEST(StatusLine, ModesDrawTheirBars) {
  DoorContext context;
  auto kit = std::make_unique<ScriptedKit>();
  // Taken before the context takes over the kit, because the test still needs the scripted type
  // for its text and calls.
  ScriptedKit &scripted = *kit;
  context.kit = std::move(kit);
  struct Case {
    int mode;
    std::string text;
  };
  const Case cases[] = {
      {0, "  Test Caller" + std::string(35, ' ') +
              " Grimport 3077 0.10\n\r                [F2]=Player Status [F3]=Personalities "
              "[F9]=Help"},
      {10, "  Test Caller"},
      {1, " Test Caller               Level: 0    Headbanger     Sex: Male\n\r Points: 0" +
              std::string(15, ' ') + "  Money: 0"},
      {12, "  These are the personalities GP3077 supports:\n\r  [F4]=Opendoors Standard "
           "[F5]=PCBoard [F6]=Remote Access [F7]=Wildcat "},
      {16, "  [F1]=Main Status Bar [F2]=User Stats [F3]=Personalities"},
  };
  for (const auto &c : cases) {
    // Cleared for each mode, so a match cannot come from a bar drawn earlier.
    scripted.clearOutput();
    drawStatusLine(context, c.mode);
    EXPECT_NE(scripted.text().find(c.text), std::string::npos) << c.mode << ": " << scripted.text();
  }
  // These modes are checked by the layout name asked of the kit, not by text. The calls may pile
  // up over the loop because each mode asks for a different name.
  for (auto [mode, layout] :
       {std::pair{3, "Standard"}, {4, "PCBoard"}, {5, "RemoteAccess"}, {7, "Wildcat"}}) {
    drawStatusLine(context, mode);
    EXPECT_TRUE(has(scripted.calls(), std::string("personality ") + layout)) << mode;
  }
  // The title in bright white on the bar.
  scripted.clearOutput();
  drawStatusLine(context, 0);
  EXPECT_TRUE(std::find(scripted.colours().begin(), scripted.colours().end(), 0x3F) !=
              scripted.colours().end());
}

} // namespace
} // namespace gp
