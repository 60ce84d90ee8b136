#include "game/street/crimes.h"

#include <algorithm>
#include <cmath>

#include "common/line_numbers.h"
#include "common/settings.h"
#include "game/door/door_context.h"
#include "game/menus/line.h"
#include "game/menus/menu_loop.h"
#include "game/menus/menus.h"
#include "game/news/news.h"
#include "game/player/points.h"
#include "game/street/busted.h"
#include "game/street/combat.h"

namespace gp {
namespace {

constexpr std::string_view kCrimeKeys = "SBPDRWQ?\n\r";

struct Crime {
  char key;
  int introLine;
  int successLine;
  int failLine;
  int pointsPerLevel;
  int pointsBase;
  std::string_view successNews; // a headline, or empty
  std::string_view failureNews;
  std::string_view arrestText;
  int Settings::*bustedChance;
  int Settings::*successChance;
};

constexpr Crime kCrimes[] = {
    {'S',
     kLineBeggarSpotted,
     kLineBeggarMoney,
     kLineBeggarBoxer,
     20,
     15,
     {},
     {},
     "stealing from beggars",
     &Settings::bustedChanceBeggar,
     &Settings::successChanceBeggar},
    {'D',
     kLineCar,
     kLineCarTrashed,
     kLineCarAlarm,
     25,
     25,
     {},
     {},
     "busting up a car",
     &Settings::bustedChanceCar,
     &Settings::successChanceCar},
    {'B',
     kLineSchoolSneak,
     kLineSchoolBurns,
     kLineSchoolSprinklers,
     50,
     40,
     "`@A`4 school burned to ashes ... `%Police `4say clear case of arsen",
     {},
     "burning down a school",
     &Settings::bustedChanceSchool,
     &Settings::successChanceSchool},
    {'R',
     kLineWindowsBrick,
     kLineWindowsCrash,
     kLineWindowsBulletproof,
     8,
     8,
     {},
     {},
     "breaking windows",
     &Settings::bustedChanceWindow,
     &Settings::successChanceWindow},
    {'P',
     kLinePoisonSneak,
     kLinePoisonPoured,
     kLinePoisonGuardDog,
     80,
     60,
     "`@W`4ater was poisoned today ... `%nobody was caught",
     {},
     "poisoning water",
     &Settings::bustedChancePoison,
     &Settings::successChancePoison},
    {'W', kLineBombSneak, kLineBombExplodes, kLineBombFizzles, 120, 100,
     "`%World Trade Center`4 was `%bombed `4today ... 10 suspects brought in",
     "`@E`4xplosives found in the `%World Trade Center `4today ...", "World Trade Center bombing",
     &Settings::bustedChanceBomb, &Settings::successChanceBomb},
};

const Crime *findCrime(char key) {
  for (const Crime &crime : kCrimes) {
    if (crime.key == key)
      return &crime;
  }
  return nullptr;
}

// The arrest test; an arrest ends the door.
void riskArrest(DoorContext &ctx, const Crime &crime) {
  if (chanceMet(ctx, ctx.settings.*crime.bustedChance))
    bustPlayer(ctx, crime.arrestText);
}

bool succeeds(DoorContext &ctx, const Crime &crime) {
  return chanceMet(ctx, ctx.settings.*crime.successChance);
}

// The success screen of every crime but S: the line, the points, the headline.
void crimePaysOff(DoorContext &ctx, const Crime &crime) {
  const uint32_t points = crimePoints(crime.key, ctx.store->player().level);
  line(ctx, crime.successLine, 2, 1);
  if (ctx.ripMode())
    waitForEnter(ctx);
  line(ctx, kLinePointsEarned);
  showAmount(ctx, points);
  gainPoints(ctx, points);
  if (!crime.successNews.empty())
    addNews(ctx, crime.successNews, "", "", kNewsHeadline);
  okAndPause(ctx);
}

void stealFromBeggars(DoorContext &ctx, const Crime &crime) {
  UserRecord &player = ctx.store->player();
  const int32_t money = ctx.display->randomBelow(player.level * 30 + 30);
  line(ctx, kLineBeggarMoney, 2, 0);
  showAmount(ctx, static_cast<uint32_t>(std::max(money, 0)));
  line(ctx, kLineBeggarMoneyEnd, 0, 1);
  addMoney(ctx, static_cast<uint32_t>(std::max(money, 0)));
  gainPoints(ctx, crimePoints(crime.key, player.level));
  streetPause(ctx);
}

void freeCrime(DoorContext &ctx, const Crime &crime) {
  line(ctx, crime.introLine, 2, 1);
  streetPause(ctx);
  riskArrest(ctx, crime);
  if (!succeeds(ctx, crime)) {
    line(ctx, crime.failLine, 2, 1);
    streetPause(ctx);
    return;
  }
  if (crime.key == 'S')
    stealFromBeggars(ctx, crime);
  else
    crimePaysOff(ctx, crime);
}

// Poisoning the water and the bombing: paid for up front, once a day.
void paidCrime(DoorContext &ctx, const Crime &crime) {
  UserRecord &player = ctx.store->player();
  const bool poison = crime.key == 'P';
  const uint32_t cost = poison ? poisonCost(player.level) : bombCost(player.level);
  line(ctx, poison ? kLinePoisonCost : kLineBombCost, 2, 0);
  showAmount(ctx, cost);
  line(ctx, kLineGoAhead);
  if (yesNo(ctx) != 'Y')
    return;
  uint8_t &left = poison ? player.poisonsLeft : player.bombsLeft;
  if (left < 1) {
    line(ctx, poison ? kLineNoPoisonLeft : kLineNoBombsLeft, 2, 1);
    streetPause(ctx);
    return;
  }
  if (cost > player.money) {
    line(ctx, kLineTooPoor, 2, 1);
    streetPause(ctx);
    return;
  }
  payMoney(ctx, cost);
  line(ctx, crime.introLine, 2, 1);
  --left;
  // Paid for whatever follows: kept even if the run ends before the next save.
  ctx.store->savePlayer();
  streetPause(ctx);
  riskArrest(ctx, crime);
  if (succeeds(ctx, crime)) {
    crimePaysOff(ctx, crime);
    return;
  }
  line(ctx, crime.failLine, 2, 1);
  if (!crime.failureNews.empty())
    addNews(ctx, crime.failureNews, "", "", kNewsHeadline);
  streetPause(ctx);
}

} // namespace

uint32_t crimePoints(char key, int level) {
  const Crime *crime = findCrime(key);
  if (!crime)
    return 0;
  return static_cast<uint32_t>(level * crime->pointsPerLevel + crime->pointsBase);
}

uint32_t poisonCost(int level) {
  return static_cast<uint32_t>(std::max(truncToInt(std::pow(1.6, level) * 500), 0));
}

uint32_t bombCost(int level) {
  return static_cast<uint32_t>(std::max(truncToInt(std::pow(1.6, level) * 1000), 0));
}

namespace {

// The poisoning and the bombing are paid for; the other crimes are free.
template <char Key> void commitCrime(DoorContext &ctx) {
  const Crime &crime = *findCrime(Key);
  if (Key == 'P' || Key == 'W')
    paidCrime(ctx, crime);
  else
    freeCrime(ctx, crime);
}

} // namespace

void crimeMenu(DoorContext &ctx) {
  static constexpr MenuChoice<> kChoices[] = {
      {.key = 'S', .act = commitCrime<'S'>}, {.key = 'B', .act = commitCrime<'B'>},
      {.key = 'P', .act = commitCrime<'P'>}, {.key = 'D', .act = commitCrime<'D'>},
      {.key = 'R', .act = commitCrime<'R'>}, {.key = 'W', .act = commitCrime<'W'>},
      {.key = 'Q', .leaves = always},
  };
  runMenu(ctx, Menu<>{.keys = kCrimeKeys,
                      .section = kMenuEvilStuff,
                      .titleLine = kLineCrimeTitle,
                      .choices = kChoices});
}

} // namespace gp
