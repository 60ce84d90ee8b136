#include "game/player/new_day.h"

#include <algorithm>
#include <cstdint>

namespace gp {

void applyNewDay(UserRecord &p, int fightsPerDay) {
  p.hitPoints = p.maxHitPoints;
  p.ibbsTurnsLeft = 2;
  p.bombsLeft = 1;
  p.poisonsLeft = 1;
  p.high = 0;
  // The record holds at most 255 fights a day.
  p.fightsLeft = static_cast<uint8_t>(std::clamp(fightsPerDay, 0, 255));
  if (p.infection > 4) {
    p.infection = static_cast<uint8_t>(p.infection - 4);
  } else {
    p.infection = 0;
    p.disease = 0;
  }
  p.disease = std::min<uint8_t>(p.disease, 4);
  p.hunger = static_cast<uint8_t>(std::min(p.hunger + 10, 100));
  p.sexTurns = static_cast<uint8_t>(std::min(p.level + 1, 255));
  if (p.daysSinceLaid < INT16_MAX)
    ++p.daysSinceLaid;
  if (p.addiction > 10) {
    p.addiction = static_cast<uint8_t>(p.addiction - 10);
    if (p.daysSinceHit < INT16_MAX)
      ++p.daysSinceHit;
  } else {
    p.addiction = 0;
    p.daysSinceHit = 0;
  }
}

} // namespace gp
