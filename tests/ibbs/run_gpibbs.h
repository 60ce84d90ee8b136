// Runs the real gpibbs as a scheduler would: in a game directory, standard input closed, its
// output and errors collected.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/league/league_fixture.h"

namespace gp::testing {

struct Result {
  int code = -1;  // exit code; -1 when it did not exit
  int signal = 0; // the signal that ended it
  std::string out, err;
};

// Runs gpibbs in dir with args, standard input at /dev/null; waits for its end. With
// terminateAfterMs, SIGTERM is sent to it that long after its start. Unprivileged, it runs as
// the user nobody when the tests run as root, so that file permissions hold for it; it then runs
// from a copy of the program inside dir, since nobody may not reach the build (a checkout under
// /root, or in a directory made by mktemp -d, is open to its owner only).
inline Result runGpibbs(const std::string &dir, const std::vector<std::string> &args,
                        int terminateAfterMs = -1, bool unprivileged = false) {
  const std::string outPath = dir + "/.out", errPath = dir + "/.err";
  const bool asNobody = unprivileged && ::getuid() == 0;
  std::string program = std::string(GP_BINARY_DIR) + "/ibbs/gpibbs";
  if (asNobody) {
    const std::string copy = dir + "/.gpibbs";
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    ::chmod(copy.c_str(), 0755);
    program = copy;
  }
  std::vector<char *> argv{const_cast<char *>(program.c_str())};
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::chdir(dir.c_str()) != 0)
      ::_exit(127);
    if (asNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  if (pid > 0 && terminateAfterMs >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(terminateAfterMs));
    ::kill(pid, SIGTERM);
  }
  Result r;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status))
      r.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
      r.signal = WTERMSIG(status);
  }
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  if (asNobody)
    std::filesystem::remove(program);
  return r;
}

} // namespace gp::testing
