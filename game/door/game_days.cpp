#include "game/door/game_days.h"

#include <ctime>

#include "common/file_io.h"
#include "common/le.h"
#include "common/player_store.h"

namespace gp {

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
  return file ? readNumber16(*file) : std::nullopt;
}

} // namespace gp
