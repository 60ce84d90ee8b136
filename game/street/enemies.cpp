#include "game/street/enemies.h"

#include <algorithm>
#include <array>

#include "common/player_store.h"
#include "common/record_file.h"

namespace gp {

std::optional<int> drawEnemyNumber(const EnemyIndex &index, int level, Random &random) {
  const size_t l = static_cast<size_t>(std::clamp(level, 0, kEnemyLevels - 1));
  const int first = index.first[l];
  const int last = index.last[l];
  if (first < 0 || last < first)
    return std::nullopt;
  return first + random.randomBelow(last - first + 1);
}

EnemyDraw drawEnemy(PlayerStore &store, int level, Random &random) {
  EnemyDraw draw;
  const bool wasInFlagDir = store.inFlagDir();
  store.enterGameDir();
  auto fail = [&](std::string_view name, std::string_view what) {
    draw.error = std::string(name) + ": " + std::string(what);
    return draw;
  };
  auto restore = [&] {
    if (wasInFlagDir)
      store.enterFlagDir();
  };

  std::optional<EnemyIndex> index;
  if (std::optional<File> file = store.openShared(kEnemyIndexName, OpenMode::kRead))
    index = readRecordAt<EnemyIndex>(*file, 0);
  if (!index) {
    restore();
    return fail(kEnemyIndexName, "missing or shorter than 84 bytes");
  }
  const std::optional<int> number = drawEnemyNumber(*index, level, random);
  if (!number) {
    restore();
    return fail(kEnemyIndexName, "the range of level " + std::to_string(level) + " is empty");
  }
  std::optional<File> data = store.openShared(kEnemyDataName, OpenMode::kRead);
  if (data)
    draw.enemy = readRecordAt<EnemyRecord>(*data, *number);
  restore();
  if (!draw.enemy)
    return fail(kEnemyDataName,
                data ? "holds no enemy number " + std::to_string(*number) : std::string("missing"));
  return draw;
}

} // namespace gp
