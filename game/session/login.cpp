#include "game/session/login.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "common/dosfs.h"
#include "common/file_names.h"
#include "common/line_numbers.h"
#include "common/player_store.h"
#include "game/door/door_context.h"
#include "game/door/game_days.h"
#include "game/door/waits.h"
#include "game/mail/transfers.h"
#include "game/player/status.h"
#include "game/player/trades.h"
#include "game/session/entry.h"

namespace gp {
namespace {

// Texts of the login.

constexpr int kNameLength = 24;
constexpr int kSayingLength = 40;
// Records read per locked transfer while the user file is scanned.
constexpr size_t kScanBlock = 256;

constexpr std::string_view kUnusableFiles =
    "\n\r\nUnable to access the user files ... Exitting ...";

constexpr StartingAbilities kStartingAbilities[] = {
    {5, 4, 10, 10, 20}, // Headbanger
    {4, 4, 20, 10, 10}, // Hippie
    {3, 6, 4, 18, 18},  // Big Fat Dude
    {4, 5, 14, 13, 13}, // Crack Addict
    {6, 3, 11, 20, 11}, // Punk
};

// The BBS name as the 36-byte field of a record holds it.
std::string storedBbsName(std::string_view bbsName) {
  FixedText<36> field;
  field.set(bbsName);
  return std::string(field.view());
}

// The text of a fixed field inside record bytes, up to its first NUL.
std::string fieldText(const uint8_t *bytes, size_t size) {
  std::string text;
  for (size_t i = 0; i < size && bytes[i] != 0; ++i)
    text += static_cast<char>(bytes[i]);
  return text;
}

// Whole records from the file's position, at most max, each read under its lock.
size_t readBlock(File &file, size_t recordSize, size_t max, std::vector<uint8_t> &buffer) {
  const int64_t size = file.size();
  const int64_t at = file.position();
  if (size < 0 || at < 0 || size <= at)
    return 0;
  const size_t whole =
      std::min(max, static_cast<size_t>((size - at) / static_cast<int64_t>(recordSize)));
  if (whole == 0)
    return 0;
  buffer.resize(whole * recordSize);
  return readLocked(buffer.data(), recordSize, whole, file);
}

// Reads the user file from its start looking for bbsName; counts the records before it.
void scanUserFile(DoorContext &ctx, File &users, std::string_view bbsName, PlayerScan &scan) {
  const std::string wanted = storedBbsName(bbsName);
  scan.count = 0;
  scan.found.reset();
  if (!users.seek(0))
    return;
  std::vector<uint8_t> block;
  for (;;) {
    const size_t n = readBlock(users, UserRecord::kSize, kScanBlock, block);
    if (n == 0)
      return;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t *bytes = block.data() + i * UserRecord::kSize;
      if (fieldText(bytes, 36) == wanted) {
        scan.found = scan.count;
        scan.record = UserRecord::decode(
            std::span<const uint8_t, UserRecord::kSize>(bytes, UserRecord::kSize));
        return;
      }
      ++scan.count;
    }
    ctx.kit->kitPoll();
  }
}

bool pwriteRecord(File &file, const uint8_t *bytes, size_t size, int64_t offset) {
  return file.seek(offset) && writeLocked(bytes, size, 1, file) == 1;
}

// --- The new-character dialogue ---

char echoedAnswer(DoorContext &ctx, std::string_view keys, std::string_view echoFormat) {
  char key = ctx.display->getAnswer(keys);
  std::string echo;
  for (char c : echoFormat) {
    if (c == '%')
      echo += key;
    else
      echo += c;
  }
  ctx.kit->kitDisplay(echo);
  return key;
}

std::string inputLine(DoorContext &ctx, int maxLength) {
  std::array<char, 64> buffer{};
  ctx.kit->kitInputString(buffer.data(), maxLength, 32, 255);
  buffer[static_cast<size_t>(maxLength)] = '\0';
  return std::string(buffer.data());
}

// Asks for a game name until one is free (any records there) and visible.
std::string askName(DoorContext &ctx, bool othersExist) {
  Kit &kit = *ctx.kit;
  Texts &texts = *ctx.texts;
  for (;;) {
    kit.kitDisplay("\n\r\n");
    ctx.display->clearScreen();
    if (ctx.ripMode())
      kit.kitSendFile(kRipTextInputName);
    texts.showLine(kLineNameTitle, 1, 2);
    texts.showLine(kLineNamePrompt);
    const std::string name = cleanGameName(inputLine(ctx, kNameLength));
    if (name.empty())
      continue;
    if (othersExist && nameTaken(ctx, name))
      continue;
    return name;
  }
}

// Steps 2 to 6 of the dialogue: the character as the caller confirmed it.
NewCharacter askCharacter(DoorContext &ctx, bool othersExist) {
  Kit &kit = *ctx.kit;
  Texts &texts = *ctx.texts;
  const bool rip = ctx.ripMode();
  for (;;) {
    NewCharacter character;
    character.name = askName(ctx, othersExist);

    texts.showLine(kLineSexPrompt, 1, 0);
    const char sex = kit.kitGetAnswer("MF");
    kit.kitDisplay(rip ? std::string("\n\r") : std::string(1, sex) + "\n\r\n");
    character.sex = sex == 'F' ? 1 : 0;

    if (!rip)
      texts.showMenu(kMenuNation);
    texts.showLine(kLineIdentityPrompt);
    const char identity = ctx.display->getAnswer("12345");
    kit.kitDisplay(rip ? std::string("\n\r\n") : std::string(1, identity) + "\n\r\n");
    character.identity = static_cast<uint8_t>(identity - '1');

    texts.showMenu(kMenuNewWin);
    character.winLine = inputLine(ctx, kSayingLength);
    kit.kitDisplay("\n\r\n");
    texts.showMenu(kMenuNewLoose);
    character.loseLine = inputLine(ctx, kSayingLength);
    kit.kitDisplay("\n\r\n");

    // The name and sex have scrolled away by now: the question comes with what it asks about.
    showCharacterChoices(ctx, character.name, character.identity, character.sex, character.winLine,
                         character.loseLine);
    texts.showLine(kLineConfirm, 2, 0);
    if (echoedAnswer(ctx, "YN", rip ? "" : "%\n\r") == 'Y')
      return character;
  }
}

} // namespace

StartingAbilities startingAbilities(int identity) {
  if (identity < 0 || identity >= static_cast<int>(std::size(kStartingAbilities)))
    return kStartingAbilities[0];
  return kStartingAbilities[identity];
}

UserRecord newPlayerRecord(std::string_view bbsName, const NewCharacter &character,
                           int fightsPerDay) {
  UserRecord r;
  r.bbsName.set(bbsName);
  r.name.set(character.name);
  r.winLine.set(character.winLine);
  r.loseLine.set(character.loseLine);
  r.sex = character.sex;
  r.identity = character.identity;
  r.fightsLeft = static_cast<uint8_t>(std::clamp(fightsPerDay, 0, 255));
  r.hitPoints = 15;
  r.maxHitPoints = 15;
  r.money = 75;
  r.sexTurns = 1;
  r.ibbsTurnsLeft = 2;
  r.bombsLeft = 1;
  r.poisonsLeft = 1;
  const StartingAbilities a = startingAbilities(character.identity);
  r.strength = a.strength;
  r.defense = a.defense;
  r.throwing = a.throwing;
  r.punching = a.punching;
  r.kicking = a.kicking;
  return r;
}

bool nameTaken(DoorContext &ctx, std::string_view name) {
  switch (nameUse(ctx, name)) {
  case NameUse::kFree:
    return false;
  case NameUse::kTaken:
    ctx.texts->showLine(kLineNameTaken, 1, 1);
    streetPause(ctx);
    return true;
  case NameUse::kUnreadable:
    break;
  }
  if (ctx.ripMode())
    ctx.display->clearScreen();
  ctx.kit->kitDisplay(kUnusableFiles);
  ctx.kit->kitExit(12);
  return true; // not reached: kitExit ends the door
}

PlayerScan scanForPlayer(DoorContext &ctx, std::string_view bbsName) {
  PlayerStore &store = *ctx.store;
  PlayerScan scan;
  store.enterGameDir();
  if (!nameExists(store.gameDir(), kUserFileName)) {
    scan.fileExists = false;
    return scan;
  }
  std::optional<File> users = store.openShared(kUserFileName, OpenMode::kRead);
  if (!users) {
    scan.readable = false;
    return scan;
  }
  scanUserFile(ctx, *users, bbsName, scan);
  return scan;
}

namespace {

// The appends of addNewPlayer, under the maintenance hold and the creation locks. On kAdded,
// record holds the player's score slot, number his user number and firstPlayer whether he
// started the game; on kFound, the found player is current. None when the number the player
// would take is still being left by another node (see PlayerStore::numberBeingLeft): number
// says which, and nothing was written (unless mayShare: the wait for it is over).
std::optional<AddResult> appendNewPlayer(DoorContext &ctx, UserRecord &record, int &number,
                                         bool &firstPlayer, bool mayShare) {
  PlayerStore &store = *ctx.store;
  const bool locking = !ctx.settings.singleNodeOnly;
  store.enterGameDir();
  // No maintenance may replace the files between the count and the appends.
  const PlayerStore::MaintenanceHold hold = locking ? store.holdOffMaintenance() : nullptr;
  // The score file first, then the user file: the order every holder of both locks keeps.
  std::optional<File> scores = store.openShared(kScoreFileName, OpenMode::kOpenOrCreate);
  if (scores)
    scores->counting.kind = 'S';
  if (!scores || (locking && !scores->lockWhole(true)))
    return AddResult::kFailed;
  std::optional<File> users = store.openShared(kUserFileName, OpenMode::kOpenOrCreate);
  if (users)
    users->counting.kind = 'U';
  if (!users || (locking && !users->lockWhole(true)))
    return AddResult::kFailed;

  // A partial record at the end (a write cut short) is overwritten: the files stay on their
  // record grids.
  const int64_t userBytes = users->size();
  const int64_t scoreBytes = scores->size();
  if (userBytes < 0 || scoreBytes < 0)
    return AddResult::kFailed;
  const int count = static_cast<int>(userBytes / static_cast<int64_t>(UserRecord::kSize));
  if (count > 0) {
    PlayerScan scan;
    scanUserFile(ctx, *users, record.bbsName.view(), scan);
    if (scan.found) {
      if (!mayShare && store.numberBeingLeft(*scan.found)) {
        number = *scan.found;
        return std::nullopt;
      }
      store.player() = scan.record;
      store.setUserNumber(*scan.found);
      return AddResult::kFound;
    }
    if (scoresHoldName(*scores, record.name.view()) || usersHoldName(*users, record.name.view())) {
      return AddResult::kNameTaken;
    }
  }
  if (count >= kMaxPlayers)
    return AddResult::kFull;
  if (!mayShare && store.numberBeingLeft(count)) {
    number = count;
    return std::nullopt;
  }

  firstPlayer = count == 0;
  const int slot =
      firstPlayer ? 0 : static_cast<int>(scoreBytes / static_cast<int64_t>(ScoreRecord::kSize));
  record.scoreSlot = static_cast<int16_t>(slot);

  std::array<uint8_t, UserRecord::kSize> userBytesOut{};
  record.encode(userBytesOut);
  if (!pwriteRecord(*users, userBytesOut.data(), userBytesOut.size(),
                    static_cast<int64_t>(count) * UserRecord::kSize)) {
    return AddResult::kFailed;
  }
  // The first player starts a new score file; otherwise his entry goes after the last one.
  if (firstPlayer && ftruncate(scores->fd(), 0) != 0)
    return AddResult::kFailed;
  std::array<uint8_t, ScoreRecord::kSize> scoreBytesOut{};
  // He is in the game from here on, the first player like every other.
  ScoreRecord::fromPlayer(record, count, true).encode(scoreBytesOut);
  if (!pwriteRecord(*scores, scoreBytesOut.data(), scoreBytesOut.size(),
                    static_cast<int64_t>(slot) * ScoreRecord::kSize)) {
    return AddResult::kFailed;
  }
  number = count;
  return AddResult::kAdded;
}

} // namespace

AddResult addNewPlayer(DoorContext &ctx, UserRecord record) {
  PlayerStore &store = *ctx.store;
  int number = kNobody;
  bool firstPlayer = false;
  // The locks are given up for each wait; then the files are counted and searched again. A node
  // stuck for a minute does not keep the player out.
  std::optional<AddResult> appended;
  bool mayShare = false;
  while (!(appended = appendNewPlayer(ctx, record, number, firstPlayer, mayShare)))
    mayShare = !store.waitForNumberLeft(number);
  const AddResult result = *appended;
  if (result != AddResult::kAdded)
    return result;
  if (firstPlayer) {
    startGameDays(store);
    // The store notes day 1 as the day it has seen, so that the new game's counter is not
    // taken for a maintenance that ran while the player was on.
    if (!ctx.settings.singleNodeOnly)
      store.holdOffMaintenance();
  }
  store.player() = record;
  store.setUserNumber(number);
  return AddResult::kAdded;
}

bool findOrCreatePlayer(DoorContext &ctx) {
  PlayerStore &store = *ctx.store;
  Kit &kit = *ctx.kit;
  Texts &texts = *ctx.texts;
  // The user number stays "nobody" until the caller is found or created (the status line shows
  // the caller's own name meanwhile).
  const std::string bbsName = kit.info().userName;

  // No maintenance between the look-up and the settling of a transfer a dead node of this
  // player left half-way: the number must stay the player's.
  PlayerStore::MaintenanceHold hold = store.holdOffMaintenance();
  PlayerScan scan = scanForPlayer(ctx, bbsName);
  if (!scan.readable)
    return false;
  // A maintenance that just renumbered may have given the player the number of someone whose
  // node still goes by it: that node moves out first. The wait holds nothing; the user file may
  // have changed by its end.
  while (scan.found && store.numberBeingLeft(*scan.found)) {
    hold.reset();
    const bool left = store.waitForNumberLeft(*scan.found);
    hold = store.holdOffMaintenance();
    scan = scanForPlayer(ctx, bbsName);
    if (!scan.readable)
      return false;
    if (!left)
      break; // a node stuck for a minute: the player is not kept out for it
  }
  if (scan.found && store.flagExists(transferNoteName(*scan.found))) {
    settleTransfer(store, *scan.found);
    scan = scanForPlayer(ctx, bbsName);
    if (!scan.readable)
      return false;
  }
  // A fight's loot or weapons a dead node left half-way, his or another's: finished before he
  // plays on the record it changes.
  if (scan.found && !matchingNames(store.flagDir(), kTradeNotePattern).empty()) {
    settleTrades(store);
    scan = scanForPlayer(ctx, bbsName);
    if (!scan.readable)
      return false;
  }
  if (scan.found) {
    // Marked logged in while still under the hold: no maintenance can take him for idle and
    // remove him from here on, at the entry menu as in the game.
    store.player() = scan.record;
    store.setUserNumber(*scan.found);
    // From the mark on his record is his node's: whatever was written to it since the look-up,
    // and a killed visit's snapshot (his newest state), is taken up.
    store.takeUpOwnRecord();
    return true;
  }
  hold.reset();
  if (scan.count >= kMaxPlayers)
    return false;

  // A new character.
  kit.kitDisplay("\n\r\n");
  ctx.display->clearScreen();
  texts.showMenu(kMenuNew);
  texts.showLine(kLineCreateQuestion);
  if (echoedAnswer(ctx, "YN", "%\n\r") == 'N') {
    if (!ctx.ripMode())
      ctx.display->clearScreen();
    texts.showLine(kLineCreateDeclined, 2, 2);
    kit.kitExit(10);
  }

  for (;;) {
    NewCharacter character = askCharacter(ctx, scan.count > 0);
    texts.showLine(kLineWelcome, 2, 2);
    UserRecord record = newPlayerRecord(bbsName, character, ctx.settings.fightsPerDay);
    texts.showLine(kLineStartingMoney, 0, 2);

    switch (addNewPlayer(ctx, record)) {
    case AddResult::kAdded:
      store.enterGameDir();
      removeName(store.gameDir(), kSentListName);
      return true;
    case AddResult::kFound:
      return true;
    case AddResult::kNameTaken:
      // Another node took the name while this caller typed: he picks another.
      texts.showLine(kLineNameTaken, 1, 1);
      ctx.display->pause();
      scan.count = std::max(scan.count, 1);
      continue;
    case AddResult::kFull:
    case AddResult::kFailed:
      return false;
    }
  }
}

} // namespace gp
