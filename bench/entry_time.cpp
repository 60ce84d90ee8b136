// Time from process start to the entry menu for the last of 30,000 players (the login scans the
// whole user file), against the same for the only player of a one-player game; local runs on a
// pseudo-terminal, averaged over several runs.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/records.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Starts argv on a pty in dir; each time the next trigger shows, types its keys. Returns the
// milliseconds until `awaited` was received, or -1.
double timeRun(const std::string &dir, std::vector<std::string> args,
               const std::vector<std::pair<std::string, std::string>> &script,
               const std::string &awaited) {
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  const auto start = Clock::now();
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0)
    return -1;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0)
      _exit(126);
    setenv("LANG", "C.UTF-8", 1);
    setenv("TERM", "xterm", 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string received;
  size_t step = 0;
  size_t searchFrom = 0;
  double result = -1;
  const auto deadline = start + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0)
      continue;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0)
      break;
    received.append(buffer, static_cast<size_t>(n));
    if (step < script.size() &&
        received.find(script[step].first, searchFrom) != std::string::npos) {
      searchFrom = received.size();
      const std::string &keys = script[step].second;
      if (write(master, keys.data(), keys.size()) < 0)
        break;
      ++step;
    }
    if (step == script.size() && received.find(awaited, searchFrom) != std::string::npos) {
      result = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(master);
  return result;
}

// A game directory whose last of `players` records belongs to the local caller "Sysop".
fs::path makeGame(const std::string &tag, int players) {
  const fs::path dir =
      fs::temp_directory_path() / ("gp3077-entry-" + tag + "-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string lines;
  for (int n = 1; n <= 500; ++n)
    lines += "line " + std::to_string(n) + "\r\n";
  std::ofstream(dir / "LINES.DAT") << lines;
  std::ofstream(dir / "MENUS.DAT") << "@ENTRY_1\r\nentry\r\n@ENTRY_2\r\nkeys\r\n";

  std::string users;
  std::string scores;
  users.reserve(static_cast<size_t>(players) * gp::UserRecord::kSize);
  for (int i = 0; i < players; ++i) {
    gp::UserRecord r;
    r.bbsName.set(i + 1 == players ? "Sysop" : "Caller " + std::to_string(i));
    r.name.set("Player " + std::to_string(i));
    r.scoreSlot = static_cast<int16_t>(i);
    r.maxHitPoints = r.hitPoints = 15;
    r.throwing = r.punching = r.kicking = 10;
    std::array<uint8_t, gp::UserRecord::kSize> ub{};
    r.encode(ub);
    users.append(ub.begin(), ub.end());
    std::array<uint8_t, gp::ScoreRecord::kSize> sb{};
    gp::ScoreRecord::fromPlayer(r, i, false).encode(sb);
    scores.append(sb.begin(), sb.end());
  }
  std::ofstream(dir / "GP3077.USR", std::ios::binary) << users;
  std::ofstream(dir / "GP3077.SCR", std::ios::binary) << scores;
  // The maintenance ran today: the login gives no new day.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int year = local.tm_year + 1900;
  const char date[4] = {static_cast<char>(year & 0xFF), static_cast<char>(year >> 8),
                        static_cast<char>(local.tm_mday), static_cast<char>(local.tm_mon + 1)};
  std::ofstream(dir / "GPLAST.MNT", std::ios::binary).write(date, sizeof date);
  return dir;
}

// Milliseconds from start to the entry menu (line 34, the game day), or -1.
double toEntryMenu(const fs::path &dir) {
  const std::string door = std::string(GP_BINARY_DIR) + "/game/gp3077";
  return timeRun(dir.string(), {door, "-L", "-NAD"},
                 {{"input your name:", "sysop\r"}, {"line 269", "x"}}, "line 34");
}

} // namespace

int main() {
  constexpr int kPlayers = 30000;
  constexpr int kRuns = 20;
  const fs::path big = makeGame("big", kPlayers);
  const fs::path small = makeGame("small", 1);
  toEntryMenu(small); // warm-up: the program and its libraries loaded once
  int failures = 0;
  double one = 0;
  double last = 0;
  int counted = 0;
  // Alternating, so that both see the same machine load.
  for (int i = 0; i < kRuns; ++i) {
    const double a = toEntryMenu(small);
    const double b = toEntryMenu(big);
    if (a < 0 || b < 0) {
      ++failures;
      continue;
    }
    one += a;
    last += b;
    ++counted;
  }
  fs::remove_all(big);
  fs::remove_all(small);
  if (counted == 0) {
    std::printf("entry_time: the door never reached the entry menu\n");
    return 1;
  }
  one /= counted;
  last /= counted;
  std::printf("entry_time: %d runs each (%d failed)\n", counted, failures);
  std::printf("  start to entry menu, only player of 1:        %8.2f ms\n", one);
  std::printf("  start to entry menu, last player of %d:   %8.2f ms\n", kPlayers, last);
  std::printf("  ratio: %.2f x the one-player game\n", last / one);
  return last < 1000 ? 0 : 1;
}
