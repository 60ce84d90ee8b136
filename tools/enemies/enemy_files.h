// The Central Park enemy files: GPENM.DAT (50-byte enemy records) and GPENM.IDX (the first and
// last enemy number of each player level), and the readable text source they are made from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gp::enemies {

inline constexpr int kLevels = 21;        // player levels 0..20
inline constexpr int kWeapons = 12;       // weapon numbers 0..11
inline constexpr int kMaxRecords = 32768; // enemy numbers are signed 16-bit in the index

// One record of GPENM.DAT.
//   offset size field
//        0   36 name, NUL-terminated, NUL-padded; may hold colour codes
//       36    4 hit points, int32 LE
//       40    4 attack, int32 LE
//       44    4 defence, int32 LE
//       48    1 weapon, 0..11
//       49    1 spare (written as 0, never read by the game)
struct EnemyRecord {
  static constexpr size_t kSize = 50;
  static constexpr size_t kNameSize = 36; // 35 characters and the terminating NUL

  std::string name;
  int32_t hitPoints = 0;
  int32_t attack = 0;
  int32_t defence = 0;
  uint8_t weapon = 0;
  uint8_t spare = 0;

  // REQUIRES: name.size() < kNameSize (longer names are cut).
  std::array<uint8_t, kSize> encode() const;
  static EnemyRecord decode(const uint8_t *bytes);
};

// GPENM.IDX: 21 first enemy numbers followed by 21 last enemy numbers, int16 LE each.
struct EnemyIndex {
  static constexpr size_t kSize = 84;

  std::array<int16_t, kLevels> first{};
  std::array<int16_t, kLevels> last{};

  std::array<uint8_t, kSize> encode() const;
  static EnemyIndex decode(const uint8_t *bytes);
};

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
