// The new day a player is owed, as it changes his record.
#pragma once

#include "common/records.h"

namespace gp {

// One new day on the record (hit points, daily allowances, the decay of infection, hunger and
// addiction); status and points are left to the day start, which tells the player.
void applyNewDay(UserRecord &player, int fightsPerDay);

} // namespace gp
