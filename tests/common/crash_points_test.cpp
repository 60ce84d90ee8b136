// The test-only crash points: a run killed at its k-th step boundary, and the note naming where.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/crash_points.h"
#include "tests/common/store_fixture.h"

namespace gp::testing {
namespace {

TEST(CrashPoints, KillsAtTheKthStepAndNotesItsName) {
  struct Case {
    int crashAt;
    bool killed;
    std::string note; // empty: no note written
  };
  const Case cases[] = {
      {.crashAt = 0, .killed = false, .note = ""},
      {.crashAt = 1, .killed = true, .note = "the claim taken"},
      {.crashAt = 2, .killed = true, .note = "GP3077.USR renamed in"},
      {.crashAt = 3, .killed = true, .note = "the mail purged"},
      {.crashAt = 4, .killed = false, .note = ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("crash at " + std::to_string(c.crashAt));
    ScratchDir dir;
    const std::string note = dir.file("note");
    const pid_t pid = fork();
    if (pid == 0) {
      CrashPoints crash(c.crashAt, note);
      crash.step("the claim taken");
      crash.step("renamed in", "GP3077.USR");
      crash.step("the mail purged");
      // Ends the child here, without destructors or exit handlers, so it can't go on with the
      // parent's loop and checks.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, c.killed);
    std::ifstream in(note);
    std::stringstream text;
    text << in.rdbuf();
    // Tells a note never created from one created empty; both would give the same text.
    EXPECT_EQ(in.is_open(), !c.note.empty());
    EXPECT_EQ(text.str(), c.note);
  }
}

} // namespace
} // namespace gp::testing
