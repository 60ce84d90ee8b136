// The game's status-line personality "GP3077": the kit's two-line local status area below the
// caller's rows 1 to 23, drawn by the game for the mode the kit asks for.
#pragma once

#include <string_view>

#include "game/door/door_context.h"

namespace gp {

inline constexpr std::string_view kStatusPersonality = "GP3077";
inline constexpr int kStatusFirstRow = 1;
inline constexpr int kStatusLastRow = 23;

// Modes the kit passes: 0/10 main bar, 1/11 player status, 2/12 the personalities, 3/4/5 and 7
// switch to the kit's Standard, PCBoard, RemoteAccess and Wildcat layouts, 6/16 help, 20 and 22
// activation and deactivation.
void drawStatusLine(DoorContext &context, int mode);

} // namespace gp
