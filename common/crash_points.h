// Test-only crash points: a run given crashAt = k kills its own process (SIGKILL) at its k-th
// step boundary, as a power cut or a kill would stop it, so that tests can show what a crash at
// each point leaves behind. With crashAt = 0 a step does nothing.
#pragma once

#include <signal.h>
#include <unistd.h>

namespace gp {

class CrashPoints {
public:
  explicit CrashPoints(int crashAt) : crashAt_(crashAt) {}
  void step() {
    if (crashAt_ > 0 && ++count_ == crashAt_) {
      ::kill(::getpid(), SIGKILL);
    }
  }

private:
  int crashAt_;
  int count_ = 0;
};

} // namespace gp
