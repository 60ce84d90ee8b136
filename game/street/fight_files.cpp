#include "game/street/fight_files.h"

#include <fcntl.h>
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
#include "game/door/door_context.h"

namespace gp {
namespace {

bool writeAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

} // namespace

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
  const std::string &dir = ctx.store->flagDir();
  const std::string name = fightFileName(number, extension);
  const std::string target = ctx.store->flagPath(name);
  // Hidden, and unique to this process: no wildcard of the game matches it.
  const std::string temporary =
      dir + "/." + name + "." + std::to_string(static_cast<long>(::getpid())) + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0)
    return false;
  const bool written = writeAll(fd, bytes);
  ::close(fd);
  bool placed = false;
  if (written) {
    if (exclusive) {
      // link() fails when the name is taken: of two nodes only one gets the file.
      placed = !nameExists(dir, name) && ::link(temporary.c_str(), target.c_str()) == 0;
    } else {
      placed = ::rename(temporary.c_str(), target.c_str()) == 0;
    }
  }
  ::unlink(temporary.c_str());
  return placed;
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
