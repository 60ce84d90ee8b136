#include "game/lists/ten_best.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/file_names.h"
#include "common/le.h"
#include "common/line_numbers.h"
#include "game/door/door_context.h"
#include "game/door/waits.h"

namespace gp {
namespace {

// The result lines are shown to a winner, whose character has ended: nothing of other nodes may
// come in at their waits.
void waitForEnterInRip(DoorContext &ctx) {
  if (ctx.ripMode())
    waitForEnterUnwatched(ctx);
}

// The common head of both lists: a clear page, the frames and the section.
void showHead(DoorContext &ctx, int section) {
  Kit &kit = *ctx.kit;
  kit.kitDisplay("\n\r\n\r");
  ctx.display->clearScreen();
  if (ctx.ripMode()) {
    kit.kitSendFile(kRipBackdropName);
    kit.kitSendFile(kRipTextPanelName);
  }
  ctx.texts->showMenu(section);
}

void showFoot(DoorContext &ctx, std::optional<File> &file) {
  ctx.texts->showLine(kLineRule, 0, 1);
  file.reset();
  ctx.display->pause();
}

// Opens (creating it when missing) a ten-best file of the game directory and takes the lock that
// keeps other winners out until the file is closed.
std::optional<File> openForEntry(DoorContext &ctx, std::string_view name) {
  PlayerStore &store = *ctx.store;
  store.enterGameDir();
  std::optional<File> file = store.openShared(name, OpenMode::kOpenOrCreate);
  if (!file)
    return std::nullopt;
  if (file->lockRecords && !file->lockWhole(true))
    return std::nullopt;
  return file;
}

// The result line of an entry (in RIP mode each line waits for Enter).
void showResult(DoorContext &ctx, TenBestResult result) {
  Texts &texts = *ctx.texts;
  switch (result) {
  case TenBestResult::kFirst:
    texts.showLine(kLineTenBestEntered, 2, 1);
    waitForEnterInRip(ctx);
    texts.showLine(kLineTenBestFirst, 0, 1);
    waitForEnterInRip(ctx);
    break;
  case TenBestResult::kEntered:
  case TenBestResult::kTooFew:
    texts.showLine(result == TenBestResult::kEntered ? kLineTenBestEntered : kLineTenBestTooFew, 2,
                   1);
    waitForEnterInRip(ctx);
    break;
  case TenBestResult::kAlready:
  case TenBestResult::kFailed:
    break;
  }
}

} // namespace

void showTenBest(DoorContext &ctx) {
  std::optional<File> file = ctx.store->openGameFile(kTenBestName, OpenMode::kRead);
  if (!file)
    return;
  Kit &kit = *ctx.kit;
  showHead(ctx, kMenuTenBest);
  std::array<uint8_t, TenBestEntry::kSize> bytes{};
  for (int n = 1; n <= kTenBestMax && readLocked(bytes.data(), bytes.size(), 1, *file) == 1; ++n) {
    const TenBestEntry entry = TenBestEntry::decode(bytes);
    kit.kitPrintf("`bright red`%-2d       `bright green`", n);
    ctx.display->showField(entry.name.view(), 25);
    kit.kitPrintf(" `bright red`%s\n\r", formatNumber(entry.points).c_str());
  }
  showFoot(ctx, file);
}

void showLeagueTenBest(DoorContext &ctx, const LinkNameLookup &linkNameOf) {
  std::optional<File> file = ctx.store->openGameFile(kLeagueTenBestName, OpenMode::kRead);
  if (!file)
    return;
  Kit &kit = *ctx.kit;
  showHead(ctx, kMenuTenBestIbbs);
  std::array<uint8_t, LeagueTenBestEntry::kSize> bytes{};
  for (int n = 1; n <= kTenBestMax && readLocked(bytes.data(), bytes.size(), 1, *file) == 1; ++n) {
    const LeagueTenBestEntry entry = LeagueTenBestEntry::decode(bytes);
    kit.kitSetColour(0x0A);
    ctx.display->showField(entry.name.view(), 25);
    kit.kitPrintf(" `bright red`%-13s ", formatNumber(entry.points).c_str());
    kit.kitSetColour(0x02);
    if (linkNameOf) {
      if (std::optional<std::string> bbs = linkNameOf(entry.address.view()))
        kit.kitDisplay(*bbs);
    }
    kit.kitDisplay("\n\r");
  }
  showFoot(ctx, file);
}

TenBestResult enterTenBest(DoorContext &ctx) {
  TenBestEntry entry;
  entry.name = ctx.store->player().name;
  entry.points = ctx.store->player().points;
  std::array<uint8_t, TenBestEntry::kSize> bytes{};
  entry.encode(bytes);

  PlayerStore &store = *ctx.store;
  store.enterGameDir();
  store.deleteFiles(kSentTenBestName);

  TenBestResult result = TenBestResult::kFailed;
  if (std::optional<File> file = openForEntry(ctx, kTenBestName))
    result = enterTenBestBytes(*file, bytes);

  // In the league the league list speaks for both.
  if (ctx.settings.interBbs)
    return result;
  showResult(ctx, result);
  return result;
}

TenBestResult enterLeagueTenBest(DoorContext &ctx, std::string_view ownAddress) {
  LeagueTenBestEntry entry;
  entry.name = ctx.store->player().name;
  entry.points = ctx.store->player().points;
  entry.address.set(ownAddress);
  TenBestResult result = TenBestResult::kFailed;
  if (std::optional<File> file = openForEntry(ctx, kLeagueTenBestName))
    result = enterLeagueTenBestEntry(*file, entry);

  showResult(ctx, result);
  return result;
}

} // namespace gp
