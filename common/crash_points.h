// Test-only crash points: a run given crashAt = k kills its own process (SIGKILL) at its k-th
// step boundary, as a power cut or a kill would stop it, so that tests can show what a crash at
// each point leaves behind. With crashAt = 0 a step does nothing.
//
// Each boundary is named for what the run has done when it is reached ("GP3077.USR renamed in").
// A run given a note file writes the name of the boundary it dies at into it just before the
// kill, so that a test that kills at step k can say where that was.
#pragma once

#include <string>
#include <string_view>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace gp {

class CrashPoints {
public:
  explicit CrashPoints(int crashAt, std::string note = {})
      : crashAt_(crashAt), note_(std::move(note)) {}

  // A step boundary: what was done, and what it was done to (a file's name, say), if anything.
  void step(std::string_view what, std::string_view which = {}) {
    if (crashAt_ > 0 && ++count_ == crashAt_) {
      writeNote(what, which);
      ::kill(::getpid(), SIGKILL);
    }
  }

private:
  void writeNote(std::string_view what, std::string_view which) const {
    if (note_.empty())
      return;
    std::string text(which);
    if (!text.empty())
      text += ' ';
    text += what;
    const int fd = ::open(note_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
      return;
    // The note is all a test learns of where the run died; a short write leaves it shorter.
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
  }

  int crashAt_;
  std::string note_;
  int count_ = 0;
};

} // namespace gp
