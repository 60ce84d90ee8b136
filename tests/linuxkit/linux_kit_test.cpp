#include "kitlayer/linux/linux_kit.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/linuxkit/peer_io.h"
#include "tests/linuxkit/test_dir.h"

namespace gp {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

using test::drain;
using test::send;

bool contains(const std::string &haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos;
}

std::string door32(int comm, int handle, int minutes, int emulation) {
  return std::to_string(comm) + "\r\n" + std::to_string(handle) +
         "\r\n38400\r\nTest BBS\r\n1\r\nTest Caller\r\nTC\r\n10\r\n" + std::to_string(minutes) +
         "\r\n" + std::to_string(emulation) + "\r\n1\r\n";
}

// A fake steady clock the tests move by hand.
struct FakeClock {
  std::chrono::steady_clock::time_point t = std::chrono::steady_clock::time_point(1000h);
  void advance(std::chrono::seconds s) { t += s; }
};

// A kit on one end of a socket pair, started from a DOOR32.SYS with comm type 2.
class SocketKit : public ::testing::Test {
protected:
  void start(int minutes = 60, int emulation = 1, const std::string &config = "") {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    peer_ = fds[0];
    dir_.write("DOOR32.SYS", door32(2, fds[1], minutes, emulation));
    if (!config.empty())
      dir_.write("GP3077.CFG", config);
    LinuxKitOptions options;
    options.gameDirectory = dir_.path();
    options.clock = [this] { return clock_.t; };
    options.detectMilliseconds = detectMilliseconds_;
    kit_ = std::make_unique<LinuxKit>(std::move(options));
    kit_->hooks().exitHook = [this] { ++exitHookRuns_; };
    kit_->kitStart();
    negotiation_ = drain(peer_);
  }
  void TearDown() override {
    kit_.reset();
    if (peer_ >= 0)
      close(peer_);
  }
  // Runs f, which must end the door; returns the errorlevel.
  template <typename F> int exitLevel(F f) {
    try {
      f();
    } catch (const DoorExit &e) {
      return e.errorlevel;
    }
    ADD_FAILURE() << "the door did not end";
    return -1;
  }

  test::TempDir dir_;
  FakeClock clock_;
  int peer_ = -1;
  std::unique_ptr<LinuxKit> kit_;
  int exitHookRuns_ = 0;
  int detectMilliseconds_ = 500;
  std::string negotiation_;
};

TEST_F(SocketKit, NegotiatesAndEscapesIacOnOutput) {
  start();
  EXPECT_EQ(negotiation_, TelnetDecoder::negotiation());
  kit_->kitDisplay("A\xff"
                   "B");
  kit_->kitPoll();
  EXPECT_EQ(drain(peer_), "A\xff\xff"
                          "B");
  EXPECT_EQ(kit_->info().userName, "Test Caller");
  EXPECT_EQ(kit_->info().terminal, Terminal::Ansi);
}

TEST_F(SocketKit, KeysArriveDecoded) {
  start();
  send(peer_, "x\xff\xfb\x1fy\r\n\xff\xff"); // WILL NAWS between keys, CR LF, IAC IAC
  EXPECT_EQ(kit_->kitGetKey(true), 'x');
  EXPECT_EQ(kit_->kitGetKey(true), 'y');
  EXPECT_EQ(kit_->kitGetKey(true), '\r');
  EXPECT_EQ(kit_->kitGetKey(true), 0xFF);
  EXPECT_EQ(kit_->kitGetKey(false), 0);
  send(peer_, "q");
  kit_->kitClearInput();
  EXPECT_EQ(kit_->kitGetKey(false), 0);
}

TEST_F(SocketKit, PeerClosingEndsTheDoorThroughTheExitHook) {
  start();
  close(peer_);
  peer_ = -1;
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(exitLevel([&] { kit_->kitGetKey(true); }), 10);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
  EXPECT_EQ(exitHookRuns_, 1);
  EXPECT_NE(kit_->lostReason(), "");
}

TEST_F(SocketKit, CarrierCheckOffDefersTheEnd) {
  start();
  kit_->info().carrierCheck = false;
  close(peer_);
  peer_ = -1;
  kit_->kitDisplay("written to nobody");
  kit_->kitPoll();
  kit_->kitSleep(20);
  EXPECT_EQ(exitHookRuns_, 0);
  kit_->info().carrierCheck = true;
  EXPECT_EQ(exitLevel([&] { kit_->kitPoll(); }), 10);
  EXPECT_EQ(exitHookRuns_, 1);
}

TEST_F(SocketKit, HangupAndTerminateSignalsEndTheDoor) {
  for (int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(sig);
    exitHookRuns_ = 0;
    start();
    kit_->kitPoll();
    raise(sig);
    EXPECT_EQ(exitLevel([&] { kit_->kitGetKey(true); }), 10);
    EXPECT_EQ(exitHookRuns_, 1);
    TearDown();
    peer_ = -1;
  }
}

TEST_F(SocketKit, ExitRunsTheHookOnceWithTheFirstErrorlevel) {
  start();
  kit_->hooks().exitHook = [this] {
    ++exitHookRuns_;
    kit_->kitDisplay("bye");
    kit_->kitExit(1); // a second request while leaving: ends the hook only
  };
  EXPECT_EQ(exitLevel([&] { kit_->kitExit(12); }), 12);
  EXPECT_EQ(exitHookRuns_, 1);
  EXPECT_TRUE(kit_->exiting());
  EXPECT_EQ(drain(peer_), "bye");
}

TEST_F(SocketKit, TimeLimitWarnsThenEnds) {
  start(/*minutes=*/2);
  kit_->kitPoll();
  EXPECT_TRUE(contains(drain(peer_), "only 2 minute(s) remaining"));
  clock_.advance(60s);
  kit_->kitPoll();
  EXPECT_EQ(kit_->info().minutesLeft, 1);
  EXPECT_TRUE(contains(drain(peer_), "only 1 minute(s) remaining"));
  kit_->kitPoll();
  EXPECT_EQ(drain(peer_), "") << "each warning once";
  TimeMessages rip;
  rip.timeUp = "!|popup time up";
  kit_->setTimeMessages(rip);
  clock_.advance(60s);
  EXPECT_EQ(exitLevel([&] { kit_->kitPoll(); }), 10);
  EXPECT_EQ(drain(peer_), "!|popup time up");
  EXPECT_EQ(exitHookRuns_, 1);
}

// The line lost, the time up or the inactivity timeout found inside a change in progress: the
// change runs on (its question declined at once), and the first poll after it ends the door
// through the exit hook, with the reason the kit found first.
TEST_F(SocketKit, AnEndFoundInsideAChangeIsTakenOnceTheChangeIsComplete) {
  enum class End { LineLost, TimeUp, Inactivity };
  const struct {
    End end;
    EndReason reason;
    const char *shown;
  } cases[] = {
      {End::LineLost, EndReason::LineLost, ""},
      {End::TimeUp, EndReason::TimeUp, "used up all your time"},
      {End::Inactivity, EndReason::Inactivity, "Inactivity timeout!"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.reason));
    start(/*minutes=*/c.end == End::TimeUp ? 1 : 60, 1, "InactivityTimeout 120\n");
    drain(peer_);
    exitHookRuns_ = 0;
    {
      const ChangeInProgress change(*kit_);
      switch (c.end) {
      case End::LineLost:
        close(peer_);
        peer_ = -1;
        break;
      case End::TimeUp:
        clock_.advance(61s);
        break;
      case End::Inactivity:
        clock_.advance(125s);
        break;
      }
      kit_->kitPoll();
      kit_->kitPoll();
      EXPECT_TRUE(kit_->kitEndPending());
      EXPECT_EQ(kit_->kitGetAnswer("YN"), 'N');
      kit_->kitSleep(20);
      EXPECT_EQ(exitHookRuns_, 0);
      EXPECT_FALSE(kit_->exiting());
    }
    EXPECT_EQ(exitLevel([&] { kit_->kitPoll(); }), 10);
    EXPECT_EQ(exitHookRuns_, 1);
    EXPECT_EQ(kit_->info().endReason, c.reason);
    if (peer_ >= 0) {
      const std::string shown = drain(peer_);
      EXPECT_TRUE(contains(shown, c.shown)) << shown;
      EXPECT_EQ(shown.find(c.shown), shown.rfind(c.shown)) << "told once: " << shown;
    }
    TearDown();
  }
}

TEST_F(SocketKit, KitKeywordsAreTakenAndTheRestPassedOn) {
  std::vector<std::string> passed;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  peer_ = fds[0];
  dir_.write("DOOR32.SYS", door32(2, fds[1], 60, 1));
  dir_.write("gp3077.cfg", "; comment\nInactivityTimeout 120\nFightsPerDay 5\nbbsname  Night Owl\n"
                           "TerminalUTF8 on\nSingleNodeOnly\n");
  LinuxKitOptions options;
  options.gameDirectory = dir_.path();
  options.clock = [this] { return clock_.t; };
  kit_ = std::make_unique<LinuxKit>(std::move(options));
  kit_->hooks().configKeyword = [&](std::string_view k, std::string_view v) {
    passed.push_back(std::string(k) + "=" + std::string(v));
    return true;
  };
  kit_->kitStart();
  EXPECT_EQ(passed, (std::vector<std::string>{"FightsPerDay=5", "SingleNodeOnly="}));
  EXPECT_EQ(kit_->inactivitySeconds(), 120);
  EXPECT_EQ(kit_->info().bbsName, "Night Owl"); // DOOR32.SYS has no BBS name
  EXPECT_TRUE(kit_->info().utf8);
  drain(peer_);

  // Inactivity: a warning a minute before, a key resets it, then the timeout.
  clock_.advance(61s);
  kit_->kitPoll();
  EXPECT_TRUE(contains(drain(peer_), "inactivity timeout in 1 minute(s)"));
  send(peer_, "k");
  EXPECT_EQ(kit_->kitGetKey(true), 'k');
  clock_.advance(100s);
  kit_->kitPoll();
  EXPECT_TRUE(contains(drain(peer_), "inactivity timeout in 1 minute(s)"));
  clock_.advance(20s);
  EXPECT_EQ(exitLevel([&] { kit_->kitPoll(); }), 10);
  EXPECT_TRUE(contains(drain(peer_), "Inactivity timeout!"));
}

TEST_F(SocketKit, Utf8CallerGetsTranslatedOutputAndTypesUtf8) {
  start(60, 1, "TerminalUTF8 On\n");
  kit_->kitDisplay("\x82\xc9\xcd"); // é, box corner, box line in code page 437
  kit_->kitPoll();
  EXPECT_EQ(drain(peer_), "\xc3\xa9\xe2\x95\x94\xe2\x95\x90");
  send(peer_, "\xc3\xa9"
              "a");
  EXPECT_EQ(kit_->kitGetKey(true), 0x82);
  EXPECT_EQ(kit_->kitGetKey(true), 'a');
}

TEST_F(SocketKit, DetectionReadsRipAnsiUtf8AndSizeAndKeepsKeys) {
  detectMilliseconds_ = 5000; // ends as soon as the answers are in
  start(60, 0);
  EXPECT_EQ(kit_->info().terminal, Terminal::Ascii);
  std::thread caller([this] {
    std::string probe;
    const auto giveUp = std::chrono::steady_clock::now() + 4s;
    while (!contains(probe, "\x1b"
                            "8")) {
      if (std::chrono::steady_clock::now() > giveUp)
        return;
      probe += drain(peer_, 10ms);
    }
    send(peer_, "RIPSCRIP015400k\x1b[1;2R\x1b[40;132R");
  });
  kit_->kitDetectTerminal();
  caller.join();
  EXPECT_EQ(kit_->info().terminal, Terminal::Rip);
  EXPECT_TRUE(kit_->info().utf8);
  EXPECT_EQ(kit_->info().screenLength, 40);
  EXPECT_EQ(kit_->kitGetKey(false), 'k');
  EXPECT_EQ(kit_->kitGetKey(false), 0);
}

TEST_F(SocketKit, SilentCallerKeepsTheDropFileType) {
  start(60, 2); // AVATAR
  const auto began = std::chrono::steady_clock::now();
  kit_->kitDetectTerminal();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
  EXPECT_EQ(kit_->info().terminal, Terminal::Avatar);
  EXPECT_EQ(kit_->info().screenLength, 24);
}

TEST_F(SocketKit, EditedLineInput) {
  start();
  const struct {
    std::string typed;
    int max;
    unsigned char low, high;
    std::string line;
  } table[] = {
      {"ab\x08"
       "c\x7f\x7fxyz\r",
       2, 32, 255, "xy"},
      {"1a2\r", 10, '0', '9', "12"},
      {"\x08\r", 5, 32, 255, ""},
  };
  for (const auto &c : table) {
    send(peer_, c.typed);
    char buffer[16];
    kit_->kitInputString(buffer, c.max, c.low, c.high);
    EXPECT_EQ(std::string(buffer), c.line) << c.typed;
  }
  send(peer_, "xbY");
  EXPECT_EQ(kit_->kitGetAnswer("ABC"), 'B');
  EXPECT_EQ(kit_->kitGetAnswer("yn"), 'y');
}

TEST_F(SocketKit, SavedScreenIsDrawnBack) {
  start();
  kit_->kitSetColour(0x0E);
  kit_->kitDisplay("hello");
  ScreenBuffer first{};
  kit_->kitSaveScreen(first);
  EXPECT_EQ(first[0], 'h');
  EXPECT_EQ(first[1], 0x0E);
  kit_->kitClearScreen();
  kit_->kitDisplay("other");
  kit_->kitPoll();
  drain(peer_);
  kit_->kitRestoreScreen(first);
  kit_->kitPoll();
  EXPECT_TRUE(contains(drain(peer_), "hello"));
  ScreenBuffer again{};
  kit_->kitSaveScreen(again);
  EXPECT_EQ(again, first);
}

TEST_F(SocketKit, RunCommandHandsTheSocketToTheChild) {
  start();
  dir_.write("hello.sh", "printf 'from %s' \"$(basename \"$PWD\")\"\n");
  EXPECT_TRUE(kit_->kitRunCommand("sh hello.sh; exit 3"));
  const std::string expected = "from " + dir_.path().substr(dir_.path().rfind('/') + 1);
  EXPECT_EQ(drain(peer_), expected);
  // The kit still owns the connection afterwards.
  kit_->kitDisplay("back");
  kit_->kitPoll();
  EXPECT_EQ(drain(peer_), "back");
}

TEST_F(SocketKit, MegabyteOfRandomKeysDoesNoHarm) {
  start();
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done)
      drain(peer_, 20ms);
  });
  std::thread writer([&] {
    std::mt19937 random(3077);
    std::string chunk(4096, '\0');
    for (int i = 0; i < 256; ++i) {
      for (char &c : chunk)
        c = static_cast<char>(random());
      size_t sent = 0;
      while (sent < chunk.size()) {
        ssize_t n = write(peer_, chunk.data() + sent, chunk.size() - sent);
        if (n <= 0)
          return;
        sent += static_cast<size_t>(n);
      }
    }
    shutdown(peer_, SHUT_WR);
  });
  size_t keys = 0;
  const int level = exitLevel([&] {
    for (;;) {
      int k = kit_->kitGetKey(true);
      ASSERT_GT(k, 0);
      ASSERT_LE(k, 255);
      ++keys;
      if (keys % 5000 == 0)
        kit_->kitDisplay("\xff");
    }
  });
  writer.join();
  done = true;
  reader.join();
  EXPECT_EQ(level, 10);
  EXPECT_GT(keys, 0u);
  EXPECT_EQ(exitHookRuns_, 1);
}

// A kit on standard input/output (here two pipes), started from a DORINFO1.DEF.
class StdioKit : public ::testing::Test {
protected:
  void start(int graphics) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    toKit_ = in[1];
    fromKit_ = out[0];
    kitIn_ = in[0];
    kitOut_ = out[1];
    dir_->write("DORINFO1.DEF", "BBS\r\nSys\r\nOp\r\nCOM1\r\n0 BAUD\r\n0\r\nAnn\r\nLee\r\nX\r\n" +
                                    std::to_string(graphics) + "\r\n1\r\n30\r\n-1\r\n");
    LinuxKitOptions options;
    options.gameDirectory = dir_->path();
    options.inputFd = kitIn_;
    options.outputFd = kitOut_;
    kit_ = std::make_unique<LinuxKit>(std::move(options));
    kit_->kitStart();
  }
  void TearDown() override {
    kit_.reset();
    for (int *fd : {&toKit_, &fromKit_, &kitIn_, &kitOut_}) {
      if (*fd >= 0)
        close(*fd);
      *fd = -1;
    }
  }
  std::string shown() {
    kit_->kitPoll();
    return drain(fromKit_);
  }

  std::unique_ptr<test::TempDir> dir_ = std::make_unique<test::TempDir>();
  int toKit_ = -1, fromKit_ = -1, kitIn_ = -1, kitOut_ = -1;
  std::unique_ptr<LinuxKit> kit_;
};

TEST_F(StdioKit, NeverSendsIacAndTakesOtherBytesAsTheyCome) {
  start(1);
  EXPECT_EQ(kit_->info().userName, "Ann Lee");
  EXPECT_EQ(kit_->info().bbsName, "BBS");
  kit_->kitDisplay("a\xff"
                   "b");
  EXPECT_EQ(shown(), "a b");
  send(toKit_, "z\xff");
  EXPECT_EQ(kit_->kitGetKey(true), 'z');
  EXPECT_EQ(kit_->kitGetKey(true), 0xFF);
}

TEST_F(StdioKit, DisplayFileVariantFollowsTheTerminal) {
  const struct {
    int graphics; // DORINFO: 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP
    std::vector<std::string> files;
    std::string shown; // "" means none found
  } table[] = {
      {1, {"INTRO.ANS", "intro.asc"}, "ans"},
      {0, {"INTRO.ANS", "intro.asc"}, "asc"},
      {0, {"INTRO.ANS"}, ""},
      {2, {"INTRO.AVT", "INTRO.ANS"}, "avt"},
      {2, {"intro.ans", "INTRO.ASC"}, "ans"},
      {3, {"Intro.Rip", "INTRO.ANS"}, "rip"},
      {3, {"INTRO.ASC"}, "asc"},
  };
  for (const auto &c : table) {
    SCOPED_TRACE(c.graphics);
    TearDown();
    dir_ = std::make_unique<test::TempDir>();
    for (const std::string &f : c.files) {
      std::string ext = f.substr(f.size() - 3);
      for (char &ch : ext)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      dir_->write(f, ext + "\x1aSAUCE record");
    }
    start(c.graphics);
    EXPECT_EQ(kit_->kitSendFile("intro"), !c.shown.empty());
    EXPECT_EQ(shown(), c.shown);
  }
  EXPECT_TRUE(kit_->kitSendFile("intro.asc")) << "a name with extension is taken as it is";
  EXPECT_EQ(shown(), "asc");
}

TEST_F(StdioKit, RunCommandGetsTheStandardDescriptors) {
  start(1);
  send(toKit_, "abc\n");
  EXPECT_TRUE(kit_->kitRunCommand("read line; printf 'got %s' \"$line\"; pwd"));
  EXPECT_EQ(drain(fromKit_), "got abc" + dir_->path() + "\n");
  EXPECT_TRUE(kit_->kitRunCommand("exit 3")) << "the command ran, whatever it returned";
}

TEST(LocalKit, ConsoleLayoutFunctionKeysAndTerminalRestore) {
  int master = -1, slave = -1;
  struct winsize size = {};
  size.ws_row = 25;
  size.ws_col = 80;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  test::TempDir dir;
  LinuxKitOptions options;
  options.local = true;
  options.gameDirectory = dir.path();
  options.inputFd = slave;
  options.outputFd = slave;
  options.localUserName = "Sys Op";
  LinuxKit kit(options);
  std::vector<int> modes;
  kit.hooks().statusHandler = [&](int mode) {
    modes.push_back(mode);
    if (mode < 20)
      kit.kitPrintf("STATUS %d", mode);
  };
  kit.kitAddPersonality("GP3077", 1, 23);
  kit.kitSetPersonality("GP3077");
  kit.kitStart();
  struct termios t = {};
  tcgetattr(slave, &t);
  EXPECT_EQ(t.c_lflag & ICANON, 0u) << "raw mode while the door runs";
  EXPECT_EQ(kit.info().screenLength, 23);
  EXPECT_TRUE(kit.info().local);
  std::string screen = drain(master);
  EXPECT_TRUE(contains(screen, "\x1b[1;23r")) << "game rows 1-23";
  EXPECT_TRUE(contains(screen, "\x1b[24;1H"));
  EXPECT_TRUE(contains(screen, "STATUS 0"));

  // F2 (xterm) and F9 (Linux console form of F2 is ESC [ [ B) choose status lines.
  modes.clear();
  // Each key is served before the next is typed (a loaded machine may deliver late).
  auto press = [&](std::string_view key) {
    const size_t before = modes.size();
    send(master, key);
    for (int i = 0; i < 100 && modes.size() == before; ++i)
      kit.kitSleep(20);
  };
  press("\x1bOQ");
  press("\x1b[20~");
  press("\x1b[[B");
  EXPECT_EQ(modes, (std::vector<int>{1, 6, 1}));
  screen = drain(master);
  EXPECT_TRUE(contains(screen, "STATUS 6"));

  // Status output is not part of the local screen model.
  ScreenBuffer saved{};
  kit.kitSaveScreen(saved);
  std::string text(reinterpret_cast<const char *>(saved.data()), 4000);
  EXPECT_FALSE(contains(text, "S\x07T\x07"
                              "A\x07T"));

  // Keys are still keys, Escape alone included.
  send(master, "a\x1b");
  EXPECT_EQ(kit.kitGetKey(true), 'a');
  EXPECT_EQ(kit.kitGetKey(true), 0x1B);

  try {
    kit.kitExit(10);
  } catch (const DoorExit &e) {
    EXPECT_EQ(e.errorlevel, 10);
  }
  tcgetattr(slave, &t);
  EXPECT_NE(t.c_lflag & ICANON, 0u) << "terminal restored";
  EXPECT_TRUE(contains(drain(master), "\x1b[r"));
  close(master);
  close(slave);
}

} // namespace
} // namespace gp

namespace gp {
namespace {

TEST(KitStart, UnusableStartsEndWithErrorlevelTen) {
  const int devNull = open("/dev/null", O_RDWR);
  const struct {
    const char *what;
    std::string door32; // "" for no drop file at all
    bool hookCalled;
  } table[] = {
      {"no drop file", "", true},
      {"socket handle that is not open", door32(2, 999, 30, 1), false},
      {"socket handle that is not a socket", door32(2, devNull, 30, 1), false},
      {"no caller name", "2\r\n5\r\n", false},
  };
  for (const auto &c : table) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    if (!c.door32.empty())
      dir.write("DOOR32.SYS", c.door32);
    int devNull = open("/dev/null", O_RDWR);
    LinuxKitOptions options;
    options.gameDirectory = dir.path();
    options.inputFd = devNull;
    options.outputFd = devNull;
    LinuxKit kit(options);
    bool hookCalled = false;
    kit.hooks().noDropFile = [&] { hookCalled = true; };
    int level = -1;
    try {
      kit.kitStart();
    } catch (const DoorExit &e) {
      level = e.errorlevel;
    }
    EXPECT_EQ(level, 10);
    EXPECT_EQ(hookCalled, c.hookCalled);
  }
  close(devNull);
}

TEST_F(SocketKit, ScrollRegionMovesTheRowsUp) {
  start();
  for (int row = 1; row <= 11; ++row) {
    kit_->kitSetCursor(row, 1);
    kit_->kitPrintf("row %d", row);
  }
  kit_->kitSetCursor(13, 1);
  kit_->kitDisplay("below");
  kit_->kitScrollRegion(1, 1, 79, 11, 9, 0);
  ScreenBuffer screen{};
  kit_->kitSaveScreen(screen);
  auto rowText = [&](int row) {
    std::string text;
    for (int column = 0; column < 6; ++column)
      text += static_cast<char>(screen[2 * (row * 80 + column)]);
    return text;
  };
  EXPECT_EQ(rowText(0), "row 10");
  EXPECT_EQ(rowText(1), "row 11");
  EXPECT_EQ(rowText(2), "      ");
  EXPECT_EQ(rowText(12), "below ") << "rows outside the region stay";
  kit_->kitPoll();
  EXPECT_TRUE(contains(drain(peer_), "\x1b[1;11r")) << "the caller scrolls the same region";
}

} // namespace
} // namespace gp
