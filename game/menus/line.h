// line(ctx, n, before, after): line n of the line text file with that many line ends before and
// after it, the way every screen of the game is written down: line(ctx, kLineNoSexTurns, 1, 1).
#pragma once

#include "game/door/door_context.h"

namespace gp {

inline void line(DoorContext &ctx, int n, int before = 0, int after = 0) {
  ctx.texts->showLine(n, before, after);
}

} // namespace gp
