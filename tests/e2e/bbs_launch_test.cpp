// The door launched the way each BBS of the README's guides launches a native Linux door: the
// drop file it writes (kind, line ends, the placeholder that names it), the connection (a socket
// handle in DOOR32.SYS, or standard input/output on a pseudo-terminal the BBS leaves in cooked
// mode, through /bin/sh where the BBS uses a shell), and what it does when the caller hangs up
// (the line closed, SIGHUP or both, then SIGTERM after its grace period). Each launch plays a
// returning caller to the main menu and back to the BBS, then again to the main menu and hangs up.
#include <signal.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <cctype>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/records.h"
#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {

using Clock = std::chrono::steady_clock;

std::string lfOnly(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r')
      out += c;
  }
  return out;
}

std::string shellQuoted(const std::string &s) {
  std::string out = "'";
  for (char c : s)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// GPLAST.MNT holding today, so that the day start runs no maintenance.
std::string todayStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int year = local.tm_year + 1900;
  std::string s;
  s += static_cast<char>(year & 0xFF);
  s += static_cast<char>(year >> 8);
  s += static_cast<char>(local.tm_mday);
  s += static_cast<char>(local.tm_mon + 1);
  return s;
}

// One returning player in slot 0 of the user and score files.
void storePlayer(const GameDir &dir, const std::string &bbsName) {
  UserRecord r;
  r.bbsName.set(bbsName);
  r.name.set("Razor");
  r.scoreSlot = 0;
  r.hitPoints = 15;
  r.maxHitPoints = 15;
  r.fightsLeft = 3;
  r.money = 75;
  r.throwing = 10;
  r.punching = 10;
  r.kicking = 20;
  r.strength = 5;
  r.defense = 4;
  std::array<uint8_t, UserRecord::kSize> ub{};
  r.encode(ub);
  dir.write("GP3077.USR", std::string(ub.begin(), ub.end()));
  std::array<uint8_t, ScoreRecord::kSize> sb{};
  ScoreRecord::fromPlayer(r, 0, false).encode(sb);
  dir.write("GP3077.SCR", std::string(sb.begin(), sb.end()));
  dir.write("GPLAST.MNT", todayStamp());
}

ScoreRecord scoreEntry(const GameDir &dir) {
  const std::string b = dir.read("GP3077.SCR").value_or("");
  if (b.size() < ScoreRecord::kSize)
    return ScoreRecord{};
  return ScoreRecord::decode(std::span<const uint8_t, ScoreRecord::kSize>(
      reinterpret_cast<const uint8_t *>(b.data()), ScoreRecord::kSize));
}

// The door's output read in order: each text must come after the one before; a text ending in a
// digit is not taken for the start of a longer number ("line 1" is not "line 10").
class Reader {
public:
  explicit Reader(Door &door) : door_(door) {}
  testing::AssertionResult expect(std::string_view text) {
    const auto deadline = Clock::now() + kDefaultTimeout;
    const bool endsInDigit = std::isdigit(static_cast<unsigned char>(text.back())) != 0;
    for (;;) {
      const std::string &out = door_.output();
      size_t at = out.find(text, mark_);
      while (at != std::string::npos && endsInDigit && at + text.size() < out.size() &&
             std::isdigit(static_cast<unsigned char>(out[at + text.size()]))) {
        at = out.find(text, at + 1);
      }
      // A match at the very end may still grow into a longer number: let the output settle.
      if (at != std::string::npos && endsInDigit && at + text.size() == out.size()) {
        door_.pumpFor(std::chrono::milliseconds(40));
        if (door_.output().size() != out.size())
          continue;
      }
      if (at != std::string::npos) {
        mark_ = at + text.size();
        return testing::AssertionSuccess();
      }
      if (Clock::now() > deadline)
        return testing::AssertionFailure() << "no \"" << text << "\" after: " << out.substr(mark_);
      door_.pumpFor(std::chrono::milliseconds(20));
    }
  }

private:
  Door &door_;
  size_t mark_ = 0;
};

// From the intro to the main menu's prompt of a returning player.
testing::AssertionResult playToMainMenu(Door &door, Reader &r) {
  if (auto a = r.expect("line 269"); !a)
    return a;
  door.sendKeys("x");
  if (auto a = r.expect("menu ENTRY_2"); !a)
    return a;
  door.sendKeys("e");
  for (const char *screen : {"line 1", "line 1", "line 65"}) { // status, players online, news
    if (auto a = r.expect(screen); !a)
      return a;
    door.send(kEnter);
  }
  return r.expect("line 342");
}

// DOOR32.SYS with comm type 2 and the socket handle; DOOR32.SYS with comm type 0 (the door talks
// on standard input/output) while line 2 still names the BBS's socket; DOOR.SYS.
enum class DropKind { Door32Socket, Door32Stdio, DoorSys };
enum class LineEnds { CrLf, Lf };
enum class Placeholder { Directory, FilePath };

struct Launch {
  const char *bbs;
  Connection connection;
  DropKind drop;
  LineEnds lineEnds;
  Placeholder placeholder; // -P gets the drop file's directory or the file itself
  bool throughShell;       // the BBS runs the command line with /bin/sh -c
  bool lineClosedFirst;    // on hang-up the line is gone before the first signal
  bool sighup;             // the hang-up signals the door (else the BBS only waits for it)
  std::chrono::milliseconds grace; // how long the BBS waits after the hang-up before SIGTERM
};

const Launch kLaunches[] = {
    // DOOR32.SYS with the socket handle, the door started directly in its start-up directory
    // with standard input/output on /dev/null; on hang-up the socket closes and the BBS waits
    // for the door without signalling it.
    {"Synchronet", Connection::Socket, DropKind::Door32Socket, LineEnds::CrLf,
     Placeholder::Directory, false, true, false, std::chrono::milliseconds{10000}},
    // Standard input/output redirected to a pseudo-terminal, the command line run by /bin/sh,
    // a watchdog that signals the door while the terminal is still open.
    {"Mystic", Connection::Pty, DropKind::DoorSys, LineEnds::Lf, Placeholder::Directory, true,
     false, true, std::chrono::milliseconds{5000}},
    // A pseudo-terminal spawned directly with the door's working directory; on hang-up the BBS
    // sends SIGHUP to the door's own process (not its group) while the terminal is still open,
    // and nothing after it (the SIGTERM below only ends a door that failed the test).
    {"ENiGMA", Connection::Pty, DropKind::DoorSys, LineEnds::CrLf, Placeholder::FilePath, false,
     false, true, std::chrono::milliseconds{5000}},
    // A chain in STDIO mode: DOOR32.SYS written with Unix line ends and comm type 0 (its line 2
    // names the BBS's own socket), named by its full path; the command line run by a shell on a
    // pseudo-terminal in cooked mode; on hang-up the BBS closes the terminal (the kernel's SIGHUP)
    // and waits for the door without ever sending SIGTERM.
    {"WWIV", Connection::Pty, DropKind::Door32Stdio, LineEnds::Lf, Placeholder::FilePath, true,
     true, true, std::chrono::milliseconds{5000}},
};

constexpr int kNode = 3;

DoorSpec launchSpec(const GameDir &dir, const Launch &l) {
  DoorSpec doorSpec;
  doorSpec.connection = l.connection;
  Caller caller;
  caller.name = "Mary Smith";
  caller.node = kNode;
  std::string dropName;
  std::string text;
  if (l.drop == DropKind::Door32Socket) {
    dropName = "door32.sys";
    text = door32Sys(2, doorSpec.socketFd, caller);
  } else if (l.drop == DropKind::Door32Stdio) {
    constexpr int kBbsSocket = 7; // a descriptor the door does not have: it must not be used
    dropName = "door32.sys";
    text = door32Sys(0, kBbsSocket, caller);
  } else {
    dropName = "DOOR.SYS";
    text = doorSys(caller);
  }
  dir.writeDrop(dropName, l.lineEnds == LineEnds::Lf ? lfOnly(text) : text);
  const std::string where =
      l.placeholder == Placeholder::Directory ? dir.dropDir() : dir.dropDir() + "/" + dropName;
  const std::vector<std::string> args = {"-P" + where, "-N" + std::to_string(kNode)};
  if (l.throughShell) {
    std::string command =
        "cd " + shellQuoted(dir.path()) + " && exec " + shellQuoted(doorBinary());
    for (const std::string &a : args)
      command += " " + shellQuoted(a);
    doorSpec.program = "/bin/sh";
    doorSpec.args = {"-c", command};
  } else {
    doorSpec.args = args;
  }
  // A BBS that runs the door on standard input/output translates code page 437 for its callers.
  if (l.connection == Connection::Pty)
    doorSpec.charset = Charset::Cp437;
  return doorSpec;
}

// Waits until the door's process group is gone, reading its output meanwhile.
bool groupEndsWithin(Door &door, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (door.processGroupAlive()) {
    if (Clock::now() > deadline)
      return false;
    door.pumpFor(std::chrono::milliseconds{20});
  }
  return true;
}

TEST(BbsLaunch, EachBbsPlaysToTheMainMenuAndBackAndHangsUpCleanly) {
  for (const Launch &l : kLaunches) {
    SCOPED_TRACE(l.bbs);
    GameDir dir;
    storePlayer(dir, "Mary Smith");

    // To the main menu and back to the BBS.
    {
      Door door(dir, launchSpec(dir, l));
      Reader r(door);
      ASSERT_TRUE(playToMainMenu(door, r));
      // The door took its keys one at a time: a terminal left in cooked mode would have held
      // them back until Enter.
      door.sendKeys("q");
      ASSERT_TRUE(r.expect("line 57"));
      door.sendKeys("y");
      EXPECT_EQ(door.waitExit(), 10);
      if (l.connection == Connection::Pty) {
        EXPECT_EQ(door.rawOutput().find('\xff'), std::string::npos) << "0xFF on standard output";
      }
    }
    EXPECT_EQ(scoreEntry(dir).online, 0);

    // Again to the main menu; then the caller hangs up and the BBS ends the door its way.
    {
      Door door(dir, launchSpec(dir, l));
      Reader r(door);
      ASSERT_TRUE(playToMainMenu(door, r));
      EXPECT_EQ(scoreEntry(dir).online, 1);
      if (l.lineClosedFirst)
        door.hangUp();
      if (l.sighup)
        kill(door.pid(), SIGHUP);
      const bool endedAfterHangUp = groupEndsWithin(door, l.grace);
      EXPECT_TRUE(endedAfterHangUp) << "still running " << l.grace.count()
                                    << " ms after the hang-up";
      if (!endedAfterHangUp) {
        kill(door.pid(), SIGTERM);
        groupEndsWithin(door, l.grace);
      }
      door.hangUp();
    }
    // The player was written back: not online, no flag files left under his number.
    EXPECT_EQ(scoreEntry(dir).online, 0);
    for (const std::string &name : dir.files())
      EXPECT_NE(name.rfind("u0000000.", 0), 0u) << name;
  }
}

} // namespace
} // namespace gp::e2e
