#include "game/street/combat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "common/line_numbers.h"
#include "common/saturating.h"
#include "game/door/door_context.h"
#include "game/menus/menus.h"
#include "game/news/news.h"
#include "game/player/points.h"
#include "game/player/status.h"

namespace gp {
namespace {

constexpr int kHitsToHit = 35; // random(limit) below this lands a kick, punch or rock

// The percentage base + random(range) of a spread "x * (base + r) / 100". The product is formed
// before the division so that an exact product stays exact: 1 * 25 * 116 / 100 is 29, whereas
// 1.16 * 25 lands just below 29 and truncates to 28.
int spreadPercent(Random &random, int base, int range) { return base + random.randomBelow(range); }

int32_t opponentStrike(Random &random, const Opponent &opponent, int base) {
  const double attack = opponent.attack;
  return truncToInt(attack * weaponFactor(opponent.weapon) * spreadPercent(random, base, 75) / 100);
}

} // namespace

bool isMissLine(int line) {
  return line == kLineKickMiss || line == kLinePunchMiss || line == kLineRockMiss;
}

namespace {

// The player's strike before the modifiers, with the line a kick, punch or rock shows.
struct BaseStrike {
  int32_t strike = 0;
  int line = 0;
};

BaseStrike baseStrike(Random &random, UserRecord &player, char key, int attackBase,
                      bool longPunch) {
  const double strength = player.strength;
  const int halfLevel = player.level / 2;
  auto special = [&](int32_t limit, double reach, double skill, int hitLine, int missLine) {
    if (random.randomBelow(limit) < kHitsToHit) {
      const double s =
          std::pow(reach, 1.2) * 6 * skill * strength * spreadPercent(random, 90, 80) / 100;
      return BaseStrike{truncToInt(s), hitLine};
    }
    return BaseStrike{0, missLine};
  };
  switch (key) {
  case 'K':
    return special(kickLimit(player), halfLevel + 2, player.kicking / 100.0, kLineKickHit,
                   kLineKickMiss);
  case 'P':
    return special(punchLimit(player), halfLevel + (longPunch ? 2 : 1), player.punching / 90.0,
                   kLinePunchHit, kLinePunchMiss);
  case 'R':
    --player.rocks;
    return special(throwLimit(player), halfLevel + 2, player.throwing / 110.0, kLineRockHit,
                   kLineRockMiss);
  default:
    return BaseStrike{truncToInt(strength * weaponFactor(player.weapon) *
                                 spreadPercent(random, attackBase, 80) / 100),
                      0};
  }
}

// What days without sex leave of a strike or defence: x * (100 - 2 * days) / 100.
int32_t afterDaysUnlaid(int32_t x, const UserRecord &player) {
  const double percent = 100 - 2 * player.daysSinceLaid;
  return truncToInt(x * percent / 100);
}

int32_t addictionPenalty(Random &random, const UserRecord &player) {
  return random.randomBelow(addictionPenaltyLimit(player)) / 60;
}

} // namespace

StrikeRoll playerStrike(Random &random, UserRecord &player, char key, int attackBase,
                        bool longPunch) {
  const BaseStrike base = baseStrike(random, player, key, attackBase, longPunch);
  int32_t s = base.strike;
  if (player.high > 0)
    s = truncToInt(s * drugAttackFactor(player.drug, player.high));
  s = afterDaysUnlaid(s, player);
  if (isAddictiveDrug(player.drug))
    s = saturatingSub(s, addictionPenalty(random, player));
  return StrikeRoll{s < 0 ? 0 : s, base.line};
}

int32_t truncToInt(double x) {
  if (std::isnan(x))
    return 0;
  if (x >= 2147483647.0)
    return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0)
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

double weaponFactor(int w) {
  static constexpr double kFactors[] = {1, 1.5, 2, 4, 7, 11, 16, 25, 40, 70, 120, 1};
  return w >= 0 && w < 12 ? kFactors[w] : 1.0;
}

double drugAttackFactor(int drug, int h) {
  switch (drug) {
  case 0:
    return 1 - h / 800.0;
  case 1:
    return 1 - h / 650.0;
  case 2:
    return 1 - h / 500.0;
  case 3:
    return 1 + (h / 100.0) * 0.5;
  case 4:
    return 1 + h / 100.0;
  default:
    return 1.0;
  }
}

double drugDefenseFactor(int drug, int h) {
  if (drug >= 0 && drug <= 3)
    return drugAttackFactor(drug, h); // the first four weigh on defence as on the strike
  if (drug == 4)
    return 1.0;
  return 1 + h / 100.0; // heroin, and any other value
}

bool isAddictiveDrug(int drug) { return drug >= 3 && drug <= 5; }

int32_t wideRandom(Random &random, int32_t n) {
  const uint32_t a = static_cast<uint32_t>(random.randomBelow(32767));
  const uint32_t b = static_cast<uint32_t>(random.randomBelow(32767));
  const auto low16 = static_cast<int16_t>(static_cast<uint16_t>(a * b));
  const int32_t value = std::abs(static_cast<int32_t>(low16));
  if (n <= 0)
    return 0;
  return value % n;
}

uint32_t moneyAfterAdd(uint32_t money, uint32_t n) {
  return n > kMaxMoney - money ? kMaxMoney : money + n;
}

uint32_t moneyAfterPay(uint32_t money, uint32_t n) { return n >= money ? 0 : money - n; }

FightSpreads fightSpreads(FightVariant variant) {
  if (variant == FightVariant::kCop)
    return {80, 75, 50, 80};
  return {90, 60, 50, 75};
}

int32_t addictionPenaltyLimit(const UserRecord &player) {
  const int32_t w =
      truncToInt(player.daysSinceHit * std::pow(static_cast<double>(player.addiction), 1.2));
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(w)));
}

int32_t kickLimit(const UserRecord &player) { return 150 - player.kicking; }
int32_t punchLimit(const UserRecord &player) { return 140 - player.punching; }
int32_t throwLimit(const UserRecord &player) { return 145 - player.throwing; }

int32_t playerDefence(Random &random, const UserRecord &player) {
  const double defense = player.defense;
  int32_t d = truncToInt(drugDefenseFactor(player.drug, player.high) * defense *
                         spreadPercent(random, 140, 80) / 100);
  d = truncToInt(d * std::pow(1.2, player.level));
  d = afterDaysUnlaid(d, player);
  if (isAddictiveDrug(player.drug))
    d = saturatingSub(d, addictionPenalty(random, player));
  return d < 0 ? 0 : d;
}

Exchange strikeExchange(Random &random, UserRecord &player, Opponent &opponent, char key,
                        FightVariant variant) {
  const FightSpreads spreads = fightSpreads(variant);
  const bool attack = key == 'A' || key == 'T';
  Exchange result;
  for (result.rolls = 1;; ++result.rolls) {
    const StrikeRoll base = playerStrike(random, player, key, spreads.playerStrikeBase, false);
    int32_t s = base.strike;
    int32_t o = opponentStrike(random, opponent, spreads.opponentStrikeBase);
    int32_t d = playerDefence(random, player);
    const double defence = opponent.defence;
    int32_t e = truncToInt(
        defence * spreadPercent(random, spreads.opponentDefenceBase, spreads.opponentDefenceRange) /
        100);
    d /= 2;
    e /= 2;
    o = std::max(saturatingSub(o, d), 0);
    s = std::max(saturatingSub(s, e), 0);
    result.line = base.line;
    result.playerStrike = s;
    result.opponentStrike = o;
    if (!attack || s != 0 || o != 0 || result.rolls >= kMaxStrikeRolls)
      break;
  }
  opponent.hitPoints = saturatingSub(opponent.hitPoints, result.playerStrike);
  if (opponent.hitPoints > 0) {
    result.opponentStruck = true;
    player.hitPoints = saturatingSub(player.hitPoints, result.opponentStrike);
  } else {
    result.opponentStrike = 0;
  }
  return result;
}

bool lowOnHitPoints(const UserRecord &player) {
  return static_cast<int64_t>(player.hitPoints) * 2 < static_cast<int64_t>(player.maxHitPoints);
}

bool escapeSucceeds(Random &random) { return random.randomBelow(2) == 0; }

int32_t escapeStrike(Random &random, const UserRecord &player, const Opponent &opponent) {
  const int32_t o = opponentStrike(random, opponent, 75);
  const int32_t d = playerDefence(random, player) / 2;
  return std::max(saturatingSub(o, d), 0);
}

uint32_t beatenPointsLoss(uint32_t points) {
  return static_cast<uint32_t>(std::trunc(points * 0.02));
}

// ---- With the caller ----

void addMoney(DoorContext &ctx, uint32_t n) {
  UserRecord &player = ctx.store->player();
  player.money = moneyAfterAdd(player.money, n);
  ctx.kit->kitRefreshStatus();
}

void payMoney(DoorContext &ctx, uint32_t n) {
  UserRecord &player = ctx.store->player();
  player.money = moneyAfterPay(player.money, n);
  ctx.kit->kitRefreshStatus();
}

int32_t wideRandom(DoorContext &ctx, int32_t n) { return wideRandom(ctx.random, n); }

char readFightMove(DoorContext &ctx, int32_t opponentHitPoints) {
  Display &display = *ctx.display;
  ctx.texts->showLine(kLineOpponentHitPoints);
  display.showText(formatNumber(opponentHitPoints));
  ctx.texts->showLine(kLineYourHitPoints, 1, 0);
  display.showText(formatNumber(ctx.store->player().hitPoints));
  ctx.kit->kitDisplay("\n\r\n");
  ctx.texts->showMenu(kMenuAttack);
  ctx.texts->showLine(kLineYourMove, 1, 0);
  char key = display.getAnswer("ATKPRGY\n\r");
  if (key == '\n' || key == '\r')
    key = 'A';
  ctx.kit->kitPutChar(key);
  return key;
}

bool moveRefused(DoorContext &ctx, char key) {
  if (key == 'Y') {
    showStatus(ctx);
    streetPause(ctx);
    return true;
  }
  if (key == 'R' && ctx.store->player().rocks == 0) {
    ctx.texts->showLine(kLineNoRocks, 2, 1);
    streetPause(ctx);
    return true;
  }
  return false;
}

void showYouHit(DoorContext &ctx, std::string_view name, int32_t damage) {
  ctx.texts->showLine(kLineYouHit, 2, 0);
  ctx.display->showText(name);
  ctx.texts->showLine(kLineHitFor);
  ctx.display->showText(formatNumber(damage));
  ctx.texts->showLine(kLineDamage);
}

void showHitsYou(DoorContext &ctx, std::string_view name, int32_t damage) {
  ctx.kit->kitDisplay("\n\r\n");
  ctx.display->showText("`0");
  ctx.display->showText(name);
  ctx.texts->showLine(kLineHitsYou);
  ctx.display->showText(formatNumber(damage));
  ctx.texts->showLine(kLineDamage);
}

namespace {

void showOpening(DoorContext &ctx, const Opponent &opponent) {
  ctx.kit->kitDisplay("\n\r\n");
  ctx.display->clearScreen();
  ctx.texts->showLine(kLineSquareOff);
  ctx.display->showText(opponent.name);
  ctx.texts->showLine(kLineSquareOffEnd, 0, 2);
  ctx.texts->showLine(kLineWeaponOfChoice);
  weaponName(ctx, opponent.weapon);
}

void showTitle(DoorContext &ctx, const Opponent &opponent, FightVariant variant,
               std::string_view header) {
  switch (variant) {
  case FightVariant::kCentralPark:
    ctx.texts->showLine(kLineParkTitle, 3, 2);
    break;
  case FightVariant::kCop:
    ctx.texts->showLine(kLineCopTitle, 3, 2);
    break;
  case FightVariant::kHitman:
    ctx.kit->kitDisplay("\n\n\n\r");
    ctx.display->showText(header);
    ctx.kit->kitDisplay("\n\n\r");
    ctx.kit->kitPrintf("`bright green`");
    break;
  }
  ctx.display->showText(opponent.name);
}

// "<name> hits you for <n> points of damage." and the hit taken, saved; the beaten path when it
// was the last.
void takeStrike(DoorContext &ctx, const Opponent &opponent, int32_t strike, bool applied);

[[noreturn]] void fightLost(DoorContext &ctx, const Opponent &opponent) {
  UserRecord &player = ctx.store->player();
  ctx.kit->kitDisplay("\n\r\n");
  ctx.texts->showMenu(kMenuAssKicked);
  const std::string_view winner = opponent.newsName.empty() ? opponent.name : opponent.newsName;
  addNews(ctx, player.loseLine.view(), player.name.view(), winner, kNewsFightLost);
  player.money = 0;
  player.status = kStatusUnconscious; // unconscious until the next day
  ctx.kit->kitRefreshStatus();
  losePoints(ctx, beatenPointsLoss(player.points)); // saves the player
  streetPause(ctx);
  ctx.kit->kitExit(10);
  throw DoorExit{10}; // not reached: kitExit ends the run
}

void takeStrike(DoorContext &ctx, const Opponent &opponent, int32_t strike, bool applied) {
  UserRecord &player = ctx.store->player();
  showHitsYou(ctx, opponent.name, strike);
  if (!applied)
    player.hitPoints = saturatingSub(player.hitPoints, strike);
  ctx.store->savePlayer();
  if (player.hitPoints <= 0)
    fightLost(ctx, opponent);
}

} // namespace

FightResult fightOpponent(DoorContext &ctx, Opponent &opponent, FightVariant variant,
                          std::string_view header) {
  Display &display = *ctx.display;
  Texts &texts = *ctx.texts;
  UserRecord &player = ctx.store->player();

  showOpening(ctx, opponent);
  while (opponent.hitPoints > 0) {
    showTitle(ctx, opponent, variant, header);
    const char key = readFightMove(ctx, opponent.hitPoints);
    if (moveRefused(ctx, key))
      continue;
    if (key == 'G') {
      if (escapeSucceeds(ctx.random)) {
        texts.showLine(kLineGotAway, 2, 1);
        streetPause(ctx);
        return FightResult::kEscaped;
      }
      texts.showLine(kLineTripped, 2, 1);
      takeStrike(ctx, opponent, escapeStrike(ctx.random, player, opponent), false);
      continue;
    }
    if (key == 'T' && !takeDrugHit(ctx))
      continue; // nothing taken: the round is not played

    const Exchange exchange = strikeExchange(ctx.random, player, opponent, key, variant);
    if (exchange.line != 0)
      texts.showLine(exchange.line, 2, 0);
    // A kick, punch or rock that missed has said so: no "You hit ... for 0 damage" after it.
    if (!isMissLine(exchange.line))
      showYouHit(ctx, opponent.name, exchange.playerStrike);
    if (exchange.opponentStruck)
      takeStrike(ctx, opponent, exchange.opponentStrike, true);
  }

  texts.showLine(kLineYouBeat, 2, 0);
  display.showText(opponent.name);
  if (variant == FightVariant::kHitman) {
    texts.showLine(kLineIntoPavement, 0, 1);
    streetPause(ctx);
  } else {
    texts.showLine(kLineIntoPavement, 0, 2);
  }
  return FightResult::kWon;
}

bool takeDrugHit(DoorContext &ctx) {
  Texts &texts = *ctx.texts;
  UserRecord &player = ctx.store->player();
  if (player.drugHits <= 0) {
    texts.showLine(kLineNoHitsLeft, 2, 1);
    streetPause(ctx);
    return false;
  }
  if (player.high >= 100) {
    texts.showLine(kLineHighEnough, 2, 1);
    streetPause(ctx);
    return false;
  }
  texts.showLine(kLineTakeHit, 2, 1);
  --player.drugHits;
  gainPoints(ctx, (player.drug + 1u) * 12u);
  player.high = static_cast<uint8_t>(std::min(player.high + 25, 100));
  texts.showLine(kLineNowHigh);
  ctx.kit->kitPrintf("%d", player.high);
  texts.showLine(kLineNowHighEnd, 0, 1);
  ctx.store->savePlayer();
  if (isAddictiveDrug(player.drug)) {
    const int addiction = player.addiction + 10;
    player.addiction = static_cast<uint8_t>(std::min(addiction, 100));
    player.daysSinceHit = 0;
    ctx.store->savePlayer();
    if (addiction >= 100)
      die(ctx, kDeathOverdose);
    texts.showLine(kLineAddicted, 0, 1);
  }
  streetPause(ctx);
  return true;
}

void showSpoils(DoorContext &ctx, uint32_t money, uint32_t points) {
  ctx.texts->showLine(kLineLoot);
  ctx.display->showText(formatNumber(money));
  if (points > 0) {
    ctx.texts->showLine(kLineAndEarn);
    ctx.display->showText(formatNumber(points));
  }
  ctx.texts->showLine(kLineAndEarnEnd, 0, 1);
}

} // namespace gp
