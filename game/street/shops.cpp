#include "game/street/shops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/line_numbers.h"
#include "game/door/door_context.h"
#include "game/menus/line.h"
#include "game/menus/menu_loop.h"
#include "game/menus/menus.h"
#include "game/news/news.h"
#include "game/player/points.h"
#include "game/player/status.h"
#include "game/street/busted.h"
#include "game/street/combat.h"

namespace gp {
namespace {

constexpr std::array<uint32_t, 12> kWeaponPrices = {
    0,       70,        1'500,     7'000,      30'000,      130'000,
    500'000, 2'000'000, 8'000'000, 30'000'000, 130'000'000, 500'000'000};
constexpr std::array<int32_t, 6> kDrugBasePrices = {10, 25, 50, 100, 150, 150};
constexpr int kMaxDrugHits = 32767;
constexpr int kFirstHardDrug = 3;

// Weapons shop.
constexpr std::string_view kArmsKeys = "BSYLQ?\n\r";

// Drug dealer.
constexpr std::string_view kDrugKeys = "BSUYCQ?\n\r";

// Healing.
constexpr std::string_view kHealingKeys = "HDCYQ?\n\r";
constexpr std::string_view kRehabNews = "was in drug rehab today";

// Food.
constexpr std::string_view kFoodKeys = "GESYQ?\n\r";
constexpr std::string_view kFoodCrime = "stealing food";

uint32_t halfPrice(int w) { return weaponPrice(w) / 2; }

void savePlayer(DoorContext &ctx) { ctx.store->savePlayer(); }

// ---- Weapons shop ----

void priceList(DoorContext &ctx) {
  if (ctx.ripMode())
    ctx.display->clearScreen();
  line(ctx, kLinePriceList, 2, 2);
  ctx.texts->showMenu(kMenuWeapons);
  streetPause(ctx);
}

// Selling the weapon in hand for half its price, as the first step of a purchase. False when
// the player keeps it.
bool tradeIn(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  line(ctx, kLineTradeIn, 2, 0);
  weaponName(ctx, player.weapon);
  line(ctx, kLineOfferFor);
  showAmount(ctx, halfPrice(player.weapon));
  line(ctx, kLineOfferEnd);
  if (yesNo(ctx) != 'Y')
    return false;
  addMoney(ctx, halfPrice(player.weapon));
  player.weapon = 0;
  savePlayer(ctx);
  line(ctx, kLineSold, 2, 0);
  return true;
}

void buyWeapon(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  if (ctx.ripMode())
    ctx.display->clearScreen();
  line(ctx, kLineBuyWhich, 2, 2);
  ctx.texts->showMenu(kMenuWeapons);
  line(ctx, kLineYouHave, 1, 0);
  showAmount(ctx, player.money);
  line(ctx, kLineWhichWeapon);
  char key = ctx.display->getAnswer("ABCDEFGHIJKQ\n\r");
  if (key == '\n' || key == '\r')
    key = 'Q';
  if (!ctx.ripMode())
    ctx.kit->kitPrintf("%c\n\r", key);
  if (key == 'Q')
    return;
  const int chosen = key - 'A' + 1; // A..J weapons 1..10, K the Atomic Bomb
  if (chosen == kAtomicBomb) {
    if (player.level < 20) {
      line(ctx, kLineBombTooSmall, 2, 1);
      streetPause(ctx);
      return;
    }
    line(ctx, kLineBombWarning, 2, 1);
    line(ctx, kLineBombWarning2, 0, 1);
    streetPause(ctx);
  }
  if (player.weapon != 0 && !tradeIn(ctx))
    return;
  const uint32_t price = weaponPrice(chosen);
  if (player.money < price) {
    line(ctx, kLineCannotAfford, 2, 1);
    streetPause(ctx);
    return;
  }
  line(ctx, kLineBuyOffer, 2, 0);
  weaponName(ctx, chosen);
  line(ctx, kLineOfferFor);
  showAmount(ctx, price);
  line(ctx, kLineOfferEnd);
  if (yesNo(ctx) != 'Y')
    return;
  player.weapon = static_cast<uint8_t>(chosen);
  payMoney(ctx, price);
  savePlayer(ctx);
  line(ctx, kLineBought, 2, 0);
  weaponName(ctx, chosen);
  line(ctx, kLineBoughtEnd, 0, 1);
  streetPause(ctx);
}

void sellWeapon(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  if (player.weapon == 0) {
    line(ctx, kLineNothingToSell, 2, 1);
    streetPause(ctx);
    return;
  }
  line(ctx, kLineSellOffer, 2, 0);
  weaponName(ctx, player.weapon);
  line(ctx, kLineSellFor);
  showAmount(ctx, halfPrice(player.weapon));
  line(ctx, kLineQuestionEnd);
  if (yesNo(ctx) != 'Y')
    return;
  addMoney(ctx, halfPrice(player.weapon));
  player.weapon = 0;
  savePlayer(ctx);
  line(ctx, kLineSold, 1, 1);
  streetPause(ctx);
}

// ---- Drug dealer ----

int32_t currentUnitPrice(const UserRecord &player) {
  return drugUnitPrice(player.drug, player.level);
}

void showDrugAndPrice(DoorContext &ctx, int priceLine, uint32_t price) {
  line(ctx, kLineYourDrug, 2, 0);
  drugName(ctx, ctx.store->player().drug);
  line(ctx, priceLine, 2, 0);
  showAmount(ctx, price);
}

void showHitsNow(DoorContext &ctx) {
  line(ctx, kLineHitsNow, 1, 0);
  showAmount(ctx, static_cast<uint32_t>(std::max<int16_t>(ctx.store->player().drugHits, 0)));
  line(ctx, kLineHitsNowEnd, 0, 1);
}

void buyDrugs(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  const int32_t unit = currentUnitPrice(player);
  showDrugAndPrice(ctx, kLineHitPrice, static_cast<uint32_t>(std::max(unit, 0)));
  const int32_t room = std::max(kMaxDrugHits - player.drugHits, 0);
  uint32_t most = unit > 0 ? player.money / static_cast<uint32_t>(unit) : 0;
  most = std::min(most, static_cast<uint32_t>(room));
  line(ctx, kLineBuyHowMany);
  showAmount(ctx, most);
  ctx.display->showText("`2):");
  const uint32_t bought = inputAmount(ctx, 0, most);
  player.drugHits = static_cast<int16_t>(player.drugHits + static_cast<int32_t>(bought));
  payMoney(ctx, bought * static_cast<uint32_t>(std::max(unit, 0)));
  savePlayer(ctx);
  showHitsNow(ctx);
  streetPause(ctx);
}

void sellDrugs(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  const uint32_t half = static_cast<uint32_t>(std::max(currentUnitPrice(player), 0)) / 2;
  showDrugAndPrice(ctx, kLineSellPrice, half);
  const uint32_t have = static_cast<uint32_t>(std::max<int16_t>(player.drugHits, 0));
  line(ctx, kLineSellHowMany);
  showAmount(ctx, have);
  ctx.display->showText("`2):");
  const uint32_t sold = inputAmount(ctx, 0, have);
  player.drugHits = static_cast<int16_t>(player.drugHits - static_cast<int32_t>(sold));
  addMoney(ctx, sold * half);
  savePlayer(ctx);
  showHitsNow(ctx);
  streetPause(ctx);
}

void changeDrug(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  if (player.drug >= kFirstHardDrug && player.addiction > 0) {
    line(ctx, kLineHookedNoSwitch, 2, 1);
    streetPause(ctx);
    return;
  }
  if (player.high > 0) {
    line(ctx, kLineStillHigh, 2, 1);
    streetPause(ctx);
    return;
  }
  line(ctx, kLineChooseDrug, 2, 2);
  if (!ctx.ripMode()) {
    ctx.texts->showMenu(kMenuChDrug);
    line(ctx, kLineChooseDrugPrompt);
  }
  char key = ctx.display->getAnswer("0123456\n\r");
  if (key == '\n' || key == '\r')
    key = '0';
  if (!ctx.ripMode())
    ctx.kit->kitPrintf("%c\n\r", key);
  if (key == '0')
    return;
  if (player.drugHits > 0) {
    line(ctx, kLineSellHitsFirst, 2, 0);
    if (yesNo(ctx) != 'Y')
      return;
    // The hits left are bought back at the full price of the old drug.
    const uint32_t unit = static_cast<uint32_t>(std::max(currentUnitPrice(player), 0));
    addMoney(ctx, unit * static_cast<uint32_t>(player.drugHits));
  }
  player.drugHits = 0;
  line(ctx, kLineNewDrug, 2, 0);
  player.drug = static_cast<uint8_t>(key - '1');
  drugName(ctx, player.drug);
  savePlayer(ctx);
  streetPause(ctx);
}

// ---- Healing ----

void cureDisease(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  if (player.disease == 0) {
    line(ctx, kLineCureNothing, 2, 1);
    streetPause(ctx);
    return;
  }
  // In 64 bits: at high levels the price per percent alone comes near the 32-bit limit.
  const uint64_t perPercent =
      static_cast<uint64_t>(std::max(curePrice(player.level, player.disease), 1));
  const uint64_t full = perPercent * player.infection;
  line(ctx, kLineCurePrice, 2, 0);
  showAmount(ctx, static_cast<uint32_t>(perPercent));
  line(ctx, kLineCurePriceEnd);
  line(ctx, kLineInfected, 1, 0);
  showAmount(ctx, player.infection);
  line(ctx, kLineFullCure);
  showAmount(ctx, static_cast<uint32_t>(std::min<uint64_t>(full, UINT32_MAX)));
  uint32_t most = player.infection;
  if (player.money < full) {
    most = static_cast<uint32_t>(player.money / perPercent);
    line(ctx, kLineCureCovers, 1, 0);
    ctx.kit->kitPrintf("%s`red`%c!", formatNumber(most).c_str(), '%');
  }
  line(ctx, kLineCureHowMuch, 2, 0);
  showAmount(ctx, most);
  line(ctx, kLineEnterGives);
  showAmount(ctx, most);
  ctx.display->showText("`2):");
  const uint32_t cured = inputAmount(ctx, most, most);
  player.infection = static_cast<uint8_t>(player.infection - cured);
  payMoney(ctx, static_cast<uint32_t>(std::min<uint64_t>(cured * perPercent, UINT32_MAX)));
  if (ctx.ripMode())
    ctx.kit->kitDisplay("\n\r!|1\x1b"
                        "0000");
  else
    ctx.display->showText("\n\r`@");
  showAmount(ctx, cured);
  line(ctx, kLineCured, 0, 1);
  savePlayer(ctx);
  streetPause(ctx);
}

void drugRehab(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  if (!(player.drug >= kFirstHardDrug && player.addiction > 0)) {
    line(ctx, kLineNoRehab, 2, 1);
    streetPause(ctx);
    return;
  }
  const uint32_t cost = static_cast<uint32_t>(std::max(rehabPrice(player.level), 0));
  line(ctx, kLineRehabPrice, 2, 0);
  showAmount(ctx, cost);
  line(ctx, kLineRehabQuestion);
  if (yesNo(ctx) != 'Y')
    return;
  if (player.money < cost) {
    line(ctx, kLineRehabTooDear, 2, 1);
    streetPause(ctx);
    return;
  }
  payMoney(ctx, cost);
  player.addiction = static_cast<uint8_t>(player.addiction * 2 / 3);
  savePlayer(ctx);
  addNews(ctx, kRehabNews, player.name.view(), "", kNewsEvent);
  line(ctx, kLineRehabDone, 2, 1);
  streetPause(ctx);
}

// ---- Food ----

bool refuseWhenFull(DoorContext &ctx) {
  if (ctx.store->player().hunger != 0)
    return false;
  line(ctx, kLineNotHungry, 2, 1);
  streetPause(ctx);
  return true;
}

void goodMeal(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  if (refuseWhenFull(ctx))
    return;
  const uint32_t price = static_cast<uint32_t>(std::max(goodMealPrice(player.level), 0));
  line(ctx, kLineMealPrice, 2, 0);
  showAmount(ctx, price);
  line(ctx, kLineMealQuestion);
  if (yesNo(ctx) != 'Y')
    return;
  if (player.money < price) {
    line(ctx, kLineMealTooDear, 2, 1);
  } else {
    payMoney(ctx, price);
    player.hitPoints = player.maxHitPoints;
    player.hunger = static_cast<uint8_t>(std::max(player.hunger - 30, 0));
    savePlayer(ctx);
    line(ctx, kLineMealEaten, 2, 1);
  }
  streetPause(ctx);
}

void cheapFood(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  if (refuseWhenFull(ctx))
    return;
  line(ctx, kLineCheapFood, 2, 1);
  line(ctx, kLineCheapFood2, 0, 1);
  player.hitPoints = static_cast<int32_t>(static_cast<int64_t>(player.hitPoints) * 2 / 3);
  player.hunger = static_cast<uint8_t>(std::max(player.hunger - 25, 0));
  savePlayer(ctx);
  streetPause(ctx);
}

void stealFood(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  if (player.level == 0) {
    line(ctx, kLineTooSmallTime, 2, 1);
    streetPause(ctx);
    return;
  }
  line(ctx, kLineStealFood, 2, 1);
  streetPause(ctx);
  if (chanceMet(ctx, ctx.settings.bustedChanceFood))
    bustPlayer(ctx, kFoodCrime);
  if (chanceMet(ctx, ctx.settings.successChanceFood)) {
    const int eaten = std::min<int>(ctx.display->randomBelow(player.hunger + 2), player.hunger);
    line(ctx, kLineStoleFood, 2, 0);
    ctx.kit->kitPrintf("%d%c", eaten, '%');
    player.hunger = static_cast<uint8_t>(player.hunger - eaten);
    gainPoints(ctx, player.level * 25u);
    if (ctx.ripMode()) {
      closePopUp(ctx);
    } else {
      ctx.kit->kitDisplay("...\n\r");
      streetPause(ctx);
    }
    return;
  }
  // Caught with the food: a few points for trying. The line shows the points handed on.
  const uint32_t points = player.level * 13u;
  line(ctx, kLineCaughtEating, 2, 1);
  line(ctx, kLinePointsEarned);
  showAmount(ctx, points);
  gainPoints(ctx, points);
  ctx.kit->kitDisplay("\n\r");
  streetPause(ctx);
}

} // namespace

uint32_t weaponPrice(int w) {
  return w >= 0 && w < static_cast<int>(kWeaponPrices.size()) ? kWeaponPrices[w] : 0;
}

int32_t drugBasePrice(int d) {
  return d >= 0 && d < static_cast<int>(kDrugBasePrices.size()) ? kDrugBasePrices[d] : 0;
}

int32_t drugUnitPrice(int d, int level) { return drugBasePrice(d) * (level + 1); }

int32_t hitPointPrice(int level) { return truncToInt(level / 2 + 1); }

int32_t curePrice(int level, int disease) { return truncToInt(std::pow(1.6, level) * disease); }

int32_t rehabPrice(int level) { return truncToInt(std::pow(1.9, level) * 500); }

int32_t goodMealPrice(int level) { return truncToInt(std::pow(1.4, level) * 50 + 80); }

void buyHitPoints(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  if (player.hitPoints >= player.maxHitPoints) {
    line(ctx, kLineHealthy, 2, 1);
    streetPause(ctx);
    return;
  }
  const uint64_t price = static_cast<uint64_t>(std::max(hitPointPrice(player.level), 1));
  const uint64_t missing = static_cast<uint64_t>(static_cast<int64_t>(player.maxHitPoints) -
                                                 static_cast<int64_t>(player.hitPoints));
  line(ctx, kLineHealAll, 2, 0);
  ctx.display->showText(formatNumber(static_cast<int32_t>(std::min<uint64_t>(missing, INT32_MAX))));
  line(ctx, kLineSellFor);
  showAmount(ctx, static_cast<uint32_t>(std::min<uint64_t>(missing * price, UINT32_MAX)));
  uint64_t most = missing;
  if (player.money < missing * price) {
    most = player.money / price;
    line(ctx, kLineCashCovers, 1, 0);
    showAmount(ctx, static_cast<uint32_t>(most));
    line(ctx, kLineCashCoversEnd);
  }
  const uint32_t shown = static_cast<uint32_t>(std::min<uint64_t>(most, UINT32_MAX));
  line(ctx, kLineHealHowMany, 2, 0);
  showAmount(ctx, shown);
  line(ctx, kLineEnterGives);
  showAmount(ctx, shown);
  ctx.display->showText("`2):");
  const uint32_t bought = inputAmount(ctx, shown, shown);
  player.hitPoints = static_cast<int32_t>(player.hitPoints + static_cast<int64_t>(bought));
  payMoney(ctx, static_cast<uint32_t>(bought * price));
  if (ctx.ripMode())
    ctx.kit->kitDisplay("\n\r!|1\x1b"
                        "0000((*");
  else
    ctx.display->showText("\n\r`@");
  showAmount(ctx, bought);
  line(ctx, kLineHealed, 0, 1);
  savePlayer(ctx);
  streetPause(ctx);
}

namespace {

constexpr MenuChoice<> kArmsChoices[] = {
    {.key = 'B', .act = buyWeapon}, {.key = 'S', .act = sellWeapon},
    {.key = 'L', .act = priceList}, {.key = 'Y', .act = statusAndPause},
    {.key = 'Q', .leaves = always},
};
constexpr Menu<> kArmsMenu = {
    .keys = kArmsKeys, .section = kMenuArms, .titleLine = kLineArmsTitle, .choices = kArmsChoices};

constexpr MenuChoice<> kDrugChoices[] = {
    {.key = 'B', .act = buyDrugs},
    {.key = 'S', .act = sellDrugs},
    {.key = 'U', .act = discardResult<takeDrugHit>},
    {.key = 'C', .act = changeDrug},
    {.key = 'Y', .act = statusAndPause},
    {.key = 'Q', .leaves = always},
};
constexpr Menu<> kDrugMenu = {
    .keys = kDrugKeys, .section = kMenuDrugs, .titleLine = kLineDrugTitle, .choices = kDrugChoices};

constexpr MenuChoice<> kHealingChoices[] = {
    {.key = 'H', .act = buyHitPoints}, {.key = 'C', .act = cureDisease},
    {.key = 'D', .act = drugRehab},    {.key = 'Y', .act = statusAndPause},
    {.key = 'Q', .leaves = always},
};
constexpr Menu<> kHealingMenu = {.keys = kHealingKeys,
                                 .section = kMenuHealing,
                                 .titleLine = kLineHealingTitle,
                                 .choices = kHealingChoices};

constexpr MenuChoice<> kFoodChoices[] = {
    {.key = 'G', .act = goodMeal},  {.key = 'E', .act = cheapFood},
    {.key = 'S', .act = stealFood}, {.key = 'Y', .act = statusAndPause},
    {.key = 'Q', .leaves = always},
};
constexpr Menu<> kFoodMenu = {
    .keys = kFoodKeys, .section = kMenuFood, .titleLine = kLineFoodTitle, .choices = kFoodChoices};

} // namespace

void weaponShop(DoorContext &ctx) { runMenu(ctx, kArmsMenu); }
void drugDealer(DoorContext &ctx) { runMenu(ctx, kDrugMenu); }
void healingMenu(DoorContext &ctx) { runMenu(ctx, kHealingMenu); }
void foodMenu(DoorContext &ctx) { runMenu(ctx, kFoodMenu); }

} // namespace gp
