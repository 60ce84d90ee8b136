#include "kitlayer/linux/sysop_console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "kitlayer/linux/connection.h"
#include "kitlayer/linux/console_input.h"
#include "kitlayer/linux/cp437.h"
#include "kitlayer/linux/screen_model.h"

namespace gp {
namespace {

constexpr size_t kMaxQueued = 1 << 20; // console output held back before it is dropped
constexpr int kStatusRows = 2;
constexpr char kDetachKey = 0x1D; // Ctrl-]
constexpr int kHandshakeMilliseconds = 5000;

bool makeAddress(const std::string &path, sockaddr_un &address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path)
    return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Connects to a Unix-domain socket; the descriptor or -1 with errno set. A probe does not wait
// when the listener's queue is full (EAGAIN).
int connectTo(const sockaddr_un &address, bool probe = false) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (probe ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0)
    return -1;
  if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

void sendLine(int fd, std::string_view line) {
  // A refused console gets its one line best effort; nothing waits for it.
  ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)n;
}

// The program a process runs, as the kernel names it ("" when it cannot be read). A program
// replaced on disk while it runs keeps its path, marked " (deleted)"; the mark is dropped.
std::string programOf(const std::string &process) {
  char buffer[4096];
  const ssize_t n = readlink(("/proc/" + process + "/exe").c_str(), buffer, sizeof buffer - 1);
  if (n <= 0)
    return "";
  std::string path(buffer, static_cast<size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted))
    path.resize(path.size() - kDeleted.size());
  return path;
}

// Whether the file at path can be this user's node's console socket: a socket itself (not a
// link to one) of this user that nobody else may use, as a node makes it. Says why not.
bool socketFileIsOurs(const std::string &path, std::string &why) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0)
    return true; // nothing there: the connect says so
  if (!S_ISSOCK(st.st_mode)) {
    why = "is not a socket";
    return false;
  }
  if (st.st_uid != geteuid()) {
    why = "belongs to user " + std::to_string(st.st_uid) + ", not to you";
    return false;
  }
  if ((st.st_mode & 0077) != 0) {
    why = "may be used by other users (a node makes it for its own user alone)";
    return false;
  }
  return true;
}

// Whether the process listening behind a connected socket is a door of this user: the kernel's
// credentials of the peer name this user, and it runs this program (where /proc tells). Says why
// not.
bool peerIsOurDoor(int fd, std::string &why) {
  struct ucred peer = {};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) {
    why = "does not say who listens on it";
    return false;
  }
  if (peer.uid != geteuid()) {
    why = "is listened on by user " + std::to_string(peer.uid) + ", not by you";
    return false;
  }
  const std::string own = programOf("self");
  const std::string theirs = programOf(std::to_string(peer.pid));
  if (!own.empty() && !theirs.empty() && own != theirs) {
    why = "is listened on by " + theirs + " (process " + std::to_string(peer.pid) +
          "), not by a door of " + own;
    return false;
  }
  return true;
}

} // namespace

std::string consoleSocketName(int node) { return "NODE" + std::to_string(node) + ".SCK"; }

// ---------------------------------------------------------------------------------------------
// The node's end

ConsoleServer::~ConsoleServer() { close(); }

bool ConsoleServer::listen(const std::string &path, std::string &error) {
  close();
  sockaddr_un address;
  if (!makeAddress(path, address)) {
    error = "the console socket's path is too long for a Unix-domain socket: " + path;
    return false;
  }
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = path + " is in the way of the node's console socket and is not a socket";
      return false;
    }
    // A socket nobody listens on is what a killed node leaves behind.
    const int probe = connectTo(address, true);
    if (probe >= 0 || errno == EAGAIN) {
      if (probe >= 0)
        ::close(probe);
      error = "another door runs as this node: its console socket " + path + " is in use";
      return false;
    }
    unlink(path.c_str());
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::string("no console socket: ") + std::strerror(errno);
    return false;
  }
  // Only the door's own user may connect: the file is made 0600 from the start.
  const mode_t mask = umask(0177);
  const int bound = bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
  const int bindError = errno;
  umask(mask);
  if (bound != 0 || ::listen(fd, 4) != 0) {
    error = "cannot listen at " + path + ": " + std::strerror(bound != 0 ? bindError : errno);
    ::close(fd);
    if (bound == 0)
      unlink(path.c_str());
    return false;
  }
  chmod(path.c_str(), 0600);
  listenFd_ = fd;
  path_ = path;
  return true;
}

void ConsoleServer::close() {
  detach();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    unlink(path_.c_str());
  }
}

void ConsoleServer::detach() {
  if (clientFd_ >= 0) {
    ::close(clientFd_);
    clientFd_ = -1;
  }
  out_.clear();
  rows_ = 25;
  sizeNext_ = false;
}

bool ConsoleServer::acceptWaiting() {
  bool attachedNow = false;
  while (listenFd_ >= 0) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
      break;
    struct ucred peer = {};
    socklen_t length = sizeof peer;
    const bool sameUser = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
                          length == sizeof peer && peer.uid == geteuid();
    if (!sameUser) {
      sendLine(fd, "DENIED\n");
      ::close(fd);
    } else if (clientFd_ >= 0) {
      sendLine(fd, "BUSY\n");
      ::close(fd);
    } else {
      clientFd_ = fd;
      out_ = "OK\n";
      rows_ = 25;
      sizeNext_ = false;
      redraw_ = true;
      attachedNow = true;
      pump();
    }
  }
  return attachedNow;
}

void ConsoleServer::read(std::string &keys) {
  char buffer[1024];
  while (clientFd_ >= 0) {
    const ssize_t n = ::recv(clientFd_, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      detach();
      return;
    }
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (sizeNext_) {
        sizeNext_ = false;
        const int rows = std::clamp(static_cast<int>(static_cast<unsigned char>(c)), 3, 255);
        if (rows != rows_) {
          rows_ = rows;
          redraw_ = true;
        }
      } else if (c == '\0') {
        sizeNext_ = true;
      } else {
        keys.push_back(c);
      }
    }
  }
}

void ConsoleServer::send(std::string_view bytes) {
  if (clientFd_ < 0 || bytes.empty())
    return;
  if (out_.size() + bytes.size() > kMaxQueued) {
    // The console does not keep up: what it missed is replaced by a redraw once it does.
    out_.clear();
    redraw_ = true;
    return;
  }
  out_.append(bytes);
  pump();
}

void ConsoleServer::pump() {
  while (clientFd_ >= 0 && !out_.empty()) {
    const ssize_t n = ::send(clientFd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      out_.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      detach();
      return;
    }
  }
}

bool ConsoleServer::takeRedrawRequest() {
  const bool r = redraw_;
  redraw_ = false;
  return r;
}

// ---------------------------------------------------------------------------------------------
// What the console shows

ConsoleView::ConsoleView() : encoder_(makeEncoder(Terminal::Ansi)) {}

void ConsoleView::drawRow(std::string &out, const ScreenBuffer &buffer, int row, int consoleRow,
                          bool last) {
  out += "\x1b[" + std::to_string(consoleRow) + ";1H";
  // The bottom right cell of the console is left alone: writing it scrolls some terminals.
  const int columns = last ? kScreenColumns - 1 : kScreenColumns;
  for (int column = 0; column < columns; ++column) {
    const size_t cell = 2 * (static_cast<size_t>(row) * kScreenColumns + column);
    out += encoder_->setColour(buffer[cell + 1]);
    const unsigned char c = buffer[cell];
    out += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
  }
}

std::string ConsoleView::update(const ScreenBuffer &screen, const ScreenBuffer &status,
                                int consoleRows) {
  const int shown = std::clamp(consoleRows - kStatusRows, 1, kScreenRows);
  const int cursorRow = std::min<int>(screen[kScreenCursorRow], kScreenRows - 1);
  const int cursorColumn = std::min<int>(screen[kScreenCursorColumn], kScreenColumns - 1);
  int top = std::clamp(top_, 0, kScreenRows - shown);
  if (cursorRow < top)
    top = cursorRow;
  if (cursorRow >= top + shown)
    top = cursorRow - shown + 1;
  std::string out;
  bool full = full_ || shown + kStatusRows != rows_ || top != top_;
  if (full) {
    encoder_->forgetColour();
    out += "\x1b[0m\x1b[r\x1b[2J";
  }
  const int consoleLast = shown + kStatusRows;
  auto rowDiffers = [](const ScreenBuffer &a, const ScreenBuffer &b, int row) {
    const size_t at = 2 * static_cast<size_t>(row) * kScreenColumns;
    return std::memcmp(a.data() + at, b.data() + at, 2 * kScreenColumns) != 0;
  };
  for (int i = 0; i < shown; ++i) {
    if (full || rowDiffers(screen, screen_, top + i))
      drawRow(out, screen, top + i, i + 1, false);
  }
  for (int i = 0; i < kStatusRows; ++i) {
    const int row = kScreenRows - kStatusRows + i;
    if (full || rowDiffers(status, status_, row))
      drawRow(out, status, row, shown + 1 + i, shown + 1 + i == consoleLast);
  }
  if (!out.empty() || cursorRow != cursorRow_ || cursorColumn != cursorColumn_) {
    out += "\x1b[" + std::to_string(cursorRow - top + 1) + ";" + std::to_string(cursorColumn + 1) +
           "H";
    out += encoder_->setColour(screen[kScreenAttribute]);
  }
  screen_ = screen;
  status_ = status;
  full_ = false;
  rows_ = consoleLast;
  top_ = top;
  cursorRow_ = cursorRow;
  cursorColumn_ = cursorColumn;
  return out;
}

// ---------------------------------------------------------------------------------------------
// The sysop's end

namespace {

int terminalRows(int fd) {
  struct winsize size = {};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0)
    return std::min<int>(size.ws_row, 255);
  return 25;
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The node's first line, read within the handshake time; empty when none came.
std::string readHandshake(int fd, std::string &rest) {
  std::string line;
  for (int waited = 0; waited < kHandshakeMilliseconds;) {
    struct pollfd p = {fd, POLLIN, 0};
    const int ready = poll(&p, 1, 100);
    if (ready == 0) {
      waited += 100;
      continue;
    }
    if (ready < 0 && errno == EINTR)
      continue;
    char buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return line;
    line.append(buffer, static_cast<size_t>(n));
    if (size_t end = line.find('\n'); end != std::string::npos) {
      rest = line.substr(end + 1);
      line.resize(end);
      return line;
    }
    if (line.size() > 64)
      return std::string();
  }
  return std::string();
}

// Hang-up, termination and window-size signals, read from a descriptor while the console runs.
class ConsoleSignals {
public:
  ConsoleSignals() {
    sigemptyset(&set_);
    for (int s : {SIGHUP, SIGTERM, SIGINT, SIGWINCH})
      sigaddset(&set_, s);
    sigprocmask(SIG_BLOCK, &set_, &saved_);
    fd_ = signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
    // A terminal that went away is seen as an error on the descriptor, not as a signal.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &savedPipe_);
  }
  ~ConsoleSignals() {
    if (fd_ >= 0)
      ::close(fd_);
    sigaction(SIGPIPE, &savedPipe_, nullptr);
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
  }
  ConsoleSignals(const ConsoleSignals &) = delete;
  ConsoleSignals &operator=(const ConsoleSignals &) = delete;
  int fd() const { return fd_; }

private:
  sigset_t set_;
  sigset_t saved_;
  struct sigaction savedPipe_ = {};
  int fd_ = -1;
};

// The sysop's terminal as LocalConnection drives it: raw mode while attached.
class SysopTerminal : public LocalConnection {
public:
  using LocalConnection::LocalConnection;
};

} // namespace

int runSysopConsole(const std::string &path, int node, int in, int out, bool utf8,
                    std::string &error) {
  sockaddr_un address;
  if (!makeAddress(path, address)) {
    error = "the console socket's path is too long: " + path;
    return 1;
  }
  // With a flag directory others may write to, a socket there may be anybody's: the sysop's keys
  // go only to a socket of his own user behind which a door of his runs.
  std::string why;
  if (!socketFileIsOurs(path, why)) {
    error = path + " " + why + ": it is not node " + std::to_string(node) +
            "'s console; nothing was sent";
    return 1;
  }
  const int fd = connectTo(address);
  if (fd < 0) {
    error = "node " + std::to_string(node) + " offers no console (" + path + ": " +
            std::strerror(errno) + "); is a caller on that node?";
    return 1;
  }
  if (!peerIsOurDoor(fd, why)) {
    ::close(fd);
    error = path + " " + why + ": it is not node " + std::to_string(node) +
            "'s console; nothing was sent";
    return 1;
  }
  std::string first;
  const std::string answer = readHandshake(fd, first);
  if (answer != "OK") {
    ::close(fd);
    error = answer == "BUSY" ? "another sysop console is attached to node " + std::to_string(node)
            : answer == "DENIED"
                ? "node " + std::to_string(node) + " runs as another user: its console is not yours"
                : "node " + std::to_string(node) + " did not answer";
    return 1;
  }

  ConsoleSignals signals;
  SysopTerminal terminal(in, out);
  terminal.setRawMode(true);
  Cp437ToUtf8Stream toTerminal;
  Utf8InputDecoder fromTerminal;
  auto show = [&](std::string_view cp437) {
    terminal.write(utf8 ? toTerminal.translate(cp437) : std::string(cp437));
  };
  // The alternate screen keeps the sysop's shell screen for the end.
  terminal.write("\x1b[?1049h");
  show(first);
  int rows = terminalRows(out);
  std::string size = {'\0', static_cast<char>(rows)};
  bool open = sendAll(fd, size);
  std::string farewell = "Console detached from node " + std::to_string(node) + ".";
  while (open) {
    struct pollfd polls[3] = {{fd, POLLIN, 0}, {in, POLLIN, 0}, {signals.fd(), POLLIN, 0}};
    if (poll(polls, signals.fd() >= 0 ? 3 : 2, 1000) < 0 && errno != EINTR)
      break;
    if (polls[2].revents & POLLIN) {
      struct signalfd_siginfo info;
      bool stop = false;
      while (::read(signals.fd(), &info, sizeof info) == sizeof info) {
        if (info.ssi_signo == SIGWINCH) {
          rows = terminalRows(out);
          size = {'\0', static_cast<char>(rows)};
          open = sendAll(fd, size);
        } else {
          stop = true;
        }
      }
      if (stop)
        break;
    }
    if (polls[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[4096];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        farewell = "Node " + std::to_string(node) + " ended; the console is closed.";
        break;
      }
      if (n > 0)
        show(std::string_view(buffer, static_cast<size_t>(n)));
    }
    if (polls[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      std::string typed;
      if (!terminal.read(typed))
        break;
      if (size_t detach = typed.find(kDetachKey); detach != std::string::npos) {
        typed.resize(detach);
        open = false;
      }
      std::string keys;
      if (utf8) {
        fromTerminal.feed(typed, keys);
      } else {
        keys = typed;
      }
      keys.erase(std::remove(keys.begin(), keys.end(), '\0'), keys.end());
      if (!keys.empty() && !sendAll(fd, keys))
        break;
    }
  }
  ::close(fd);
  terminal.write("\x1b[0m\x1b[?1049l" + farewell + "\r\n");
  terminal.setRawMode(false);
  return 0;
}

} // namespace gp
