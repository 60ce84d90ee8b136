// Login: the caller's record found by his BBS name, or a new character made with him (name,
// sex, identity, the two fight sayings) and added to the user and score files.
//
// Locking between nodes: the record of a new player goes in under exclusive locks on the whole
// of GP3077.SCR and then GP3077.USR (the score file first, as everywhere), taken on the game's
// own opens of both files. Under them the user file is counted again, the caller's BBS name and
// the chosen game name are looked up again, and both records are written at the ends of their
// files; so two nodes creating players at once get different user numbers and score slots. No
// lock is held while the caller types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/records.h"
#include "game/door/game_names.h"

namespace gp {

struct DoorContext;

// Abilities and ratings a new character starts with, by identity (0..4).
struct StartingAbilities {
  int16_t strength;
  int16_t defense;
  uint8_t throwing;
  uint8_t punching;
  uint8_t kicking;
};
StartingAbilities startingAbilities(int identity);

// What the caller chose for a new character.
struct NewCharacter {
  std::string name;
  uint8_t sex = 0;      // 0 male, 1 female
  uint8_t identity = 0; // 0..4
  std::string winLine;
  std::string loseLine;
};

// The record of a new player with the starting values (scoreSlot left 0: set when appended).
UserRecord newPlayerRecord(std::string_view bbsName, const NewCharacter &character,
                           int fightsPerDay);

// nameTaken: true when a player uses the name; then kLineNameTaken and a pause. When neither player
// file can be opened the door ends with errorlevel 12.
bool nameTaken(DoorContext &ctx, std::string_view name);

// Where the caller's record is: its user number when found, and the number of records seen.
struct PlayerScan {
  bool readable = true;   // false: GP3077.USR exists and cannot be opened
  bool fileExists = true; // GP3077.USR exists
  std::optional<int> found;
  int count = 0;
  UserRecord record; // the found record
};
// Reads GP3077.USR looking for bbsName (compared case-sensitively, as a 36-byte field holds it).
PlayerScan scanForPlayer(DoorContext &ctx, std::string_view bbsName);

// Adding a new player's records under the creation locks.
enum class AddResult {
  kAdded,     // appended; the player is the current player
  kFound,     // the caller's BBS name was added meanwhile on another node: that record is used
  kNameTaken, // the game name was taken meanwhile on another node
  kFull,      // 30000 players already
  kFailed,    // the files could not be opened, locked or written
};
// Appends the record and its score entry (online 1) and makes the player current. The first
// player ever gets a new score file holding only his entry (online 0), and GPLAST.MNT (today)
// and GPGAME.DAY (day 1) are written for the new game.
AddResult addNewPlayer(DoorContext &ctx, UserRecord record);

// Logs the caller in: found by the kit's user name, or created through the new-character
// dialogue (which may end the door with errorlevel 10 when the caller declines). True when the
// caller is the current player; false when the user file cannot be used or is full.
bool findOrCreatePlayer(DoorContext &ctx);

} // namespace gp
