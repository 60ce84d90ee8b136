/*
 * Waits for Enter through the display, or straight through the kit when unwatched; RIP mode
 * decides between a bare wait and the pause line.
 */
#include "game/door/waits.h"

#include <string_view>

#include "common/line_numbers.h"
#include "game/door/door_context.h"

namespace gp {
namespace {

// A set of accepted keys, not a sequence: either character alone ends the wait.
constexpr std::string_view kEnter = "\n\r";
constexpr std::string_view kRipOk = "::^M@OK))|#|#|#\n\r";

} // namespace

void waitForEnter(DoorContext &ctx) { ctx.display->getAnswer(kEnter); }

void streetPause(DoorContext &ctx) {
  if (ctx.ripMode())
    waitForEnter(ctx);
  else
    ctx.display->pause();
}

void closePopUp(DoorContext &ctx) {
  ctx.kit->kitDisplay(kRipOk);
  waitForEnter(ctx);
}

void okAndPause(DoorContext &ctx) {
  if (ctx.ripMode()) {
    closePopUp(ctx);
  } else {
    ctx.kit->kitDisplay("\n\r");
    ctx.display->pause();
  }
}

void waitForEnterUnwatched(DoorContext &ctx) { ctx.kit->kitGetAnswer(kEnter); }

void pauseUnwatched(DoorContext &ctx) {
  // Shown directly because the display's own pause would wait watchfully.
  ctx.texts->showLine(kLinePressEnter, 1, 0);
  waitForEnterUnwatched(ctx);
}

} // namespace gp
