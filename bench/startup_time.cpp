// Time from process start to the intro prompt of a local run with -NAD, against the time to start
// and end a trivial program on a pseudo-terminal, both averaged over several runs.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run {
  double milliseconds = -1; // to the awaited text (or to the end when none is awaited)
};

// Starts argv on a pty in dir, types `keys` whenever `typeAfter` shows, and returns the time until
// `awaited` has been received (empty: until the program ends).
Run timeRun(const std::string &dir, std::vector<std::string> args, const std::string &typeAfter,
            const std::string &keys, const std::string &awaited) {
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  auto start = Clock::now();
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0)
    return {};
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0)
      _exit(126);
    setenv("LANG", "C.UTF-8", 1);
    setenv("TERM", "xterm", 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string received;
  bool typed = typeAfter.empty();
  Run run;
  auto deadline = start + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0)
      continue;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) {
      if (awaited.empty())
        run.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    received.append(buffer, static_cast<size_t>(n));
    if (!typed && received.find(typeAfter) != std::string::npos) {
      typed = true;
      if (write(master, keys.data(), keys.size()) < 0)
        break;
    }
    if (!awaited.empty() && received.find(awaited) != std::string::npos) {
      run.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(master);
  return run;
}

} // namespace

int main() {
  const std::string door = std::string(GP_BINARY_DIR) + "/game/gp3077";
  fs::path dir = fs::temp_directory_path() / ("gp3077-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "LINES.DAT") << [] {
    std::string text;
    for (int n = 1; n <= 500; ++n)
      text += "line " + std::to_string(n) + "\r\n";
    return text;
  }();
  std::ofstream(dir / "MENUS.DAT") << "@MAINT_RUN\r\nmaintenance\r\n";

  constexpr int kRuns = 20;
  double baseline = 0, door_ms = 0;
  int failures = 0;
  for (int i = 0; i < kRuns; ++i) {
    Run base = timeRun(dir.string(), {"/bin/true"}, "", "", "");
    // The name box, then "sysop" and Enter; the clock runs until the intro prompt (line 269).
    Run run =
        timeRun(dir.string(), {door, "-L", "-NAD"}, "input your name:", "sysop\r", "line 269");
    if (base.milliseconds < 0 || run.milliseconds < 0) {
      ++failures;
      continue;
    }
    baseline += base.milliseconds;
    door_ms += run.milliseconds;
  }
  fs::remove_all(dir);
  int counted = kRuns - failures;
  if (counted == 0) {
    std::printf("startup_time: the door never reached the intro prompt\n");
    return 1;
  }
  baseline /= counted;
  door_ms /= counted;
  std::printf("startup_time: %d runs (%d failed)\n", counted, failures);
  std::printf("  start and end of /bin/true on a pty:  %8.2f ms\n", baseline);
  std::printf("  gp3077 -L -NAD to the intro prompt:   %8.2f ms (name typed at the box)\n",
              door_ms);
  std::printf("  ratio: %.1f x the bare process start\n", door_ms / baseline);
  return 0;
}
