// The RESET utility: wipes the game, or takes the BBS out of the InterBBS league. Runs locally
// without a caller and ends the door with errorlevel 10 on every path.
#pragma once

#include "game/door/door_context.h"

namespace gp {

void resetUtility(DoorContext &ctx);

} // namespace gp
