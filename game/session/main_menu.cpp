#include "game/session/main_menu.h"

#include <cmath>
#include <string>

#include "common/file_names.h"
#include "common/line_numbers.h"
#include "game/addons/addons.h"
#include "game/door/door_context.h"
#include "game/door/waits.h"
#include "game/interbbs/league_game.h"
#include "game/lists/lists.h"
#include "game/lists/ten_best.h"
#include "game/mail/mail.h"
#include "game/menus/menu_loop.h"
#include "game/menus/menus.h"
#include "game/news/news.h"
#include "game/player/points.h"
#include "game/player/status.h"
#include "game/session/login.h"
#include "game/session/name_menu.h"
#include "game/street/bank.h"
#include "game/street/central_park.h"
#include "game/street/cops.h"
#include "game/street/crimes.h"
#include "game/street/hotels.h"
#include "game/street/player_fights.h"
#include "game/street/sex.h"
#include "game/street/shops.h"

namespace gp {
namespace {

constexpr uint8_t kAtomicBomb = 11;

constexpr std::string_view kRipReallyDie = "\n\r!|1\x1b"
                                           "0000((*REALLY want to DIE?::y@Yes,n@No))|#|#|#\n\r";
constexpr std::string_view kWinNews = "`%WON `4THE GAME .... `@LOOSERS ....";

// The food place; hungry players are sent here before they reach the menu.
void foodPlace(DoorContext &ctx) { foodMenu(ctx); }

void showInstructions(DoorContext &ctx) {
  Kit &kit = *ctx.kit;
  kit.kitDisplay("\n\r\n\r");
  ctx.display->clearScreen();
  ctx.store->enterGameDir();
  if (ctx.ripMode()) {
    kit.kitSendFile(kRipBackdropName);
    kit.kitSendFile(kRipListAreaName);
  }
  ctx.texts->showTextFile(ctx.cleanMode() ? kCleanInstructionsName : kInstructionsName);
  if (ctx.ripMode())
    kit.kitSendFile(kRipTextPanelName);
  ctx.display->pause();
}

void changeDisplayMode(DoorContext &ctx) {
  if (ctx.ripMode()) {
    ctx.displayMode = kNovice;
    return;
  }
  ctx.displayMode = nextDisplayMode(ctx.displayMode);
  const int line = ctx.displayMode == kNovice    ? kLineModeNovice
                   : ctx.displayMode == kRegular ? kLineModeRegular
                                                 : kLineModeExpert;
  ctx.texts->showLine(line, 2, 1);
  ctx.display->pause();
}

void suicide(DoorContext &ctx) {
  ctx.texts->showLine(kLineSuicideQuestion, 2, 0);
  char key = ctx.display->getAnswer("YN");
  if (ctx.ripMode()) {
    if (key == 'Y') {
      ctx.kit->kitDisplay(kRipReallyDie);
      key = ctx.kit->kitGetAnswer("YN");
    }
  } else {
    ctx.kit->kitPrintf("%c\n\r", key);
  }
  if (key == 'Y')
    die(ctx, kDeathSuicide);
  if (ctx.ripMode())
    ctx.skipRedraw = true;
}

void winGame(DoorContext &ctx) {
  Kit &kit = *ctx.kit;
  Display &display = *ctx.display;
  Texts &texts = *ctx.texts;
  UserRecord &player = ctx.store->player();
  if (player.weapon != kAtomicBomb) {
    texts.showLine(kLineNeedBomb, 2, 1);
    streetPause(ctx);
    if (ctx.ripMode())
      ctx.skipRedraw = true;
    return;
  }
  texts.showLine(kLineWinQuestion, 2, 0);
  if (!yesEchoed(ctx)) {
    if (ctx.ripMode())
      ctx.skipRedraw = true;
    return;
  }
  // The character ends with the game won. From here on the waits are unwatched: nothing of other
  // nodes (a fight challenge above all) reaches a character that has ended.
  player.status = kStatusDead;
  ctx.store->savePlayer();
  kit.kitDisplay("\n\r\n\r");
  display.clearScreen();
  kit.kitSendFile(kWinScreenName);
  pauseUnwatched(ctx);
  kit.kitDisplay("\n\r\n\r");
  display.clearScreen();
  texts.showLine(kLineWinPoints, 2, 0);
  display.showText(formatNumber(player.points));
  texts.showLine(kLineWinPointsEnd, 0, 2);
  texts.showMenu(kMenuWin);
  addNews(ctx, kWinNews, player.name.view(), "", kNewsEvent);
  enterTenBest(ctx);
  enterLeagueWinner(ctx);
  pauseUnwatched(ctx);
  kit.kitExit(10);
}

// Records made before the abilities existed get them from their level.
void giveMissingAbilities(UserRecord &player) {
  if (player.throwing != 0)
    return;
  player.rocks = 2;
  const StartingAbilities base = startingAbilities(player.identity);
  auto ability = [&](uint8_t b) {
    const double value = std::trunc(1.33 * player.level + b);
    return static_cast<uint8_t>(std::min(value, 255.0));
  };
  player.throwing = ability(base.throwing);
  player.punching = ability(base.punching);
  player.kicking = ability(base.kicking);
}

// A handler that is a menu of its own shows its menu in full on entry in regular mode.
template <typename Handler> void asOwnMenu(DoorContext &ctx, Handler handler) {
  if (ctx.displayMode == kRegularShown)
    ctx.displayMode = kRegular;
  handler();
  if (ctx.displayMode == kRegularShown)
    ctx.displayMode = kRegular;
}

// A main menu row for an activity that is a menu of its own.
template <void (*Activity)(DoorContext &)> void ownMenu(DoorContext &ctx) {
  asOwnMenu(ctx, [&] { Activity(ctx); });
}

// The mail menu; league mail read there is followed by the league's letters.
void mailAndLeagueMail(DoorContext &ctx) {
  mailMenu(ctx, [&] { readLeagueMail(ctx); });
}

void statusScreen(DoorContext &ctx) {
  showStatus(ctx);
  ctx.display->pause();
}

// League mail that arrives during the game is read at the next prompt.
void readArrivedLeagueMail(DoorContext &ctx, LeagueMailWatch &leagueMail) {
  if (ctx.settings.interBbs && leagueMail.changed(ctx)) {
    readLeagueMail(ctx);
    leagueMail.seen(ctx);
  }
}

// Q: the door is left once the player says so.
bool quitConfirmed(DoorContext &ctx, LeagueMailWatch &) {
  ctx.texts->showLine(kLineQuitQuestion, 2, 0);
  if (yesEchoed(ctx))
    return true;
  if (ctx.ripMode())
    ctx.skipRedraw = true;
  return false;
}

constexpr MenuChoice<LeagueMailWatch> kMainChoices[] = {
    {.key = 'D', .act = ownMenu<drugDealer>},
    {.key = 'A', .act = ownMenu<weaponShop>},
    {.key = 'H', .act = ownMenu<healingMenu>},
    {.key = 'B', .act = ownMenu<bankMenu>},
    {.key = 'G', .act = ownMenu<sexMenu>},
    {.key = 'R', .act = ownMenu<hotelMenu>},
    {.key = 'E', .act = ownMenu<crimeMenu>},
    {.key = 'S', .act = ownMenu<streetFightMenu>},
    {.key = 'C', .act = ownMenu<copFightMenu>},
    {.key = 'O', .act = ownMenu<addOnMenu>},
    {.key = 'P', .act = ownMenu<playerFightMenu>},
    {.key = 'I', .act = nameMenu},
    {.key = '*', .act = ownMenu<leagueMenu>},
    {.key = 'F', .act = ownMenu<foodPlace>},
    {.key = 'M', .act = ownMenu<mailAndLeagueMail>},
    {.key = 'N', .act = ownMenu<showNews>},
    {.key = 'L', .act = [](DoorContext &c) { showPlayerList(c, ListFilter::all()); }},
    {.key = 'W', .act = [](DoorContext &c) { showPlayerList(c, ListFilter::online()); }},
    {.key = 'Y', .act = statusScreen},
    {.key = '!', .act = showInstructions},
    {.key = 'X', .act = changeDisplayMode},
    {.key = 'K', .act = suicide},
    {.key = 'U', .act = winGame},
    {.key = 'Q', .leaves = quitConfirmed},
};

} // namespace

void mainMenu(DoorContext &ctx) {
  Kit &kit = *ctx.kit;
  Display &display = *ctx.display;
  UserRecord &player = ctx.store->player();
  loadAddOnLists(ctx);
  ctx.streetEventsAllowed = true;

  giveMissingAbilities(player);

  if (player.hunger >= 50) {
    kit.kitDisplay("\n\r\n\r");
    display.clearScreen();
    ctx.texts->showLine(player.hunger >= 100 ? kLineStarving : kLineHungry, 0, 1);
    streetPause(ctx);
    asOwnMenu(ctx, [&] { foodPlace(ctx); });
  }
  if (ctx.displayMode == kRegularShown)
    ctx.displayMode = kRegular;

  const bool league = ctx.settings.interBbs;
  // Without the league * is not listed, but taken: the player is told the league is off.
  const Menu<LeagueMailWatch> menu = {.keys = league ? kMainMenuKeysIb : kMainMenuKeys,
                                      .section = league ? kMenuCentralParkIb : kMenuCentralPark,
                                      .titleLine = kLineMainTitle,
                                      .unlisted = league ? "" : "*",
                                      .choices = kMainChoices,
                                      .beforePrompt = readArrivedLeagueMail};
  LeagueMailWatch leagueMail;
  leagueMail.seen(ctx);
  runMenu(ctx, menu, leagueMail);
}

} // namespace gp
