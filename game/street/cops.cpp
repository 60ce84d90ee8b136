#include "game/street/cops.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/line_numbers.h"
#include "game/door/door_context.h"
#include "game/menus/menus.h"
#include "game/player/points.h"
#include "game/player/status.h"
#include "game/street/central_park.h"

namespace gp {
namespace {

constexpr std::string_view kCopMenuKeys = "LYHTQ?\n\r";

} // namespace

int copGradeLevel(int grade) { return 2 * grade; }

Opponent copOpponent(Random &random, int grade) {
  const int x = 2 * grade + 1;
  const double hp = std::pow(1.7, x) * 10;
  const double strength = std::pow(1.3, x);
  // random(n) takes n as a signed 16-bit value: the low 16 bits of the limit.
  const auto hpLimit = static_cast<int16_t>(static_cast<uint16_t>(truncToInt(hp)));
  Opponent cop;
  cop.name = "`0" + std::string(kCopGradeNames[static_cast<size_t>(grade)]);
  cop.newsName = std::string(kCopNewsName);
  cop.hitPoints = truncToInt(random.randomBelow(hpLimit) + hp);
  cop.attack = truncToInt(random.randomBelow(truncToInt(strength * 4)) + strength * 1.8);
  cop.defence = truncToInt(random.randomBelow(truncToInt(strength * 4)) + strength * 1.8);
  cop.weapon = static_cast<uint8_t>(grade);
  return cop;
}

uint32_t copFightMoney(Random &random, int32_t startHitPoints, int grade) {
  const double half = startHitPoints * 0.5;
  const int32_t drawn = wideRandom(random, truncToInt(half));
  const int32_t money = truncToInt((drawn + half) * ((grade + 1) * 1.1) + (grade + 1) * 4);
  return static_cast<uint32_t>(std::max({money, startHitPoints, 0}));
}

uint32_t copFightPoints(Random &random, int grade) {
  return static_cast<uint32_t>(random.randomBelow((grade + 1) * 24) + 3);
}

void copFightMenu(DoorContext &ctx) {
  fightMenu(ctx, kCopMenuKeys, kMenuCFig, kLineCopMenuTitle, copFight);
}

char chooseCop(DoorContext &ctx) {
  const bool rip = ctx.ripMode();
  if (!rip) {
    ctx.kit->kitDisplay("\n\r\n");
    ctx.display->clearScreen();
    ctx.texts->showMenu(kMenuCops);
  }
  ctx.texts->showLine(kLineWhichCop);
  char key = ctx.display->getAnswer("0123456789Q\n\r");
  if (key == '\n' || key == '\r')
    key = 'Q';
  if (!rip)
    ctx.kit->kitPrintf("%c\n\r", key);
  return key;
}

void copFight(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  if (!streetFightBegins(ctx))
    return;
  const char key = chooseCop(ctx);
  if (key == 'Q')
    return;
  const int grade = key - '0';
  if (player.level < copGradeLevel(grade)) {
    ctx.texts->showLine(kLineOutOfLeague, 2, 1);
    streetPause(ctx);
    return;
  }

  // The opening is shown by the fight; it draws nothing, so the cop is drawn first.
  Opponent cop = copOpponent(ctx.random, grade);
  const int32_t startHitPoints = cop.hitPoints;
  --player.fightsLeft;
  ctx.store->savePlayer();
  if (fightOpponent(ctx, cop, FightVariant::kCop) != FightResult::kWon)
    return; // the escape has had its pause

  const uint32_t money = copFightMoney(ctx.random, startHitPoints, grade);
  addMoney(ctx, money);
  const uint32_t points = copFightPoints(ctx.random, grade);
  showSpoils(ctx, money, points);
  gainPoints(ctx, points);
  streetPause(ctx);
}

} // namespace gp
