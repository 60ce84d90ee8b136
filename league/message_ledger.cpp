#include "league/message_ledger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <vector>

#include "common/dosfs.h"
#include "common/file_io.h"
#include "common/file_names.h"
#include "common/le.h"
#include "common/news_record.h"
#include "league/league_mail.h"

namespace gp::league {
namespace {

constexpr size_t kEntrySize = 32;

enum State : uint8_t { kVoid = 0, kBeingApplied = 1, kApplied = 2 };

uint64_t keyHash(std::string_view key) {
  return fnv1a(std::span(reinterpret_cast<const uint8_t *>(key.data()), key.size()));
}

// The file and record size of a place.
struct PlaceFile {
  std::string_view name;
  size_t recordSize = 0;
};
std::optional<PlaceFile> placeFile(EffectPlace place) {
  switch (place) {
  case EffectPlace::kLeagueMail:
    return PlaceFile{kLeagueMailName, LeagueMail::kSize};
  case EffectPlace::kNewsToday:
    return PlaceFile{kNewsTodayName, NewsEntry::kSize};
  case EffectPlace::kNone:
    break;
  }
  return std::nullopt;
}

// The hash a record is known by. A league mail record's handled mark is the reader's, set
// after the record was stored: it is left out.
uint64_t recordHash(EffectPlace place, std::span<const uint8_t> record) {
  if (place != EffectPlace::kLeagueMail || record.size() <= LeagueMail::kHandledOffset)
    return fnv1a(record);
  std::vector<uint8_t> copy(record.begin(), record.end());
  copy[LeagueMail::kHandledOffset] = 0;
  return fnv1a(copy);
}

} // namespace

uint64_t fnv1a(std::span<const uint8_t> bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string messageIdentity(std::string_view origin, std::string_view msgid,
                            std::string_view body) {
  if (msgid.empty())
    return {};
  const size_t first = body.find('$');
  const size_t last = body.rfind('$');
  const std::string_view payload =
      first == std::string_view::npos ? body : body.substr(first, last - first + 1);
  char hash[24];
  std::snprintf(hash, sizeof hash, " #%016llx",
                static_cast<unsigned long long>(fnv1a(
                    std::span(reinterpret_cast<const uint8_t *>(payload.data()), payload.size()))));
  return std::string(origin) + " " + std::string(msgid) + hash;
}

struct MessageLedger::Entry {
  uint8_t state = kVoid;
  EffectPlace place = EffectPlace::kNone;
  uint32_t day = 0;
  uint64_t key = 0;
  int64_t offset = 0;
  uint64_t hash = 0;

  std::array<uint8_t, kEntrySize> encode() const {
    std::array<uint8_t, kEntrySize> b{};
    b[0] = state;
    b[1] = static_cast<uint8_t>(place);
    le::storeU32(b.data() + 4, day);
    le::storeU32(b.data() + 8, static_cast<uint32_t>(key));
    le::storeU32(b.data() + 12, static_cast<uint32_t>(key >> 32));
    le::storeU32(b.data() + 16, static_cast<uint32_t>(static_cast<uint64_t>(offset)));
    le::storeU32(b.data() + 20, static_cast<uint32_t>(static_cast<uint64_t>(offset) >> 32));
    le::storeU32(b.data() + 24, static_cast<uint32_t>(hash));
    le::storeU32(b.data() + 28, static_cast<uint32_t>(hash >> 32));
    return b;
  }
  static Entry decode(const uint8_t *b) {
    Entry e;
    e.state = b[0];
    e.place = static_cast<EffectPlace>(b[1]);
    e.day = le::loadU32(b + 4);
    e.key = le::loadU32(b + 8) | uint64_t{le::loadU32(b + 12)} << 32;
    e.offset = static_cast<int64_t>(le::loadU32(b + 16) | uint64_t{le::loadU32(b + 20)} << 32);
    e.hash = le::loadU32(b + 24) | uint64_t{le::loadU32(b + 28)} << 32;
    return e;
  }
};

MessageLedger::MessageLedger(std::string gameDir, std::time_t (*clock)(std::time_t *))
    : gameDir_(std::move(gameDir)), clock_(clock) {}

uint32_t MessageLedger::today() const { return static_cast<uint32_t>(clock_(nullptr) / 86400); }

bool MessageLedger::openLocked() {
  for (int tries = 0; tries < 100; ++tries) {
    if (!file_) {
      file_ = openFile(pathForName(gameDir_, kMessageLedgerName), OpenMode::kOpenOrCreate);
      if (!file_)
        return false;
      file_.yieldAfterTransfer = false;
    }
    if (!file_.lockWhole(true))
      return false;
    // The maintenance replaces the ledger when it prunes it (renamed over it, which unlinks the
    // old file): the lock must be on the file the name holds now.
    struct stat held {};
    if (::fstat(file_.fd(), &held) == 0 && held.st_nlink > 0) {
      if (static_cast<uint64_t>(held.st_ino) != inode_) {
        inode_ = static_cast<uint64_t>(held.st_ino);
        known_ = 0;
        applied_.clear();
      }
      readNew(static_cast<int64_t>(held.st_size));
      return true;
    }
    file_.unlockWhole();
    file_.close();
  }
  return false;
}

void MessageLedger::unlock() {
  if (file_)
    file_.unlockWhole();
}

// Reads the entries other runs added since the last turn; an entry still being applied was left
// by a run that died (a live one holds the lock until its entry is settled).
void MessageLedger::readNew(int64_t size) {
  const int64_t count = size / static_cast<int64_t>(kEntrySize);
  std::array<uint8_t, kEntrySize> bytes{};
  for (; known_ < count; ++known_) {
    if (!preadAll(file_.fd(), bytes.data(), bytes.size(),
                  static_cast<off_t>(known_ * static_cast<int64_t>(kEntrySize))))
      break;
    Entry e = Entry::decode(bytes.data());
    if (e.state == kBeingApplied)
      settle(e, known_);
    if (e.state == kApplied)
      applied_.insert(e.key);
  }
}

void MessageLedger::settle(Entry &entry, int64_t index) {
  bool stored = false;
  if (const std::optional<PlaceFile> place = placeFile(entry.place)) {
    File target = openFile(pathForName(gameDir_, place->name), OpenMode::kRead);
    std::vector<uint8_t> record(place->recordSize);
    stored =
        target && entry.offset >= 0 &&
        preadAll(target.fd(), record.data(), record.size(), static_cast<off_t>(entry.offset)) &&
        recordHash(entry.place, record) == entry.hash;
  }
  entry.state = stored ? kApplied : kVoid;
  writeEntry(index, entry, true);
}

bool MessageLedger::writeEntry(int64_t index, const Entry &entry, bool durable) {
  const std::array<uint8_t, kEntrySize> bytes = entry.encode();
  const off_t at = static_cast<off_t>(index * static_cast<int64_t>(kEntrySize));
  return pwriteAll(file_.fd(), bytes.data(), bytes.size(), at) &&
         (!durable || ::fdatasync(file_.fd()) == 0);
}

MessageLedger::Turn MessageLedger::turn() { return Turn(openLocked() ? this : nullptr); }

MessageLedger::Turn::~Turn() {
  if (!ledger_)
    return;
  if (open_ >= 0) {
    // Begun and never ended (an error path): what the file holds decides.
    std::array<uint8_t, kEntrySize> bytes{};
    if (preadAll(ledger_->file_.fd(), bytes.data(), bytes.size(),
                 static_cast<off_t>(open_ * static_cast<int64_t>(kEntrySize)))) {
      Entry e = Entry::decode(bytes.data());
      ledger_->settle(e, open_);
      if (e.state == kApplied)
        ledger_->applied_.insert(e.key);
    }
  }
  ledger_->unlock();
}

bool MessageLedger::Turn::applied(std::string_view key) const {
  return ledger_ && !key.empty() && ledger_->applied_.count(keyHash(key)) != 0;
}

bool MessageLedger::Turn::begin(std::string_view key, EffectPlace place, int64_t offset,
                                std::span<const uint8_t> record) {
  if (!ledger_ || key.empty())
    return ledger_ != nullptr;
  Entry e;
  e.state = kBeingApplied;
  e.place = place;
  e.day = ledger_->today();
  e.key = keyHash(key);
  e.offset = offset;
  e.hash = recordHash(place, record);
  // No flush of its own: the note is in the page cache before the record is written, which is
  // what a killed run needs, and the flush the caller makes of the record commits it too.
  if (!ledger_->writeEntry(ledger_->known_, e, false))
    return false;
  open_ = ledger_->known_++;
  return true;
}

void MessageLedger::Turn::end(bool stored) {
  if (!ledger_ || open_ < 0)
    return;
  std::array<uint8_t, kEntrySize> bytes{};
  if (preadAll(ledger_->file_.fd(), bytes.data(), bytes.size(),
               static_cast<off_t>(open_ * static_cast<int64_t>(kEntrySize)))) {
    Entry e = Entry::decode(bytes.data());
    e.state = stored ? kApplied : kVoid;
    // Applied needs no flush: a lost state byte is settled from the record, which is on disk. A
    // void one does: another message's record may come to lie at the same place.
    if (ledger_->writeEntry(open_, e, !stored) && stored)
      ledger_->applied_.insert(e.key);
  }
  open_ = -1;
}

void MessageLedger::Turn::note(std::string_view key) {
  if (!ledger_ || key.empty())
    return;
  Entry e;
  e.state = kApplied;
  e.day = ledger_->today();
  e.key = keyHash(key);
  if (ledger_->writeEntry(ledger_->known_, e, false)) {
    ++ledger_->known_;
    ledger_->applied_.insert(e.key);
  }
}

void MessageLedger::settleAndPrune() {
  if (!nameExists(gameDir_, kMessageLedgerName) || !openLocked())
    return;
  const int64_t count = file_.size() / static_cast<int64_t>(kEntrySize);
  const uint32_t oldest = today() > kLedgerKeepDays ? today() - kLedgerKeepDays : 0;
  std::vector<uint8_t> kept;
  std::array<uint8_t, kEntrySize> bytes{};
  for (int64_t i = 0; i < count; ++i) {
    if (!preadAll(file_.fd(), bytes.data(), bytes.size(),
                  static_cast<off_t>(i * static_cast<int64_t>(kEntrySize))))
      break;
    const Entry e = Entry::decode(bytes.data());
    if (e.state == kApplied && e.day >= oldest)
      kept.insert(kept.end(), bytes.begin(), bytes.end());
  }
  if (kept.size() == static_cast<size_t>(count) * kEntrySize) {
    unlock();
    return;
  }
  if (!replaceFileWhole(file_.path(), std::span<const uint8_t>(kept),
                        pathForName(gameDir_, kMessageLedgerTempName))
           .ok()) {
    unlock();
    return;
  }
  // Others find the new file by its name; this one's lock goes with the old file.
  file_.close();
  known_ = 0;
  inode_ = 0;
  applied_.clear();
}

} // namespace gp::league
