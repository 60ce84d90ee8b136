// The Central Park enemy files: GPENM.DAT (50-byte enemy records) and GPENM.IDX (the first and
// last enemy number of each player level). Both are read-only data shipped with the game.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/file_names.h"
#include "common/records.h"

namespace gp {

inline constexpr int kEnemyLevels = 21;        // player levels 0..20
inline constexpr int kMaxEnemyRecords = 32768; // enemy numbers are signed 16-bit in the index

// EnemyRecord, 50 bytes; enemy number k lies at byte k * 50 of GPENM.DAT.
//   off size field
//     0  36 name       (at most 35 characters, NUL-terminated; may hold colour codes)
//    36   4 hitPoints  (i32)
//    40   4 attack     (i32)
//    44   4 defence    (i32)
//    48   1 weapon     (0..11)
//    49   1 spare      (written 0, never read by the game; kept as read)
struct EnemyRecord {
  static constexpr size_t kSize = 50;
  static constexpr size_t kNameSize = 36;

  FixedText<kNameSize> name;
  int32_t hitPoints = 0;
  int32_t attack = 0;
  int32_t defence = 0;
  uint8_t weapon = 0;
  uint8_t spare = 0;

  void encode(std::span<uint8_t, kSize> out) const;
  static EnemyRecord decode(std::span<const uint8_t, kSize> in);
  // The name as the game shows it: up to the NUL, at most 35 characters.
  std::string_view nameText() const;
  bool operator==(const EnemyRecord &) const = default;
};

// EnemyIndex, 84 bytes, the whole of GPENM.IDX.
//   off size field
//     0  42 first enemy number of level 0, 1, ... 20 (i16 each)
//    42  42 last enemy number of level 0, 1, ... 20 (i16 each)
struct EnemyIndex {
  static constexpr size_t kSize = 84;

  std::array<int16_t, kEnemyLevels> first{};
  std::array<int16_t, kEnemyLevels> last{};

  void encode(std::span<uint8_t, kSize> out) const;
  static EnemyIndex decode(std::span<const uint8_t, kSize> in);
  bool operator==(const EnemyIndex &) const = default;
};

static_assert(EnemyRecord::kSize == EnemyRecord::kNameSize + 3 * 4 + 2);
static_assert(EnemyIndex::kSize == 2 * 2 * kEnemyLevels);

} // namespace gp
