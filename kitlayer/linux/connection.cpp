#include "kitlayer/linux/connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace gp {
namespace {

// A peer that takes no output for this long is gone (a client that froze, a dead route).
constexpr int kWriteStallMilliseconds = 60 * 1000;
constexpr size_t kReadChunk = 4096;
constexpr size_t kWriteChunk = 512;

} // namespace

Connection::Connection(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd) {
  terminal_ = isatty(inputFd_) && tcgetattr(inputFd_, &saved_) == 0;
}

void Connection::markLost(const std::string &reason) {
  if (!lost_) {
    lost_ = true;
    lostReason_ = reason;
  }
}

void Connection::setRawMode(bool raw) {
  if (!terminal_ || raw == raw_)
    return;
  if (raw) {
    struct termios t = saved_;
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(inputFd_, TCSANOW, &t) == 0)
      raw_ = true;
  } else {
    tcsetattr(inputFd_, TCSANOW, &saved_);
    raw_ = false;
  }
}

bool Connection::readSome(std::string &raw, bool socket) {
  if (lost_)
    return false;
  struct pollfd p = {inputFd_, POLLIN, 0};
  int ready = poll(&p, 1, 0);
  if (ready <= 0)
    return true; // nothing waiting (or interrupted: try again later)
  if (p.revents & POLLNVAL) {
    markLost("the connection's descriptor is closed");
    return false;
  }
  char buffer[kReadChunk];
  ssize_t n = socket ? recv(inputFd_, buffer, sizeof buffer, MSG_DONTWAIT)
                     : ::read(inputFd_, buffer, sizeof buffer);
  if (n > 0) {
    raw.append(buffer, static_cast<size_t>(n));
    return true;
  }
  if (n == 0) {
    markLost("the caller hung up");
    return false;
  }
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
    return true;
  markLost(std::string("reading failed: ") + std::strerror(errno));
  return false;
}

bool Connection::writeAll(std::string_view bytes, bool socket) {
  int waited = 0;
  while (!bytes.empty()) {
    if (lost_)
      return false;
    struct pollfd p = {outputFd_, POLLOUT, 0};
    int ready = poll(&p, 1, 1000);
    if (ready <= 0 && stopCheck_ && stopCheck_()) {
      markLost("ended by a signal");
      return false;
    }
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      markLost(std::string("waiting to write failed: ") + std::strerror(errno));
      return false;
    }
    if (ready == 0) {
      waited += 1000;
      if (waited >= kWriteStallMilliseconds) {
        markLost("the caller takes no output");
        return false;
      }
      continue;
    }
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      markLost("the caller hung up");
      return false;
    }
    size_t chunk = bytes.size() < kWriteChunk ? bytes.size() : kWriteChunk;
    ssize_t n = socket ? send(outputFd_, bytes.data(), chunk, MSG_DONTWAIT | MSG_NOSIGNAL)
                       : ::write(outputFd_, bytes.data(), chunk);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      waited = 0;
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
      continue;
    markLost(n == 0 ? std::string("the caller takes no output")
                    : std::string("writing failed: ") + std::strerror(errno));
    return false;
  }
  return true;
}

SocketConnection::SocketConnection(int socketFd) : Connection(socketFd, socketFd) {
  writeAll(TelnetDecoder::negotiation(), true);
}

SocketConnection::~SocketConnection() { close(inputFd_); }

bool SocketConnection::read(std::string &data) {
  std::string raw;
  bool ok = readSome(raw, true);
  std::string replies;
  decoder_.feed(raw, data, replies);
  if (!replies.empty() && ok)
    writeAll(replies, true);
  return ok;
}

bool SocketConnection::write(std::string_view bytes) { return writeAll(telnetEscape(bytes), true); }

StdioConnection::StdioConnection(int inputFd, int outputFd) : Connection(inputFd, outputFd) {}

void LineEndFolder::feed(std::string_view input, std::string &out) {
  for (char c : input) {
    if (c == '\r') {
      out.push_back('\r');
      afterCr_ = true;
      continue;
    }
    if (c == '\n' || c == '\0') {
      // LF or NUL after CR complete the Enter already given; a lone LF is one, a lone NUL
      // passes (the kit drops it).
      if (!afterCr_)
        out.push_back(c == '\n' ? '\r' : c);
      afterCr_ = false;
      continue;
    }
    out.push_back(c);
    afterCr_ = false;
  }
}

bool StdioConnection::read(std::string &data) {
  std::string raw;
  const bool ok = readSome(raw, false);
  lineEnds_.feed(raw, data);
  return ok;
}

bool StdioConnection::write(std::string_view bytes) {
  std::string out(bytes);
  for (char &c : out) {
    if (static_cast<unsigned char>(c) == 0xFF)
      c = ' ';
  }
  return writeAll(out, false);
}

ReportConnection::ReportConnection(int inputFd, int outputFd) : Connection(inputFd, outputFd) {
  leaveTerminalAlone();
}

bool ReportConnection::read(std::string &) { return !lost(); }

bool ReportConnection::write(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (state_) {
    case State::Escape:
      state_ = c == '[' ? State::Csi : State::Text;
      continue;
    case State::Csi:
      if (u >= 0x40 && u <= 0x7E)
        state_ = State::Text;
      continue;
    case State::Text:
      break;
    }
    if (u == 0x1B) {
      state_ = State::Escape;
    } else if (c == '\n') {
      if (lineHasText_)
        out.push_back('\n');
      lineHasText_ = false;
    } else if ((c == ' ' || c == '\t') && !lineHasText_) {
      // Leading blanks are left out: a line of blanks is an empty line.
    } else if (c == '\t' || u >= 0x20) {
      out.push_back(c);
      lineHasText_ = true;
    }
  }
  if (out.empty())
    return !lost();
  return writeAll(out, false);
}

void ReportConnection::finish() {
  if (lineHasText_) {
    lineHasText_ = false;
    writeAll("\n", false);
  }
}

int LocalConnection::consoleRows() const {
  struct winsize w = {};
  if (ioctl(outputFd_, TIOCGWINSZ, &w) != 0)
    return 0;
  return w.ws_row;
}

bool isOpenSocket(int fd) {
  if (fd < 0 || fcntl(fd, F_GETFD) < 0)
    return false;
  struct stat st = {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace gp
