// The Central Park enemies at run time: the enemy of a fight drawn by the player's level from
// GPENM.IDX and read from GPENM.DAT, both read-only files of the game directory.
#pragma once

#include <optional>
#include <string>

#include "common/enemy_records.h"
#include "common/random.h"

namespace gp {

class PlayerStore;

// What drawing an enemy gave: the record, or the reason the files could not give one.
struct EnemyDraw {
  std::optional<EnemyRecord> enemy;
  std::string error; // for the sysop: which file and what is wrong with it
};

// The enemy number for a level from the index: first + random(last - first + 1). Levels above 20
// use level 20's enemies. None when the level's range is empty or negative.
std::optional<int> drawEnemyNumber(const EnemyIndex &index, int level, Random &random);

// Reads the level's range from GPENM.IDX, draws the enemy number and reads its record from
// GPENM.DAT (both through the store's shared open, in the game directory; the current directory
// is kept). A missing or short file, or an index naming a record the data file lacks, gives no
// enemy and an error naming the file.
EnemyDraw drawEnemy(PlayerStore &store, int level, Random &random);

} // namespace gp
