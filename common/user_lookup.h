// Looking players up in the user file: by BBS name, and the player a score entry named as the user
// file holds him now.
#pragma once

#include <optional>
#include <string_view>

#include "common/records.h"

namespace gp {

class PlayerStore;

// The user number of the player who owns bbsName (case-sensitive), found in GP3077.USR.
std::optional<int> findUserByBbsName(PlayerStore &store, std::string_view bbsName);

// The player a score entry named when it was read, as the user file holds him now. A
// maintenance renumbers players when it removes some, so the entry's number may belong to
// someone else after a prompt; the player is then found by his game name (names are unique).
// Nothing when he is no longer in the game.
struct CurrentPlayer {
  int userNumber = -1;
  UserRecord record;
};
std::optional<CurrentPlayer> currentPlayerOf(PlayerStore &store, const ScoreRecord &entry);

} // namespace gp
