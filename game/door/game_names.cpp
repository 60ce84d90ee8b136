/*
 * Decides whether two game names count as the same and whether a name is already in use.
 * Comparisons go through comparableName, and the file searches apply that rule record by record.
 * cleanGameName prepares a typed name for storing and leaves its colour codes in place.
 */
#include "game/door/game_names.h"

#include <algorithm>
#include <vector>

#include "common/ascii_case.h"
#include "common/game_files.h"
#include "common/player_store.h"
#include "common/record_file.h"
#include "common/records.h"
#include "game/door/door_context.h"
#include "kitlayer/display.h"

namespace gp {
namespace {

std::string trimSpaces(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos)
    return {};
  size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

template <typename R> bool recordsHoldName(File &file, std::string_view name) {
  const std::string wanted = comparableName(name);
  if (!file.seek(0))
    return false;
  std::vector<R> block;
  while (readRecords(file, kRecordsPerTransfer, block) > 0) {
    for (const R &r : block) {
      if (sameGameName(r.name.view(), wanted))
        return true;
    }
  }
  return false;
}

} // namespace

// Codes go first, so that spaces standing between a code and the name are trimmed too.
std::string comparableName(std::string_view name) { return trimSpaces(stripCodes(name)); }

bool sameGameName(std::string_view a, std::string_view b) {
  const std::string x = comparableName(a);
  const std::string y = comparableName(b);
  return equalsIgnoringCase(x, y);
}

std::string cleanGameName(std::string_view typed) {
  std::string name = trimSpaces(typed);
  // A backquote at the end that does not close a doubled backquote starts a code with whatever
  // is shown after the name.
  size_t quotes = 0;
  // "Bob```" ends in three backquotes, an odd count, so one is dropped; "Bob``" stays as it is.
  while (quotes < name.size() && name[name.size() - 1 - quotes] == '`')
    ++quotes;
  if (quotes % 2 == 1)
    name.pop_back();
  // Dropping the backquote can bare a space: "Bob `" becomes "Bob " and then "Bob".
  name = trimSpaces(name);
  if (comparableName(name).empty())
    return {};
  return name;
}

bool scoresHoldName(File &scores, std::string_view name) {
  return recordsHoldName<ScoreRecord>(scores, name);
}

bool usersHoldName(File &users, std::string_view name) {
  return recordsHoldName<UserRecord>(users, name);
}

NameUse nameUse(DoorContext &ctx, std::string_view name) {
  PlayerStore &store = *ctx.store;
  const bool wasFlag = store.inFlagDir();
  store.enterGameDir();
  NameUse use = NameUse::kUnreadable;
  // Once the score file opens, its answer is final: the user file is not searched even when the
  // name was not found.
  if (std::optional<File> scores = store.openShared(kScoreFileName, OpenMode::kRead)) {
    use = scoresHoldName(*scores, name) ? NameUse::kTaken : NameUse::kFree;
  } else if (std::optional<File> users = store.openShared(kUserFileName, OpenMode::kRead)) {
    use = usersHoldName(*users, name) ? NameUse::kTaken : NameUse::kFree;
  }
  // The search moved the store to the game directory; a caller that was in the flag directory is
  // put back there.
  if (wasFlag)
    store.enterFlagDir();
  return use;
}

} // namespace gp
