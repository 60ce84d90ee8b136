// The hotels: a player books nights at one of three hotels and leaves the game to sleep there,
// out of reach of most attacks until his stay runs out.
#pragma once

#include <cstdint>

namespace gp {

struct DoorContext;

// Hotels of UserRecord.hotel.
enum Hotel : int { kNoHotel = 0, kCheapMotel = 1, kRegularHotel = 2, kExpensiveHotel = 3 };

// A night at a hotel at a level: 20, 40 or 110 per level, plus the same once.
uint32_t hotelNightPrice(int hotel, int level);

// The menu loop; returns on Q (or Enter). Booking nights ends the door (errorlevel 10).
void hotelMenu(DoorContext &ctx);

} // namespace gp
