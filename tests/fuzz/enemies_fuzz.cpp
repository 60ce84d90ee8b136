// The Central Park enemy files (GPENM.IDX and GPENM.DAT) holding any bytes, as a damaged or
// hand-made installation may have them: enemies drawn through the door's reader for two levels the
// input picks (from below the table to above it), and both files read whole by the sysop's tool.
// Never a crash; a draw gives an enemy or says which file is wrong.
#include "common/enemy_records.h"
#include "common/levels.h"
#include "game/street/enemies.h"
#include "tests/fuzz/game_world.h"
#include "tools/enemies/enemy_files.h"

using namespace gp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static fuzz::GameWorld world;
  fuzz::InputReader in(data, size);
  const uint8_t seed = in.byte();
  world.dir.write("GPENM.IDX", in.part());
  world.dir.write("GPENM.DAT", in.rest());

  // Two draws an input rather than one for every level: each draw reads the files again, and
  // the fuzzer reaches every level through the byte that picks them.
  Random random(seed);
  constexpr int kLevels = kMaxLevel + 4; // -1 to kMaxLevel + 2
  for (int level : {-1 + seed % kLevels, -1 + (seed >> 3) % kLevels}) {
    const EnemyDraw draw = drawEnemy(*world.ctx.store, level, random);
    fuzz::require(draw.enemy.has_value() != !draw.error.empty(),
                  "a draw gives an enemy or says why not");
  }
  std::string error;
  (void)enemies::loadEnemyFiles(world.dir.path(), error);
  world.clearGameFiles();
  return 0;
}
