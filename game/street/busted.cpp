#include "game/street/busted.h"

#include "game/door/door_context.h"
#include "game/menus/menus.h"
#include "game/news/news.h"
#include "game/player/points.h"
#include "game/street/combat.h"

namespace gp {

void bustPlayer(DoorContext &ctx, std::string_view crime) {
  UserRecord &player = ctx.store->player();
  ctx.kit->kitDisplay("\n\r\n");
  ctx.texts->showMenu(kMenuBusted);
  player.status = kStatusUnconscious;               // out for the rest of the day
  losePoints(ctx, beatenPointsLoss(player.points)); // saves the player
  addNews(ctx, crime, player.name.view(), "", kNewsArrest);
  streetPause(ctx);
  ctx.kit->kitExit(10);
  throw DoorExit{10}; // not reached: kitExit ends the run
}

} // namespace gp
