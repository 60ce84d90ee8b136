// What one daily maintenance run does to a player's record: the one place of these rules. The
// maintenance applies them to the players who are offline; the node of a player who is online
// applies them to its live record when it takes up a completed run, once per run.
#pragma once

#include <cstdint>

#include "common/records.h"
#include "common/settings.h"

namespace gp {

// What the run's new day came to for one player.
struct MaintenanceDay {
  bool remove = false;       // stayed away too long, or dead: the maintenance removes him
  bool dead = false;         // removed because he is dead (else because he stayed away)
  bool leftHospital = false; // let out of the hospital with full hit points
  bool leftHotel = false;    // his paid hotel stay ended
};

// One run's new day on the record: newDays counted up; unless the player is to be removed, the
// bank interest, the hospital count and release, and the hotel night. A player to be removed is
// left with only newDays changed.
MaintenanceDay applyMaintenanceDay(UserRecord &player, const Settings &settings);

// The bank after one day's interest: the balance taken as unsigned, grown in floating point and
// truncated, keeping the low 32 bits.
uint32_t withInterest(uint32_t bank, int percent);

} // namespace gp
