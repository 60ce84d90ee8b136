/*
 * Runs the door program in a throwaway game directory and plays the caller's end of its
 * connection, so that a test can type keys and look at the resulting screen. A GameDir comes
 * first, because the door starts in its directory; a Door then starts the process on a
 * pseudo-terminal or a socket pair. Output is read only while a test sends, pumps or waits: it
 * goes from pumpOnce through receive, the telnet decoder for sockets, and the probe scanner to a
 * vterm screen, which the text, cell and wait methods inspect. Answers to telnet options and
 * terminal probes go back along the way. The destructors kill the door's process group and delete
 * the directory.
 */
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "kitlayer/linux/vterm_shield.h"

extern char **environ;

namespace gp::e2e {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Code page 437, 0x80..0xFF, as Unicode: how a DOS-era terminal shows the upper half.
constexpr char32_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Writes one code point as one to four UTF-8 bytes, the lead byte giving the length and each later
// byte six more bits. The full block U+2588 takes the three-byte branch: 0xE0 | 2, 0x80 | 0x16,
// 0x80 | 0x08, which is E2 96 88.
void appendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Binary mode keeps the CR LF pairs and record bytes as given, and an existing file is replaced. A
// failure is recorded against the running test but does not stop it.
void writeFile(const fs::path &path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out)
    ADD_FAILURE() << "cannot write " << path;
}

// WILL to DONT are the consecutive numbers 251 to 254; receiveTelnet's range test depends on that.
constexpr uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kWont = 252, kDo = 253,
                  kDont = 254;

// The two questions that receiveDecoded takes out of the stream. They share their first two bytes,
// so a read ending in ESC [ may be the start of either.
constexpr std::string_view kCursorProbe = "\x1b[6n";
constexpr std::string_view kRipProbe = "\x1b[!";
// What a RIPscrip 1.54 terminal answers to ESC[!.
constexpr std::string_view kRipReply = "RIPSCRIP015400";

// ANSI colour index (SGR 30..37 order) to PC colour number.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

} // namespace

std::string doorBinary() { return std::string(GP_BINARY_DIR) + "/game/gp3077"; }
std::string dataDirectory() { return std::string(GP_SOURCE_DIR) + "/data"; }

// ---------------------------------------------------------------------------------------------
// GameDir

GameDir::GameDir(TextFiles texts) {
  // mkdtemp replaces the X's in this string in place, which is why it takes the string's own
  // buffer. On failure root_ is left unset, and the destructor then has nothing to remove.
  std::string pattern = (fs::temp_directory_path() / "gp3077-e2e-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return;
  }
  root_ = pattern;
  game_ = root_ + "/game";
  drop_ = root_ + "/drop";
  fs::create_directories(game_);
  fs::create_directories(drop_);

  // The installation files: data/ of the source tree and what the build generates.
  std::error_code ec;
  // The order matters: the build's files are copied second with overwrite_existing, so a generated
  // file replaces one of the same name from the source tree. A directory that does not exist is
  // passed over.
  for (const auto &from : {dataDirectory(), std::string(GP_BINARY_DIR) + "/data"}) {
    if (!fs::is_directory(from, ec))
      continue;
    for (const auto &entry : fs::directory_iterator(from, ec)) {
      if (!entry.is_regular_file())
        continue;
      if (entry.path().extension() == ".md")
        continue;
      fs::copy_file(entry.path(), fs::path(game_) / entry.path().filename(),
                    fs::copy_options::overwrite_existing, ec);
    }
  }

  auto missing = [&](const char *name) { return !fs::exists(fs::path(game_) / name); };
  bool fixtures = texts == TextFiles::Fixtures;
  if (fixtures || missing("LINES.DAT"))
    writeLineFixtures();
  if (fixtures || missing("MENUS.DAT"))
    writeMenuFixtures();
  // One intro, ANSI or ASCII, is enough to keep the installed screens. When fixtures are used all
  // four variants go first, so that no installed AVT or RIP screen remains beside the two written
  // here.
  if (fixtures || (missing("INTRO.ANS") && missing("INTRO.ASC"))) {
    for (const char *ext : {".ANS", ".ASC", ".AVT", ".RIP"}) {
      fs::remove(fs::path(game_) / (std::string("INTRO") + ext), ec);
    }
    write("INTRO.ANS", "\x1b[1;33mintro screen ansi\x1b[0m\r\n");
    write("INTRO.ASC", "intro screen ascii\r\n");
  }
}

// An empty root_ means the directory was never made. Errors during removal are ignored, as a
// destructor has no caller to give them to.
GameDir::~GameDir() {
  if (root_.empty())
    return;
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string fixtureLine(int n) { return "line " + std::to_string(n); }

void GameDir::writeLineFixtures(const std::map<int, std::string> &overrides, int count) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    auto it = overrides.find(n);
    text += it != overrides.end() ? it->second : fixtureLine(n);
    text += "\r\n";
  }
  for (const char *name : {"LINES.DAT", "LINESC.DAT", "LINES.RIP", "LINESC.RIP"}) {
    write(name, text);
  }
}

// Each section is its name on a line followed by its body. The default body drops the name's first
// character and adds the line end, while an override is written exactly as given and must bring
// its own line ends.
void GameDir::writeMenuFixtures(const std::map<std::string, std::string> &overrides) {
  std::string text;
  for (const auto &name : menuSectionNames()) {
    text += name + "\r\n";
    auto it = overrides.find(name);
    text += it != overrides.end() ? it->second : "menu " + name.substr(1) + "\r\n";
  }
  for (const char *name : {"MENUS.DAT", "MENUSC.DAT", "MENUS.RIP", "MENUSC.RIP"}) {
    write(name, text);
  }
}

void GameDir::write(const std::string &name, std::string_view content) const {
  writeFile(fs::path(game_) / name, content);
}

void GameDir::writeDrop(const std::string &name, std::string_view content) const {
  writeFile(fs::path(drop_) / name, content);
}

// No value means the file could not be opened; an existing empty file gives an empty string
// instead.
std::optional<std::string> GameDir::read(const std::string &name) const {
  std::ifstream in(fs::path(game_) / name, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool GameDir::exists(const std::string &name) const {
  std::error_code ec;
  return fs::exists(fs::path(game_) / name, ec);
}

std::vector<std::string> GameDir::files() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(game_, ec)) {
    if (entry.is_regular_file())
      names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so sorting is what lets a test compare the list with
  // an expected one.
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------------------------------------
// Drop files

std::string door32Sys(int commType, int handle, const Caller &caller, int emulation) {
  std::ostringstream s;
  s << commType << "\r\n"
    << handle << "\r\n"
    << "38400\r\n"
    << "Test BBS 1.0\r\n"
    << "1\r\n"
    << caller.name << "\r\n"
    << caller.name << "\r\n"
    << "100\r\n"
    << caller.minutesLeft << "\r\n"
    << emulation << "\r\n"
    << caller.node << "\r\n";
  return s.str();
}

std::string doorSys(const Caller &caller, std::string_view graphics) {
  // The format is positional: a reader finds a value by its line number, so the empty strings and
  // filler values must stay in place. Time left appears twice, in seconds and then minutes: 30
  // minutes gives 1800 and 30.
  std::vector<std::string> l = {"COM0:",
                                "38400",
                                "8",
                                std::to_string(caller.node),
                                "38400",
                                "Y",
                                "Y",
                                "Y",
                                "Y",
                                caller.name,
                                "Test City",
                                "555-0100",
                                "555-0100",
                                "",
                                "100",
                                "12",
                                "01-01-99",
                                std::to_string(caller.minutesLeft * 60),
                                std::to_string(caller.minutesLeft),
                                std::string(graphics),
                                std::to_string(caller.screenLength),
                                "N",
                                "",
                                "",
                                "12-31-99",
                                "1",
                                "Z",
                                "0",
                                "0",
                                "0",
                                "9999",
                                "01-01-70",
                                "/bbs",
                                "/bbs/gen",
                                "Sysop Name",
                                caller.name,
                                "00:00",
                                "Y",
                                "Y",
                                "Y",
                                "7",
                                "0",
                                "01-01-99",
                                "12:00",
                                "11:00",
                                "9999",
                                "0",
                                "0",
                                "0",
                                "Test caller",
                                "0",
                                "0"};
  std::string text;
  for (const auto &line : l)
    text += line + "\r\n";
  return text;
}

// ---------------------------------------------------------------------------------------------
// Door

struct Door::Terminal {
  // The screen belongs to the vterm instance, so freeing vt in the destructor releases both.
  VTerm *vt = nullptr;
  VTermScreen *screen = nullptr;
  // The library under the caller's terminal has the faults the door's screen model is shielded
  // from: a door that passed such a sequence on fails its test's checks instead of crashing the
  // test program.
  VtermShield shield;
  int rows = 25;
  int columns = 80;

  Terminal(int r, int c) : rows(r), columns(c) {
    vt = vterm_new(rows, columns);
    // The terminal is always fed UTF-8, whatever the door sends; feedScreen converts code page 437
    // first.
    vterm_set_utf8(vt, 1);
    // The terminal's own answers are dropped: the harness decides what the caller answers.
    vterm_output_set_callback(
        vt, [](const char *, size_t, void *) {}, nullptr);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
  ~Terminal() { vterm_free(vt); }

  // Rows and columns count from 1 throughout the harness and are turned into vterm's zero-based
  // positions here. Anything outside the screen, such as row 0 or row 26 of 25, gives false and
  // leaves out unfilled.
  bool cell(int row, int column, VTermScreenCell &out) const {
    if (row < 1 || row > rows || column < 1 || column > columns)
      return false;
    VTermPos pos{row - 1, column - 1};
    return vterm_screen_get_cell(screen, pos, &out) != 0;
  }
};

Door::Door(const GameDir &dir, DoorSpec setup) : spec_(std::move(setup)) {
  if (spec_.program.empty())
    spec_.program = doorBinary();
  // Without an explicit charset, only a pseudo-terminal door with a UTF-8 locale is read as UTF-8.
  // A socket door is read as code page 437 whatever its locale says.
  bool utf8Locale =
      spec_.lang.find("UTF-8") != std::string::npos || spec_.lang.find("utf8") != std::string::npos;
  charset_ = spec_.charset.value_or(
      spec_.connection == Connection::Pty && utf8Locale ? Charset::Utf8 : Charset::Cp437);
  terminal_ = std::make_unique<Terminal>(spec_.rows, spec_.columns);
  // Set before spawn, which opens this path for a socket door's output.
  consoleLog_ = dir.root() + "/console.log";
  spawn(dir);
}

// Closing the connection comes first, then the whole process group is killed and the door reaped,
// so neither a running door nor a zombie is left behind by a test that ended early.
Door::~Door() {
  if (fd_ >= 0)
    close(fd_);
  killGroup();
}

void Door::spawn(const GameDir &dir) {
  // Everything the child needs is built before the fork.
  std::vector<std::string> env;
  // Picks the inherited variables that must not reach the door, so that the host's locale, window
  // size or test seed cannot change a result. The equals sign is part of each comparison: LANG=
  // does not match LANGUAGE=, and a spec entry FOO drops FOO=1 but keeps FOOBAR=1.
  auto overridden = [&](std::string_view entry) {
    for (std::string_view name : {"TERM=", "LANG=", "LC_ALL=", "LC_CTYPE=", "LANGUAGE=",
                                  "GP3077_TEST_SEED=", "COLUMNS=", "LINES="}) {
      if (entry.substr(0, name.size()) == name)
        return true;
    }
    for (const auto &[name, value] : spec_.env) {
      if (entry.substr(0, name.size() + 1) == name + "=")
        return true;
    }
    return false;
  };
  for (char **e = environ; *e; ++e) {
    if (!overridden(*e))
      env.emplace_back(*e);
  }
  env.push_back("TERM=xterm");
  env.push_back("LANG=" + spec_.lang);
  if (spec_.seed)
    env.push_back("GP3077_TEST_SEED=" + std::to_string(*spec_.seed));
  for (const auto &[name, value] : spec_.env)
    env.push_back(name + "=" + value);
  // These pointers refer to the strings inside env, so env must not grow or change from here until
  // the child has started. The closing null marks the end of the list for exec; argv below is
  // built the same way.
  std::vector<char *> envp;
  for (auto &e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> args = {spec_.program};
  args.insert(args.end(), spec_.args.begin(), spec_.args.end());
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  std::string gameDir = dir.path();
  const char *program = spec_.program.c_str();

  if (spec_.connection == Connection::Pty) {
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(spec_.rows);
    size.ws_col = static_cast<unsigned short>(spec_.columns);
    int master = -1;
    // The child gets the terminal as its standard input, output and error and leads a new session.
    // Its pid is therefore also its process group id, which killGroup and processGroupAlive rely
    // on.
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
      ADD_FAILURE() << "forkpty: " << std::strerror(errno);
      return;
    }
    if (pid == 0) {
      // The group is changed before the user, because a process that has given up root can no
      // longer change its group. Exit codes 125, 126 and 127 tell a failed identity change,
      // directory change and exec apart.
      if (spec_.runAs && (setgid(spec_.runAs->second) != 0 || setuid(spec_.runAs->first) != 0))
        _exit(125);
      if (chdir(gameDir.c_str()) != 0)
        _exit(126);
      execve(program, argv.data(), envp.data());
      // Standard error is the pseudo-terminal here, so the message shows on the test's screen.
      // _exit ends the child without running the exit handlers it copied from the test program.
      std::fprintf(stderr, "exec %s: %s\n", program, std::strerror(errno));
      _exit(127);
    }
    pid_ = pid;
    fd_ = master;
    // Close-on-exec keeps doors started later from inheriting this terminal and holding it open.
    // Non-blocking mode on the next line is what makes sendRaw and pumpOnce see EAGAIN instead of
    // hanging.
    fcntl(fd_, F_SETFD, FD_CLOEXEC);
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    return;
  }

  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    ADD_FAILURE() << "socketpair: " << std::strerror(errno);
    return;
  }
  // The drop file has to be in place before the process starts, as the door may read it at once.
  if (spec_.door32Caller) {
    dir.writeDrop("DOOR32.SYS",
                  door32Sys(2, spec_.socketFd, *spec_.door32Caller, spec_.door32Emulation));
  }
  int console = open(consoleLog_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // posix_spawn rather than fork: a benchmark starts doors from many threads of a large process,
  // and a fork there copies page tables and makes every later write fault. The child is a new
  // session whose standard input is /dev/null, its output the console log, and the socket at
  // the number the drop file names (0..2 are taken first, so the socket, at 3 or above, comes
  // last; a dup2 onto its own number clears close-on-exec as well).
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_adddup2(&actions, devNull, 0);
  posix_spawn_file_actions_adddup2(&actions, console, 1);
  posix_spawn_file_actions_adddup2(&actions, console, 2);
  posix_spawn_file_actions_adddup2(&actions, sv[1], spec_.socketFd);
  posix_spawn_file_actions_addchdir_np(&actions, gameDir.c_str());
  pid_t pid = -1;
  // posix_spawn returns its error number rather than setting errno, so the unusable descriptors
  // caught here are reported as EBADF through the same path. A socket at 0 to 2 would be
  // overwritten by the earlier dup2 actions.
  const int spawned = (console < 0 || devNull < 0 || sv[1] <= 2)
                          ? EBADF
                          : posix_spawn(&pid, program, &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) {
    ADD_FAILURE() << "starting " << program << ": " << std::strerror(spawned);
    close(sv[0]);
    close(sv[1]);
    if (console >= 0)
      close(console);
    if (devNull >= 0)
      close(devNull);
    return;
  }
  // The test must not keep the door's end open: while any copy exists, reading fd_ does not report
  // end of file after the door has gone.
  close(sv[1]);
  if (console >= 0)
    close(console);
  if (devNull >= 0)
    close(devNull);
  pid_ = pid;
  fd_ = sv[0];
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

// On a socket the keys are telnet data, where a 0xFF byte must be doubled or the receiver takes it
// as the start of a command. A pseudo-terminal gets the keys unchanged.
void Door::send(std::string_view keys) {
  if (spec_.connection == Connection::Socket) {
    std::string escaped;
    for (char c : keys) {
      escaped += c;
      if (static_cast<uint8_t>(c) == kIac)
        escaped += c;
    }
    sendRaw(escaped);
  } else {
    sendRaw(keys);
  }
}

// Sends everything or stops when the connection fails, without telling the caller. The pumping
// inside can receive a probe and so come back here through answer.
void Door::sendRaw(std::string_view bytes) {
  while (!bytes.empty() && fd_ >= 0) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the test
    // program. A pseudo-terminal is no socket, so send fails with ENOTSOCK and write takes over.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK)
      n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if (errno == EAGAIN) {
        // The door does not read as fast as we type: read its output meanwhile.
        pumpOnce(milliseconds{20});
        continue;
      }
      return; // the door is gone
    }
    // The kernel may take only part: if 4 of 10 bytes went out, the remaining 6 are tried in the
    // next round.
    bytes.remove_prefix(static_cast<size_t>(n));
    // Keep the door's output flowing so that neither side blocks on a full buffer.
    if (!bytes.empty())
      pumpOnce(milliseconds{0});
  }
}

// Each byte is a separate send followed by gap of reading, as from a slow typist. A multi-byte key
// such as an arrow is therefore split up too; use send to keep it together.
void Door::sendKeys(std::string_view keys, milliseconds gap) {
  for (char c : keys) {
    send(std::string_view(&c, 1));
    pumpFor(gap);
  }
}

// Does at most one read and returns true only if bytes arrived, so false can mean a timeout, an
// interruption or a closed connection.
bool Door::pumpOnce(milliseconds timeout) {
  if (fd_ < 0 || eof_) {
    // With nothing left to poll, a short sleep keeps the waiting loops from spinning while they
    // wait for the process to end.
    if (timeout.count() > 0)
      std::this_thread::sleep_for(std::min(timeout, milliseconds{10}));
    return false;
  }
  pollfd p{fd_, POLLIN, 0};
  int r = poll(&p, 1, static_cast<int>(timeout.count()));
  if (r <= 0)
    return false;
  char buffer[65536];
  ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n > 0) {
    receive(std::string_view(buffer, static_cast<size_t>(n)));
    return true;
  }
  // A socket reports the door's end as a read of 0 bytes, a Linux pseudo-terminal as the error
  // EIO; both set eof_. Interruption and "nothing yet" leave the connection open.
  if (n == 0 || (errno != EINTR && errno != EAGAIN))
    eof_ = true;
  return false;
}

// Keeps reading for the whole duration, even if the door is silent or gone. The cast rounds down,
// so less than a millisecond left ends the loop.
void Door::pumpFor(milliseconds duration) {
  auto deadline = Clock::now() + duration;
  while (true) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      break;
    pumpOnce(left);
  }
}

void Door::receive(std::string_view bytes) {
  // raw_ keeps the bytes as they came off the wire, telnet commands included; decoded_ receives
  // them later without those.
  raw_.append(bytes);
  if (spec_.connection == Connection::Socket) {
    receiveTelnet(bytes);
  } else {
    receiveDecoded(bytes);
  }
}

// A telnet client: commands are recorded and answered (agree to the server echoing and
// suppressing go-ahead, refuse the rest), IAC IAC is one 0xFF data byte.
void Door::receiveTelnet(std::string_view bytes) {
  std::string data;
  for (char ch : bytes) {
    auto b = static_cast<uint8_t>(ch);
    // The state is a member, so a command split between two reads is still understood. FF FB 01
    // goes through states 1 and 2, is recorded as (251, 1), answered with FF FD 01, and leaves
    // state 0 with nothing added to the data.
    switch (telnetState_) {
    case 0:
      if (b == kIac) {
        telnetState_ = 1;
      } else {
        data += ch;
      }
      break;
    case 1: // after IAC
      if (b == kIac) {
        data += ch;
        telnetState_ = 0;
      } else if (b >= kWill && b <= kDont) {
        telnetCommand_ = b;
        telnetState_ = 2;
      } else if (b == kSb) {
        telnetState_ = 3;
      } else {
        telnet_.emplace_back(b, 0);
        telnetState_ = 0;
      }
      break;
    case 2: { // option of WILL/WONT/DO/DONT
      telnet_.emplace_back(telnetCommand_, b);
      std::string reply;
      // Only WILL and DO are answered. WONT and DONT are just recorded, since replying to a
      // refusal could start an endless exchange.
      if (telnetCommand_ == kWill) {
        bool agree = b == 1 || b == 3; // ECHO, SUPPRESS-GO-AHEAD
        reply = {static_cast<char>(kIac), static_cast<char>(agree ? kDo : kDont),
                 static_cast<char>(b)};
      } else if (telnetCommand_ == kDo) {
        bool agree = b == 3;
        reply = {static_cast<char>(kIac), static_cast<char>(agree ? kWill : kWont),
                 static_cast<char>(b)};
      }
      if (!reply.empty())
        answer(reply);
      telnetState_ = 0;
      break;
    }
    // The contents of a subnegotiation are skipped; only its completion is recorded. IAC followed
    // by anything but SE, such as a doubled 0xFF in the contents, returns to skipping.
    case 3: // subnegotiation
      if (b == kIac)
        telnetState_ = 4;
      break;
    case 4:
      telnetState_ = b == kSe ? 0 : 3;
      if (b == kSe)
        telnet_.emplace_back(kSb, 0);
      break;
    }
  }
  receiveDecoded(data);
}

void Door::receiveDecoded(std::string_view bytes) {
  // Probes stay in decoded_, so waitForBytes can find them although the screen never gets them.
  // The held-back tail was appended by an earlier call and is not added again.
  decoded_.append(bytes);
  std::string buffer = probeTail_;
  buffer.append(bytes);
  probeTail_.clear();
  // Everything before fed has been shown on the screen or taken out as a probe; the bytes from fed
  // to i are still to be shown.
  size_t fed = 0;
  size_t i = 0;
  while (i < buffer.size()) {
    if (buffer[i] != '\x1b') {
      ++i;
      continue;
    }
    std::string_view rest(buffer.data() + i, buffer.size() - i);
    auto isPrefix = [&](std::string_view probe) {
      return rest.size() < probe.size() && probe.substr(0, rest.size()) == rest;
    };
    if (rest.substr(0, kCursorProbe.size()) == kCursorProbe) {
      // The text before the probe must reach the screen first, because the reply reports where the
      // cursor stands at that point. After "AB" at the top left of an empty screen the answer is
      // ESC [1;3R.
      feedScreen(std::string_view(buffer).substr(fed, i - fed));
      ++cprProbes_;
      // The probe is counted even for a silent terminal, so a test can tell a door that did not
      // ask from one that got no answer.
      if (spec_.replies != TerminalReplies::Silent) {
        auto [row, column] = cursor();
        answer("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "R");
      }
      i += kCursorProbe.size();
      fed = i;
    } else if (rest.substr(0, kRipProbe.size()) == kRipProbe) {
      feedScreen(std::string_view(buffer).substr(fed, i - fed));
      ++ripProbes_;
      if (spec_.replies == TerminalReplies::Rip)
        answer(kRipReply);
      i += kRipProbe.size();
      // True only when the buffer ends inside a possible probe, so at most three bytes are held
      // back. They appear on the screen only if later bytes show they were something else.
      fed = i;
    } else if (isPrefix(kCursorProbe) || isPrefix(kRipProbe)) {
      // Maybe a probe split across reads: hold it back until the next bytes arrive.
      feedScreen(std::string_view(buffer).substr(fed, i - fed));
      probeTail_ = std::string(rest);
      return;
    } else {
      // Some other escape sequence: only its ESC is stepped over, and the sequence stays in the
      // stretch that goes to the screen.
      ++i;
    }
  }
  feedScreen(std::string_view(buffer).substr(fed));
}

void Door::feedScreen(std::string_view bytes) {
  if (bytes.empty())
    return;
  std::string utf8;
  if (charset_ == Charset::Utf8) {
    utf8 = bytes;
  } else {
    // Bytes below 0x80 are the same in both character sets, so escape sequences pass unchanged.
    // Byte 0xDB is entry 91 of the table, U+2588, the full block.
    for (char ch : bytes) {
      auto b = static_cast<uint8_t>(ch);
      if (b < 0x80) {
        utf8 += ch;
      } else {
        appendUtf8(utf8, kCp437High[b - 0x80]);
      }
    }
  }
  std::string shielded;
  terminal_->shield.filter(utf8, shielded);
  vterm_input_write(terminal_->vt, shielded.data(), shielded.size());
}

// Uses sendRaw rather than send because telnet replies begin with a real IAC, which must not be
// doubled.
void Door::answer(std::string_view bytes) { sendRaw(bytes); }

// Cells never written count as spaces and trailing spaces are cut, so a search for text ending in
// spaces fails at the end of a row. A row outside the screen gives an empty string.
std::string Door::rowText(int row) const {
  std::string text;
  for (int column = 1; column <= terminal_->columns; ++column) {
    VTermScreenCell cell{};
    if (!terminal_->cell(row, column, cell))
      break;
    if (cell.chars[0] == 0) {
      text += ' ';
    } else {
      for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k]; ++k) {
        appendUtf8(text, cell.chars[k]);
      }
    }
    // A double-width character covers two cells: the loop skips the second, which would otherwise
    // add a stray space.
    if (cell.width > 1)
      column += cell.width - 1;
  }
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

std::string Door::screenText() const {
  std::string text;
  for (int row = 1; row <= terminal_->rows; ++row)
    text += rowText(row) + "\n";
  return text;
}

// An empty string means the position is off the screen; a blank cell gives one space.
std::string Door::cellText(int row, int column) const {
  VTermScreenCell cell{};
  std::string text;
  if (!terminal_->cell(row, column, cell))
    return text;
  if (cell.chars[0] == 0)
    return " ";
  for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k]; ++k) {
    appendUtf8(text, cell.chars[k]);
  }
  return text;
}

// Rebuilds the PC text attribute: foreground in bits 0 to 3, background in 4 to 6, blink in 7.
// Bold yellow on blue, ESC [1;33;44m, has indexes 3 and 4, which map to 6 and 1; bold makes the 6
// a 14, so the result is 0x1E. A position off the screen or a colour beyond the basic sixteen
// gives -1.
int Door::cellAttribute(int row, int column) const {
  VTermScreenCell cell{};
  if (!terminal_->cell(row, column, cell))
    return -1;
  auto pc = [](const VTermColor &c, bool isForeground) -> int {
    if (isForeground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) {
      return isForeground ? 7 : 0;
    }
    if (!VTERM_COLOR_IS_INDEXED(&c) || c.indexed.idx > 15)
      return -1;
    int idx = c.indexed.idx;
    return kAnsiToPc[idx & 7] | (idx & 8);
  };
  // Reverse video swaps the colours, and the flag passed to pc swaps with them so that each
  // default is still recognised by its original role. Default colours reversed give 0 on 7, or
  // 0x70.
  VTermColor fgColour = cell.fg, bgColour = cell.bg;
  if (cell.attrs.reverse)
    std::swap(fgColour, bgColour);
  int fg = pc(fgColour, !cell.attrs.reverse);
  int bg = pc(bgColour, cell.attrs.reverse);
  if (fg < 0 || bg < 0)
    return -1;
  if (cell.attrs.bold)
    fg |= 8;
  int attribute = fg | ((bg & 7) << 4);
  // The attribute byte has three bits for the background, so a bright background shares the top
  // bit with blink and the two cannot be told apart in the result.
  if (cell.attrs.blink || (bg & 8))
    attribute |= 0x80;
  return attribute;
}

std::pair<int, int> Door::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_->vt), &pos);
  return {pos.row + 1, pos.col + 1};
}

std::string Door::consoleOutput() const {
  std::ifstream in(consoleLog_, std::ios::binary);
  std::ostringstream s;
  if (in)
    s << in.rdbuf();
  return s.str();
}

std::string Door::dump() const {
  std::ostringstream s;
  s << "\n--- screen ---\n";
  for (int row = 1; row <= terminal_->rows; ++row) {
    char label[16];
    std::snprintf(label, sizeof label, "%2d|", row);
    s << label << rowText(row) << "\n";
  }
  auto [row, column] = cursor();
  s << "--- cursor " << row << "," << column;
  if (exitCode_)
    s << "; exited with " << *exitCode_;
  s << " ---\n";
  // On a pseudo-terminal the door's error output is already part of the screen; only a socket door
  // has a separate log.
  if (spec_.connection == Connection::Socket)
    s << "--- console ---\n" << consoleOutput();
  return s.str();
}

// Looks before it reads, so text already on the screen succeeds at once. Text drawn and erased
// within one read is missed here; waitForBytes searches the whole history instead.
testing::AssertionResult Door::waitForText(std::string_view text, milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (true) {
    if (screenText().find(text) != std::string::npos)
      return testing::AssertionSuccess();
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    // Giving up early takes both conditions: end of file means no more output can come, and
    // reaping puts the exit code into the dump.
    if (left.count() <= 0 || (eof_ && reap(false)))
      break;
    pumpOnce(std::min(left, milliseconds{100}));
    if (eof_)
      reap(false);
  }
  return testing::AssertionFailure() << "text \"" << text << "\" not shown" << dump();
}

testing::AssertionResult Door::waitForRow(int row, std::string_view text, milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (true) {
    if (rowText(row).find(text) != std::string::npos)
      return testing::AssertionSuccess();
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || (eof_ && reap(false)))
      break;
    pumpOnce(std::min(left, milliseconds{100}));
    if (eof_)
      reap(false);
  }
  return testing::AssertionFailure() << "text \"" << text << "\" not on row " << row << dump();
}

// Searches everything decoded since the door started, so a match may come from long before this
// call.
testing::AssertionResult Door::waitForBytes(std::string_view bytes, milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (true) {
    if (decoded_.find(bytes) != std::string::npos)
      return testing::AssertionSuccess();
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || (eof_ && reap(false)))
      break;
    pumpOnce(std::min(left, milliseconds{100}));
    if (eof_)
      reap(false);
  }
  return testing::AssertionFailure() << "bytes not received" << dump();
}

void Door::hangUp() {
  if (fd_ >= 0)
    close(fd_);
  // Marks the connection as gone for sendRaw and pumpOnce, and keeps the destructor from closing a
  // descriptor number that may since have been reused. The process is left running, so waitExit
  // can still observe how it reacts.
  fd_ = -1;
}

// waitpid can collect a process only once, so the result is kept and later calls return it. A
// death by signal is reported as in a shell: SIGKILL, 9, gives 137.
bool Door::reap(bool block) {
  if (exitCode_)
    return true;
  if (pid_ <= 0)
    return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (r != pid_)
    return false;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

std::optional<int> Door::waitExit(milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!reap(false)) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE() << "the door did not end in time" << dump();
      killGroup();
      return std::nullopt;
    }
    // Reading while waiting matters: a door blocked on a full output buffer could never reach its
    // end.
    pumpOnce(std::min(left, milliseconds{20}));
  }
  // Whatever it wrote before it ended.
  while (pumpOnce(milliseconds{0})) {
  }
  return exitCode_;
}

bool Door::processGroupAlive() const {
  if (pid_ <= 0)
    return false;
  // The door itself still running says enough (one small read instead of a walk through every
  // process, which callers polling every few milliseconds on many nodes would pay dearly).
  if (!exitCode_) {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat;
    if (std::getline(in, stat)) {
      const size_t close = stat.rfind(')');
      // The state letter stands two characters after the last parenthesis, as in "123 (name) S 1".
      // For a zombie (Z) or dead (X) door the search goes on, since programs it started may still
      // run in its group.
      if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
          stat[close + 2] != 'X')
        return true;
    }
  }
  return processGroupHasLiveMembers(pid_);
}

void Door::killGroup() {
  if (pid_ <= 0)
    return;
  // A negative pid addresses the whole group. This is done even when the door has already been
  // reaped, because its children can outlive it.
  kill(-pid_, SIGKILL);
  if (!exitCode_) {
    // Also aimed at the process itself, in case a freshly forked child has not yet become leader
    // of its own group. It is skipped after reaping, when the number may belong to another
    // process.
    kill(pid_, SIGKILL);
    reap(true);
  }
  // Killed grandchildren are reaped by init; wait until none is left running.
  auto deadline = Clock::now() + milliseconds{2000};
  while (processGroupHasLiveMembers(pid_) && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds{5});
  }
}

bool processGroupHasLiveMembers(pid_t group) {
  // No process at all in the group (not even a zombie): nothing to look for.
  if (kill(-group, 0) != 0 && errno == ESRCH)
    return false;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    // A process may end between being listed and being read; it is then simply skipped.
    if (!std::getline(in, stat))
      continue;
    // pid (comm) state ppid pgrp ...; comm may hold spaces and parentheses.
    size_t close = stat.rfind(')');
    // Searching from the right finds the end of the name even when the name itself contains a
    // closing parenthesis.
    if (close == std::string::npos)
      continue;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (!(fields >> state >> ppid >> pgrp))
      continue;
    if (pgrp == group && state != 'Z' && state != 'X')
      return true;
  }
  return false;
}

} // namespace gp::e2e
