#include "common/score_file.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

#include "common/le.h"

namespace gp {

std::optional<ScoreRecord> readScoreEntry(File &scores, int slot) {
  if (slot < 0) {
    return std::nullopt;
  }
  std::array<uint8_t, ScoreRecord::kSize> buf{};
  if (!preadAll(scores.fd(), buf.data(), buf.size(),
                static_cast<off_t>(slot) * ScoreRecord::kSize)) {
    return std::nullopt;
  }
  return ScoreRecord::decode(buf);
}

bool writeScoreEntry(File &scores, int slot, const ScoreRecord &entry) {
  std::array<uint8_t, ScoreRecord::kSize> buf{};
  entry.encode(buf);
  return pwriteAll(scores.fd(), buf.data(), buf.size(),
                   static_cast<off_t>(slot) * ScoreRecord::kSize);
}

int scoreEntryCount(const File &scores) {
  const int64_t size = scores.size();
  return size < 0 ? 0 : static_cast<int>(size / static_cast<int64_t>(ScoreRecord::kSize));
}

std::optional<int> findScoreEntryOf(File &scores, int u) {
  const int count = scoreEntryCount(scores);
  std::vector<uint8_t> all(static_cast<size_t>(count) * ScoreRecord::kSize);
  if (count == 0 || !preadAll(scores.fd(), all.data(), all.size(), 0)) {
    return std::nullopt;
  }
  for (int s = 0; s < count; ++s) {
    if (le::loadI16(all.data() + static_cast<size_t>(s) * ScoreRecord::kSize +
                    ScoreRecord::kUserNumberOffset) == u) {
      return s;
    }
  }
  return std::nullopt;
}

File ScoreFile::open() {
  if (held_.isOpen()) {
    return held_.duplicate();
  }
  File f = files_.openPath(files_.gamePath(kScoreFileName), OpenMode::kUpdate);
  if (f && !settings_.singleNodeOnly && !lockDisabled_ && !f.lockWhole(true)) {
    return File();
  }
  return f;
}

ScoreLock ScoreFile::lock(MaintenanceGate::Hold hold) {
  if (!held_.isOpen()) {
    held_ = open();
    if (!held_.isOpen()) {
      return ScoreLock(nullptr, 0);
    }
    heldHold_ = std::move(hold);
    ++epoch_;
  }
  ++depth_;
  return ScoreLock(this, epoch_);
}

ScoreLock::~ScoreLock() {
  if (owner_ && owner_->epoch_ == epoch_ && owner_->depth_ > 0 && --owner_->depth_ == 0) {
    owner_->held_.close();
    owner_->heldHold_.reset();
  }
}

bool ScoreFile::giveUpAtWait() {
  if (!held_.isOpen()) {
    return false;
  }
  held_.close();
  heldHold_.reset();
  depth_ = 0;
  return true;
}

void ScoreFile::moveToPlace(File &scores, int s, bool up,
                            const std::function<void(int, int)> &setSlot) {
  const int count = scoreEntryCount(scores);
  for (;;) {
    const int from = up ? s - 1 : s; // the earlier slot of the pair
    if (from < 0 || from + 1 >= count) {
      break;
    }
    auto a = readScoreEntry(scores, from);
    auto b = readScoreEntry(scores, from + 1);
    // Equal points never swap: among equal scores the earlier entry stays ahead.
    if (!a || !b || !(b->points > a->points)) {
      break;
    }
    setSlot(a->userNumber, from + 1);
    setSlot(b->userNumber, from);
    if (!writeScoreEntry(scores, from, *b) || !writeScoreEntry(scores, from + 1, *a)) {
      break;
    }
    files_.releaseTimeSlice();
    s = up ? s - 1 : s + 1;
  }
}

bool ScoreFile::sort(int count) {
  File scores = open();
  File users = files_.openPath(files_.gamePath(kUserFileName), OpenMode::kUpdate);
  if (!scores || !users) {
    return false;
  }
  // A count beyond the file would stop a pass-by-pass sort after its first pass; only the
  // entries actually there are sorted. A partial last entry ends the file.
  const int n = std::min(count, scoreEntryCount(scores));
  if (n < 2) {
    return true;
  }
  const size_t bytes = static_cast<size_t>(n) * ScoreRecord::kSize;
  std::vector<uint8_t> before(bytes);
  if (!preadAll(scores.fd(), before.data(), bytes, 0)) {
    return false;
  }
  auto pointsAt = [&](size_t i) {
    return le::loadU32(before.data() + i * ScoreRecord::kSize + ScoreRecord::kPointsOffset);
  };
  std::vector<size_t> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return pointsAt(x) > pointsAt(y); });

  std::vector<uint8_t> after(bytes);
  bool moved = false;
  for (size_t i = 0; i < order.size(); ++i) {
    std::copy_n(before.data() + order[i] * ScoreRecord::kSize, ScoreRecord::kSize,
                after.data() + i * ScoreRecord::kSize);
    moved = moved || order[i] != i;
  }
  if (moved && !pwriteAll(scores.fd(), after.data(), bytes, 0)) {
    return false;
  }

  // Each player's scoreSlot now names his entry; only the records that say otherwise are written.
  if (!settings_.singleNodeOnly && !users.lockWhole(true)) {
    return false;
  }
  const int64_t userBytes = users.size();
  std::vector<uint8_t> all(static_cast<size_t>(std::max<int64_t>(userBytes, 0)));
  if (!all.empty() && !preadAll(users.fd(), all.data(), all.size(), 0)) {
    return false;
  }
  std::vector<bool> dirty(all.size() / UserRecord::kSize, false);
  for (size_t i = 0; i < order.size(); ++i) {
    const int u =
        le::loadI16(after.data() + i * ScoreRecord::kSize + ScoreRecord::kUserNumberOffset);
    if (!validUser(u) || static_cast<size_t>(u) >= dirty.size()) {
      continue;
    }
    uint8_t *slotBytes =
        all.data() + static_cast<size_t>(u) * UserRecord::kSize + UserRecord::kScoreSlotOffset;
    if (le::loadI16(slotBytes) != static_cast<int16_t>(i)) {
      le::storeI16(slotBytes, static_cast<int16_t>(i));
      dirty[static_cast<size_t>(u)] = true;
    }
  }
  // Records changed in a row go out in one write, from the first changed slot field to the last
  // (the bytes between are the ones just read, under the lock).
  bool ok = true;
  for (size_t u = 0; u < dirty.size();) {
    if (!dirty[u]) {
      ++u;
      continue;
    }
    size_t last = u;
    while (last + 1 < dirty.size() && dirty[last + 1]) {
      ++last;
    }
    const size_t from = u * UserRecord::kSize + UserRecord::kScoreSlotOffset;
    const size_t to = last * UserRecord::kSize + UserRecord::kScoreSlotOffset + 2;
    ok = pwriteAll(users.fd(), all.data() + from, to - from, static_cast<off_t>(from)) && ok;
    u = last + 1;
  }
  return ok;
}

} // namespace gp
