// sortScoreFile on 30,000 players listed in reverse order (every entry moves), against the time
// of copying the score file once.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/player_store.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPlayers = 30000;

void writeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Player u has u points and sits at slot u: the worst order for a most-points-first file.
void writeReverseWorld(const std::string &dir) {
  std::vector<uint8_t> users(kPlayers * gp::UserRecord::kSize);
  std::vector<uint8_t> scores(kPlayers * gp::ScoreRecord::kSize);
  for (int u = 0; u < kPlayers; ++u) {
    gp::UserRecord r;
    r.name.set("Player " + std::to_string(u));
    r.points = static_cast<uint32_t>(u);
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

// A plain copy of a file through the page cache, without the flush to disk that copyFile adds.
bool plainCopy(const std::string &from, const std::string &to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  return static_cast<bool>(out);
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

} // namespace

int main() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "gpbench.XXXXXX").string();
  const std::string dir = mkdtemp(tmpl.data());
  gp::Settings settings;
  gp::PlayerStore store(settings, dir);
  store.enterGameDir();

  double best_copy = 1e9, best_plain = 1e9, best_sort = 1e9;
  for (int round = 0; round < 5; ++round) {
    writeReverseWorld(dir);
    auto t0 = Clock::now();
    if (!store.copyFile("GP3077.SCR", "GPSCR.BAK")) {
      std::fprintf(stderr, "copy failed\n");
      return 1;
    }
    best_copy = std::min(best_copy, seconds(Clock::now() - t0));
    t0 = Clock::now();
    plainCopy(dir + "/GP3077.SCR", dir + "/plain.bak");
    best_plain = std::min(best_plain, seconds(Clock::now() - t0));
    t0 = Clock::now();
    if (!store.sortScoreFile(kPlayers)) {
      std::fprintf(stderr, "sort failed\n");
      return 1;
    }
    best_sort = std::min(best_sort, seconds(Clock::now() - t0));
  }
  std::filesystem::remove_all(dir);
  std::printf("score_sort: %d players in reverse order\n", kPlayers);
  std::printf("  plain copy of the score file:      %8.2f ms\n", best_plain * 1e3);
  std::printf("  copyFile (blocks, flushed):        %8.2f ms\n", best_copy * 1e3);
  std::printf("  sortScoreFile (both files):        %8.2f ms\n", best_sort * 1e3);
  std::printf("  ratio sort / plain copy:           %8.1f\n", best_sort / best_plain);
  std::printf("  ratio sort / copyFile:             %8.1f\n", best_sort / best_copy);
  return 0;
}
