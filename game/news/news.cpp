#include "game/news/news.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/dosfs.h"
#include "common/file_names.h"
#include "common/le.h"
#include "common/line_numbers.h"
#include "common/typable_text.h"

namespace gp {

namespace {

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
  NewsAppendTurn turn(*file);
  if (turn.held() && file->size() < static_cast<int64_t>(NewsEntry::kSize))
    cutPartialNewsEntry(*file);
}

void showPieces(Display &display, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces)
    display.showText(piece);
}

} // namespace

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
  // Entries from league peers (and any written before their import cleaned them) may hold
  // terminal controls: shown as spaces.
  const std::string t = typableText(entry.text.view());
  const std::string a = typableText(entry.name.view());
  const std::string b = typableText(entry.otherName.view());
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
    kit.kitSendFile(kRipBackdropName);
  }

  bool today = true;
  bool nonStop = false;
  for (;;) {
    if (ctx.ripMode()) {
      kit.kitDisplay("\n\r!|e|#|#|#\n\r");
      kit.kitSendFile(kRipListAreaName);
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
      kit.kitSendFile(kRipNewsButtonsName);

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
  NewsAppendTurn turn(*todayFile);
  if (!turn.held())
    return false;
  // Yesterday's file is replaced whole (keeping its permissions): a node still reading it reads
  // the old one to its end.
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
