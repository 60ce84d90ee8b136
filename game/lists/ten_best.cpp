#include "game/lists/ten_best.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/le.h"
#include "game/door/door_context.h"

namespace gp {
namespace {

constexpr int kLinePressEnter = 1;
constexpr int kLineTenBestFoot = 399;
constexpr int kLineEntered = 302;
constexpr int kLineTooFew = 303;
constexpr int kLineFirstEntry = 304;

// Both layouts begin with the name and the points.
constexpr size_t kPointsOffset = 25;

void waitForEnterInRip(DoorContext &ctx) {
  if (ctx.ripMode())
    ctx.display->getAnswer("\n\r");
}

// The common head of both lists: a clear page, the frames and the section.
void showHead(DoorContext &ctx, int section) {
  Kit &kit = *ctx.kit;
  kit.kitDisplay("\n\r\n\r");
  ctx.display->clearScreen();
  if (ctx.ripMode()) {
    kit.kitSendFile("FRAME.RIP");
    kit.kitSendFile("FRAME1.RIP");
  }
  ctx.texts->showMenu(section);
}

void showFoot(DoorContext &ctx, std::optional<File> &file) {
  ctx.texts->showLine(kLineTenBestFoot, 0, 1);
  file.reset();
  ctx.texts->showLine(kLinePressEnter, 1, 0);
  ctx.kit->kitGetAnswer("\n\r");
}

// Reads entry i of a ten-best file into out; false at the end of the file.
bool readEntry(File &file, size_t size, int64_t index, std::span<uint8_t> out) {
  return file.seek(index * static_cast<int64_t>(size)) &&
         readLocked(out.data(), size, 1, file) == 1;
}

bool writeEntry(File &file, size_t size, int64_t index, std::span<const uint8_t> bytes) {
  return file.seek(index * static_cast<int64_t>(size)) &&
         writeLocked(bytes.data(), size, 1, file) == 1;
}

// Puts entry into an open ten-best file of size-byte entries: before the first entry with
// points less than or equal to its own, the others moving down one slot and the tenth dropping
// out, or after the last when fewer than ten have more points. Entries move as whole byte blocks,
// so whatever they hold after their texts is kept. A partial entry at the end of the file (a
// write cut short) is overwritten, so the file stays on its entry grid.
// REQUIRES: the caller holds the file against other writers.
TenBestResult insertEntry(File &file, std::span<const uint8_t> entry) {
  const size_t size = entry.size();
  const int64_t count = file.size() / static_cast<int64_t>(size);
  const int64_t last = std::min<int64_t>(count + 1, kTenBestMax) - 1;
  std::vector<uint8_t> read(size);
  const uint32_t points = le::loadU32(entry.data() + kPointsOffset);

  int64_t slot = 0;
  for (; slot < kTenBestMax && slot < count; ++slot) {
    if (!readEntry(file, size, slot, read))
      return TenBestResult::kFailed;
    if (le::loadU32(read.data() + kPointsOffset) <= points)
      break;
  }
  if (slot >= kTenBestMax)
    return TenBestResult::kTooFew;

  std::vector<uint8_t> carried(entry.begin(), entry.end());
  for (int64_t j = slot; j <= last; ++j) {
    const bool displaced = j < count && readEntry(file, size, j, read);
    if (!writeEntry(file, size, j, carried))
      return TenBestResult::kFailed;
    if (!displaced)
      break;
    carried.swap(read);
  }
  return TenBestResult::kEntered;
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
    texts.showLine(kLineEntered, 2, 1);
    waitForEnterInRip(ctx);
    texts.showLine(kLineFirstEntry, 0, 1);
    waitForEnterInRip(ctx);
    break;
  case TenBestResult::kEntered:
  case TenBestResult::kTooFew:
    texts.showLine(result == TenBestResult::kEntered ? kLineEntered : kLineTooFew, 2, 1);
    waitForEnterInRip(ctx);
    break;
  case TenBestResult::kAlready:
  case TenBestResult::kFailed:
    break;
  }
}

} // namespace

void TenBestEntry::encode(std::span<uint8_t, kSize> out) const {
  std::copy(name.bytes.begin(), name.bytes.end(), out.begin());
  le::storeU32(out.data() + 25, points);
}

TenBestEntry TenBestEntry::decode(std::span<const uint8_t, kSize> in) {
  TenBestEntry e;
  std::copy_n(in.begin(), e.name.bytes.size(), e.name.bytes.begin());
  e.points = le::loadU32(in.data() + 25);
  return e;
}

void LeagueTenBestEntry::encode(std::span<uint8_t, kSize> out) const {
  std::copy(name.bytes.begin(), name.bytes.end(), out.begin());
  le::storeU32(out.data() + 25, points);
  std::copy(address.bytes.begin(), address.bytes.end(), out.begin() + 29);
}

LeagueTenBestEntry LeagueTenBestEntry::decode(std::span<const uint8_t, kSize> in) {
  LeagueTenBestEntry e;
  std::copy_n(in.begin(), e.name.bytes.size(), e.name.bytes.begin());
  e.points = le::loadU32(in.data() + 25);
  std::copy_n(in.begin() + 29, e.address.bytes.size(), e.address.bytes.begin());
  return e;
}

static_assert(sizeof(TenBestEntry{}.name.bytes) + 4 == TenBestEntry::kSize);
static_assert(sizeof(LeagueTenBestEntry{}.name.bytes) + 4 +
                  sizeof(LeagueTenBestEntry{}.address.bytes) ==
              LeagueTenBestEntry::kSize);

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
  if (std::optional<File> file = openForEntry(ctx, kTenBestName)) {
    if (file->size() < static_cast<int64_t>(TenBestEntry::kSize)) {
      result = writeEntry(*file, bytes.size(), 0, bytes) ? TenBestResult::kFirst
                                                         : TenBestResult::kFailed;
    } else {
      result = insertEntry(*file, bytes);
    }
  }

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
  std::array<uint8_t, LeagueTenBestEntry::kSize> bytes{};
  entry.encode(bytes);

  TenBestResult result = TenBestResult::kFailed;
  if (std::optional<File> file = openForEntry(ctx, kLeagueTenBestName)) {
    if (file->size() < static_cast<int64_t>(LeagueTenBestEntry::kSize)) {
      result = writeEntry(*file, bytes.size(), 0, bytes) ? TenBestResult::kFirst
                                                         : TenBestResult::kFailed;
    } else {
      // The same win entered twice (the same name, points and BBS) stays one entry.
      std::array<uint8_t, LeagueTenBestEntry::kSize> read{};
      file->seek(0);
      while (readLocked(read.data(), read.size(), 1, *file) == 1) {
        const LeagueTenBestEntry other = LeagueTenBestEntry::decode(read);
        if (other.points == entry.points && other.address.view() == entry.address.view() &&
            other.name.view() == entry.name.view())
          return TenBestResult::kAlready;
      }
      result = insertEntry(*file, bytes);
    }
  }

  showResult(ctx, result);
  return result;
}

} // namespace gp
