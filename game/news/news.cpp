#include "game/news/news.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/dosfs.h"
#include "common/le.h"

namespace gp {

static_assert(NewsEntry::kSize == 80 + 25 + 36 + 2);
static_assert(sizeof(NewsEntry::text.bytes) == 80 && sizeof(NewsEntry::name.bytes) == 25 &&
              sizeof(NewsEntry::otherName.bytes) == 36);

namespace {

constexpr int kLineTodayEmpty = 413;
constexpr int kLineYesterdayEmpty = 414;
constexpr int kLineNewsChoice = 65;

// Appenders of a news file take turns on this one byte, far beyond any real end of file, so the
// lock never covers a byte a reader reads.
constexpr off_t kAppendLockOffset = off_t{1} << 40;

// Holds the append turn of one open news file.
class AppendTurn {
public:
  explicit AppendTurn(File &file)
      : file_(file),
        held_(file.lockRecords ? lockRegion(file.fd(), F_WRLCK, kAppendLockOffset, 1, file.onWait)
                               : true) {}
  ~AppendTurn() {
    if (held_ && file_.lockRecords)
      unlockRegion(file_.fd(), kAppendLockOffset, 1);
  }
  AppendTurn(const AppendTurn &) = delete;
  AppendTurn &operator=(const AppendTurn &) = delete;
  bool held() const { return held_; }

private:
  File &file_;
  bool held_;
};

// Cuts a partial entry off the end of the file. REQUIRES: the append turn is held.
bool cutPartialEntry(File &file) {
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

// Keeps the current directory of the store across an operation, working in the game directory.
class InGameDir {
public:
  explicit InGameDir(PlayerStore &store) : store_(store), inFlagDir_(store.inFlagDir()) {
    store_.enterGameDir();
  }
  ~InGameDir() {
    if (inFlagDir_)
      store_.enterFlagDir();
  }
  InGameDir(const InGameDir &) = delete;
  InGameDir &operator=(const InGameDir &) = delete;

private:
  PlayerStore &store_;
  bool inFlagDir_;
};

// Makes an empty file of the game directory unless one exists.
void ensureExists(PlayerStore &store, std::string_view name) {
  if (nameExists(store.gameDir(), name))
    return;
  File created = openFile(store.gamePath(name), OpenMode::kAppend);
}

// The viewer found a file shorter than one entry: empty it, unless another node has completed an
// entry meanwhile.
void emptyShortFile(PlayerStore &store, std::string_view name) {
  std::optional<File> file = store.openShared(name, OpenMode::kAppend);
  if (!file)
    return;
  AppendTurn turn(*file);
  if (turn.held() && file->size() < static_cast<int64_t>(NewsEntry::kSize))
    cutPartialEntry(*file);
}

void showPieces(Display &display, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces)
    display.showText(piece);
}

} // namespace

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
  AppendTurn turn(file);
  if (!turn.held() || !cutPartialEntry(file))
    return false;
  if (writeLocked(bytes.data(), bytes.size(), 1, file) == 1)
    return true;
  // A write cut short (disk full) leaves no partial entry behind for the next appender.
  cutPartialEntry(file);
  return false;
}

void addNews(PlayerStore &store, const NewsEntry &entry) {
  InGameDir inGameDir(store);
  std::optional<File> file = store.openShared(kNewsTodayName, OpenMode::kAppendUpdate);
  if (file)
    appendNewsEntry(*file, entry);
}

void addNews(DoorContext &ctx, std::string_view text, std::string_view name,
             std::string_view otherName, int16_t kind) {
  addNews(*ctx.store, NewsEntry::make(text, name, otherName, kind));
}

int showNewsEntry(Display &display, const NewsEntry &entry) {
  const std::string_view t = entry.text.view();
  const std::string_view a = entry.name.view();
  const std::string_view b = entry.otherName.view();
  switch (entry.kind) {
  case kNewsHeadline:
    showPieces(display, {"\n\r`@", t, "\n\r"});
    return 2;
  case kNewsAnnouncement:
    showPieces(display, {"\n\r`2", t, "\n\r`0", std::string(53, ' '), a, "\n\r"});
    return 3;
  case kNewsArrest:
    showPieces(display, {"\n\r`0", a, "`4 got `@BUSTED`4 today for `@", t, "\n\r"});
    return 2;
  case kNewsEvent:
    showPieces(display, {"\n\r`0", a, "`4 ", t, "\n\r"});
    return 2;
  case kNewsFightWon:
    showPieces(display,
               {"\n\r`0", a, "`9 beat up `0", b, "\n\r`3\"", t, "`3\" `@S`4creams `0", a, "\n\r"});
    return 3;
  case kNewsFightLost:
    showPieces(display, {"\n\r`0", a, "`9 was beat up by `0", b, "\n\r`3\"", t,
                         "`3\" `@W`4hispers `0", a, " `@I`4n `@P`4ain\n\r"});
    return 3;
  case kNewsLeagueAnnouncement:
    showPieces(display, {"\n\r`2", t, "\n\r`0", std::string(12, ' '), a, " `2from `0", b, "\n\r"});
    return 3;
  default:
    return 2;
  }
}

void showNews(DoorContext &ctx) {
  PlayerStore &store = *ctx.store;
  InGameDir inGameDir(store);
  Kit &kit = *ctx.kit;
  Display &display = *ctx.display;
  Texts &texts = *ctx.texts;

  ensureExists(store, kNewsYesterdayName);
  ensureExists(store, kNewsTodayName);
  if (ctx.ripMode() && !ctx.entering) {
    kit.kitDisplay("\n\r");
    kit.kitSendFile("FRAME.RIP");
  }

  bool today = true;
  bool nonStop = false;
  for (;;) {
    if (ctx.ripMode()) {
      kit.kitDisplay("\n\r!|e|#|#|#\n\r");
      kit.kitSendFile("FRAME3.RIP");
    } else {
      kit.kitDisplay("\n\r\n");
      display.clearScreen();
    }
    texts.showMenu(kMenuNewz);
    store.waitForMaintenance();
    store.enterGameDir();

    const std::string_view name = today ? kNewsTodayName : kNewsYesterdayName;
    int counter = 4; // the title lines
    std::optional<File> file = store.openShared(name, OpenMode::kRead);
    if (!file || file->size() < static_cast<int64_t>(NewsEntry::kSize)) {
      texts.showLine(today ? kLineTodayEmpty : kLineYesterdayEmpty, 1, 1);
      const bool opened = file.has_value();
      file.reset();
      if (opened)
        emptyShortFile(store, name);
    } else {
      std::array<uint8_t, NewsEntry::kSize> bytes{};
      while (file && readLocked(bytes.data(), bytes.size(), 1, *file) == 1) {
        counter += showNewsEntry(display, NewsEntry::decode(bytes));
        if (nonStop || counter + 1 < display.screenLength())
          continue;
        // The file is closed while the caller reads, so other nodes can go on appending.
        const int64_t position = file->position();
        file.reset();
        const char key = display.morePrompt();
        if (key == 'N')
          return;
        if (key == '=')
          nonStop = true;
        store.enterGameDir();
        file = store.openShared(name, OpenMode::kRead);
        if (file && !file->seek(position))
          file.reset();
        counter = 0;
      }
      file.reset();
    }
    if (ctx.ripMode())
      kit.kitSendFile("FRAME2.RIP");

    texts.showLine(kLineNewsChoice, 1, 0);
    char key = display.getAnswer("TYQ\n\r");
    if (key == '\n' || key == '\r')
      key = 'Q';
    kit.kitPutChar(key);
    if (key == 'Q')
      return;
    today = key == 'T';
  }
}

bool rotateNews(PlayerStore &store) {
  InGameDir inGameDir(store);
  std::optional<File> todayFile = store.openShared(kNewsTodayName, OpenMode::kOpenOrCreate);
  if (!todayFile)
    return false;
  AppendTurn turn(*todayFile);
  if (!turn.held())
    return false;
  removeName(store.gameDir(), kNewsYesterdayName);
  bool ok = store.copyFile(kNewsTodayName, kNewsYesterdayName);
  if (ok) {
    int result;
    do {
      result = ::ftruncate(todayFile->fd(), 0);
    } while (result != 0 && errno == EINTR);
    ok = result == 0;
  }
  ensureExists(store, kNewsYesterdayName);
  return ok;
}

} // namespace gp
