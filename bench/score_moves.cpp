// Score moves per second, with the score-file lock and without it: what the lock that keeps
// nodes from losing each other's updates costs a single node; then 1, 32, 128 and 256 nodes
// (processes) playing at once, each saving its player and moving his entry as the game does, with
// how long one such step takes (median, 99th percentile, worst).
//
//   score_moves [nodes...]
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/player_store.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPlayers = 1000;

void writeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Player u has 10 * (kPlayers - u) points and sits at slot u.
void writeWorld(const std::string &dir) {
  std::vector<uint8_t> users(kPlayers * gp::UserRecord::kSize);
  std::vector<uint8_t> scores(kPlayers * gp::ScoreRecord::kSize);
  for (int u = 0; u < kPlayers; ++u) {
    gp::UserRecord r;
    r.name.set("Player " + std::to_string(u));
    r.points = static_cast<uint32_t>(10 * (kPlayers - u));
    r.scoreSlot = static_cast<int16_t>(u);
    r.encode(std::span<uint8_t, gp::UserRecord::kSize>(users.data() + u * gp::UserRecord::kSize,
                                                       gp::UserRecord::kSize));
    gp::ScoreRecord::fromPlayer(r, u, false)
        .encode(std::span<uint8_t, gp::ScoreRecord::kSize>(
            scores.data() + u * gp::ScoreRecord::kSize, gp::ScoreRecord::kSize));
  }
  writeFile(dir + "/GP3077.USR", users);
  writeFile(dir + "/GP3077.SCR", scores);
}

// Player `me` logged in as the store's current player.
void logIn(gp::PlayerStore &store, const std::string &dir, int me) {
  std::ifstream in(dir + "/GP3077.USR", std::ios::binary);
  std::vector<uint8_t> rec(gp::UserRecord::kSize);
  in.seekg(me * static_cast<std::streamoff>(gp::UserRecord::kSize));
  in.read(reinterpret_cast<char *>(rec.data()), static_cast<std::streamsize>(rec.size()));
  store.player() = gp::UserRecord::decode(
      std::span<const uint8_t, gp::UserRecord::kSize>(rec.data(), rec.size()));
  store.setUserNumber(me);
  store.setBusy(false);
}

// The player in the middle gains enough to pass two others, then loses it again: every call is
// a move of two places (two swaps, two offline records rewritten).
double movesPerSecond(const std::string &dir, bool locked) {
  writeWorld(dir);
  gp::Settings settings;
  gp::PlayerStore store(settings, dir);
  store.setScoreLockDisabledForTesting(!locked);
  const int me = kPlayers / 2;
  logIn(store, dir, me);
  const uint32_t base = store.player().points;
  int moves = 0;
  const auto start = Clock::now();
  const auto until = start + std::chrono::milliseconds(1500);
  while (Clock::now() < until) {
    store.player().points = base + 25;
    store.moveUpInScores(me);
    store.player().points = base;
    store.moveDownInScores(me);
    moves += 2;
  }
  return moves / std::chrono::duration<double>(Clock::now() - start).count();
}

// One node's play: a change of points (save and move) or a save that leaves the entry as it is,
// as the game makes them; each step's duration in microseconds goes to out.
void playNode(const std::string &dir, int me, Clock::time_point until, std::vector<float> &out) {
  gp::Settings settings;
  gp::PlayerStore store(settings, dir);
  logIn(store, dir, me);
  std::mt19937 rng(static_cast<unsigned>(me) * 7919u + 1u);
  while (Clock::now() < until) {
    const auto start = Clock::now();
    const unsigned what = rng() % 4;
    if (what == 0) {
      store.player().money += 1;
      store.savePlayer();
    } else {
      const uint32_t delta = 1 + rng() % 40;
      const bool up = what != 1 || store.player().points < delta;
      store.player().points = up ? store.player().points + delta : store.player().points - delta;
      store.savePlayer();
      up ? store.moveUpInScores(me) : store.moveDownInScores(me);
    }
    out.push_back(std::chrono::duration<float, std::micro>(Clock::now() - start).count());
    // A caller reads between his keys.
    usleep(2000 + rng() % 4000);
  }
}

struct Figures {
  size_t steps = 0;
  double median = 0, p99 = 0, worst = 0;
};

// `nodes` processes playing players close in points (each passes a few others at a change).
Figures playTogether(const std::string &dir, int nodes) {
  writeWorld(dir);
  constexpr size_t kPerNode = 4096;
  const size_t bytes = static_cast<size_t>(nodes) * (kPerNode + 1) * sizeof(float);
  auto *shared = static_cast<float *>(
      mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  const auto until = Clock::now() + std::chrono::milliseconds(2000);
  std::vector<pid_t> children;
  for (int k = 0; k < nodes; ++k) {
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<float> times;
      playNode(dir, 100 + k * 3, until, times);
      float *mine = shared + static_cast<size_t>(k) * (kPerNode + 1);
      const size_t n = std::min(times.size(), kPerNode);
      mine[0] = static_cast<float>(n);
      std::copy_n(times.begin(), n, mine + 1);
      _exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    waitpid(pid, nullptr, 0);
  }
  std::vector<float> all;
  for (int k = 0; k < nodes; ++k) {
    const float *mine = shared + static_cast<size_t>(k) * (kPerNode + 1);
    all.insert(all.end(), mine + 1, mine + 1 + static_cast<size_t>(mine[0]));
  }
  munmap(shared, bytes);
  Figures f;
  if (all.empty()) {
    return f;
  }
  std::sort(all.begin(), all.end());
  f.steps = all.size();
  f.median = all[all.size() / 2];
  f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  f.worst = all.back();
  return f;
}

} // namespace

int main(int argc, char **argv) {
  std::vector<int> nodes;
  for (int i = 1; i < argc; ++i) {
    nodes.push_back(std::max(1, std::atoi(argv[i])));
  }
  if (nodes.empty()) {
    nodes = {1, 32, 128, 256};
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "gpbench.XXXXXX").string();
  const std::string dir = mkdtemp(tmpl.data());
  const double unlocked = movesPerSecond(dir, false);
  const double locked = movesPerSecond(dir, true);
  std::printf("score_moves: a player passing two others and falling back, %d players\n", kPlayers);
  std::printf("  without the score-file lock: %10.0f moves/s\n", unlocked);
  std::printf("  with the score-file lock:    %10.0f moves/s\n", locked);
  std::printf("  ratio locked / unlocked:     %10.2f\n", locked / unlocked);
  std::printf("nodes playing at once (a step: a save, and a move when the points changed; 2-6 ms "
              "between steps)\n");
  std::printf("  %5s %8s %12s %12s %12s\n", "nodes", "steps", "median us", "p99 us", "worst us");
  for (const int n : nodes) {
    const Figures f = playTogether(dir, n);
    std::printf("  %5d %8zu %12.0f %12.0f %12.0f\n", n, f.steps, f.median, f.p99, f.worst);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
