// The caller's connection, one implementation per mode: a telnet socket handed over by the BBS,
// the standard input and output the BBS runs the door on, and the sysop's own terminal.
#pragma once

#include <termios.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kitlayer/linux/telnet.h"

namespace gp {

class Connection {
public:
  virtual ~Connection() = default;

  // Descriptor that becomes readable when input arrives; -1 once the connection is lost.
  int inputFd() const { return lost_ ? -1 : inputFd_; }

  // Appends the input waiting now (decoded: telnet commands stripped, line ends folded) to
  // `data`; never blocks. Returns false when the connection is lost (end of file, hang-up,
  // reset, I/O error).
  virtual bool read(std::string &data) = 0;
  // Sends the bytes, escaped as the mode needs. Waits while the peer is slow, up to a stall
  // limit; returns false when the connection is lost (then nothing more is sent).
  virtual bool write(std::string_view bytes) = 0;

  // Terminal mode of the descriptors when they are a terminal (nothing otherwise): raw while
  // the door runs, the original settings before a child program runs and at the end.
  void setRawMode(bool raw);
  // The door is ending: output a mode holds back goes out.
  virtual void finish() {}

  // The descriptors a child program gets as its standard input, output and error.
  int childInputFd() const { return inputFd_; }
  int childOutputFd() const { return outputFd_; }

  // Asked while a write waits for the peer; true ends the wait and the connection (a signal
  // that ends the door).
  void setStopCheck(std::function<bool()> check) { stopCheck_ = std::move(check); }

  bool lost() const { return lost_; }
  const std::string &lostReason() const { return lostReason_; }
  bool isTerminal() const { return terminal_; }
  // The client's window rows as it reported them (telnet NAWS); 0 when unknown.
  virtual int reportedRows() const { return 0; }

protected:
  Connection(int inputFd, int outputFd);
  // The descriptors are never put in raw mode (an unattended run's inherited terminal).
  void leaveTerminalAlone() { terminal_ = false; }
  // Writes bytes as they are; false when the connection is lost.
  bool writeAll(std::string_view bytes, bool socket);
  bool readSome(std::string &raw, bool socket);
  void markLost(const std::string &reason);

  int inputFd_;
  int outputFd_;

private:
  std::function<bool()> stopCheck_;
  bool lost_ = false;
  std::string lostReason_;
  bool terminal_ = false;
  bool raw_ = false;
  struct termios saved_ = {};
};

// DOOR32.SYS comm type 2: the socket is the caller's telnet connection. Sends the door's telnet
// negotiation when made. Owns the descriptor (closes it when destroyed).
class SocketConnection : public Connection {
public:
  explicit SocketConnection(int socketFd);
  ~SocketConnection() override;
  bool read(std::string &data) override;
  bool write(std::string_view bytes) override;
  int reportedRows() const override { return decoder_.windowRows(); }

private:
  TelnetDecoder decoder_;
};

// The Enter key as callers' terminals send it: CR LF, CR NUL, a lone CR and a lone LF are each
// one CR. Resumes at any byte boundary (a CR at the end of one read swallows the LF or NUL that
// starts the next); other bytes pass unchanged.
class LineEndFolder {
public:
  void feed(std::string_view input, std::string &out);

private:
  bool afterCr_ = false;
};

// Standard input and output (any drop file other than a telnet DOOR32.SYS): the BBS, or its
// pseudo-terminal, carries the bytes. 0xFF is never sent (the BBS would not escape it for a
// telnet caller): it goes out as a space. BBSes pass the telnet client's line ends through:
// they are folded as on a socket.
class StdioConnection : public Connection {
public:
  StdioConnection(int inputFd, int outputFd);
  bool read(std::string &data) override;
  bool write(std::string_view bytes) override;

private:
  LineEndFolder lineEnds_;
};

// An unattended sysop run's report on standard output: plain lines for a log (line ends as
// "\n", empty lines and escape sequences left out, other control characters dropped). Input
// is never read; the descriptors are only handed to commands the run starts.
class ReportConnection : public Connection {
public:
  ReportConnection(int inputFd, int outputFd);
  bool read(std::string &data) override;
  bool write(std::string_view bytes) override;
  void finish() override;

private:
  enum class State { Text, Escape, Csi };
  State state_ = State::Text;
  bool lineHasText_ = false;
};

// Local mode: the sysop's own terminal on standard input and output.
class LocalConnection : public StdioConnection {
public:
  using StdioConnection::StdioConnection;
  // Rows and columns of the terminal; 0 when not a terminal.
  int consoleRows() const;
};

// True when fd is an open socket.
bool isOpenSocket(int fd);

} // namespace gp
