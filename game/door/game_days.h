// The game's calendar: the date of the last daily maintenance (GPLAST.MNT) and the number of the
// game day (GPGAME.DAY), both in the game directory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/file_names.h"

namespace gp {

class PlayerStore;

// A local date as the game's files hold it, 4 bytes: year (i16), day, month.
struct GameDate {
  static constexpr size_t kSize = 4;
  int16_t year = 0;
  uint8_t day = 0;
  uint8_t month = 0;

  std::array<uint8_t, kSize> encode() const;
  static GameDate decode(std::span<const uint8_t, kSize> in);
  bool operator==(const GameDate &) const = default;
};
// Today's local date.
GameDate today();
// The date held in a file (the first 4 bytes); none when it is missing or shorter.
std::optional<GameDate> readDateFile(const std::string &path);
bool writeDateFile(const std::string &path, const GameDate &date);

// The files of a new game: GPLAST.MNT with today's date and GPGAME.DAY with day 1, in the game
// directory. False when either could not be written.
bool startGameDays(PlayerStore &store);

// The game day from GPGAME.DAY; none when it cannot be read.
std::optional<int16_t> readGameDay(PlayerStore &store);

} // namespace gp
