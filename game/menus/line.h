// line(ctx, n, before, after): line n of the line text file with that many line ends before and
// after it, the way every screen of the game is written down: line(ctx, kLineNoSexTurns, 1, 1).
#pragma once

#include "game/door/door_context.h"

namespace gp {

inline void line(DoorContext &ctx, int n, int before = 0, int after = 0) {
  ctx.texts->showLine(n, before, after);
}

// The same where the texts may not have been read (the store's notices early in the start-up, the
// sysop's unattended runs): then nothing is shown.
inline void lineIfTextsRead(DoorContext &ctx, int n, int before = 0, int after = 0) {
  if (ctx.texts)
    line(ctx, n, before, after);
}

} // namespace gp
