// The Linux kit and the display layer over it, with the caller's keys as terminals send them
// (line ends, DEL), AVATAR display files in the local screen model, and a caller who is gone
// while the door still has prompts to show (the exit hook).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/random.h"
#include "common/settings.h"
#include "kitlayer/display.h"
#include "kitlayer/linux/linux_kit.h"
#include "tests/linuxkit/peer_io.h"
#include "tests/linuxkit/test_dir.h"

namespace gp {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

using test::drain;
using test::send;

std::string dorinfo(int graphics) {
  return "BBS\r\nSys\r\nOp\r\nCOM1\r\n0 BAUD\r\n0\r\nAnn\r\nLee\r\nX\r\n" +
         std::to_string(graphics) + "\r\n1\r\n30\r\n-1\r\n";
}

std::string door32Socket(int handle) {
  return "2\r\n" + std::to_string(handle) +
         "\r\n38400\r\nTest BBS\r\n1\r\nTest Caller\r\nTC\r\n10\r\n60"
         "\r\n1\r\n1\r\n";
}

// The ways a caller reaches the door.
enum class Mode { Socket, StdioPipe, StdioPty, Local };

const char *modeName(Mode mode) {
  switch (mode) {
  case Mode::Socket:
    return "telnet socket";
  case Mode::StdioPipe:
    return "standard input/output on pipes";
  case Mode::StdioPty:
    return "standard input/output on a pseudo-terminal";
  case Mode::Local:
    return "local console";
  }
  return "";
}

// A started kit and the caller's end of its line.
struct Line {
  std::unique_ptr<test::TempDir> dir = std::make_unique<test::TempDir>();
  std::unique_ptr<LinuxKit> kit;
  int peerIn = -1;  // the caller types here
  int peerOut = -1; // and reads the door's output here
  std::vector<int> fds;

  explicit Line(Mode mode, int graphics = 1) {
    LinuxKitOptions options;
    options.gameDirectory = dir->path();
    options.detectMilliseconds = 0;
    switch (mode) {
    case Mode::Socket: {
      int sv[2];
      EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
      peerIn = peerOut = sv[0];
      fds.push_back(sv[0]);
      dir->write("DOOR32.SYS", door32Socket(sv[1])); // the kit owns sv[1]
      break;
    }
    case Mode::StdioPipe: {
      int in[2], out[2];
      EXPECT_EQ(pipe(in), 0);
      EXPECT_EQ(pipe(out), 0);
      peerIn = in[1];
      peerOut = out[0];
      options.inputFd = in[0];
      options.outputFd = out[1];
      fds = {in[0], in[1], out[0], out[1]};
      dir->write("DORINFO1.DEF", dorinfo(graphics));
      break;
    }
    case Mode::StdioPty:
    case Mode::Local: {
      int master = -1, slave = -1;
      struct winsize size = {};
      size.ws_row = 25;
      size.ws_col = 80;
      EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
      peerIn = peerOut = master;
      options.inputFd = options.outputFd = slave;
      fds = {master, slave};
      if (mode == Mode::Local) {
        options.local = true;
        options.localUserName = "Sys Op";
      } else {
        dir->write("DORINFO1.DEF", dorinfo(graphics));
      }
      break;
    }
    }
    kit = std::make_unique<LinuxKit>(std::move(options));
    kit->kitStart();
    drain(peerOut, 50ms);
  }
  ~Line() {
    kit.reset();
    for (int fd : fds)
      close(fd);
  }
  // The keys the door takes from what the caller typed, up to and including the last one (or
  // what came within two seconds).
  std::string keysUntil(char last) {
    std::string keys;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline && keys.size() < 64) {
      const int k = kit->kitGetKey(false);
      if (k == 0) {
        kit->kitSleep(10);
        continue;
      }
      keys.push_back(static_cast<char>(k));
      if (k == static_cast<unsigned char>(last))
        break;
    }
    return keys;
  }
};

TEST(CallerKeys, EveryLineEndIsOneEnterInEveryMode) {
  const struct {
    const char *name;
    std::string typed;
  } lineEnds[] = {{"CR LF", "\r\n"s}, {"CR NUL", "\r\0"s}, {"LF", "\n"s}, {"CR", "\r"s}};
  for (Mode mode : {Mode::Socket, Mode::StdioPipe, Mode::StdioPty, Mode::Local}) {
    for (const auto &end : lineEnds) {
      SCOPED_TRACE(std::string(modeName(mode)) + ", " + end.name);
      Line line(mode);
      send(line.peerIn, "a" + end.typed + "b" + end.typed + end.typed + "c");
      EXPECT_EQ(line.keysUntil('c'), "a\rb\r\rc");
      // The pair split across two reads is still one Enter.
      send(line.peerIn, "d" + end.typed.substr(0, 1));
      EXPECT_EQ(line.keysUntil('\r'), "d\r");
      send(line.peerIn, end.typed.substr(1) + "e");
      EXPECT_EQ(line.keysUntil('e'), "e");
    }
  }
}

TEST(CallerKeys, DelIsBackspaceInNumberAndLineInput) {
  const struct {
    std::string typed;
    uint32_t number; // inputNumber(5, 100)
  } numbers[] = {
      {"12\x7f"
       "3\r",
       13},
      {"12\b3\r", 13},
      {"1\x7f"
       "7\r",
       7}, // the first digit erased: the input starts again
      {"99\x7f\x7f\r", 5},
      {"45\x7f\b\x7f"
       "8\r",
       8},
  };
  Settings settings;
  Random random;
  for (Mode mode : {Mode::StdioPipe, Mode::Socket}) {
    for (const auto &c : numbers) {
      SCOPED_TRACE(std::string(modeName(mode)) + ": " + c.typed);
      Line line(mode);
      Display display(*line.kit, settings, random);
      send(line.peerIn, c.typed);
      EXPECT_EQ(display.inputNumber(5, 100), c.number);
    }
  }
  Line line(Mode::StdioPipe);
  Display display(*line.kit, settings, random);
  send(line.peerIn, "abc\x7f\bxy\r");
  char buffer[21];
  line.kit->kitInputString(buffer, 20, ' ', '~');
  EXPECT_STREQ(buffer, "axy");
  send(line.peerIn, "hello\x7f\x7fp\r");
  EXPECT_EQ(display.inputMessageLine("", false).line, "help");
}

TEST(AvatarFiles, ReachTheScreenModelAndComeBackOnRestore) {
  Line line(Mode::StdioPipe, 2); // an AVATAR caller
  // Clear, yellow, "HELLO"; row 5 column 10 "AT 5,10" and a run of five dashes; clear to the
  // end of the line; cursor right twice, "X".
  line.dir->write("INTRO.AVT", "\x0c\x16\x01\x0eHELLO\x16\x08\x05\x0a"
                               "AT 5,10\x19-\x05\x16\x07\x16\x06\x16\x06X\x1aSAUCE");
  ASSERT_TRUE(line.kit->kitSendFile("INTRO"));
  drain(line.peerOut);
  ScreenBuffer saved{};
  line.kit->kitSaveScreen(saved);
  auto cell = [&](int row, int column) { return saved[(row * 80 + column) * 2]; };
  auto attribute = [&](int row, int column) { return saved[(row * 80 + column) * 2 + 1]; };
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&saved[0]), 10), "H\x0e"
                                                                        "E\x0e"
                                                                        "L\x0e"
                                                                        "L\x0e"
                                                                        "O\x0e");
  std::string row5;
  for (int c = 9; c < 24; ++c)
    row5.push_back(static_cast<char>(cell(4, c)));
  EXPECT_EQ(row5, "AT 5,10-----  X");
  EXPECT_EQ(attribute(4, 9), 0x0E);

  line.kit->kitClearScreen();
  drain(line.peerOut);
  line.kit->kitRestoreScreen(saved);
  line.kit->kitPoll();
  const std::string redrawn = drain(line.peerOut);
  EXPECT_NE(redrawn.find("HELLO"), std::string::npos) << "the restored screen is not blank";
  EXPECT_NE(redrawn.find("AT 5,10"), std::string::npos);
}

// An AVATAR file whose repeat code builds a 20-separator control sequence from five bytes, then
// a reset and a repeat with nothing to repeat: the kit's screen model (libvterm behind its
// shield) takes all of it and goes on.
TEST(AvatarFiles, ARepeatThatBuildsALongControlSequenceLeavesTheScreenModelWhole) {
  Line line(Mode::StdioPipe, 2);
  line.dir->write("INTRO.AVT", "Hi \x1b[\x19;\x14m there\r\n\033c\x1b[b after");
  ASSERT_TRUE(line.kit->kitSendFile("INTRO"));
  drain(line.peerOut);
  ASSERT_TRUE(line.kit->kitSendFile("INTRO"));
  drain(line.peerOut);
  ScreenBuffer saved{};
  line.kit->kitSaveScreen(saved);
  std::string row0;
  for (int c = 0; c < 6; ++c)
    row0.push_back(static_cast<char>(saved[c * 2]));
  EXPECT_EQ(row0, " after");
}

// A door on a pipe whose caller goes away while it waits for a key; its exit hook then asks
// for keys itself, as saving with a write failure or a last message does. Runs in a child
// process (a hang there cannot hang the test) and returns the child's exit status, or -1 when
// the door had not ended within three seconds.
enum class Loss { LineClosed, Terminate, Hangup, LineClosedThenTerminate };

int doorEndingAfter(Loss loss, const std::string &hookDone) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0)
    return -2;
  test::TempDir dir;
  dir.write("DORINFO1.DEF", dorinfo(1));
  const pid_t pid = fork();
  if (pid == 0) {
    close(in[1]);
    close(out[0]);
    LinuxKitOptions options;
    options.gameDirectory = dir.path();
    options.inputFd = in[0];
    options.outputFd = out[1];
    int level = 99;
    {
      LinuxKit kit(options);
      Settings settings;
      Random random;
      Display display(kit, settings, random);
      kit.hooks().exitHook = [&] {
        display.pause();
        kit.kitGetKey(true);
        display.getAnswer("YN");
        kit.kitGetAnswer("AB");
        display.inputNumber(1, 9);
        std::ofstream(hookDone) << "written back";
      };
      try {
        kit.kitStart();
        kit.kitDisplay("ready\r\n");
        kit.kitPoll();
        for (;;)
          display.getAnswer("Q");
      } catch (const DoorExit &e) {
        level = e.errorlevel;
      }
    }
    _exit(level);
  }
  close(in[0]);
  close(out[1]);
  // The door waits at its prompt first.
  std::string shown;
  for (int i = 0; i < 50 && shown.find("ready") == std::string::npos; ++i)
    shown += drain(out[0], 100ms);
  switch (loss) {
  case Loss::LineClosed:
    close(in[1]);
    in[1] = -1;
    break;
  case Loss::Terminate:
    kill(pid, SIGTERM);
    break;
  case Loss::Hangup:
    kill(pid, SIGHUP);
    break;
  case Loss::LineClosedThenTerminate:
    close(in[1]);
    in[1] = -1;
    std::this_thread::sleep_for(20ms);
    kill(pid, SIGTERM);
    break;
  }
  int status = 0;
  pid_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    drain(out[0], 10ms); // a caller's end that is still open takes the output
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (in[1] >= 0)
    close(in[1]);
  close(out[0]);
  if (done == 0)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(CallerGone, WaitsInTheExitHookEndAtOnceAndTheDoorEnds) {
  const struct {
    Loss loss;
    const char *what;
  } cases[] = {
      {Loss::LineClosed, "line closed"},
      {Loss::Terminate, "SIGTERM"},
      {Loss::Hangup, "SIGHUP"},
      {Loss::LineClosedThenTerminate, "line closed, then SIGTERM"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir marks;
    const std::string hookDone = marks.file("hook.done");
    EXPECT_EQ(doorEndingAfter(c.loss, hookDone), 10) << "-1: still running after 3 seconds";
    std::ifstream in(hookDone);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "written back") << "the exit hook ran to its end";
  }
}

} // namespace
} // namespace gp
