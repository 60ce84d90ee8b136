// Score moves per second, with the score-file lock and without it: what the lock that keeps
// nodes from losing each other's updates costs a single node.
#include <unistd.h>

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

// The player in the middle gains enough to pass two others, then loses it again: every call is
// a move of two places (two swaps, two offline records rewritten).
double movesPerSecond(const std::string &dir, bool locked) {
  writeWorld(dir);
  gp::Settings settings;
  gp::PlayerStore store(settings, dir);
  store.setScoreLockDisabledForTesting(!locked);
  const int me = kPlayers / 2;
  std::ifstream in(dir + "/GP3077.USR", std::ios::binary);
  std::vector<uint8_t> rec(gp::UserRecord::kSize);
  in.seekg(me * static_cast<std::streamoff>(gp::UserRecord::kSize));
  in.read(reinterpret_cast<char *>(rec.data()), static_cast<std::streamsize>(rec.size()));
  store.player() = gp::UserRecord::decode(
      std::span<const uint8_t, gp::UserRecord::kSize>(rec.data(), rec.size()));
  store.setUserNumber(me);
  store.setBusy(false);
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

} // namespace

int main() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "gpbench.XXXXXX").string();
  const std::string dir = mkdtemp(tmpl.data());
  const double unlocked = movesPerSecond(dir, false);
  const double locked = movesPerSecond(dir, true);
  std::filesystem::remove_all(dir);
  std::printf("score_moves: a player passing two others and falling back, %d players\n", kPlayers);
  std::printf("  without the score-file lock: %10.0f moves/s\n", unlocked);
  std::printf("  with the score-file lock:    %10.0f moves/s\n", locked);
  std::printf("  ratio locked / unlocked:     %10.2f\n", locked / unlocked);
  return 0;
}
