#include "game/street/fight_files.h"

#include <algorithm>
#include <array>

#include "common/dosfs.h"
#include "common/file_io.h"
#include "common/le.h"
#include "common/player_store.h"
#include "common/records.h"
#include "common/shared_file.h"
#include "common/whole_file.h"
#include "game/door/door_context.h"

namespace gp {

std::string fightFileName(int number, std::string_view extension) {
  return userFileName(number, extension);
}

bool fightFileExists(DoorContext &ctx, int number, std::string_view extension) {
  return ctx.store->flagExists(fightFileName(number, extension));
}

std::optional<std::vector<uint8_t>> readFightFile(DoorContext &ctx, int number,
                                                  std::string_view extension) {
  const std::string name = fightFileName(number, extension);
  const std::optional<std::string> spelling = ctx.store->resolveIn(ctx.store->flagDir(), name);
  if (!spelling)
    return std::nullopt;
  File file = openFile(joinPath(ctx.store->flagDir(), *spelling), OpenMode::kRead);
  return readSmallFile(file, 4096);
}

std::optional<int16_t> readFightNumber(DoorContext &ctx, int number, std::string_view extension) {
  const std::optional<std::vector<uint8_t>> bytes = readFightFile(ctx, number, extension);
  if (!bytes || bytes->size() != 2)
    return std::nullopt;
  return le::loadI16(bytes->data());
}

bool writeFightFile(DoorContext &ctx, int number, std::string_view extension,
                    std::span<const uint8_t> bytes, bool exclusive) {
  const std::string name = fightFileName(number, extension);
  // The exact name is what link() refuses; a spelling of another case counts as taken too.
  if (exclusive && ctx.store->flagExists(name))
    return false;
  if (!writeWholeFile(ctx.store->flagPath(name), bytes, exclusive))
    return false;
  ctx.store->files().wakeSlots().wake(number);
  return true;
}

bool writeFightNumber(DoorContext &ctx, int number, std::string_view extension, int16_t value,
                      bool exclusive) {
  std::array<uint8_t, 2> bytes{};
  le::storeI16(bytes.data(), value);
  return writeFightFile(ctx, number, extension, bytes, exclusive);
}

bool removeFightFile(DoorContext &ctx, int number, std::string_view extension) {
  if (!removeName(ctx.store->flagDir(), fightFileName(number, extension)))
    return false;
  ctx.store->files().wakeSlots().wake(number);
  return true;
}

bool playerOnline(DoorContext &ctx, int number) {
  if (ctx.settings.singleNodeOnly || !validUser(number))
    return false;
  return inTheGame(ctx.store->holderOf(number));
}

bool moveFightFile(DoorContext &ctx, int from, int to, std::string_view extension) {
  const bool moved = renameName(ctx.store->flagDir(), fightFileName(from, extension),
                                fightFileName(to, extension));
  if (moved) {
    ctx.store->files().wakeSlots().wake(from);
    ctx.store->files().wakeSlots().wake(to);
  }
  return moved;
}

void FlagWatch::wait(int milliseconds, std::initializer_list<int> players) {
  WakeSlots &slots = ctx_.store->files().wakeSlots();
  const bool same = std::equal(players.begin(), players.end(), players_.begin(), players_.end());
  if (same)
    slots.wait(players_, seen_, milliseconds);
  players_.assign(players.begin(), players.end());
  seen_.clear();
  for (const int number : players_)
    seen_.push_back(slots.seen(number));
}

} // namespace gp
