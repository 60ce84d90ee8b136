// One full turn of a fight between two real door processes on two nodes: the striker's key, his
// strike written to the other node, applied there and the file removed, and the striker showing
// the damage it did (read from the other side's published record). Printed beside a baseline of
// two bare processes handing a file back and forth with the same wake-up (a watch on the flag
// directory), which is the least any turn can cost.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/records.h"
#include "common/wake_slots.h"
#include "game/door/texts.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTurns = 60;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  if (v.empty())
    return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A door on a pseudo-terminal, its output kept for the searches.
class PtyDoor {
public:
  PtyDoor(const fs::path &dir, int node) {
    const std::string door = std::string(GP_BINARY_DIR) + "/game/gp3077";
    const std::string nodeArg = "-N" + std::to_string(node);
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0)
        _exit(126);
      setenv("LANG", "C.UTF-8", 1);
      setenv("TERM", "xterm", 1);
      execl(door.c_str(), door.c_str(), "-L", "-NAD", nodeArg.c_str(),
            static_cast<char *>(nullptr));
      _exit(127);
    }
  }
  ~PtyDoor() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0)
      close(master_);
  }
  bool ok() const { return pid_ > 0; }
  // A failed write shows as the wait for the answer running out.
  void send(const std::string &keys) {
    [[maybe_unused]] const ssize_t n = write(master_, keys.data(), keys.size());
  }
  // Waits for text after what was found last; false after 10 seconds.
  bool waitFor(const std::string &text) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
      const size_t at = received_.find(text, mark_);
      if (at != std::string::npos) {
        mark_ = at + text.size();
        return true;
      }
      if (Clock::now() > deadline)
        return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0)
        continue;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0)
        return false;
      received_.append(buffer, static_cast<size_t>(n));
    }
  }

private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::string received_;
  size_t mark_ = 0;
};

fs::path makeGame() {
  const fs::path dir = fs::temp_directory_path() / ("gp3077-fight-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string lines;
  for (int n = 1; n <= 500; ++n)
    lines += "line " + std::to_string(n) + "\r\n";
  std::string menus;
  for (std::string_view name : gp::kMenuSectionNames)
    menus += std::string(name) + "\r\nmenu " + std::string(name.substr(1)) + "\r\n";
  for (const char *name : {"LINES.DAT", "LINESC.DAT", "LINES.RIP", "LINESC.RIP"})
    std::ofstream(dir / name, std::ios::binary) << lines;
  for (const char *name : {"MENUS.DAT", "MENUSC.DAT", "MENUS.RIP", "MENUSC.RIP"})
    std::ofstream(dir / name, std::ios::binary) << menus;
  std::ofstream(dir / "INTRO.ASC") << "intro\r\n";

  std::string users;
  std::string scores;
  int slot = 0;
  for (const char *name : {"Neo", "Bob"}) {
    gp::UserRecord r;
    r.bbsName.set(name);
    r.name.set(name);
    r.scoreSlot = static_cast<int16_t>(slot);
    // Nobody can hurt anybody: the fight goes on for as many turns as are timed.
    r.maxHitPoints = r.hitPoints = 1000;
    r.fightsLeft = 3;
    std::array<uint8_t, gp::UserRecord::kSize> ub{};
    r.encode(ub);
    users.append(ub.begin(), ub.end());
    std::array<uint8_t, gp::ScoreRecord::kSize> sb{};
    gp::ScoreRecord::fromPlayer(r, slot, false).encode(sb);
    scores.append(sb.begin(), sb.end());
    ++slot;
  }
  std::ofstream(dir / "GP3077.USR", std::ios::binary) << users;
  std::ofstream(dir / "GP3077.SCR", std::ios::binary) << scores;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int year = local.tm_year + 1900;
  const char date[4] = {static_cast<char>(year & 0xFF), static_cast<char>(year >> 8),
                        static_cast<char>(local.tm_mday), static_cast<char>(local.tm_mon + 1)};
  std::ofstream(dir / "GPLAST.MNT", std::ios::binary).write(date, sizeof date);
  return dir;
}

bool enter(PtyDoor &door, const std::string &name) {
  return door.waitFor("input your name:") && (door.send(name + "\r"), door.waitFor("line 269")) &&
         (door.send("x"), door.waitFor("menu ENTRY_2")) &&
         (door.send("e"), door.waitFor("line 1")) && (door.send("\r"), door.waitFor("line 1")) &&
         (door.send("\r"), door.waitFor("line 65")) && (door.send("\r"), door.waitFor("line 342"));
}

// The fight's turns; empty when the doors did not get there.
std::vector<double> doorTurns(const fs::path &dir) {
  std::vector<double> turns;
  PtyDoor neo(dir, 1);
  if (!neo.ok() || !enter(neo, "Neo"))
    return turns;
  PtyDoor bob(dir, 2);
  if (!bob.ok() || !enter(bob, "Bob"))
    return turns;
  // Neo hears of Bob's arrival, then challenges him.
  if (!neo.waitFor("line 360") || (neo.send("\r"), !neo.waitFor("line 342")))
    return turns;
  neo.send("p");
  if (!neo.waitFor("line 354") || (neo.send("k"), !neo.waitFor("line 233")) ||
      (neo.send("Bob\r"), !neo.waitFor("line 79")) || (neo.send("y"), !neo.waitFor("line 219")))
    return turns;
  if (!bob.waitFor("line 294") || !neo.waitFor("line 207"))
    return turns;
  PtyDoor *striker = &neo;
  PtyDoor *other = &bob;
  for (int i = 0; i < kTurns; ++i) {
    const auto start = Clock::now();
    striker->send("a");
    if (!striker->waitFor("line 208") || !striker->waitFor("line 210"))
      return {};
    turns.push_back(msSince(start));
    if (!other->waitFor("line 207"))
      return {};
    std::swap(striker, other);
  }
  return turns;
}

// Two processes handing a file back and forth through the flag directory, each woken by the same
// wake-ups the doors use: the parent writes "ping", the child removes it and writes "pong", the
// parent removes that.
std::vector<double> baselineTurns(const fs::path &dir) {
  const std::string ping = (dir / "ping").string();
  const std::string pong = (dir / "pong").string();
  auto exists = [](const std::string &p) { return access(p.c_str(), F_OK) == 0; };
  auto touch = [](const std::string &p) { std::ofstream(p, std::ios::binary) << "xxxx"; };
  // Player 1 is the parent, player 2 the child; each wakes the other after a change.
  auto waitFor = [&](gp::WakeSlots &slots, int other, const std::string &p) {
    for (;;) {
      const int numbers[] = {other};
      const uint32_t seen[] = {slots.seen(other)};
      if (exists(p))
        return;
      slots.wait(numbers, seen, 250);
    }
  };
  const pid_t child = fork();
  if (child == 0) {
    gp::WakeSlots slots;
    slots.open(dir.string());
    for (int i = 0; i < kTurns; ++i) {
      waitFor(slots, 1, ping);
      unlink(ping.c_str());
      touch(pong);
      slots.wake(2);
    }
    _exit(0);
  }
  std::vector<double> turns;
  gp::WakeSlots slots;
  slots.open(dir.string());
  for (int i = 0; i < kTurns; ++i) {
    const auto start = Clock::now();
    touch(ping);
    slots.wake(1);
    waitFor(slots, 2, pong);
    unlink(pong.c_str());
    turns.push_back(msSince(start));
  }
  waitpid(child, nullptr, 0);
  return turns;
}

} // namespace

int main() {
  const fs::path dir = makeGame();
  const std::vector<double> turns = doorTurns(dir);
  const fs::path bare = dir / "bare";
  fs::create_directories(bare);
  const std::vector<double> base = baselineTurns(bare);
  fs::remove_all(dir);
  if (turns.empty()) {
    std::printf("fight_turn: the two doors never got into a fight\n");
    return 1;
  }
  std::printf("fight_turn: %d turns of a fight between two door processes\n", kTurns);
  std::printf("  one turn (key to damage shown), median:   %8.2f ms  (slowest %.2f ms)\n",
              median(turns), *std::max_element(turns.begin(), turns.end()));
  std::printf("  baseline: file handed back and forth:     %8.2f ms  (slowest %.2f ms)\n",
              median(base), *std::max_element(base.begin(), base.end()));
  return median(turns) <= 20 ? 0 : 1;
}
