#include "game/lists/lists.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/file_names.h"
#include "common/le.h"
#include "common/line_numbers.h"
#include "common/player_store.h"
#include "common/record_file.h"
#include "common/typable_text.h"
#include "game/door/door_context.h"

namespace gp {
namespace {

constexpr uint8_t kColourBrightWhite = 0x0F;
constexpr uint8_t kColourBrightRed = 0x0C;
constexpr uint8_t kColourBrightGreen = 0x0A;
constexpr uint8_t kColourGreen = 0x02;
constexpr uint8_t kColourBrightBlue = 0x09;

constexpr std::array<std::string_view, 5> kIdentityNames = {
    "HEADBANGER   ", "HIPPIE       ", "BIG FAT DUDE ", "CRACK ADDICT ", "PUNK         "};

// The More prompt of the lists: their own page counter, the file closed while the caller
// answers and opened again at the same place afterwards.
class ListPager {
public:
  ListPager(DoorContext &ctx, int counter) : ctx_(ctx), counter_(counter) {}

  enum class Step { kGoOn, kPaused, kStop };
  // Counts a shown line; at the end of a page asks the caller with the file closed. kPaused: the
  // file was opened again and put at resumeAt (its position before the prompt when none is
  // given), or is closed when that failed.
  Step lineShown(std::optional<File> &file, std::string_view name, int restartAt,
                 std::optional<int64_t> resumeAt = std::nullopt) {
    ++counter_;
    if (nonStop_ || counter_ % ctx_.display->screenLength() != 0)
      return Step::kGoOn;
    const int64_t position = resumeAt ? *resumeAt : file ? file->position() : 0;
    file.reset();
    const char key = ctx_.display->morePrompt();
    counter_ = restartAt;
    if (key == 'N')
      return Step::kStop;
    if (key == '=')
      nonStop_ = true;
    if (name.empty())
      return Step::kPaused; // a list that reads no file
    file = ctx_.store->openGameFile(name, OpenMode::kRead);
    if (file && !file->seek(position))
      file.reset();
    return Step::kPaused;
  }

private:
  DoorContext &ctx_;
  int counter_;
  bool nonStop_ = false;
};

// A number left-aligned in a field of at least `width` characters, then `after`.
std::string leftInField(int64_t value, size_t width, std::string_view after) {
  std::string out = std::to_string(value);
  if (out.size() < width)
    out.append(width - out.size(), ' ');
  out.append(after);
  return out;
}

// One line of the player list. The lists run to tens of thousands of lines: the line is sent
// piece by piece, with no format to print and no colour names to read for each.
void showListLine(DoorContext &ctx, const ScoreRecord &record, int64_t rank) {
  Kit &kit = *ctx.kit;
  Display &display = *ctx.display;
  kit.kitSetColour(kColourBrightBlue);
  kit.kitDisplay(leftInField(rank, 5, " "));
  kit.kitSetColour(kColourBrightGreen);
  kit.kitDisplay(leftInField(record.level, 2, "   "));
  kit.kitSetColour(kColourBrightRed);
  display.showField(record.name.view(), 25);
  kit.kitSetColour(kColourBrightGreen);
  std::string points(1, ' ');
  points += formatNumber(record.points);
  if (points.size() < 21)
    points.append(21 - points.size(), ' ');
  points += ' ';
  kit.kitDisplay(points);
  display.showText(record.sex == 1 ? "`$F  " : "`$M  ");
  kit.kitSetColour(kColourBrightBlue);
  kit.kitDisplay(identityListName(record.identity));
  if (record.online == 1)
    display.showText("`%ON");
  kit.kitDisplay("\n\r");
}

// A new page for the league lists.
void clearLeaguePage(DoorContext &ctx) {
  if (ctx.ripMode()) {
    ctx.kit->kitSendFile(kRipBackdropName);
    ctx.kit->kitSendFile(kRipListAreaName);
  } else {
    ctx.kit->kitDisplay("\n\r\n\r");
    ctx.display->clearScreen();
  }
}

// Asks for a number of up to three digits; none when the caller just pressed Enter.
std::optional<int> askNumber(DoorContext &ctx, int line) {
  ctx.texts->showLine(line, 1, 0);
  char buffer[4] = {};
  ctx.kit->kitInputString(buffer, 3, '0', '9');
  if (buffer[0] == '\0')
    return std::nullopt;
  ctx.kit->kitDisplay("\n\r");
  return std::atoi(buffer);
}

std::string padded(std::string_view text, size_t width) {
  std::string out(text);
  if (out.size() < width)
    out.append(width - out.size(), ' ');
  return out;
}

const LeagueMember *memberAt(const LeagueView &league, std::string_view address) {
  for (const LeagueMember &member : league.members) {
    if (member.address == address)
      return &member;
  }
  return nullptr;
}

bool passesLeagueFilter(LeaguePlayerFilter filter, const SpyPlayerRecord &player) {
  switch (filter) {
  case LeaguePlayerFilter::kFemales:
    return player.sex == 1;
  case LeaguePlayerFilter::kMales:
    return player.sex == 0;
  case LeaguePlayerFilter::kAll:
    break;
  }
  return true;
}

std::optional<SpyPlayerRecord> readSpyPlayer(DoorContext &ctx, std::string_view database,
                                             int index) {
  std::optional<File> file = ctx.store->openGameFile(database, OpenMode::kRead);
  if (!file || !file->seek(static_cast<int64_t>(index) * SpyPlayerRecord::kSize))
    return std::nullopt;
  std::array<uint8_t, SpyPlayerRecord::kSize> bytes{};
  if (readLocked(bytes.data(), bytes.size(), 1, *file) != 1)
    return std::nullopt;
  return SpyPlayerRecord::decode(bytes);
}

} // namespace

bool ListFilter::passes(const ScoreRecord &record) const {
  switch (kind) {
  case kSex:
    return record.sex == sex;
  case kConscious:
    return record.status == kStatusAlive;
  case kOnline:
    return record.online == 1;
  case kAll:
    break;
  }
  return true;
}

std::string_view identityListName(int identity) {
  if (identity < 0 || identity >= static_cast<int>(kIdentityNames.size()))
    return "             ";
  return kIdentityNames[static_cast<size_t>(identity)];
}

void showPlayerList(DoorContext &ctx, ListFilter filter) {
  Kit &kit = *ctx.kit;
  Display &display = *ctx.display;
  const bool rip = ctx.ripMode();

  int section = kMenuList;
  if (filter.kind == ListFilter::kOnline) {
    // Among the entry screens in RIP mode the frame is up already: only its text window is reset.
    if (!rip || !ctx.entering) {
      kit.kitDisplay("\n\r\n");
      display.clearScreen();
      if (rip)
        kit.kitSendFile(kRipBackdropName);
    } else {
      kit.kitDisplay("\n\r!|e\n\r");
    }
    if (rip)
      kit.kitSendFile(kRipListAreaName);
    section = kMenuOnline;
  } else {
    kit.kitDisplay("\n\r\n\r");
    display.clearScreen();
    if (rip) {
      kit.kitSendFile(kRipBackdropName);
      kit.kitSendFile(kRipListAreaName);
    }
    if (filter.kind == ListFilter::kConscious)
      section = kMenuConsious;
  }
  ctx.texts->showMenu(section);

  std::optional<File> file = ctx.store->openGameFile(kScoreFileName, OpenMode::kRead);
  if (!file)
    return;
  ListPager pager(ctx, 5);
  std::vector<ScoreRecord> block;
  int64_t rank = 0; // slots counted from 1
  // Who is on, looked at once for the lines shown without a pause between them.
  std::optional<PresenceSurvey> presence;
  while (file) {
    const size_t got = readRecords(*file, kRecordsPerTransfer, block);
    if (got == 0)
      break;
    for (size_t i = 0; i < got; ++i) {
      ++rank;
      ScoreRecord record = block[i];
      // The held lock decides who is on: a killed node's player is not.
      if (record.online == 1) {
        if (!presence)
          presence.emplace(ctx.store->presenceSurvey());
        if (!PlayerStore::entryInGame(record, *presence))
          record.online = 0;
      }
      if (!filter.passes(record))
        continue;
      showListLine(ctx, record, rank);
      // After a prompt the file is opened again at the next slot, and the rest of what was read
      // before (which may have changed meanwhile) is read again from there.
      const ListPager::Step step =
          pager.lineShown(file, kScoreFileName, 1, rank * static_cast<int64_t>(ScoreRecord::kSize));
      if (step == ListPager::Step::kStop)
        return;
      if (step == ListPager::Step::kPaused) {
        presence.reset();
        break;
      }
    }
  }
  file.reset();
  if (rip)
    kit.kitSendFile(kRipTextPanelName);
  display.pause();
}

// --- League lists ---

int chooseLeagueMember(DoorContext &ctx, const LeagueView &league) {
  if (!ctx.settings.interBbs || league.members.empty())
    return -1;
  Kit &kit = *ctx.kit;
  clearLeaguePage(ctx);
  ctx.texts->showMenu(kMenuListIbSys);

  int own = -1;
  ListPager pager(ctx, 5);
  std::optional<File> noFile;
  for (size_t i = 0; i < league.members.size(); ++i) {
    const LeagueMember &member = league.members[i];
    if (member.address == league.ownAddress) {
      own = static_cast<int>(i);
      continue;
    }
    kit.kitSetColour(kColourBrightWhite);
    kit.kitPrintf("%d - ", static_cast<int>(i));
    kit.kitSetColour(kColourBrightGreen);
    kit.kitDisplay(member.bbsName);
    kit.kitDisplay(" ");
    kit.kitSetColour(kColourGreen);
    kit.kitDisplay(std::string_view(member.location).substr(0, 32));
    kit.kitDisplay("\n\r");
    if (pager.lineShown(noFile, {}, 2) == ListPager::Step::kStop)
      break;
  }
  if (ctx.ripMode())
    kit.kitSendFile(kRipBackdropName);

  for (;;) {
    const std::optional<int> n = askNumber(ctx, kLineWhichBbs);
    if (!n)
      return -1;
    if (*n < static_cast<int>(league.members.size()) && *n != own)
      return *n;
  }
}

void showLeagueScores(DoorContext &ctx, const LeagueView &league) {
  if (!ctx.settings.interBbs || league.members.empty())
    return;
  Kit &kit = *ctx.kit;
  std::optional<File> file = ctx.store->openGameFile(kSpyIndexName, OpenMode::kRead);
  if (!file) {
    ctx.texts->showLine(kLineNoLeagueData, 2, 1);
    ctx.display->pause();
    return;
  }
  clearLeaguePage(ctx);
  ctx.texts->showMenu(kMenuListIbSys);
  ctx.texts->showLine(kLineScoresHead, 0, 1);

  ListPager pager(ctx, 5);
  std::array<uint8_t, SpyIndexRecord::kSize> bytes{};
  while (file && readLocked(bytes.data(), bytes.size(), 1, *file) == 1) {
    const SpyIndexRecord record = SpyIndexRecord::decode(bytes);
    const LeagueMember *member = memberAt(league, record.address.view());
    if (!member)
      continue;
    uint32_t points = record.points;
    if (member->address == league.ownAddress) {
      // This BBS's best player heads its own score file.
      points = 0;
      if (std::optional<File> scores = ctx.store->openGameFile(kScoreFileName, OpenMode::kRead)) {
        std::array<uint8_t, ScoreRecord::kSize> top{};
        if (readLocked(top.data(), top.size(), 1, *scores) == 1)
          points = ScoreRecord::decode(top).points;
      }
    }
    kit.kitSetColour(kColourBrightGreen);
    kit.kitDisplay(padded(member->bbsName, 40));
    kit.kitDisplay(" ");
    kit.kitSetColour(kColourGreen);
    kit.kitDisplay(formatNumber(points));
    kit.kitDisplay("\n\r");
    if (pager.lineShown(file, kSpyIndexName, 2) == ListPager::Step::kStop)
      break;
  }
  file.reset();
  if (ctx.ripMode())
    kit.kitSendFile(kRipTextPanelName);
  ctx.display->pause();
}

namespace {

// One player of the spy view: what the spies found out, or that they found nothing yet.
void showSpyViewLine(DoorContext &ctx, const SpyPlayerRecord &player) {
  Kit &kit = *ctx.kit;
  Display &display = *ctx.display;
  if (player.level == -1) {
    display.showText("`@     ");
    display.showField(player.name.view(), 25);
    display.showText(" `%No Spy Info Available");
  } else {
    kit.kitSetColour(kColourBrightGreen);
    kit.kitPrintf("%-2d   `bright red`", static_cast<int>(player.level));
    display.showField(player.name.view(), 25);
    kit.kitSetColour(kColourBrightGreen);
    kit.kitPrintf(" %-20s ", formatNumber(player.points).c_str());
    display.showText(player.sex == 1 ? "`$F  " : "`$M  ");
    kit.kitSetColour(kColourBrightBlue);
    kit.kitDisplay(identityListName(player.identity));
  }
  kit.kitDisplay("\n\r");
}

} // namespace

LeaguePlayerChoice chooseLeaguePlayer(DoorContext &ctx, const LeagueView &league, int member,
                                      LeaguePlayerFilter filter, LeaguePlayerMode mode) {
  const bool view = mode == LeaguePlayerMode::kView;
  LeaguePlayerChoice choice;
  if (member < 0 || member >= static_cast<int>(league.members.size()))
    return choice;
  Kit &kit = *ctx.kit;
  Texts &texts = *ctx.texts;
  const LeagueMember &chosenMember = league.members[static_cast<size_t>(member)];

  std::optional<SpyIndexRecord> found;
  {
    std::optional<File> index = ctx.store->openGameFile(kSpyIndexName, OpenMode::kRead);
    if (!index) {
      texts.showLine(kLineNoLeagueData, 0, 1);
      ctx.display->pause();
      return choice;
    }
    clearLeaguePage(ctx);
    texts.showLine(kLinePlayersAt, 1, 0);
    kit.kitDisplay(chosenMember.bbsName);
    texts.showLine(kLinePlayersHead, 2, 1);
    std::array<uint8_t, SpyIndexRecord::kSize> bytes{};
    while (readLocked(bytes.data(), bytes.size(), 1, *index) == 1) {
      const SpyIndexRecord record = SpyIndexRecord::decode(bytes);
      if (record.address.view() == chosenMember.address) {
        found = record;
        break;
      }
    }
  }
  if (!found || found->database == 0) {
    texts.showLine(kLineNoLeagueData, 0, 1);
    ctx.display->pause();
    return choice;
  }
  choice.database = found->database;
  const std::string database = spyDatabaseName(found->database);
  const int count = found->count;

  if (view)
    texts.showLine(kLineSpyViewHead, 0, 1);
  std::optional<File> file = ctx.store->openGameFile(database, OpenMode::kRead);
  ListPager pager(ctx, view ? 5 : 4);
  std::array<uint8_t, SpyPlayerRecord::kSize> bytes{};
  for (int i = 0; file && readLocked(bytes.data(), bytes.size(), 1, *file) == 1; ++i) {
    const SpyPlayerRecord player = SpyPlayerRecord::decode(bytes);
    if (!passesLeagueFilter(filter, player))
      continue;
    if (view) {
      showSpyViewLine(ctx, player);
    } else {
      kit.kitSetColour(kColourBrightWhite);
      kit.kitPrintf("%d - ", i);
      kit.kitSetColour(kColourBrightRed);
      ctx.display->showText(typableText(player.name.view()));
      kit.kitDisplay("\n\r");
    }
    if (pager.lineShown(file, database, 2) == ListPager::Step::kStop)
      break;
  }
  file.reset();
  if (ctx.ripMode())
    kit.kitSendFile(kRipBackdropName);
  if (view)
    return choice;

  for (;;) {
    const std::optional<int> n = askNumber(ctx, kLineWhichPlayer);
    if (!n)
      return choice;
    if (*n >= count)
      continue;
    const std::optional<SpyPlayerRecord> player = readSpyPlayer(ctx, database, *n);
    if (player && passesLeagueFilter(filter, *player)) {
      choice.index = *n;
      choice.bbsName = std::string(player->bbsName.view());
      choice.record = *player;
      return choice;
    }
  }
}

} // namespace gp
