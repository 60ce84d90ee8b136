#include "game/player/diseases.h"

#include <algorithm>

#include "common/line_numbers.h"
#include "game/door/door_context.h"
#include "game/door/waits.h"
#include "game/player/points.h"
#include "game/player/status.h"

namespace gp {
namespace {

constexpr int kMaxDisease = 4;

// The disease is caught: the condom takes the worst of it, the infection grows, and an infection
// of 100 or more kills.
void infect(DoorContext &ctx, int caught, int strangerGain, int condomGain) {
  UserRecord &player = ctx.store->player();
  player.disease = static_cast<uint8_t>(caught);
  int gain = strangerGain;
  if (player.condoms > 0) {
    ctx.texts->showLine(kLineCondomUsed, 1, 1);
    --player.condoms;
    gain = condomGain;
  }
  // Held at 255 rather than wrapping round to a harmless value.
  player.infection = static_cast<uint8_t>(std::min(player.infection + gain, 255));
  ctx.texts->showLine(kLineInfection, 1, 0);
  ctx.kit->kitPrintf("%d", player.infection);
  ctx.texts->showLine(kLineCaught);
  diseaseName(ctx, caught);
  ctx.store->savePlayer();
  if (ctx.ripMode()) {
    closePopUp(ctx);
  } else {
    ctx.kit->kitDisplay("\n\r");
  }
  if (player.infection >= 100) {
    if (!ctx.ripMode())
      ctx.display->pause();
    die(ctx, kDeathDisease);
  }
}

} // namespace

int strangerDisease(int disease, int draw) {
  const int c = static_cast<uint8_t>(disease - 1 + draw);
  return std::min(c, kMaxDisease);
}

int strangerInfection(int caught, bool condom) { return caught * (condom ? 2 : 4); }

int partnerInfection(int infection, bool condom) {
  return condom ? std::max(infection, 4) / 4 : std::max(infection, 2) / 2;
}

void catchDisease(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  const int own = std::min<int>(player.disease, kMaxDisease);
  const int c = strangerDisease(own, ctx.display->randomBelow(6 - own));
  if (player.disease > c || c == 0)
    return;
  infect(ctx, c, strangerInfection(c, false), strangerInfection(c, true));
}

void catchDiseaseFrom(DoorContext &ctx, int d, int i) {
  UserRecord &player = ctx.store->player();
  d = std::min(d, kMaxDisease);
  if (std::min<int>(player.disease, kMaxDisease) > d || d <= 0)
    return;
  infect(ctx, d, partnerInfection(i, false), partnerInfection(i, true));
}

} // namespace gp
