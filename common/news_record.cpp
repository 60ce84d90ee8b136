#include "common/news_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "common/le.h"

namespace gp {
namespace {

// Appenders of a news file take turns on this one byte, far beyond any real end of file, so the
// lock never covers a byte a reader reads.
constexpr off_t kAppendLockOffset = off_t{1} << 40;

} // namespace

static_assert(NewsEntry::kSize == 80 + 25 + 36 + 2);
static_assert(sizeof(NewsEntry::text.bytes) == 80 && sizeof(NewsEntry::name.bytes) == 25 &&
              sizeof(NewsEntry::otherName.bytes) == 36);

NewsAppendTurn::NewsAppendTurn(File &file)
    : file_(file),
      held_(file.lockRecords
                ? lockRegion(file.fd(), F_WRLCK, kAppendLockOffset, 1, file.onWait, file.counting)
                : true) {}

NewsAppendTurn::~NewsAppendTurn() {
  if (held_ && file_.lockRecords)
    unlockRegion(file_.fd(), kAppendLockOffset, 1);
}

bool cutPartialNewsEntry(File &file) {
  const int64_t size = file.size();
  if (size < 0)
    return false;
  const int64_t whole = size - size % static_cast<int64_t>(NewsEntry::kSize);
  if (whole == size)
    return true;
  int result;
  do {
    result = ::ftruncate(file.fd(), static_cast<off_t>(whole));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

NewsEntry NewsEntry::make(std::string_view text, std::string_view name, std::string_view otherName,
                          int16_t kind) {
  NewsEntry entry;
  entry.text.set(text);
  entry.name.set(name);
  entry.otherName.set(otherName);
  entry.kind = kind;
  return entry;
}

void NewsEntry::encode(std::span<uint8_t, kSize> out) const {
  std::copy(text.bytes.begin(), text.bytes.end(), out.begin());
  std::copy(name.bytes.begin(), name.bytes.end(), out.begin() + 80);
  std::copy(otherName.bytes.begin(), otherName.bytes.end(), out.begin() + 105);
  le::storeI16(out.data() + 141, kind);
}

NewsEntry NewsEntry::decode(std::span<const uint8_t, kSize> in) {
  NewsEntry entry;
  std::copy(in.begin(), in.begin() + 80, entry.text.bytes.begin());
  std::copy(in.begin() + 80, in.begin() + 105, entry.name.bytes.begin());
  std::copy(in.begin() + 105, in.begin() + 141, entry.otherName.bytes.begin());
  entry.kind = le::loadI16(in.data() + 141);
  return entry;
}

bool appendNewsEntry(File &file, const NewsEntry &entry) {
  if (!file)
    return false;
  std::array<uint8_t, NewsEntry::kSize> bytes{};
  entry.encode(bytes);
  NewsAppendTurn turn(file);
  if (!turn.held() || !cutPartialNewsEntry(file))
    return false;
  if (writeLocked(bytes.data(), bytes.size(), 1, file) == 1)
    return true;
  // A write cut short (disk full) leaves no partial entry behind for the next appender.
  cutPartialNewsEntry(file);
  return false;
}

} // namespace gp
