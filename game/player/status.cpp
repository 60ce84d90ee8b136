#include "game/player/status.h"

#include <string>

#include "common/file_names.h"
#include "common/line_numbers.h"
#include "kitlayer/display.h"

namespace gp {

namespace {

// Cache slots of the status screen's labels.
constexpr int kSlotLevel = 0;
constexpr int kSlotFirstIdentity = 1; // 1..5 by identity
constexpr int kSlotRule = 6;
constexpr int kSlotHeader = 7;
constexpr int kSlotMale = 8;
constexpr int kSlotFemale = 9;
constexpr int kSlotCondition = 10;
constexpr int kSlotAlive = 11;
constexpr int kSlotDead = 12;
constexpr int kSlotUnconscious = 13;
constexpr int kSlotPoints = 14;
constexpr int kSlotMoney = 15;
constexpr int kSlotFights = 16;
constexpr int kSlotBank = 17;
constexpr int kSlotHitPoints = 18;
constexpr int kSlotMaxHitPoints = 19;
constexpr int kSlotHunger = 20;
constexpr int kSlotWeapon = 21;
constexpr int kSlotWinLine = 22;
constexpr int kSlotLoseLine = 23;
constexpr int kSlotDaysSinceLaid = 24;
constexpr int kSlotDisease = 25;
constexpr int kSlotSexTurns = 26;
constexpr int kSlotInfection = 27;
constexpr int kSlotCondoms = 28;
constexpr int kSlotRocks = 29;
constexpr int kSlotThrowing = 30;
constexpr int kSlotKicking = 31;
constexpr int kSlotPunching = 32;
constexpr int kSlotDrug = 33;
constexpr int kSlotDrugHits = 34;
constexpr int kSlotHigh = 35;
constexpr int kSlotAddiction = 36;
constexpr int kSlotDaysSinceHit = 37;
constexpr int kSlotHotel = 38;
constexpr int kSlotFirstHotelName = 39; // 39..41 for hotels 1..3
constexpr int kSlotHotelDays = 42;
constexpr int kSlotHotelEnd = 43;

constexpr int kFirstHardDrug = 3; // coke, PCP and heroin make addicts

void spaces(Kit &kit, int count) {
  if (count > 0)
    kit.kitRepeat(' ', count);
}

void showNameLine(DoorContext &ctx, int first, int count, int value) {
  if (value >= 0 && value < count)
    ctx.texts->showLine(first + value);
}

} // namespace

void weaponName(DoorContext &ctx, int w) { showNameLine(ctx, kLineFirstWeapon, 12, w); }
void drugName(DoorContext &ctx, int d) { showNameLine(ctx, kLineFirstDrug, 6, d); }
void diseaseName(DoorContext &ctx, int s) { showNameLine(ctx, kLineFirstDisease, 5, s); }

void showCharacterChoices(DoorContext &ctx, std::string_view name, int identity, int sex,
                          std::string_view winLine, std::string_view loseLine) {
  Texts &texts = *ctx.texts;
  ctx.display->showText("`0");
  ctx.display->showText(name);
  ctx.kit->kitDisplay("  ");
  if (identity >= 0 && identity <= 4)
    texts.showCached(kSlotFirstIdentity + identity);
  ctx.kit->kitDisplay("  ");
  texts.showCached(sex == 1 ? kSlotFemale : kSlotMale);
  texts.showCached(kSlotWinLine, 1, 0);
  ctx.display->showText(winLine);
  texts.showCached(kSlotLoseLine, 1, 0);
  ctx.display->showText(loseLine);
}

void showStatusLine(DoorContext &ctx) {
  const UserRecord &player = ctx.store->player();
  Kit &kit = *ctx.kit;
  kit.kitPrintf("`cyan`Hitpoints: `bright green`%s  ", formatNumber(player.hitPoints).c_str());
  kit.kitPrintf("`cyan`Fights Left: `bright green`%d  ", player.fightsLeft);
  kit.kitPrintf("`cyan`Points: `bright green`%s  ", formatNumber(player.points).c_str());
  kit.kitPrintf("`cyan`Money: `bright green`%s\n\r", formatNumber(player.money).c_str());
}

void showStatus(DoorContext &ctx) {
  PlayerStore &store = *ctx.store;
  store.waitForMaintenance();
  store.savePlayer();

  Kit &kit = *ctx.kit;
  Display &display = *ctx.display;
  Texts &texts = *ctx.texts;
  if (ctx.ripMode() && ctx.entering) {
    // The entry screens' frame is up already: only clear its text window.
    kit.kitDisplay("\n\r!|e|#|#|#\n\r  \b\b");
  } else {
    kit.kitDisplay("\n\r\n\r");
    display.clearScreen();
    if (ctx.ripMode())
      kit.kitSendFile(kRipTextPanelName);
  }

  const UserRecord &p = store.player();
  texts.showCached(kSlotLevel);
  kit.kitPrintf("%d ", p.level);
  if (p.identity < 5)
    texts.showCached(kSlotFirstIdentity + p.identity);
  display.showText(" `@");
  display.showText(p.name.view());
  texts.showCached(kSlotRule, 1, 1);
  texts.showCached(kSlotHeader);
  texts.showCached(p.sex == 1 ? kSlotFemale : kSlotMale);
  spaces(kit, 29);
  texts.showCached(kSlotCondition);
  texts.showCached(p.status == kStatusDead          ? kSlotDead
                   : p.status == kStatusUnconscious ? kSlotUnconscious
                                                    : kSlotAlive,
                   0, 1);

  texts.showCached(kSlotPoints);
  kit.kitPrintf("%-16s", formatNumber(p.points).c_str());
  spaces(kit, 16);
  texts.showCached(kSlotMoney);
  kit.kitPrintf("%s\n\r", formatNumber(p.money).c_str());
  texts.showCached(kSlotFights);
  kit.kitPrintf("%-3d", p.fightsLeft);
  spaces(kit, 29);
  texts.showCached(kSlotBank);
  kit.kitPrintf("%s\n\r", formatNumber(p.bank).c_str());
  const std::string hitPoints = formatNumber(p.hitPoints);
  texts.showCached(kSlotHitPoints);
  kit.kitPrintf("%s ", hitPoints.c_str());
  texts.showCached(kSlotMaxHitPoints);
  kit.kitPrintf("%-9s", formatNumber(p.maxHitPoints).c_str());
  spaces(kit, 15 - static_cast<int>(hitPoints.size()));
  texts.showCached(kSlotHunger);
  kit.kitPrintf("%d%c\n\r", p.hunger, '%');
  texts.showCached(kSlotWeapon);
  weaponName(ctx, p.weapon);

  texts.showCached(kSlotWinLine, 1, 0);
  display.showText(p.winLine.view());
  texts.showCached(kSlotLoseLine, 1, 0);
  display.showText(p.loseLine.view());

  texts.showCached(kSlotDaysSinceLaid, 1, 0);
  kit.kitPrintf("%-4d", p.daysSinceLaid);
  // As far as the sex turns' row below: the values of both rows under each other, their second
  // items in the right column with Money, Bank and Hunger.
  spaces(kit, 20);
  texts.showCached(kSlotDisease);
  diseaseName(ctx, p.disease);
  texts.showCached(kSlotSexTurns, 1, 0);
  kit.kitPrintf("%-4d", p.sexTurns);
  spaces(kit, 20);
  texts.showCached(kSlotInfection);
  kit.kitPrintf("%d%c\n\r", p.infection, '%');
  texts.showCached(kSlotCondoms);
  kit.kitPrintf("%d\n\r", p.condoms);
  texts.showCached(kSlotRocks);
  kit.kitPrintf("%d\n\r", p.rocks);
  texts.showCached(kSlotThrowing);
  kit.kitPrintf("%d ", p.throwing);
  texts.showCached(kSlotKicking);
  kit.kitPrintf("%d ", p.kicking);
  texts.showCached(kSlotPunching);
  kit.kitPrintf("%d\n\r", p.punching);

  texts.showCached(kSlotDrug);
  drugName(ctx, p.drug);
  texts.showCached(kSlotDrugHits, 1, 0);
  kit.kitPrintf("%-6d\n\r", p.drugHits);
  texts.showCached(kSlotHigh);
  kit.kitPrintf("%d%c\n\r", p.high, '%');
  if (p.drug >= kFirstHardDrug) {
    texts.showCached(kSlotAddiction);
    kit.kitPrintf("%d%c\n\r", p.addiction, '%');
    if (p.addiction > 0) {
      texts.showCached(kSlotDaysSinceHit);
      kit.kitPrintf("%d\n\r", p.daysSinceHit);
    }
  }
  if (p.hotel != 0) {
    texts.showCached(kSlotHotel);
    if (p.hotel >= 1 && p.hotel <= 3)
      texts.showCached(kSlotFirstHotelName + p.hotel - 1);
    texts.showCached(kSlotHotelDays);
    kit.kitPrintf("%d", p.hotelDays);
    texts.showCached(kSlotHotelEnd, 0, 1);
  }
  texts.showCached(kSlotRule, 0, 1);
}

} // namespace gp
