// The full player list and the score bulletins at 30,000 players, each beside a plain read of the
// score file (one read of the whole file and a decode of every entry) measured in the same run.
//
//   player_list [players]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/player_store.h"
#include "common/records.h"
#include "game/door/door_context.h"
#include "game/door/texts.h"
#include "game/lists/bulletins.h"
#include "game/lists/lists.h"
#include "kitlayer/display.h"
#include "kitlayer/scripted_kit.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double bestMilliseconds(int runs, const std::function<void()> &work) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

void writeScoreFile(const std::string &path, int players) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(players) * gp::ScoreRecord::kSize);
  for (int i = 0; i < players; ++i) {
    gp::ScoreRecord r;
    // Names with colour codes, as players like them.
    r.name.set("`@Player`%" + std::to_string(i));
    r.points = static_cast<uint32_t>(players - i) * 1000u;
    r.level = static_cast<int16_t>(i % 21);
    r.sex = static_cast<uint8_t>(i % 2);
    r.identity = static_cast<uint8_t>(i % 5);
    r.status = static_cast<uint8_t>(i % 3 == 0 ? 1 : 0);
    r.online = static_cast<int16_t>(i % 100 == 0 ? 1 : 0);
    r.userNumber = static_cast<int16_t>(i);
    std::array<uint8_t, gp::ScoreRecord::kSize> b{};
    r.encode(b);
    bytes.append(b.begin(), b.end());
  }
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The baseline: the whole score file in one read, every entry decoded.
uint64_t plainRead(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  uint64_t sum = 0;
  for (size_t off = 0; off + gp::ScoreRecord::kSize <= bytes.size();
       off += gp::ScoreRecord::kSize) {
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data() + off);
    sum += gp::ScoreRecord::decode(
               std::span<const uint8_t, gp::ScoreRecord::kSize>(p, gp::ScoreRecord::kSize))
               .points;
  }
  return sum;
}

} // namespace

int main(int argc, char **argv) {
  const int players = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30000;
  std::string pattern = (fs::temp_directory_path() / "gpbench.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = pattern;
  for (const char *name : {"LINES.DAT", "MENUS.DAT"})
    fs::copy_file(std::string(GP_SOURCE_DIR) + "/data/" + name, dir + "/" + name);
  const std::string scores = dir + "/GP3077.SCR";
  writeScoreFile(scores, players);

  gp::DoorContext ctx;
  ctx.gameDirectory = dir;
  auto scripted = std::make_unique<gp::ScriptedKit>();
  gp::ScriptedKit &kit = *scripted;
  ctx.kit = std::move(scripted);
  ctx.display = std::make_unique<gp::Display>(kit, ctx.settings, ctx.random, kit.clock());
  ctx.store = std::make_unique<gp::PlayerStore>(ctx.settings, dir);
  ctx.texts = std::make_unique<gp::Texts>(*ctx.display, dir);
  ctx.texts->connectDisplay();
  ctx.texts->buildLineIndex();
  ctx.texts->buildMenuIndex();
  ctx.store->setUserNumber(0);
  ctx.store->setBusy(false);

  volatile uint64_t sink = 0;
  const double baseline = bestMilliseconds(5, [&] { sink = sink + plainRead(scores); });
  size_t shown = 0;
  const double list = bestMilliseconds(5, [&] {
    kit.clearOutput();
    kit.queueKeys("=\r"); // the rest without stopping, then the closing pause
    gp::showPlayerList(ctx, gp::ListFilter::all());
    shown = kit.text().size();
  });
  const double bulletins = bestMilliseconds(5, [&] { gp::writeScoreBulletins(ctx); });

  std::printf("players: %d (list transcript %zu bytes)\n", players, shown);
  std::printf("plain read of GP3077.SCR:  %8.2f ms\n", baseline);
  std::printf("full player list:          %8.2f ms  (%.1f x the plain read)\n", list,
              list / baseline);
  std::printf("score bulletins (both):    %8.2f ms  (%.1f x the plain read)\n", bulletins,
              bulletins / baseline);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return list < 1000.0 ? 0 : 1;
}
