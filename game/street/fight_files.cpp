#include "game/street/fight_files.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

#include "common/dosfs.h"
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
  return nameExists(ctx.store->flagDir(), fightFileName(number, extension));
}

std::optional<std::vector<uint8_t>> readFightFile(DoorContext &ctx, int number,
                                                  std::string_view extension) {
  const std::string name = fightFileName(number, extension);
  if (!nameExists(ctx.store->flagDir(), name))
    return std::nullopt;
  File file = openFile(ctx.store->flagPath(name), OpenMode::kRead);
  if (!file)
    return std::nullopt;
  const int64_t size = file.size();
  if (size < 0 || size > 4096)
    return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!bytes.empty() && readLocked(bytes.data(), bytes.size(), 1, file) != 1)
    return std::nullopt;
  return bytes;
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
  if (exclusive && nameExists(ctx.store->flagDir(), name))
    return false;
  return writeWholeFile(ctx.store->flagPath(name), bytes, exclusive);
}

bool writeFightNumber(DoorContext &ctx, int number, std::string_view extension, int16_t value,
                      bool exclusive) {
  std::array<uint8_t, 2> bytes{};
  le::storeI16(bytes.data(), value);
  return writeFightFile(ctx, number, extension, bytes, exclusive);
}

bool removeFightFile(DoorContext &ctx, int number, std::string_view extension) {
  return removeName(ctx.store->flagDir(), fightFileName(number, extension));
}

bool playerOnline(DoorContext &ctx, int number) {
  if (ctx.settings.singleNodeOnly || !validUser(number))
    return false;
  return inTheGame(ctx.store->holderOf(number));
}

FlagWatch::FlagWatch(const std::string &dir) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0 && ::inotify_add_watch(fd_, dir.c_str(),
                                      IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                                          IN_CLOSE_WRITE) < 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

FlagWatch::~FlagWatch() {
  if (fd_ >= 0)
    ::close(fd_);
}

void FlagWatch::wait(int milliseconds) {
  if (fd_ < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
  struct pollfd p = {fd_, POLLIN, 0};
  if (::poll(&p, 1, milliseconds) > 0) {
    alignas(struct inotify_event) char buffer[4096];
    while (::read(fd_, buffer, sizeof buffer) > 0) {
    }
  }
}

} // namespace gp
