// The sysop's console for a remote node: the node listens on a Unix-domain socket in the flag
// directory; `gp3077 -SYSOP n` connects the sysop's terminal to it. The node sends the console
// what its screen model shows, with the two-line status area below; the console sends the keys
// the sysop types, which the node takes as the local keyboard's.
//
// Stream from the console to the node: key bytes, except that a NUL byte is followed by one byte
// with the console's rows (sent at the start and whenever the window changes size). Stream from
// the node: one line "OK", "BUSY" or "DENIED", then, after OK, ANSI text for the console's
// terminal in code page 437.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kitlayer/kit.h"
#include "kitlayer/linux/terminal_encoder.h"

namespace gp {

// The socket's name in the flag directory for a node.
std::string consoleSocketName(int node);

// The node's end: the listening socket and at most one attached console. Nothing here blocks:
// output the console cannot take at once is buffered, and past a limit dropped in favour of a
// full redraw.
class ConsoleServer {
public:
  ConsoleServer() = default;
  ~ConsoleServer();
  ConsoleServer(const ConsoleServer &) = delete;
  ConsoleServer &operator=(const ConsoleServer &) = delete;

  // Listens at path (mode 0600). A socket left there by a node that no longer runs is replaced;
  // a live one, or anything that is not a socket, is left alone and reported in `error`.
  bool listen(const std::string &path, std::string &error);
  // Closes the console and the socket and removes the socket file.
  void close();

  bool listening() const { return listenFd_ >= 0; }
  bool attached() const { return clientFd_ >= 0; }
  int listenFd() const { return listenFd_; }
  int clientFd() const { return clientFd_; }
  bool outputPending() const { return !out_.empty(); }

  // Takes waiting connections: the first of the door's own user becomes the console when none is
  // attached; the others are told why not and closed. True when a console was attached now.
  bool acceptWaiting();
  // Appends the keys the console typed to `keys`. A console that went away is detached.
  void read(std::string &keys);
  // Queues bytes for the console and sends what the socket takes now.
  void send(std::string_view bytes);
  void pump();
  // The console's rows (at least 3; 25 until it says).
  int rows() const { return rows_; }
  // True once after output was dropped or the console's size changed: redraw everything.
  bool takeRedrawRequest();

private:
  void detach();

  std::string path_;
  int listenFd_ = -1;
  int clientFd_ = -1;
  std::string out_;
  int rows_ = 25;
  bool redraw_ = false;
  bool sizeNext_ = false; // the next byte is the console's rows
};

// What the console shows: the screen model's rows (as many as fit above the status area, scrolled
// to keep the cursor in view) and the two status rows, sent as the changes since the last update.
class ConsoleView {
public:
  ConsoleView();
  // screen: the node's screen model; status: a screen whose rows 24 and 25 hold the status area.
  // Returns the ANSI text that brings the console up to date ("" when nothing changed).
  std::string update(const ScreenBuffer &screen, const ScreenBuffer &status, int consoleRows);
  // The next update draws everything.
  void invalidate() { full_ = true; }

private:
  void drawRow(std::string &out, const ScreenBuffer &buffer, int row, int consoleRow, bool last);

  std::unique_ptr<TerminalEncoder> encoder_;
  ScreenBuffer screen_{};
  ScreenBuffer status_{};
  bool full_ = true;
  int rows_ = 0;
  int top_ = 0; // first model row shown (0-based)
  int cursorRow_ = -1;
  int cursorColumn_ = -1;
};

// `gp3077 -SYSOP n`: connects the terminal on in/out to the console socket at path and runs until
// the sysop detaches (Ctrl-]), the node ends, or a hang-up or termination signal. utf8: the
// terminal takes UTF-8 (code page 437 is translated both ways). Before a byte is sent the socket
// must be the node's: a socket file (not a link) of this user open to nobody else, listened on
// by a process of this user running this program (SO_PEERCRED, /proc). Returns the exit code: 0
// after a detach or the node's end, 1 when the console could not be attached or the socket is
// not the node's (the reason in `error`).
int runSysopConsole(const std::string &path, int node, int in, int out, bool utf8,
                    std::string &error);

} // namespace gp
