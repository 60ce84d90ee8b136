// The score file (GP3077.SCR), the user file it points into, the ten-best lists (GPBEST.TEN,
// GPIBBEST.TEN) and the league's spy files holding any bytes: shown through two of the door's
// lists, the ten-best screens, the league lists and the score bulletins, or written to by a win.
// Never a crash, never a read past a record.
#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "common/league_records.h"
#include "common/user_lookup.h"
#include "game/lists/bulletins.h"
#include "game/lists/lists.h"
#include "game/lists/ten_best.h"
#include "tests/fuzz/game_world.h"

using namespace gp;

namespace {

constexpr std::string_view kFiles[] = {"GP3077.SCR", "GP3077.USR",  "GPBEST.TEN", "GPIBBEST.TEN",
                                       "GPIBBS.SPY", "GPSPYDB.001", "GP3077.SCR", "GP3077.USR"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static fuzz::GameWorld world;
  fuzz::InputReader in(data, size);
  const uint8_t steer = in.byte();
  const uint8_t files = in.byte();
  for (int i = 0; i < 1 + files % 4; ++i)
    world.dir.write(kFiles[in.byte() % std::size(kFiles)], in.part());
  world.ctx.settings.noScoreFiles = !(steer & 1);
  world.begin(in.rest());

  // The entries as the look-ups take them.
  const std::string scores = [&] {
    std::ifstream file(world.dir.file("GP3077.SCR"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }();
  for (size_t at = 0; at + ScoreRecord::kSize <= scores.size() && at < 8 * ScoreRecord::kSize;
       at += ScoreRecord::kSize) {
    std::array<uint8_t, ScoreRecord::kSize> bytes{};
    std::copy_n(scores.begin() + static_cast<std::ptrdiff_t>(at), bytes.size(), bytes.begin());
    const ScoreRecord entry = ScoreRecord::decode(bytes);
    std::array<uint8_t, ScoreRecord::kSize> again{};
    entry.encode(again);
    (void)identityListName(entry.identity);
    (void)currentPlayerOf(*world.ctx.store, entry);
  }
  (void)findUserByBbsName(*world.ctx.store, "Fuzz Caller");

  const LeagueMember members[] = {{"1:2/3", "Us", "Here"}, {"1:2/4", "A", "There"}};
  const LeagueView league{members, "1:2/3"};
  // Two of the screens and writes an input, picked by the steering bytes' spare bits: each one
  // reads the files again, and the fuzzer reaches every pair through those bits.
  const std::function<void()> screens[] = {
      [&] { showPlayerList(world.ctx, ListFilter::all()); },
      [&] { showPlayerList(world.ctx, ListFilter::ofSex(steer >> 7)); },
      [&] { showPlayerList(world.ctx, ListFilter::conscious()); },
      [&] { showPlayerList(world.ctx, ListFilter::online()); },
      [&] { showTenBest(world.ctx); },
      [&] {
        showLeagueTenBest(world.ctx,
                          [](std::string_view a) { return std::optional<std::string>(a); });
      },
      [&] { writeScoreBulletins(world.ctx); },
      [&] {
        world.ctx.settings.interBbs = true;
        showLeagueScores(world.ctx, league);
        (void)chooseLeaguePlayer(world.ctx, league, 1, LeaguePlayerFilter((steer >> 1) % 3));
      },
      [&] {
        world.player().points = (steer & 2) ? 0xFFFFFFFFu : 100u;
        (void)enterTenBest(world.ctx);
        (void)enterLeagueTenBest(world.ctx, "1:2/3");
      },
  };
  const size_t first = (steer >> 3) % std::size(screens);
  const size_t second = (files >> 2) % std::size(screens);
  world.play(screens[first]);
  if (second != first)
    world.play(screens[second]);
  world.ctx.settings.interBbs = false;
  world.clearGameFiles();
  return 0;
}
