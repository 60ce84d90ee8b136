// The game's rules for game names, shared by the login, the name menu and the player an add-on
// module hands back.
#pragma once

#include <string>
#include <string_view>

#include "common/shared_file.h"

namespace gp {

struct DoorContext;

// The game name as names are compared: colour codes removed, spaces trimmed at both ends.
std::string comparableName(std::string_view name);
// True when two game names are the same player's name: equal once colour codes are removed and
// spaces trimmed, ignoring the case of ASCII letters.
bool sameGameName(std::string_view a, std::string_view b);
// A typed game name made fit to store: spaces trimmed at both ends and a lone backquote at the
// end (which would swallow the character shown after the name) dropped. Empty when nothing
// visible is left.
std::string cleanGameName(std::string_view typed);

// True when a record of the open score file (or user file) carries the game name (as
// sameGameName compares). The file is read from its start.
bool scoresHoldName(File &scores, std::string_view name);
bool usersHoldName(File &users, std::string_view name);

enum class NameUse { kFree, kTaken, kUnreadable };
// Whether a player uses the name, from GP3077.SCR or, when that cannot be opened, GP3077.USR.
// Shows nothing.
NameUse nameUse(DoorContext &ctx, std::string_view name);

} // namespace gp
