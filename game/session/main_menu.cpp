#include "game/session/main_menu.h"

#include <cmath>
#include <string>

#include "common/file_names.h"
#include "common/line_numbers.h"
#include "game/addons/addons.h"
#include "game/door/door_context.h"
#include "game/interbbs/league_game.h"
#include "game/lists/lists.h"
#include "game/lists/ten_best.h"
#include "game/mail/mail.h"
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

void enterWait(DoorContext &ctx) {
  if (ctx.ripMode())
    ctx.kit->kitGetAnswer("\n\r");
  else
    ctx.display->pause();
}

// A Y/N question's answer, echoed as "%c\n\r" (RIP mode: "\n\r").
char askYesNoEchoed(DoorContext &ctx) {
  const char key = ctx.display->getAnswer("YN");
  if (ctx.ripMode())
    ctx.kit->kitDisplay("\n\r");
  else
    ctx.kit->kitPrintf("%c\n\r", key);
  return key;
}

// The food place; hungry players are sent here before they reach the menu.
void foodPlace(DoorContext &ctx) { foodMenu(ctx); }

void showInstructions(DoorContext &ctx) {
  Kit &kit = *ctx.kit;
  kit.kitDisplay("\n\r\n\r");
  ctx.display->clearScreen();
  ctx.store->enterGameDir();
  if (ctx.ripMode()) {
    kit.kitSendFile("FRAME.RIP");
    kit.kitSendFile("FRAME3.RIP");
  }
  ctx.texts->showTextFile(ctx.cleanMode() ? kCleanInstructionsName : kInstructionsName);
  if (ctx.ripMode())
    kit.kitSendFile("FRAME1.RIP");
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
    if (ctx.ripMode()) {
      kit.kitGetAnswer("\n\r");
      ctx.skipRedraw = true;
    } else {
      display.pause();
    }
    return;
  }
  texts.showLine(kLineWinQuestion, 2, 0);
  if (askYesNoEchoed(ctx) != 'Y') {
    if (ctx.ripMode())
      ctx.skipRedraw = true;
    return;
  }
  // The character ends with the game won.
  player.status = 2;
  ctx.store->savePlayer();
  kit.kitDisplay("\n\r\n\r");
  display.clearScreen();
  kit.kitSendFile("WIN");
  texts.showLine(kLinePressEnter, 1, 0);
  kit.kitGetAnswer("\n\r");
  kit.kitDisplay("\n\r\n\r");
  display.clearScreen();
  texts.showLine(kLineWinPoints, 2, 0);
  display.showText(formatNumber(player.points));
  texts.showLine(kLineWinPointsEnd, 0, 2);
  texts.showMenu(kMenuWin);
  addNews(ctx, kWinNews, player.name.view(), "", kNewsEvent);
  enterTenBest(ctx);
  enterLeagueWinner(ctx);
  texts.showLine(kLinePressEnter, 1, 0);
  kit.kitGetAnswer("\n\r");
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
    enterWait(ctx);
    asOwnMenu(ctx, [&] { foodPlace(ctx); });
  }
  if (ctx.displayMode == kRegularShown)
    ctx.displayMode = kRegular;

  const bool league = ctx.settings.interBbs;
  const std::string_view keys = league ? kMainMenuKeysIb : kMainMenuKeys;
  const int section = league ? kMenuCentralParkIb : kMenuCentralPark;
  // League mail that arrives during the game is read at the next prompt.
  LeagueMailWatch leagueMail;
  leagueMail.seen(ctx);
  for (;;) {
    if (league && leagueMail.changed(ctx)) {
      readLeagueMail(ctx);
      leagueMail.seen(ctx);
    }
    // Without the league * is not listed, but taken: the player is told the league is off.
    const std::string_view unlisted = league ? "" : "*";
    const char key = streetMenuKey(ctx, keys, section, kLineMainTitle, false, unlisted);
    switch (key) {
    case 'D':
      asOwnMenu(ctx, [&] { drugDealer(ctx); });
      break;
    case 'A':
      asOwnMenu(ctx, [&] { weaponShop(ctx); });
      break;
    case 'H':
      asOwnMenu(ctx, [&] { healingMenu(ctx); });
      break;
    case 'B':
      asOwnMenu(ctx, [&] { bankMenu(ctx); });
      break;
    case 'G':
      asOwnMenu(ctx, [&] { sexMenu(ctx); });
      break;
    case 'R':
      asOwnMenu(ctx, [&] { hotelMenu(ctx); });
      break;
    case 'E':
      asOwnMenu(ctx, [&] { crimeMenu(ctx); });
      break;
    case 'S':
      asOwnMenu(ctx, [&] { streetFightMenu(ctx); });
      break;
    case 'C':
      asOwnMenu(ctx, [&] { copFightMenu(ctx); });
      break;
    case 'O':
      asOwnMenu(ctx, [&] { addOnMenu(ctx); });
      break;
    case 'P':
      asOwnMenu(ctx, [&] { playerFightMenu(ctx); });
      break;
    case 'I':
      nameMenu(ctx);
      break;
    case '*':
      asOwnMenu(ctx, [&] { leagueMenu(ctx); });
      break;
    case 'F':
      asOwnMenu(ctx, [&] { foodPlace(ctx); });
      break;
    case 'M':
      asOwnMenu(ctx, [&] { mailMenu(ctx, [&] { readLeagueMail(ctx); }); });
      break;
    case 'N':
      asOwnMenu(ctx, [&] { showNews(ctx); });
      break;
    case 'L':
      showPlayerList(ctx, ListFilter::all());
      break;
    case 'W':
      showPlayerList(ctx, ListFilter::online());
      break;
    case 'Y':
      showStatus(ctx);
      display.pause();
      break;
    case '!':
      showInstructions(ctx);
      break;
    case 'X':
      changeDisplayMode(ctx);
      break;
    case 'K':
      suicide(ctx);
      break;
    case 'U':
      winGame(ctx);
      break;
    case 'Q':
      ctx.texts->showLine(kLineQuitQuestion, 2, 0);
      if (askYesNoEchoed(ctx) == 'Y')
        return;
      if (ctx.ripMode())
        ctx.skipRedraw = true;
      break;
    default: // '?', Enter
      break;
    }
  }
}

} // namespace gp
