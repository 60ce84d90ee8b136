// The node's end of the sysop console (the socket, one console at a time, output that never
// blocks the node) and what the console is sent (rows that changed, the view following the
// cursor, the status rows).
#include "kitlayer/linux/sysop_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kitlayer/linux/console_input.h"
#include "kitlayer/linux/screen_model.h"
#include "tests/linuxkit/test_dir.h"

namespace gp {
namespace {

// A console's end of the socket; -1 when nobody listens.
int connectConsole(const std::string &path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// What has arrived on fd within the time.
std::string receive(int fd, int milliseconds = 200) {
  std::string data;
  char buffer[65536];
  struct pollfd p = {fd, POLLIN, 0};
  while (poll(&p, 1, milliseconds) > 0) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0)
      break;
    data.append(buffer, static_cast<size_t>(n));
    milliseconds = 20;
  }
  return data;
}

TEST(ConsoleServer, OneConsoleAtATimeAndTheSocketGoneAtTheEnd) {
  test::TempDir dir;
  const std::string path = dir.file(consoleSocketName(4));
  EXPECT_EQ(consoleSocketName(4), "NODE4.SCK");
  {
    ConsoleServer server;
    std::string error;
    ASSERT_TRUE(server.listen(path, error)) << error;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second node with the same number finds the socket alive and leaves it alone.
    ConsoleServer twin;
    EXPECT_FALSE(twin.listen(path, error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    server.acceptWaiting(); // the twin's probe
    std::string none;
    server.read(none);
    EXPECT_FALSE(server.attached());

    const int first = connectConsole(path);
    ASSERT_GE(first, 0);
    EXPECT_TRUE(server.acceptWaiting());
    EXPECT_EQ(receive(first), "OK\n");
    const int second = connectConsole(path);
    ASSERT_GE(second, 0);
    EXPECT_FALSE(server.acceptWaiting());
    EXPECT_EQ(receive(second), "BUSY\n");
    close(second);

    // Keys, with the console's size in between.
    const char typed[] = {'a', '\0', 30, 'b'};
    ASSERT_EQ(send(first, typed, sizeof typed, 0), 4);
    receive(first, 50);
    std::string keys;
    server.read(keys);
    EXPECT_EQ(keys, "ab");
    EXPECT_EQ(server.rows(), 30);
    EXPECT_TRUE(server.takeRedrawRequest());
    EXPECT_FALSE(server.takeRedrawRequest());

    // Detaching frees the place for the next console.
    close(first);
    server.read(keys);
    EXPECT_FALSE(server.attached());
    const int third = connectConsole(path);
    EXPECT_TRUE(server.acceptWaiting());
    EXPECT_EQ(receive(third), "OK\n");
    close(third);
  }
  struct stat st;
  EXPECT_NE(lstat(path.c_str(), &st), 0);
}

TEST(ConsoleServer, ASocketLeftBehindIsReplacedAndOtherFilesAreNot) {
  test::TempDir dir;
  const std::string path = dir.file("NODE1.SCK");
  {
    // A socket nobody listens on any more, as a killed node leaves it.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    close(fd);
  }
  ConsoleServer server;
  std::string error;
  ASSERT_TRUE(server.listen(path, error)) << error;
  const int console = connectConsole(path);
  EXPECT_TRUE(server.acceptWaiting());
  close(console);
  server.close();

  dir.write("NODE2.SCK", "not a socket");
  EXPECT_FALSE(server.listen(dir.file("NODE2.SCK"), error));
  EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
  EXPECT_FALSE(server.listen(dir.file(std::string(120, 'n')), error));
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
}

TEST(ConsoleServer, AConsoleThatReadsNothingNeverHoldsTheNode) {
  test::TempDir dir;
  ConsoleServer server;
  std::string error;
  ASSERT_TRUE(server.listen(dir.file("NODE1.SCK"), error)) << error;
  const int console = connectConsole(dir.file("NODE1.SCK"));
  ASSERT_TRUE(server.acceptWaiting());
  server.takeRedrawRequest();
  // Far more than the socket holds: every send returns (a blocking write would hang here), and
  // what does not fit is dropped for a redraw.
  const std::string chunk(64 * 1024, 'x');
  for (int i = 0; i < 64; ++i)
    server.send(chunk);
  EXPECT_TRUE(server.attached());
  EXPECT_TRUE(server.takeRedrawRequest());
  // Once the console reads, the queue drains.
  for (int i = 0; i < 200 && server.outputPending(); ++i) {
    receive(console, 10);
    server.pump();
  }
  EXPECT_FALSE(server.outputPending());
  close(console);
}

// A listener planted at a node's console socket: binds path (mode 0600, as a node makes it),
// listens as `uid` (-1: this user) and writes to a pipe how many bytes the first connection sent
// (-1: no connection came). With `program`, that program listens instead (this user).
class PlantedListener {
public:
  PlantedListener(const std::string &path, int uid, const std::string &program = "") {
    int ends[2];
    if (pipe(ends) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ends[0]);
      if (!program.empty()) {
        dup2(ends[1], 1);
        execlp(program.c_str(), program.c_str(), "-c", kPythonListener, path.c_str(),
               static_cast<char *>(nullptr));
        _exit(127);
      }
      umask(0177);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
      if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        _exit(1);
      if (uid >= 0 && setresuid(uid, uid, uid) != 0)
        _exit(1);
      listen(fd, 1);
      struct pollfd p = {fd, POLLIN, 0};
      std::string got = "-1";
      if (poll(&p, 1, 3000) > 0) {
        const int c = accept(fd, nullptr, nullptr);
        got = std::to_string(receive(c, 1000).size());
      }
      (void)!write(ends[1], got.data(), got.size());
      _exit(0);
    }
    close(ends[1]);
    from_ = ends[0];
    struct stat st;
    for (int i = 0; i < 200 && lstat(path.c_str(), &st) != 0; ++i)
      usleep(10000);
    usleep(100000); // bound; now listening
  }
  ~PlantedListener() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (from_ >= 0)
      close(from_);
  }
  // What the listener reports once it is done.
  std::string received() {
    std::string out;
    char buffer[64];
    ssize_t n;
    while ((n = read(from_, buffer, sizeof buffer)) > 0)
      out.append(buffer, static_cast<size_t>(n));
    return out;
  }

private:
  static constexpr const char *kPythonListener = "import os, socket, sys\n"
                                                 "os.umask(0o177)\n"
                                                 "s = socket.socket(socket.AF_UNIX)\n"
                                                 "s.bind(sys.argv[1])\n"
                                                 "s.listen(1)\n"
                                                 "s.settimeout(3)\n"
                                                 "try:\n"
                                                 "    c, _ = s.accept()\n"
                                                 "    c.settimeout(1)\n"
                                                 "    got = len(c.recv(100))\n"
                                                 "except OSError:\n"
                                                 "    got = -1\n"
                                                 "print(got, end='')\n";
  pid_t pid_ = -1;
  int from_ = -1;
};

// The console sends the sysop's keys only to a socket of his own user, made only for him, behind
// which a door of his runs: every other socket at NODEn.SCK is refused before a byte goes out.
TEST(SysopConsole, RefusesASocketThatIsNotTheNodes) {
  const bool root = geteuid() == 0;
  const int nobody = 65534;
  const int devNull = open("/dev/null", O_RDWR);
  auto attach = [&](const std::string &path, std::string &error) {
    return runSysopConsole(path, 1, devNull, devNull, false, error);
  };
  test::TempDir dir;
  std::string error;
  {
    // Another program of this user listens there.
    PlantedListener planted(dir.file("NODE1.SCK"), -1, "python3");
    EXPECT_EQ(attach(dir.file("NODE1.SCK"), error), 1);
    EXPECT_NE(error.find("not by a door of"), std::string::npos) << error;
    EXPECT_EQ(planted.received(), "0"); // connected, and then nothing
  }
  if (root) {
    // A listener of another user behind a socket file of this one.
    PlantedListener planted(dir.file("NODE2.SCK"), nobody);
    EXPECT_EQ(attach(dir.file("NODE2.SCK"), error), 1);
    EXPECT_NE(error.find("listened on by user 65534"), std::string::npos) << error;
    EXPECT_EQ(planted.received(), "0");
  }
  {
    // A real node's socket made usable by others, given to another user, or reached by a link.
    ConsoleServer server;
    ASSERT_TRUE(server.listen(dir.file("NODE3.SCK"), error)) << error;
    ASSERT_EQ(symlink(dir.file("NODE3.SCK").c_str(), dir.file("NODE4.SCK").c_str()), 0);
    EXPECT_EQ(attach(dir.file("NODE4.SCK"), error), 1);
    EXPECT_NE(error.find("is not a socket"), std::string::npos) << error;
    chmod(dir.file("NODE3.SCK").c_str(), 0666);
    EXPECT_EQ(attach(dir.file("NODE3.SCK"), error), 1);
    EXPECT_NE(error.find("may be used by other users"), std::string::npos) << error;
    if (root) {
      chmod(dir.file("NODE3.SCK").c_str(), 0600);
      ASSERT_EQ(chown(dir.file("NODE3.SCK").c_str(), nobody, nobody), 0);
      EXPECT_EQ(attach(dir.file("NODE3.SCK"), error), 1);
      EXPECT_NE(error.find("belongs to user 65534"), std::string::npos) << error;
    }
    EXPECT_FALSE(server.acceptWaiting()); // none of them connected
  }
  close(devNull);
}

TEST(ConsoleKeyDecoder, AnAttachedConsoleHasTheHangUpAndTimeKeys) {
  using K = SysopKey;
  struct Case {
    std::string input;
    std::string passOn;
    std::vector<K> keys;
  };
  const Case table[] = {
      {"\x1bh\x1bH", "", {K::AltH, K::AltH}},
      {"\x1b[A\x1bOA\x1b[B\x1bOB", "", {K::TimeUp, K::TimeUp, K::TimeDown, K::TimeDown}},
      {"\x1b[C\x1b[1;5A", "\x1b[C\x1b[1;5A", {}}, // other cursor keys pass on
      {"x\x1b"
       "cy",
       "xy",
       {K::AltC}},
  };
  for (const Case &c : table) {
    SCOPED_TRACE(c.input);
    for (bool console : {true, false}) {
      ConsoleKeyDecoder decoder(console);
      std::string passOn;
      std::vector<K> keys;
      decoder.feed(c.input, passOn, keys);
      if (console || c.keys.empty() || c.keys.front() == K::AltC) {
        EXPECT_EQ(passOn, c.passOn);
        EXPECT_EQ(keys, c.keys);
      } else {
        // On the local console (the sysop plays) these keys stay the game's.
        EXPECT_EQ(passOn, c.input);
        EXPECT_TRUE(keys.empty());
      }
    }
  }
}

ScreenBuffer screenOf(ScreenModel &model) {
  ScreenBuffer buffer;
  model.save(buffer);
  return buffer;
}

// The console's own screen after the updates, read back through a screen model of its size.
struct ConsoleScreen {
  ScreenModel model;
  void apply(const std::string &ansi) { model.feed(ansi); }
  std::string row(int row) const { // 1-based, trailing blanks cut
    std::string text = model.rowText(row - 1);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
};

TEST(ConsoleView, SendsChangedRowsAndFollowsTheCursor) {
  ScreenModel node;
  ScreenModel status;
  status.feed("\x1b[24;1H\x1b[0;30;46mstatus one\x1b[25;1Hstatus two");
  node.feed("\x1b[1;1Hfirst row\x1b[2;1Hsecond row");
  ConsoleView view;
  ConsoleScreen console;

  std::string first = view.update(screenOf(node), screenOf(status), 25);
  console.apply(first);
  EXPECT_EQ(console.row(1), "first row");
  EXPECT_EQ(console.row(2), "second row");
  EXPECT_EQ(console.row(24), "status one");
  EXPECT_EQ(console.row(25), "status two");
  EXPECT_EQ(console.model.attributeAt(23, 0), 0x30);

  // Nothing changed: nothing sent. One row changed: only that row.
  EXPECT_EQ(view.update(screenOf(node), screenOf(status), 25), "");
  node.feed("\x1b[2;1Hchanged");
  std::string second = view.update(screenOf(node), screenOf(status), 25);
  EXPECT_EQ(second.find("first row"), std::string::npos);
  console.apply(second);
  EXPECT_EQ(console.row(2), "changedrow");

  // The cursor below the rows that fit above the status area: the view moves down with it.
  node.feed("\x1b[25;1Hbottom line");
  console.apply(view.update(screenOf(node), screenOf(status), 25));
  EXPECT_EQ(console.row(23), "bottom line");
  EXPECT_EQ(console.row(1), ""); // model row 3
  EXPECT_EQ(console.row(24), "status one");
  EXPECT_EQ(console.model.cursorRow(), 22);

  // A taller console shows the whole screen.
  console.apply(view.update(screenOf(node), screenOf(status), 27));
  EXPECT_EQ(console.row(1), "first row");
}

} // namespace
} // namespace gp
