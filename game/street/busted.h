// The arrest that ends a crime gone wrong: the player is out for the rest of the day.
#pragma once

#include <string_view>

namespace gp {

struct DoorContext;

// The player is busted for the crime: the arrest screen, unconscious (out until the next day),
// 2 % of his points lost, the news item, a pause, and the door ends with errorlevel 10 (DoorExit).
[[noreturn]] void bustPlayer(DoorContext &ctx, std::string_view crime);

} // namespace gp
