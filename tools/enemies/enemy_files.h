// The readable text source of the Central Park enemy files and the tool side of GPENM.IDX and
// GPENM.DAT (their records are common/enemy_records.h): parsing, loading whole, writing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/enemy_records.h"

namespace gp::enemies {

inline constexpr int kLevels = kEnemyLevels; // player levels 0..20
inline constexpr int kWeapons = 12;          // weapon numbers 0..11
inline constexpr int kMaxRecords = kMaxEnemyRecords;

// The enemies of all levels as read from the text source, in file order.
struct EnemyTable {
  std::vector<EnemyRecord> records;
  EnemyIndex index;
};

// Weapon names as the source may spell them (compared ignoring case); the number is the position.
inline constexpr std::array<std::string_view, kWeapons> kWeaponNames = {
    "Hands",   "Pepper Spray", "Knife",   "Chain",       "Gun",
    "Rifle",   "Laser Gun",    "Shotgun", "Machine Gun", "Granade Launcher",
    "Blaster", "Atomic Bomb"};

// Parses the text source. Format, one item per line:
//   # comment             (also blank lines)
//   level N               starts the enemies of level N; levels come in order 0..20, each once
//   NAME | HP | ATTACK | DEFENCE | WEAPON
// NAME may hold colour codes (a backquote and one of 0-9 ! @ # $ %), at most 35 bytes in all.
// WEAPON is a number 0..11 or a weapon name. On failure returns nothing and sets `error` to
// "FILE:LINE: message" (`sourceName` is used as FILE).
std::optional<EnemyTable> parseEnemySource(std::string_view text, std::string_view sourceName,
                                           std::string &error);

// Reads both files from `dir` and checks that they agree: every index entry names a record of the
// data file and no level's range is empty. On failure returns nothing and sets `error`.
std::optional<EnemyTable> loadEnemyFiles(const std::string &dir, std::string &error);

// Writes GPENM.IDX and GPENM.DAT into `dir`, each first to a temporary name and then renamed
// into place, so a failed run never leaves a half-written file. Returns false and sets `error`.
bool writeEnemyFiles(const EnemyTable &table, const std::string &dir, std::string &error);

} // namespace gp::enemies
