#include "game/session/entry.h"

#include <algorithm>
#include <ctime>

#include "common/dosfs.h"
#include "common/file_names.h"
#include "common/le.h"
#include "common/line_numbers.h"
#include "common/player_store.h"
#include "game/door/door_context.h"
#include "game/door/game_days.h"
#include "game/door/waits.h"
#include "game/interbbs/league_game.h"
#include "game/lists/lists.h"
#include "game/mail/mail.h"
#include "game/menus/menus.h"
#include "game/news/news.h"
#include "game/player/new_day.h"
#include "game/player/points.h"
#include "game/player/status.h"
#include "game/session/main_menu.h"

namespace gp {
namespace {

constexpr std::string_view kEntryKeys = "ELYNQ\n\r";
constexpr std::string_view kCleanModeNotice = "`@C`4lean mode `@ON\n\r";

// The new day as the player sees it.
void startNewDay(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  applyNewDay(player, ctx.settings.fightsPerDay);
  if (player.status == kStatusUnconscious) {
    ctx.texts->showLine(kLineWokeUp, 1, 1);
    player.status = kStatusAlive;
    ctx.display->pause();
  } else {
    ctx.texts->showLine(kLineNewDay, 1, 1);
    gainPoints(ctx, 10);
    streetPause(ctx);
  }
  player.newDays = 0;
}

// Tells the players on other nodes that this one arrives and marks him online.
void announceArrival(DoorContext &ctx) {
  PlayerStore &store = *ctx.store;
  DirectoryKeeper keep(store);
  store.savePlayer();
  noticeOnlinePlayers(ctx, kNoticeArrived, store.player().name.view());
  store.enterFlagDir();
  store.openShared(userFileName(store.userNumber(), "on"), OpenMode::kAppendUpdate);
}

} // namespace

bool dayStampCheck(DoorContext &ctx) {
  PlayerStore &store = *ctx.store;
  const GameDate now = today();
  if (readDateFile(store.gamePath(kLastMaintenanceName)) == now)
    return false;
  const std::string stamp = store.flagPath(userFileName(store.userNumber(), "tdp"));
  if (readDateFile(stamp) == now)
    return false;
  UserRecord &player = store.player();
  if (player.newDays < INT16_MAX)
    ++player.newDays;
  writeDateFile(stamp, now);
  return true;
}

char entryMenu(DoorContext &ctx) {
  Kit &kit = *ctx.kit;
  Display &display = *ctx.display;
  Texts &texts = *ctx.texts;
  const bool rip = ctx.ripMode();

  kit.kitClearInput();
  kit.kitDisplay("\n\r\n\r");
  display.clearScreen();
  texts.showMenu(kMenuEntry1);
  if (!rip && ctx.cleanMode())
    display.showText(kCleanModeNotice);
  ctx.store->waitForMaintenance();
  texts.showLine(kLineGameDay);
  kit.kitPrintf("%d", static_cast<int>(readGameDay(*ctx.store).value_or(1)));
  texts.showLine(kLineGameDayEnd, 0, 1);
  char key = texts.showMenu(kMenuEntry2, kEntryKeys);
  if (!rip)
    showMinutesLeft(ctx);
  if (key == 0)
    key = waitForMenuKey(ctx, kEntryKeys);
  if (rip || key == '\n' || key == '\r')
    kit.kitDisplay("\n\r");
  else
    kit.kitPrintf("%c\n\r", key);
  return key;
}

void runEntryLoop(DoorContext &ctx) {
  for (;;) {
    switch (entryMenu(ctx)) {
    case 'E':
      enterGame(ctx);
      return;
    case 'L':
      showPlayerList(ctx, ListFilter::all());
      break;
    case 'N':
      showNews(ctx);
      break;
    case 'Y':
      showStatus(ctx);
      ctx.display->pause();
      break;
    case 'Q':
      return;
    default:
      break;
    }
  }
}

void enterGame(DoorContext &ctx) {
  PlayerStore &store = *ctx.store;
  Kit &kit = *ctx.kit;
  Texts &texts = *ctx.texts;
  UserRecord &player = store.player();

  // A damaged record may owe a negative number of days: none are owed.
  if (player.newDays < 0)
    player.newDays = 0;
  if (player.newDays == 0 && player.status == kStatusUnconscious) {
    texts.showLine(kLineOutCold, 2, 1);
    streetPause(ctx);
    kit.kitExit(10);
  }
  if (player.status == kStatusDead) {
    texts.showLine(kLineDead, 2, 1);
    streetPause(ctx);
    kit.kitExit(10);
  }
  // Several days owed are applied as one.
  if (player.newDays > 0)
    startNewDay(ctx);

  if (!ctx.settings.singleNodeOnly)
    announceArrival(ctx);

  gainPoints(ctx, 0);
  player.newDays = 0;
  store.savePlayer();

  ctx.entering = true;
  if (ctx.ripMode()) {
    kit.kitDisplay("\n\r");
    kit.kitSendFile(kRipBackdropName);
    kit.kitSendFile(kRipTextPanelName);
  }
  showStatus(ctx);
  ctx.display->pause();
  showPlayerList(ctx, ListFilter::online());
  showNews(ctx);
  ctx.entering = false;

  texts.showLine(kLineMailboxCheck, 2, 1);
  readMail(ctx);
  readLeagueMail(ctx);

  mainMenu(ctx);
}

} // namespace gp
