#include "common/score_file.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <numeric>
#include <span>
#include <vector>

#include "common/file_io.h"
#include "common/le.h"
#include "common/work_counts.h"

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

namespace {

// A score-file lock being held, for the counts: its time is added when the last descriptor of
// its open file lets go (which gives up the lock).
struct CountedScoreLock {
  WorkCounts &counts;
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
  ~CountedScoreLock() {
    const uint64_t us = microsecondsSince(since);
    WorkCounts::add(us, counts.scoreLockHeldUs, counts.scoreLockWorstHeldUs);
    counts.addWait('H', since, us);
  }
};

} // namespace

File ScoreFile::open() {
  if (held_) {
    return held_.duplicate();
  }
  File f = files_.openPath(files_.gamePath(kScoreFileName), OpenMode::kUpdate);
  if (f && !settings_.singleNodeOnly && !lockDisabled_) {
    f.counting.kind = 'S';
    if (!f.lockWhole(true)) {
      return File();
    }
    if (WorkCounts &counts = files_.counts(); counts.on) {
      ++counts.scoreLocks;
      f.hold = std::make_shared<CountedScoreLock>(CountedScoreLock{counts});
    }
  }
  return f;
}

ScoreLock ScoreFile::lock(MaintenanceGate::Hold hold) {
  if (!held_) {
    held_ = open();
    if (!held_) {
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
  if (!held_) {
    return false;
  }
  held_.close();
  heldHold_.reset();
  depth_ = 0;
  return true;
}

std::vector<ScoreRecord> ScoreFile::entriesPassed(File &scores, int s, bool up,
                                                  const ScoreRecord &moving) {
  const int count = scoreEntryCount(scores);
  // The entries it goes past, nearest first, read in blocks that double (a short move reads one
  // block, a move across the whole file a few). Equal points never swap: among equal scores the
  // earlier entry stays ahead.
  std::vector<ScoreRecord> passed;
  std::vector<uint8_t> block;
  int want = kFirstBlock;
  for (int next = up ? s - 1 : s + 1; next >= 0 && next < count; want *= 2) {
    const int n = std::min(want, up ? next + 1 : count - next);
    const int from = up ? next - n + 1 : next;
    block.resize(static_cast<size_t>(n) * ScoreRecord::kSize);
    if (!preadAll(scores.fd(), block.data(), block.size(),
                  static_cast<off_t>(from) * static_cast<off_t>(ScoreRecord::kSize))) {
      break;
    }
    bool stopped = false;
    for (int k = 0; k < n && !stopped; ++k) {
      const int slot = up ? next - k : next + k;
      const ScoreRecord other = ScoreRecord::decode(std::span<const uint8_t, ScoreRecord::kSize>(
          block.data() + static_cast<size_t>(slot - from) * ScoreRecord::kSize,
          ScoreRecord::kSize));
      stopped = !(up ? moving.points > other.points : other.points > moving.points);
      if (!stopped) {
        passed.push_back(other);
      }
    }
    if (stopped) {
      break;
    }
    next = up ? next - n : next + n;
  }
  return passed;
}

std::vector<ScoreFile::SlotChange>
ScoreFile::moveToPlace(File &scores, int s, bool up,
                       const std::optional<ScoreRecord> &replacement) {
  const int count = scoreEntryCount(scores);
  if (s < 0 || s >= count) {
    return {};
  }
  const std::optional<ScoreRecord> moving = replacement ? replacement : readScoreEntry(scores, s);
  if (!moving) {
    return {};
  }
  const std::vector<ScoreRecord> passed = entriesPassed(scores, s, up, *moving);
  if (passed.empty() && !replacement) {
    return {};
  }
  const int moved = static_cast<int>(passed.size());
  const int target = up ? s - moved : s + moved;
  const int first = std::min(s, target);
  // Each entry passed goes one slot towards where the moving one was.
  auto slotOfPassed = [&](int k) { return up ? s - k : s + k; };
  // The slots from the old place to the new one in one write: at every moment the file holds the
  // whole old order or the whole new one, never an entry twice or out of its place.
  std::vector<uint8_t> bytes(static_cast<size_t>(moved + 1) * ScoreRecord::kSize);
  auto put = [&](int slot, const ScoreRecord &entry) {
    entry.encode(std::span<uint8_t, ScoreRecord::kSize>(
        bytes.data() + static_cast<size_t>(slot - first) * ScoreRecord::kSize, ScoreRecord::kSize));
  };
  put(target, *moving);
  for (int k = 0; k < moved; ++k) {
    put(slotOfPassed(k), passed[static_cast<size_t>(k)]);
  }
  pwriteAll(scores.fd(), bytes.data(), bytes.size(),
            static_cast<off_t>(first) * static_cast<off_t>(ScoreRecord::kSize));
  std::vector<SlotChange> changes;
  if (moved > 0) {
    changes.reserve(static_cast<size_t>(moved) + 1);
    changes.push_back({moving->userNumber, target});
    for (int k = 0; k < moved; ++k) {
      changes.push_back({passed[static_cast<size_t>(k)].userNumber, slotOfPassed(k)});
    }
  }
  return changes;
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
  users.counting.kind = 'U';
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
