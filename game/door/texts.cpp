#include "game/door/texts.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/dosfs.h"
#include "common/file_io.h"
#include "common/file_names.h"
#include "common/line_numbers.h"

namespace gp {

const std::array<std::string_view, kMenuSectionCount> kMenuSectionNames = {
    "@CENTRAL_PARK", "@CENTRAL_PARK_IB",
    "@EVIL_STUFF",   "@BANK",
    "@HEALING",      "@FOOD",
    "@DRUGS",        "@ARMS",
    "@SEX",          "@MAIL",
    "@REST",         "@P_FIG",
    "@C_FIG",        "@S_FIG",
    "@ENTRY_1",      "@ENTRY_2",
    "@ONLINE",       "@NEWZ",
    "@LIST",         "@CONSIOUS",
    "@ATTACK",       "@WIN",
    "@MAINT_RUN",    "@WEAPONS",
    "@COPS",         "@NEW",
    "@NATION",       "@OTHER",
    "@NEW_NAME",     "@NEW_WIN",
    "@NEW_LOOSE",    "@TEN_BEST",
    "@BUSTED",       "@ASS_KICKED",
    "@ASS_KICKED_P", "@ASS_KICKED_O",
    "@COLORS_HELP",  "@CH_DRUG",
    "@LIST_IB_SYS",  "@IBBS_MENU",
    "@HITMEN",       "@TEN_BEST_IBBS",
};

const std::array<int, kCachedLineCount> kCachedLineNumbers = {
    kLineStatusLevel,
    kLineFirstIdentity,
    kLineFirstIdentity + 1,
    kLineFirstIdentity + 2,
    kLineFirstIdentity + 3,
    kLineFirstIdentity + 4,
    kLineRule,
    kLineStatusSex,
    kLineMale,
    kLineFemale,
    kLineStatusCondition,
    kLineStatusAlive,
    kLineStatusDead,
    kLineStatusUnconscious,
    kLineStatusPoints,
    kLineStatusMoney,
    kLineStatusFights,
    kLineStatusBank,
    kLineStatusHitPoints,
    kLineStatusMaxHitPoints,
    kLineStatusHunger,
    kLineStatusWeapon,
    kLineStatusWinSaying,
    kLineStatusLoseSaying,
    kLineStatusDaysSinceSex,
    kLineStatusDisease,
    kLineStatusSexTurns,
    kLineStatusInfection,
    kLineStatusCondoms,
    kLineStatusRocks,
    kLineStatusThrowing,
    kLineStatusKicking,
    kLineStatusPunching,
    kLineStatusDrug,
    kLineStatusDrugHits,
    kLineStatusHigh,
    kLineStatusAddiction,
    kLineStatusDaysSinceHit,
    kLineStatusHotel,
    kLineFirstHotelName,
    kLineFirstHotelName + 1,
    kLineFirstHotelName + 2,
    kLineStatusHotelDays,
    kLineStatusHotelPaid,
};

namespace {

constexpr std::string_view kRipBlockMarker = "$RIP$";

// Buffered line reading on an open file, keeping track of the offset of each line.
class LineReader {
public:
  explicit LineReader(File &file) : file_(file) { base_ = file_.position(); }

  bool seek(int64_t offset) {
    pos_ = len_ = 0;
    base_ = offset;
    return file_.seek(offset);
  }
  int64_t position() const { return base_ + static_cast<int64_t>(pos_); }

  // The next line without its line end: LF or CR LF ends a line, and characters past limit are
  // dropped up to the line end. False at the end of the file.
  bool readLine(std::string &line, size_t limit) {
    line.clear();
    bool any = false;
    for (;;) {
      if (pos_ == len_ && !fill())
        break;
      const char c = buffer_[pos_++];
      any = true;
      if (c == '\n')
        break;
      // One character beyond the limit is kept so that a CR right after it can still be told.
      if (line.size() <= limit)
        line.push_back(c);
    }
    while (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.size() > limit)
      line.resize(limit);
    return any;
  }

  bool skipLine() {
    std::string ignored;
    return readLine(ignored, 0);
  }

private:
  bool fill() {
    base_ += static_cast<int64_t>(len_);
    pos_ = len_ = 0;
    for (;;) {
      const ssize_t n = ::read(file_.fd(), buffer_, sizeof buffer_);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return false;
      len_ = static_cast<size_t>(n);
      return true;
    }
  }

  File &file_;
  char buffer_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
  int64_t base_ = 0; // file offset of buffer_[0]
};

std::string_view firstWord(std::string_view line) {
  size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
    ++start;
  size_t end = start;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t')
    ++end;
  return line.substr(start, end - start);
}

std::string lineEnds(int count) {
  std::string ends;
  for (int i = 0; i < count; ++i)
    ends += "\n\r";
  return ends;
}

void showWithLineEnds(Display &display, const std::string &text, int before, int after) {
  if (before > 0)
    display.kit().kitDisplay(lineEnds(before));
  display.showText(text);
  if (after > 0)
    display.kit().kitDisplay(lineEnds(after));
}

} // namespace

Texts::Texts(Display &display, std::string gameDir)
    : display_(display), gameDir_(std::move(gameDir)) {
  lineIndex_.fill(-1);
  lineIndex_[0] = 0;
  chooseFiles();
}

void Texts::connectDisplay() {
  display_.hooks().showLine = [this](int n, int before, int after) { showLine(n, before, after); };
}

void Texts::chooseFiles() {
  const std::string clean = display_.cleanMode() ? "C" : "";
  const std::string extension = display_.ripMode() ? ".RIP" : ".DAT";
  menuFile_ = "MENUS" + clean + extension;
  lineFile_ = "LINES" + clean + extension;
}

std::optional<File> Texts::open(std::string_view name) {
  if (hooks_.openGameFile)
    return hooks_.openGameFile(name);
  File file = openFile(pathForName(gameDir_, name), OpenMode::kRead);
  if (!file)
    return std::nullopt;
  return file;
}

void Texts::buildMenuIndex() {
  chooseFiles();
  menuIndex_.fill(0);
  menuIndexBuilt_ = true;
  std::optional<File> file = open(menuFile_);
  if (!file) {
    reportMissing(menuFile_);
    return;
  }
  LineReader reader(*file);
  std::string line;
  while (reader.readLine(line, kMenuLineLimit)) {
    const std::string_view word = firstWord(line);
    for (int section = 0; section < kMenuSectionCount; ++section) {
      if (word == kMenuSectionNames[section]) {
        // A name that occurs again wins over its earlier place.
        menuIndex_[section] = reader.position();
        break;
      }
    }
  }
}

int64_t Texts::menuOffset(int section) const {
  if (section < 0 || section >= kMenuSectionCount)
    return 0;
  return menuIndex_[section];
}

char Texts::showMenu(int section, std::string_view hotKeys) {
  if (section < 0 || section >= kMenuSectionCount)
    return 0;
  if (!menuIndexBuilt_)
    buildMenuIndex();
  std::optional<File> file = open(menuFile_);
  if (!file)
    return 0;
  LineReader reader(*file);
  if (!reader.seek(menuIndex_[section]))
    return 0;

  Kit &kit = display_.kit();
  MorePager pager(display_);
  bool ripBlock = false;
  std::string line;
  while (reader.readLine(line, kMenuLineLimit)) {
    if (!line.empty() && line[0] == '@')
      break;
    if (display_.ripMode() && pager.atPageStart() && !ripBlock &&
        std::string_view(line).starts_with(kRipBlockMarker)) {
      ripBlock = true;
      kit.kitDisplay("\n\r");
      continue;
    }
    // RIP callers take their hot keys only after the section has been shown.
    if (!display_.ripMode() && !hotKeys.empty()) {
      int key = kit.kitGetKey(false);
      if (key >= 'a' && key <= 'z')
        key -= 'a' - 'A';
      if (key != 0 && hotKeys.find(static_cast<char>(key)) != std::string_view::npos) {
        return static_cast<char>(key);
      }
    }
    if (ripBlock) {
      kit.kitDisplay(ripLine(line) + "\n\r");
      continue;
    }
    display_.showText(line + "\n\r");
    if (!pager.lineShown(line))
      return 0;
  }
  return 0;
}

std::string Texts::ripLine(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 16);
  auto figures = [this] { return hooks_.playerFigures ? hooks_.playerFigures() : PlayerFigures{}; };
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      out += "        ";
      continue;
    }
    if (c != '`') {
      out.push_back(c);
      continue;
    }
    if (++i >= line.size())
      break;
    switch (line[i]) {
    case '`':
      out.push_back('`');
      break;
    case 'v':
      out.append(kVersionText);
      break;
    case 'w':
      out.append(kReleaseText);
      break;
    case 'd':
      // A missing or short day file inserts nothing.
      if (std::optional<int16_t> day = gameDay())
        out += std::to_string(*day);
      break;
    case 'h':
      out += formatNumber(figures().hitPoints);
      break;
    case 'm':
      out += formatNumber(figures().money);
      break;
    case 'f':
      out += std::to_string(figures().fightsLeft);
      break;
    case 'p':
      out += formatNumber(figures().points);
      break;
    default:
      break; // colour codes and unknown codes have no effect in RIP blocks
    }
  }
  return out;
}

std::optional<int16_t> Texts::gameDay() {
  std::optional<File> file = open(kGameDayName);
  return file ? readNumber16(*file) : std::nullopt;
}

void Texts::buildLineIndex() {
  chooseFiles();
  lineIndex_.fill(-1);
  lineIndex_[0] = 0;
  lineIndexBuilt_ = true;
  std::optional<File> file = open(lineFile_);
  if (!file) {
    reportMissing(lineFile_);
    return;
  }
  LineReader reader(*file);
  // Before reading line n, the reader stands at its offset.
  for (int n = 1; n <= kLastIndexedLine; ++n) {
    if (n % 50 == 0)
      lineIndex_[n / 50] = reader.position();
    if (!reader.skipLine()) {
      if (n % 50 == 0)
        lineIndex_[n / 50] = -1; // the file ends before line n
      break;
    }
  }
}

std::optional<std::string> Texts::readIndexedLine(File &file, int n) {
  if (n < 1 || n > kLastIndexedLine)
    return std::nullopt;
  const int k = n / 50;
  const int r = n % 50;
  if (lineIndex_[k] < 0)
    return std::nullopt;
  LineReader reader(file);
  if (!reader.seek(lineIndex_[k]))
    return std::nullopt;
  std::string line;
  // Line 50k itself when k > 0, then r more lines: the last one read is line n.
  const int reads = (k > 0 ? 1 : 0) + r;
  for (int i = 0; i < reads; ++i) {
    if (!reader.readLine(line, kLineFileLineLimit))
      return std::nullopt;
  }
  return line;
}

void Texts::reportMissing(const std::string &what) {
  if (hooks_.missing && reportedMissing_.insert(what).second)
    hooks_.missing(what);
}

std::optional<std::string> Texts::lineText(int n) {
  if (!lineIndexBuilt_)
    buildLineIndex();
  if (n < 1 || n > kLastIndexedLine)
    return std::nullopt;
  std::optional<File> file = open(lineFile_);
  if (!file)
    return std::nullopt;
  return readIndexedLine(*file, n);
}

void Texts::showLine(int n, int before, int after) {
  if (n == -1) {
    buildLineIndex();
    return;
  }
  std::optional<std::string> text = lineText(n);
  if (!text) {
    reportMissing("line " + std::to_string(n) + " of " + lineFile_);
    return;
  }
  showWithLineEnds(display_, *text, before, after);
}

void Texts::showLine(int n, std::string_view shipped, int before, int after) {
  showWithLineEnds(display_, lineText(n).value_or(std::string(shipped)), before, after);
}

void Texts::loadCache() {
  if (!lineIndexBuilt_)
    buildLineIndex();
  for (std::string &line : cache_)
    line.clear();
  std::optional<File> file = open(lineFile_);
  if (!file)
    return;
  for (int slot = 0; slot < kCachedLineCount; ++slot) {
    if (std::optional<std::string> text = readIndexedLine(*file, kCachedLineNumbers[slot])) {
      cache_[slot] = std::move(*text);
    }
  }
}

const std::string &Texts::cachedLine(int slot) const {
  static const std::string kNone;
  if (slot < 0 || slot >= kCachedLineCount)
    return kNone;
  return cache_[slot];
}

void Texts::showCached(int slot, int before, int after) {
  if (slot == -1) {
    loadCache();
    return;
  }
  if (slot < 0 || slot >= kCachedLineCount)
    return;
  Kit &kit = display_.kit();
  if (before > 0)
    kit.kitDisplay(lineEnds(before));
  display_.showText(cache_[slot]);
  if (after > 0)
    kit.kitDisplay(lineEnds(after));
}

bool Texts::showTextFile(std::string_view name) {
  std::optional<File> file = open(name);
  if (!file)
    return false;
  LineReader reader(*file);
  MorePager pager(display_);
  std::string line;
  while (reader.readLine(line, kLineFileLineLimit)) {
    display_.showText(line + "\n\r");
    if (!pager.lineShown(line))
      break;
  }
  return true;
}

} // namespace gp
