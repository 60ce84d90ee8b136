#include "game/lists/bulletins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <string_view>
#include <vector>

#include "common/dosfs.h"
#include "common/file_io.h"
#include "common/player_store.h"
#include "common/record_file.h"
#include "game/door/door_context.h"
#include "game/door/game_days.h"
#include "game/lists/lists.h"
#include "kitlayer/linux/ansi_html.h"

namespace gp {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The identities as the ANSI bulletin writes them, colour included.
constexpr std::string_view kAnsiIdentities[] = {
    "\x1b[1;34mHEADBANGER    ", "\x1b[1;34mHIPPIE       ", "\x1b[1;34mBIG FAT DUDE ",
    "\x1b[1;34mCRACK ADDICT ", "\x1b[1;34mPUNK         "};

constexpr std::string_view kColumns =
    "Rank: Lvl: Name:                     Points:              S: T:";

// 79 characters, "-=-=...=-".
std::string ruleLine() {
  std::string rule;
  for (int i = 0; i < 79; ++i)
    rule.push_back(i % 2 == 0 ? '-' : '=');
  return rule;
}

// The game's title in red, the first letter of each word bright.
std::string ansiTitle() {
  std::string out;
  bool wordStart = true;
  for (char c : kGameTitle) {
    if (c == ' ') {
      out.push_back(c);
      wordStart = true;
      continue;
    }
    if (wordStart) {
      out += "\x1b[1;31m";
      out.push_back(c);
      out += "\x1b[0;31m";
      wordStart = false;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

template <typename... Args> std::string format(const char *pattern, Args... args) {
  char buffer[128];
  const int n = std::snprintf(buffer, sizeof buffer, pattern, args...);
  return std::string(buffer,
                     n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

void addRecord(ScoreBulletins &out, const ScoreRecord &record, long long rank) {
  const int level = record.level;
  const std::string points = formatNumber(record.points);
  const bool female = record.sex == 1;

  out.ansi += format("\x1b[1;34m%-5lld \x1b[1;32m%-2d   \x1b[1;31m", rank, level);
  out.ascii += format("%-5lld %-2d   ", rank, level);
  writeCodedField(out.ansi, out.ascii, record.name.view(), 25);
  out.ansi += format(" \x1b[1;32m%-20s ", points.c_str());
  out.ascii += format(" %-20s ", points.c_str());
  out.ansi += female ? "\x1b[1;33mF  " : "\x1b[1;33mM  ";
  out.ascii += female ? "F  " : "M  ";
  if (record.identity < std::size(kAnsiIdentities))
    out.ansi += kAnsiIdentities[record.identity];
  else
    out.ansi += "\x1b[1;34m" + std::string(identityListName(record.identity));
  out.ascii += identityListName(record.identity);
  out.ansi += kLineEnd;
  out.ascii += kLineEnd;
}

// Replaces the file at path with bytes, under a temporary name of this process beside it (two
// nodes may write the bulletins at once).
bool replaceFile(const std::string &path, std::string_view bytes) {
  return replaceFileWhole(path, bytes, processTemporaryFor(path)).ok();
}

// When the page was made, for a visitor who cannot tell from the list: "Game day 12, 2027-01-04
// 17:05" (the day left out when GPGAME.DAY cannot be read).
std::string pageCaption(DoorContext &ctx) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
  const std::optional<int16_t> day = readGameDay(*ctx.store);
  return day ? "Game day " + std::to_string(*day) + ", " + when : std::string(when);
}

} // namespace

ScoreBulletins makeScoreBulletins(DoorContext &ctx) {
  ScoreBulletins out;
  const std::string rule = ruleLine();
  out.ansi += "\x1b[0;1;32mP\x1b[0;32mlayer \x1b[1;32mL\x1b[0;32misting \x1b[1;32mF\x1b[0;32mor ";
  out.ansi += ansiTitle();
  out.ansi += kLineEnd;
  out.ansi += kLineEnd;
  out.ansi += "\x1b[0;32m" + rule;
  out.ansi += kLineEnd;
  out.ansi += "\x1b[1;36m";
  out.ansi += kColumns;
  out.ansi += kLineEnd;

  out.ascii += "Player Listing For ";
  out.ascii += kGameTitle;
  out.ascii += kLineEnd;
  out.ascii += kLineEnd;
  out.ascii += rule;
  out.ascii += kLineEnd;
  out.ascii += kColumns;
  out.ascii += kLineEnd;

  std::optional<File> file = ctx.store->openGameFile(kScoreFileName, OpenMode::kRead);
  if (file) {
    std::vector<ScoreRecord> block;
    long long rank = 0;
    // Each block is read under one lock on its bytes; a partial record at the end is left out.
    while (readRecords(*file, kRecordsPerTransfer, block) > 0) {
      for (const ScoreRecord &record : block)
        addRecord(out, record, ++rank);
    }
  }
  // The web page only where one is wanted: it costs more than both text bulletins together.
  if (!ctx.settings.htmlScores.empty())
    out.html =
        ansiToHtmlPage(std::string(kGameTitle) + " - Player Listing", out.ansi, pageCaption(ctx));
  return out;
}

bool writeScoreBulletins(DoorContext &ctx) {
  const ScoreBulletins bulletins = makeScoreBulletins(ctx);
  const std::string &gameDir = ctx.store->gameDir();
  const bool ansi = replaceFile(pathForName(gameDir, ctx.settings.ansiScores), bulletins.ansi);
  const bool ascii = replaceFile(pathForName(gameDir, ctx.settings.asciiScores), bulletins.ascii);
  const bool html = ctx.settings.htmlScores.empty() ||
                    replaceFile(pathForName(gameDir, ctx.settings.htmlScores), bulletins.html);
  return ansi && ascii && html;
}

} // namespace gp
