#include "game/entry.h"

#include <algorithm>
#include <ctime>

#include "common/dosfs.h"
#include "common/le.h"
#include "common/player_store.h"
#include "game/door_context.h"
#include "game/lists.h"
#include "game/mail.h"
#include "game/main_menu.h"
#include "game/news.h"
#include "game/points.h"
#include "game/status.h"

namespace gp {
namespace {

// Lines of the entry menu and the day start.
constexpr int kLineMailboxCheck = 3;
constexpr int kLineGameDay = 34;
constexpr int kLineGameDayEnd = 35;
constexpr int kLineNewDay = 398;
constexpr int kLineDead = 400;
constexpr int kLineOutCold = 401;
constexpr int kLineWokeUp = 403;

constexpr std::string_view kEntryKeys = "ELYNQ\n\r";
constexpr std::string_view kCleanModeNotice = "`@C`4lean mode `@ON\n\r";

// Keeps the store's current directory across a step that changes it.
class DirectoryKeeper {
public:
  explicit DirectoryKeeper(PlayerStore &store) : store_(store), inFlagDir_(store.inFlagDir()) {}
  ~DirectoryKeeper() {
    if (inFlagDir_)
      store_.enterFlagDir();
    else
      store_.enterGameDir();
  }
  DirectoryKeeper(const DirectoryKeeper &) = delete;
  DirectoryKeeper &operator=(const DirectoryKeeper &) = delete;

private:
  PlayerStore &store_;
  bool inFlagDir_;
};

// "Press Enter": the line and the wait, or in RIP mode the wait alone.
void enterWait(DoorContext &ctx) {
  if (ctx.ripMode())
    ctx.kit->kitGetAnswer("\n\r");
  else
    ctx.display->pause();
}

// The new day as the player sees it.
void startNewDay(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  applyNewDay(player, ctx.settings.fightsPerDay);
  if (player.status == 1) {
    ctx.texts->showLine(kLineWokeUp, 1, 1);
    player.status = 0;
    ctx.display->pause();
  } else {
    ctx.texts->showLine(kLineNewDay, 1, 1);
    gainPoints(ctx, 10);
    enterWait(ctx);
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

std::array<uint8_t, GameDate::kSize> GameDate::encode() const {
  std::array<uint8_t, kSize> out{};
  le::storeI16(out.data(), year);
  out[2] = day;
  out[3] = month;
  return out;
}

GameDate GameDate::decode(std::span<const uint8_t, kSize> in) {
  GameDate date;
  date.year = le::loadI16(in.data());
  date.day = in[2];
  date.month = in[3];
  return date;
}

GameDate today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  GameDate date;
  date.year = static_cast<int16_t>(local.tm_year + 1900);
  date.day = static_cast<uint8_t>(local.tm_mday);
  date.month = static_cast<uint8_t>(local.tm_mon + 1);
  return date;
}

std::optional<GameDate> readDateFile(const std::string &path) {
  File file = openFile(path, OpenMode::kRead);
  std::array<uint8_t, GameDate::kSize> bytes{};
  if (!file || readLocked(bytes.data(), bytes.size(), 1, file) != 1)
    return std::nullopt;
  return GameDate::decode(bytes);
}

bool writeDateFile(const std::string &path, const GameDate &date) {
  File file = openFile(path, OpenMode::kCreate);
  const auto bytes = date.encode();
  return file && writeLocked(bytes.data(), bytes.size(), 1, file) == 1;
}

bool startGameDays(PlayerStore &store) {
  const bool dateWritten = writeDateFile(store.gamePath(kLastMaintenanceName), today());
  File day = openFile(store.gamePath(kGameDayName), OpenMode::kCreate);
  uint8_t bytes[2];
  le::storeI16(bytes, 1);
  return dateWritten && day && writeLocked(bytes, sizeof bytes, 1, day) == 1;
}

std::optional<int16_t> readGameDay(PlayerStore &store) {
  DirectoryKeeper keep(store);
  store.enterGameDir();
  std::optional<File> file = store.openShared(kGameDayName, OpenMode::kRead);
  uint8_t bytes[2];
  if (!file || readLocked(bytes, sizeof bytes, 1, *file) != 1)
    return std::nullopt;
  return le::loadI16(bytes);
}

void applyNewDay(UserRecord &p, int fightsPerDay) {
  p.hitPoints = p.maxHitPoints;
  p.ibbsTurnsLeft = 2;
  p.bombsLeft = 1;
  p.poisonsLeft = 1;
  p.high = 0;
  // The record holds at most 255 fights a day.
  p.fightsLeft = static_cast<uint8_t>(std::clamp(fightsPerDay, 0, 255));
  if (p.infection > 4) {
    p.infection = static_cast<uint8_t>(p.infection - 4);
  } else {
    p.infection = 0;
    p.disease = 0;
  }
  p.disease = std::min<uint8_t>(p.disease, 4);
  p.hunger = static_cast<uint8_t>(std::min(p.hunger + 10, 100));
  p.sexTurns = static_cast<uint8_t>(std::min(p.level + 1, 255));
  if (p.daysSinceLaid < INT16_MAX)
    ++p.daysSinceLaid;
  if (p.addiction > 10) {
    p.addiction = static_cast<uint8_t>(p.addiction - 10);
    if (p.daysSinceHit < INT16_MAX)
      ++p.daysSinceHit;
  } else {
    p.addiction = 0;
    p.daysSinceHit = 0;
  }
}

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

  if (player.newDays == 0 && player.status == 1) {
    texts.showLine(kLineOutCold, 2, 1);
    enterWait(ctx);
    kit.kitExit(10);
  }
  if (player.status == 2) {
    texts.showLine(kLineDead, 2, 1);
    enterWait(ctx);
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
    kit.kitSendFile("FRAME.RIP");
    kit.kitSendFile("FRAME1.RIP");
  }
  showStatus(ctx);
  ctx.display->pause();
  showPlayerList(ctx, ListFilter::online());
  showNews(ctx);
  ctx.entering = false;

  texts.showLine(kLineMailboxCheck, 2, 1);
  readMail(ctx);
  // The league's mail comes with the league features.

  mainMenu(ctx);
}

} // namespace gp
