#include "common/maintenance_day.h"

#include <cmath>

namespace gp {

uint32_t withInterest(uint32_t bank, int percent) {
  const double grown = static_cast<double>(bank) * (1.0 + percent / 100.0);
  return static_cast<uint32_t>(static_cast<uint64_t>(std::trunc(grown)) & 0xFFFFFFFFu);
}

MaintenanceDay applyMaintenanceDay(UserRecord &r, const Settings &settings) {
  MaintenanceDay day;
  r.newDays = static_cast<int16_t>(r.newDays + 1);
  if (r.newDays > settings.deleteAfter || r.status == kStatusDead) {
    day.remove = true;
    day.dead = r.status == kStatusDead;
    return day;
  }
  r.bank = withInterest(r.bank, settings.bankInterest);
  if (r.status == kStatusUnconscious) {
    const uint8_t days = r.extra1;
    r.extra1 = static_cast<uint8_t>(r.extra1 + 1);
    if (days >= 2) {
      r.status = kStatusAlive;
      r.hitPoints = r.maxHitPoints;
      r.extra1 = 0;
      day.leftHospital = true;
    }
  }
  if (r.hotel != 0) {
    if (r.hotelDays == 0) {
      r.hotel = 0;
      day.leftHotel = true;
    } else {
      --r.hotelDays;
    }
  }
  return day;
}

} // namespace gp
