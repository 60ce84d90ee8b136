// End-to-end harness: runs a real door program in a temporary game directory, connected to the
// test through a pseudo-terminal or a socket, and plays the caller's terminal with libvterm.
//
// Rows and columns in this API are 1-based, as a caller sees the screen.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/menu_sections.h"

namespace gp::e2e {

using std::chrono::milliseconds;

inline constexpr milliseconds kDefaultTimeout{5000};

// Keys as a caller's terminal sends them.
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kEscape = "\x1b";
inline constexpr std::string_view kBackspace = "\x08";

// The door under test.
std::string doorBinary();
// True while a process of the group is running (zombies do not count).
bool processGroupHasLiveMembers(pid_t group);
// The repository's installation files.
std::string dataDirectory();

// A temporary directory tree: root/game (the game directory, the door's working directory) and
// root/drop (a drop-file directory). Removed with everything in it on destruction.
class GameDir {
public:
  enum class TextFiles {
    Fixtures,  // small stable texts written here: line N of LINES.DAT reads "line N"
    Installed, // the repository's data/ files; fixtures only for what is missing there
  };

  explicit GameDir(TextFiles texts = TextFiles::Fixtures);
  ~GameDir();
  GameDir(const GameDir &) = delete;
  GameDir &operator=(const GameDir &) = delete;

  const std::string &root() const { return root_; }
  const std::string &path() const { return game_; }
  const std::string &dropDir() const { return drop_; }

  // Writes the four line files with "line N" on every line 1..count, except the lines given.
  void writeLineFixtures(const std::map<int, std::string> &overrides = {}, int count = 500);
  // Writes the four menu files with the 42 sections, each holding "menu NAME".
  void writeMenuFixtures(const std::map<std::string, std::string> &overrides = {});

  // A file in the game directory (or the drop directory).
  void write(const std::string &name, std::string_view content) const;
  void writeDrop(const std::string &name, std::string_view content) const;
  std::optional<std::string> read(const std::string &name) const;
  bool exists(const std::string &name) const;
  // Names of the regular files in the game directory, sorted.
  std::vector<std::string> files() const;

private:
  std::string root_;
  std::string game_;
  std::string drop_;
};

// What line N of the fixture texts reads ("line N").
std::string fixtureLine(int n);

// Drop files as a BBS writes them (CR LF line ends).
struct Caller {
  std::string name = "Test Caller";
  int minutesLeft = 60;
  int node = 1;
  int screenLength = 25;
};
// DOOR32.SYS: commType 0 local, 1 serial, 2 telnet; emulation 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP.
std::string door32Sys(int commType, int handle, const Caller &caller = {}, int emulation = 1);
// DOOR.SYS (52 lines) for a standard input/output door: port "COM0:"; graphics "GR" or "NG".
std::string doorSys(const Caller &caller = {}, std::string_view graphics = "GR");

enum class Connection {
  Pty,    // the door's standard input/output is a pseudo-terminal (local mode, stdio doors)
  Socket, // the door gets one end of a socketpair as an inherited descriptor (telnet)
};

// How the caller's terminal answers the door's probes.
enum class TerminalReplies {
  Ansi,   // answers ESC[6n with the cursor position; ignores ESC[!
  Rip,    // answers ESC[6n and answers ESC[! with a RIPSCRIP reply
  Silent, // an ASCII terminal: answers nothing
};

enum class Charset { Utf8, Cp437 };

struct DoorSpec {
  std::string program; // empty: the door under test
  std::vector<std::string> args;
  Connection connection = Connection::Pty;
  TerminalReplies replies = TerminalReplies::Ansi;
  // Locale of the door's environment; TERM is xterm.
  std::string lang = "C.UTF-8";
  // Pins the door's random seed; nullopt leaves it to the clock.
  std::optional<uint32_t> seed = 1;
  int rows = 25;
  int columns = 80;
  // How to read the bytes the door sends. Default: UTF-8 on a pty under a UTF-8 locale,
  // otherwise code page 437.
  std::optional<Charset> charset;
  // Socket mode: the descriptor number the door inherits the socket as.
  int socketFd = 5;
  // Socket mode: when set, a DOOR32.SYS naming the socket is written to the drop directory.
  std::optional<Caller> door32Caller;
  int door32Emulation = 1;
  std::vector<std::pair<std::string, std::string>> env; // extra environment variables
  // Pty mode: the door runs as this user and group (a test run as root plays the BBS's own
  // unprivileged user); the program must be reachable by it.
  std::optional<std::pair<uid_t, gid_t>> runAs;
};

// One run of a door. The destructor kills the whole process group and reaps the child.
class Door {
public:
  Door(const GameDir &dir, DoorSpec setup);
  ~Door();
  Door(const Door &) = delete;
  Door &operator=(const Door &) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Typing. In socket mode send() escapes 0xFF as a telnet client does; sendRaw() never does.
  void send(std::string_view keys);
  void sendRaw(std::string_view bytes);
  // One key at a time with a short gap, reading the door's output in between.
  void sendKeys(std::string_view keys, milliseconds gap = milliseconds{15});

  // Waits until the text shows anywhere on the screen (or on the given row).
  testing::AssertionResult waitForText(std::string_view text,
                                       milliseconds timeout = kDefaultTimeout);
  testing::AssertionResult waitForRow(int row, std::string_view text,
                                      milliseconds timeout = kDefaultTimeout);
  // Waits until the raw byte stream (after telnet decoding) holds the bytes.
  testing::AssertionResult waitForBytes(std::string_view bytes,
                                        milliseconds timeout = kDefaultTimeout);
  // Reads output for a while (to let the door settle or to see that nothing happens).
  void pumpFor(milliseconds duration);
  // Reads what output there is, waiting for it at most the timeout; true when some came.
  bool pumpOnce(milliseconds timeout);

  // A row's text in UTF-8, trailing blanks removed.
  std::string rowText(int row) const;
  std::string screenText() const; // all rows, one per line
  // The PC attribute of a cell (low nibble foreground, high nibble background, bright bit from
  // bold); -1 when the terminal holds a colour that is no PC colour.
  int cellAttribute(int row, int column) const;
  std::string cellText(int row, int column) const;
  std::pair<int, int> cursor() const; // row, column

  // Everything the door sent, as received (socket mode: before telnet decoding).
  const std::string &rawOutput() const { return raw_; }
  // The door's output after telnet decoding (equal to rawOutput on a pty).
  const std::string &output() const { return decoded_; }
  // Telnet commands the door sent: (command byte, option byte).
  const std::vector<std::pair<uint8_t, uint8_t>> &telnetCommands() const { return telnet_; }
  int cursorProbes() const { return cprProbes_; }
  int ripProbes() const { return ripProbes_; }
  // Socket mode: what the door wrote to its standard output and error.
  std::string consoleOutput() const;

  // The caller hangs up: the socket or the pty master is closed.
  void hangUp();
  // Waits for the door to end, reading its output meanwhile. The exit code, or 128 + signal.
  // On timeout the door is killed and nullopt returned.
  std::optional<int> waitExit(milliseconds timeout = kDefaultTimeout);
  // True while the process group of the door still has members.
  bool processGroupAlive() const;

private:
  void spawn(const GameDir &dir);
  void receive(std::string_view bytes);
  void receiveTelnet(std::string_view bytes);
  void receiveDecoded(std::string_view bytes);
  void feedScreen(std::string_view bytes);
  void answer(std::string_view bytes);
  std::string dump() const;
  void killGroup();
  bool reap(bool block);

  DoorSpec spec_;
  Charset charset_ = Charset::Utf8;
  std::string consoleLog_;
  pid_t pid_ = -1;
  int fd_ = -1; // pty master or our end of the socket
  bool eof_ = false;
  std::optional<int> exitCode_;

  std::string raw_;
  std::string decoded_;
  std::vector<std::pair<uint8_t, uint8_t>> telnet_;
  int telnetState_ = 0;
  uint8_t telnetCommand_ = 0;
  std::string probeTail_; // bytes that may start a probe, held back from the screen
  int cprProbes_ = 0;
  int ripProbes_ = 0;

  struct Terminal;
  std::unique_ptr<Terminal> terminal_;
};

} // namespace gp::e2e
