#include "common/user_lookup.h"

#include <array>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "common/player_store.h"

namespace gp {
namespace {

using UserBytes = std::span<const uint8_t, UserRecord::kSize>;

// The number of the first record of the open user file, read from where the file stands, whose
// bytes satisfy `matches`.
std::optional<int> findUserRecord(File &users, const std::function<bool(UserBytes)> &matches) {
  constexpr size_t kBlock = 256;
  std::vector<uint8_t> block(kBlock * UserRecord::kSize);
  int number = 0;
  for (;;) {
    const size_t got = readLocked(block.data(), UserRecord::kSize, kBlock, users);
    for (size_t i = 0; i < got; ++i, ++number) {
      if (matches(UserBytes(block.data() + i * UserRecord::kSize, UserRecord::kSize)))
        return number;
    }
    if (got < kBlock)
      return std::nullopt;
  }
}

} // namespace

std::optional<int> findUserByBbsName(PlayerStore &store, std::string_view bbsName) {
  if (bbsName.empty())
    return std::nullopt;
  std::optional<File> users = store.openGameFile(kUserFileName, OpenMode::kRead);
  if (!users)
    return std::nullopt;
  return findUserRecord(*users, [&](UserBytes bytes) {
    FixedText<36> name;
    std::memcpy(name.bytes.data(), bytes.data(), name.bytes.size());
    return name.view() == bbsName;
  });
}

std::optional<CurrentPlayer> currentPlayerOf(PlayerStore &store, const ScoreRecord &entry) {
  // One open for the look-up: no maintenance can run between its reads.
  std::optional<File> users = store.openGameFile(kUserFileName, OpenMode::kRead);
  if (!users)
    return std::nullopt;
  std::array<uint8_t, UserRecord::kSize> bytes{};
  if (validUser(entry.userNumber) &&
      users->seek(static_cast<int64_t>(entry.userNumber) * UserRecord::kSize) &&
      readLocked(bytes.data(), bytes.size(), 1, *users) == 1) {
    const UserRecord record = UserRecord::decode(bytes);
    if (record.name.view() == entry.name.view())
      return CurrentPlayer{entry.userNumber, record};
  }
  if (!users->seek(0))
    return std::nullopt;
  UserRecord record;
  const std::optional<int> number = findUserRecord(*users, [&](UserBytes bytes) {
    record = UserRecord::decode(bytes);
    return record.name.view() == entry.name.view();
  });
  if (!number)
    return std::nullopt;
  return CurrentPlayer{*number, record};
}

} // namespace gp
