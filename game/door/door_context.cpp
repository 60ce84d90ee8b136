#include "game/door/door_context.h"

namespace gp {

DoorContext::~DoorContext() {
  // The texts and the store hold references into the display and the settings; the display
  // into the kit.
  texts.reset();
  store.reset();
  storeHooks.reset();
  display.reset();
  kit.reset();
}

bool chanceMet(DoorContext &ctx, int chance) { return ctx.display->randomBelow(100) <= chance; }

} // namespace gp
