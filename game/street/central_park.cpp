#include "game/street/central_park.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "common/line_numbers.h"
#include "game/addons/addons.h"
#include "game/door/door_context.h"
#include "game/menus/menu_loop.h"
#include "game/menus/menus.h"
#include "game/player/points.h"
#include "game/player/status.h"
#include "game/street/busted.h"
#include "game/street/enemies.h"
#include "game/street/shops.h"

namespace gp {
namespace {

// The texts of those lines as shipped, for line files that end before them.
constexpr std::string_view kShippedLowHitPoints = "`@Careful! `2You are down to `%";
constexpr std::string_view kShippedLowHitPointsEnd =
    "`2 hit points. A lost fight keeps you out till tomorrow.";
constexpr std::string_view kShippedFightAnyway =
    "`2Heal first with `%H`2, or fight anyway? `8(`%Y`8/`%N`8) `%";

constexpr std::string_view kParkMenuKeys = "LHYTQ?\n\r";
constexpr std::string_view kCarCrime = "busting up a car";
constexpr int kMaxRocks = 250;
constexpr int16_t kMaxCount = 32767;

constexpr std::string_view kRipVoice = "\n\r!|1\x1b"
                                       "0000((*Ya hear a voice ...::^M@OK))|#|#|#\n\r";

// Said to the player when the enemy files are damaged; the rest goes to the sysop's log line.
constexpr std::string_view kNoEnemies =
    "\n\r\n\r`@The park is empty: the enemy files are missing or damaged. `%Tell your sysop.\n\r";

// The end of an event: a pause, or in RIP mode a wait for Enter.
void eventPause(DoorContext &ctx) { streetPause(ctx); }

// How the lines of an event are shown: a street event that takes the place of a fight has the
// RIP caller confirm each line; an event in a key wait waits only at its end.
enum class EventLines { kConfirmEach, kWaitAtEnd };

// A line of an event with one line end after it.
void eventLine(DoorContext &ctx, int n, EventLines lines) {
  ctx.texts->showLine(n, 0, 1);
  if (ctx.ripMode() && lines == EventLines::kConfirmEach)
    waitForEnter(ctx);
}

int16_t plusOne(int16_t count) {
  return count == kMaxCount ? count : static_cast<int16_t>(count + 1);
}

// Robbed by the people behind a deal: every cent, and all but one hit point.
void robbedBlind(DoorContext &ctx, EventLines lines) {
  UserRecord &player = ctx.store->player();
  eventLine(ctx, kLineTrap, lines);
  eventLine(ctx, kLineEveryCentGone, lines);
  payMoney(ctx, player.money);
  player.hitPoints = 1;
  ctx.store->savePlayer();
}

// The car break-in of both event kinds. True when it ended with its own pause (a success).
bool carEvent(DoorContext &ctx, EventLines lines) {
  UserRecord &player = ctx.store->player();
  eventLine(ctx, kLineCar, lines);
  ctx.texts->showLine(kLineBustCar);
  if (!yesEchoed(ctx)) {
    eventLine(ctx, kLineWalkOn, lines);
    return false;
  }
  if (chanceMet(ctx, ctx.settings.bustedChanceCar))
    bustPlayer(ctx, kCarCrime);
  if (!chanceMet(ctx, ctx.settings.successChanceCar)) {
    eventLine(ctx, kLineCarAlarm, lines);
    return false;
  }
  // In RIP mode the success line and the points line open a pop-up that the OK button closes.
  ctx.texts->showLine(kLineCarTrashed, 0, 1);
  ctx.texts->showLine(kLinePointsEarned);
  const uint32_t gain = player.level * 25u + 25u;
  ctx.display->showText(formatNumber(gain));
  gainPoints(ctx, gain);
  okAndPause(ctx);
  return true;
}

// The opening of every event.
void eventOpening(DoorContext &ctx) {
  ctx.kit->kitDisplay("\n\r\n");
  if (!ctx.ripMode())
    ctx.display->clearScreen();
  ctx.texts->showLine(kLineSomethingGoingDown, 0, 2);
}

// Returns false when the event ended with its own pause.
bool runStreetEvent(DoorContext &ctx, int k) {
  UserRecord &player = ctx.store->player();
  const double level = player.level;
  switch (k) {
  case 1: { // the drunk's wallet
    eventLine(ctx, kLineDrunk, EventLines::kConfirmEach);
    eventLine(ctx, kLineWallet, EventLines::kConfirmEach);
    ctx.texts->showLine(kLineGrabIt);
    if (!yesEchoed(ctx)) {
      eventLine(ctx, kLineWalkOn, EventLines::kConfirmEach);
      break;
    }
    if (ctx.random.randomBelow(3) != 0) {
      const int32_t money = wideRandom(ctx, truncToInt(std::pow(1.5, level) * 40));
      ctx.texts->showLine(kLineWalletHolds);
      ctx.display->showText(formatNumber(money));
      eventLine(ctx, kLineWalletHoldsEnd, EventLines::kConfirmEach);
      addMoney(ctx, static_cast<uint32_t>(money));
      gainPoints(ctx, player.level * 10u + 10u);
    } else {
      eventLine(ctx, kLineSetup, EventLines::kConfirmEach);
      eventLine(ctx, kLineHalfCashGone, EventLines::kConfirmEach);
      payMoney(ctx, static_cast<uint32_t>(std::trunc(player.money * 0.5)));
      player.hitPoints = 1;
      ctx.store->savePlayer();
    }
    break;
  }
  case 2:
    if (carEvent(ctx, EventLines::kConfirmEach))
      return false;
    break;
  case 3: // the hippie van
    for (int n = kLineVan; n < kLineVan + 4; ++n)
      eventLine(ctx, n, EventLines::kConfirmEach);
    player.drugHits = plusOne(player.drugHits);
    player.hitPoints = player.maxHitPoints;
    gainPoints(ctx, player.level * 10u + 10u);
    break;
  case 4: { // money in the gutter
    const int32_t money = wideRandom(ctx, truncToInt(std::pow(1.5, level + 1) * 10));
    ctx.texts->showLine(kLineYouFind);
    ctx.display->showText("$");
    ctx.display->showText(formatNumber(money));
    eventLine(ctx, kLineBucksInGutter, EventLines::kConfirmEach);
    addMoney(ctx, static_cast<uint32_t>(money));
    ctx.store->savePlayer();
    break;
  }
  case 5: // the sewer
    eventLine(ctx, kLineSewer, EventLines::kConfirmEach);
    eventLine(ctx, kLineMuck, EventLines::kConfirmEach);
    player.hitPoints = truncToInt(player.hitPoints * (2.0 / 3.0));
    ctx.store->savePlayer();
    break;
  default: { // rocks
    const int found =
        std::max(0, std::min(ctx.random.randomBelow(14) + 2, kMaxRocks - player.rocks));
    ctx.texts->showLine(kLineYouFind);
    ctx.kit->kitPrintf("%d", found);
    eventLine(ctx, kLineRocksFound, EventLines::kConfirmEach);
    player.rocks = static_cast<uint8_t>(player.rocks + found);
    ctx.store->savePlayer();
    break;
  }
  }
  return true;
}

} // namespace

Opponent opponentFromEnemy(const EnemyRecord &enemy) {
  Opponent o;
  o.name = std::string(enemy.nameText());
  o.hitPoints = enemy.hitPoints;
  o.attack = enemy.attack;
  o.defence = enemy.defence;
  o.weapon = enemy.weapon;
  return o;
}

uint32_t streetFightMoney(Random &random, int32_t startHitPoints, int level) {
  const double half = startHitPoints * 0.5;
  const int32_t drawn = wideRandom(random, truncToInt(half));
  const int32_t money = truncToInt((drawn + half) * (level * 0.55 + 1) + (level + 1) * 3);
  return static_cast<uint32_t>(std::max({money, startHitPoints, 0}));
}

uint32_t streetFightPoints(Random &random, int level) {
  return static_cast<uint32_t>(wideRandom(random, (level + 1) * 12) + 3);
}

void streetFightMenu(DoorContext &ctx) {
  fightMenu(ctx, kParkMenuKeys, kMenuSFig, kLineParkMenuTitle, streetFight);
}

void fightMenu(DoorContext &ctx, std::string_view keys, int section, int titleLine,
               void (*fight)(DoorContext &)) {
  const MenuChoice<> choices[] = {
      {.key = 'L', .act = fight},
      {.key = 'H', .act = offerHealing},
      {.key = 'T', .act = discardResult<takeDrugHit>},
      {.key = 'Y', .act = statusAndPause},
      {.key = 'Q', .leaves = always},
  };
  runMenu(ctx, Menu<>{.keys = keys,
                      .section = section,
                      .titleLine = titleLine,
                      .withStatus = true,
                      .choices = choices});
}

bool streetFightBegins(DoorContext &ctx) {
  if (ctx.store->player().fightsLeft == 0) {
    ctx.texts->showLine(kLineNoFightsLeft, 2, 1);
    streetPause(ctx);
    return false;
  }
  if (!fightOnWhenLow(ctx))
    return false;
  if (ctx.displayMode == kRegularShown)
    ctx.displayMode = kRegular;
  return !streetEvent(ctx);
}

void streetFight(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  if (!streetFightBegins(ctx))
    return;

  --player.fightsLeft;
  ctx.store->savePlayer();
  const EnemyDraw draw = drawEnemy(*ctx.store, player.level, ctx.random);
  if (!draw.enemy) {
    // A broken installation is no fault of the player's: he keeps his fight.
    ++player.fightsLeft;
    ctx.store->savePlayer();
    ctx.display->showText(kNoEnemies);
    ctx.kit->kitDisplay(draw.error + "\n\r");
    ctx.log.write("damaged file: " + draw.error);
    streetPause(ctx);
    return;
  }
  Opponent enemy = opponentFromEnemy(*draw.enemy);
  const int32_t startHitPoints = enemy.hitPoints;
  if (fightOpponent(ctx, enemy, FightVariant::kCentralPark) != FightResult::kWon)
    return; // the escape has had its pause

  const int level = player.level;
  const uint32_t money = streetFightMoney(ctx.random, startHitPoints, level);
  addMoney(ctx, money);
  ctx.store->savePlayer();
  const uint32_t points = streetFightPoints(ctx.random, level);
  showSpoils(ctx, money, points);
  gainPoints(ctx, points);
  streetPause(ctx);
}

bool streetEvent(DoorContext &ctx) {
  if (ctx.addOnEvents) {
    // With the sysop's event modules: one fight in nine meets a module, one in nine a built-in
    // event.
    const int v = ctx.random.randomBelow(9);
    if (v == 0) {
      addOnEvent(ctx);
      return true;
    }
    if (v != 1)
      return false;
  } else if (ctx.random.randomBelow(7) != 0) {
    // One fight in seven meets a built-in event.
    return false;
  }
  const int k = ctx.random.randomBelow(6) + 1;
  eventOpening(ctx);
  if (runStreetEvent(ctx, k))
    eventPause(ctx);
  return true;
}

void keyWaitEvent(DoorContext &ctx) {
  if (!ctx.streetEventsAllowed || !ctx.store || !ctx.store->hasPlayer())
    return;
  if (ctx.random.randomBelow(100) != 50)
    return;
  UserRecord &player = ctx.store->player();
  const bool rip = ctx.ripMode();
  if (!rip)
    ctx.display->saveScreen();
  ctx.kit->kitDisplay("\n\r\n\r");
  if (!rip)
    ctx.display->clearScreen();
  const int c = ctx.random.randomBelow(4);
  ctx.texts->showLine(kLineSomethingGoingDown, 0, 2);
  bool pauseAtEnd = true;
  switch (c) {
  case 0: // a rumour
    if (rip) {
      ctx.kit->kitDisplay(kRipVoice);
      waitForEnter(ctx);
    }
    ctx.texts->showLine(kLineRumours + ctx.random.randomBelow(3), 0, 1);
    break;
  case 1:
    pauseAtEnd = !carEvent(ctx, EventLines::kWaitAtEnd);
    break;
  case 2: { // the man in the trench coat
    ctx.texts->showLine(kLineTrenchCoat);
    if (!yesEchoed(ctx)) {
      pauseAtEnd = false;
      break;
    }
    if (ctx.random.randomBelow(2) == 1) {
      ctx.texts->showLine(kLineFreeHit);
      if (!yesEchoed(ctx)) {
        ctx.texts->showLine(kLineWalkOn, 0, 1);
      } else if (ctx.random.randomBelow(5) != 0) {
        ctx.texts->showLine(kLineDealWorks, 0, 1);
        player.drugHits = plusOne(player.drugHits);
        gainPoints(ctx, player.level * 5u + 5u);
      } else {
        robbedBlind(ctx, EventLines::kWaitAtEnd);
      }
    } else {
      const int32_t amount =
          wideRandom(ctx, truncToInt(std::pow(1.5, static_cast<double>(player.level)) * 40));
      ctx.texts->showLine(kLineSelling);
      ctx.kit->kitDisplay("1");
      ctx.texts->showLine(kLineCrateBuy);
      if (!yesEchoed(ctx)) {
        ctx.texts->showLine(kLineWalkOn, 0, 1);
      } else if (ctx.random.randomBelow(3) != 0) {
        ctx.texts->showLine(kLineDealWorks, 0, 1);
        addMoney(ctx, static_cast<uint32_t>(amount));
        gainPoints(ctx, player.level * 10u + 10u);
      } else {
        robbedBlind(ctx, EventLines::kWaitAtEnd);
      }
    }
    break;
  }
  default: // a condom on the sidewalk
    ctx.texts->showLine(kLineCondom, 0, 1);
    player.condoms = plusOne(player.condoms);
    ctx.store->savePlayer();
    break;
  }
  if (pauseAtEnd)
    eventPause(ctx);
  if (!rip)
    ctx.display->restoreScreen();
}

void installStreetEvents(DoorContext &ctx) {
  auto running = std::make_shared<bool>(false);
  ctx.display->hooks().keyWaitEvent = [&ctx, running] {
    if (*running)
      return;
    *running = true;
    struct Reset {
      bool &flag;
      ~Reset() { flag = false; }
    } reset{*running};
    keyWaitEvent(ctx);
  };
}

bool fightOnWhenLow(DoorContext &ctx) {
  const UserRecord &player = ctx.store->player();
  if (!lowOnHitPoints(player))
    return true;
  ctx.texts->showLine(kLineLowHitPoints, kShippedLowHitPoints, 2, 0);
  ctx.display->showText(formatNumber(player.hitPoints) + "`2/`%" +
                        formatNumber(player.maxHitPoints));
  ctx.texts->showLine(kLineLowHitPointsEnd, kShippedLowHitPointsEnd, 0, 1);
  ctx.texts->showLine(kLineFightAnyway, kShippedFightAnyway);
  const bool fight = yesNo(ctx, "\n\r") == 'Y';
  if (ctx.ripMode())
    ctx.kit->kitDisplay("\n\r");
  return fight;
}

void offerHealing(DoorContext &ctx) {
  ctx.texts->showLine(kLineClinic, 2, 0);
  if (ctx.ripMode())
    waitForEnter(ctx);
  buyHitPoints(ctx);
}

} // namespace gp
