// Entering the game: the entry menu and its loop, the day start with the new day a player is
// owed, the arrival notices to other nodes, and the day stamp that gives new days when the
// daily maintenance is not run at login.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/records.h"

namespace gp {

struct DoorContext;
class PlayerStore;

// The date of the last daily maintenance, and the number of the game day.
inline constexpr std::string_view kLastMaintenanceName = "GPLAST.MNT";
inline constexpr std::string_view kGameDayName = "GPGAME.DAY";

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

// One new day on the record (hit points, daily allowances, the decay of infection, hunger and
// addiction); status and points are left to the day start, which tells the player.
void applyNewDay(UserRecord &player, int fightsPerDay);

// The day stamp: unless the daily maintenance ran today (GPLAST.MNT), a player whose
// u%07d.tdp is missing or not today is owed one more day, and today goes into the stamp.
// True when a day was added.
bool dayStampCheck(DoorContext &ctx);

// The entry menu: returns the chosen key (E, L, Y, N, Q, or Enter as '\r' or '\n').
char entryMenu(DoorContext &ctx);
// Runs the entry menu until the caller enters the game (and leaves it) or quits.
void runEntryLoop(DoorContext &ctx);
// The day start, the entry screens and the main menu; returns when the player quits. Ends the
// door for a dead player, and for an unconscious one without a new day.
void enterGame(DoorContext &ctx);

} // namespace gp
