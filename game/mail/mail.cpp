#include "game/mail/mail.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "common/dosfs.h"
#include "common/file_names.h"
#include "common/le.h"
#include "common/line_numbers.h"
#include "common/player_store.h"
#include "common/user_lookup.h"
#include "game/door/door_context.h"
#include "game/door/texts.h"
#include "game/mail/transfers.h"
#include "game/menus/line.h"
#include "game/menus/menu_loop.h"
#include "game/menus/menus.h"
#include "game/news/news.h"
#include "game/player/diseases.h"
#include "game/player/points.h"
#include "kitlayer/display.h"

namespace gp {

void MailEntry::encode(std::span<uint8_t, kSize> out) const {
  uint8_t *p = out.data();
  senderName.store(p + 0);
  senderBbsName.store(p + 25);
  p[61] = senderSex;
  p[62] = spare1;
  recipientName.store(p + 63);
  recipientBbsName.store(p + 88);
  le::storeI32(p + 124, start);
  le::storeI16(p + 128, quoted);
  le::storeI16(p + 130, lineCount);
  le::storeI16(p + 132, kind);
  p[134] = senderDisease;
  p[135] = spare2;
  le::storeI16(p + 136, senderInfection);
  le::storeI16(p + 138, deleted);
}

MailEntry MailEntry::decode(std::span<const uint8_t, kSize> in) {
  const uint8_t *p = in.data();
  MailEntry e;
  e.senderName.load(p + 0);
  e.senderBbsName.load(p + 25);
  e.senderSex = p[61];
  e.spare1 = p[62];
  e.recipientName.load(p + 63);
  e.recipientBbsName.load(p + 88);
  e.start = le::loadI32(p + 124);
  e.quoted = le::loadI16(p + 128);
  e.lineCount = le::loadI16(p + 130);
  e.kind = le::loadI16(p + 132);
  e.senderDisease = p[134];
  e.spare2 = p[135];
  e.senderInfection = le::loadI16(p + 136);
  e.deleted = le::loadI16(p + 138);
  return e;
}

static_assert(MailEntry::kSize == 138 + 2);
static_assert(MailEntry::kDeletedOffset + 2 == MailEntry::kSize);

MailEntry MailEntry::between(const UserRecord &sender, const UserRecord &recipient, int16_t kind) {
  MailEntry e;
  e.senderName = sender.name;
  e.senderBbsName = sender.bbsName;
  e.senderSex = sender.sex;
  e.recipientName = recipient.name;
  e.recipientBbsName = recipient.bbsName;
  e.kind = kind;
  e.senderDisease = sender.disease;
  e.senderInfection = sender.infection;
  return e;
}

MailEntry MailEntry::answering(const UserRecord &sender, const MailEntry &answered, int16_t kind) {
  MailEntry e = between(sender, UserRecord{}, kind);
  e.recipientName = answered.senderName;
  e.recipientBbsName = answered.senderBbsName;
  return e;
}

MessageLine messageLine(std::string_view text) {
  MessageLine line{};
  const size_t n = std::min(text.size(), kMessageLineSize - 1);
  std::memcpy(line.data(), text.data(), n);
  return line;
}

MessageLine moneyLine(uint32_t amount) {
  MessageLine line{};
  le::storeU32(line.data(), amount);
  return line;
}

std::string messageLineText(const MessageLine &line) {
  const auto end = std::find(line.begin(), line.begin() + (kMessageLineSize - 1), uint8_t{0});
  return std::string(line.begin(), end);
}

OnlineNote OnlineNote::message(std::string_view text, std::string_view sender) {
  OnlineNote note;
  const size_t n = std::min(text.size(), note.text.size() - 1);
  std::memcpy(note.text.data(), text.data(), n);
  note.senderName.set(sender);
  return note;
}

OnlineNote OnlineNote::notice(int code, std::string_view sender) {
  OnlineNote note;
  note.text[0] = kNoticeMark;
  note.text[1] = static_cast<uint8_t>(code);
  note.senderName.set(sender);
  return note;
}

std::string OnlineNote::messageText() const {
  const auto end = std::find(text.begin(), text.end(), uint8_t{0});
  return std::string(text.begin(), end);
}

void OnlineNote::encode(std::span<uint8_t, kSize> out) const {
  std::memcpy(out.data(), text.data(), text.size());
  senderName.store(out.data() + 51);
}

OnlineNote OnlineNote::decode(std::span<const uint8_t, kSize> in) {
  OnlineNote note;
  std::memcpy(note.text.data(), in.data(), note.text.size());
  note.senderName.load(in.data() + 51);
  return note;
}

static_assert(OnlineNote::kSize == 51 + 25);

int noticeLine(int code) {
  return code < kNoticeArrived ? kLineSentYouMail + code
                               : kLineHitTheStreets + (code - kNoticeArrived);
}

namespace {

// Shown when the mailbox files cannot be opened or written.
constexpr std::string_view kNoteNotSent =
    "\n\r`@That player is not in the game any more: your note was not sent.\n\r";
constexpr std::string_view kMailboxTrouble =
    "\n\r`@The post office is closed right now (the mail files cannot be written).\n\r";

constexpr size_t kNameInputLength = 24;
constexpr size_t kAnnouncementLength = 79;
constexpr size_t kNoteLength = 50;

// A player's name as RIP pop-ups and prompts show it: without colour codes in RIP mode.
std::string shownName(DoorContext &ctx, std::string_view name) {
  return ctx.ripMode() ? stripCodes(name) : std::string(name);
}

// The wait that closes a mail screen: a pause, or in RIP mode an unwatched wait for Enter (the
// notices come at the next menu prompt).
void closingWait(DoorContext &ctx) {
  if (ctx.ripMode())
    waitForEnterUnwatched(ctx);
  else
    ctx.display->pause();
}

std::string readInput(DoorContext &ctx, size_t length) {
  std::vector<char> buffer(length + 1, '\0');
  ctx.kit->kitInputString(buffer.data(), static_cast<int>(length), 32, 255);
  buffer[length] = '\0';
  return std::string(buffer.data());
}

bool isOnline(DoorContext &ctx, int userNumber) {
  return validUser(userNumber) && inTheGame(ctx.store->holderOf(userNumber));
}

// The next multiple of unit at or after size: where a new record goes when a crash left a
// partial one at the end of a file (the partial bytes then belong to nothing).
int64_t roundUp(int64_t size, int64_t unit) { return (size + unit - 1) / unit * unit; }

// Cuts the text file back to what it held before a post that failed half-way.
void dropTextFrom(File &text, int64_t size) {
  if (::ftruncate(text.fd(), static_cast<off_t>(size)) != 0) {
    // Nothing more to do: the lines belong to no entry and the maintenance drops them.
  }
}

// Cuts a partial note off the end of a note file. REQUIRES: the file's whole lock is held.
bool cutTornNote(File &file) {
  const int64_t size = file.size();
  if (size < 0)
    return false;
  const int64_t whole = size - size % static_cast<int64_t>(OnlineNote::kSize);
  return whole == size || ::ftruncate(file.fd(), static_cast<off_t>(whole)) == 0;
}

bool writeAt(File &file, int64_t offset, std::span<const uint8_t> bytes) {
  return file.seek(offset) && writeLocked(bytes.data(), bytes.size(), 1, file) == 1;
}

// Posts the entry and its text under the posting lock; the online notice is the caller's.
bool appendMail(DoorContext &ctx, MailEntry &entry, std::span<const MessageLine> lines) {
  PlayerStore &store = *ctx.store;
  DirectoryKeeper guard(store);
  store.enterGameDir();
  const bool withText = !(entry.kind >= kMailOfferAccepted && entry.kind <= kMailSleepAttack);
  if (!withText)
    lines = {};
  const size_t count = std::min<size_t>(lines.size(), INT16_MAX);

  // Both files are opened before the lock is taken: an open may wait for the maintenance, which
  // must not happen while this node holds the posting lock.
  std::optional<File> text = store.openShared(kMailTextName, OpenMode::kOpenOrCreate);
  std::optional<File> index = store.openShared(kMailIndexName, OpenMode::kOpenOrCreate);
  if (!text || !index)
    return false;
  // Posting is exclusive between nodes from here to the index entry.
  if (!text->lockWhole(true))
    return false;
  const int64_t textSize = text->size();
  const int64_t indexSize = index->size();
  if (textSize < 0 || indexSize < 0)
    return false;
  const int64_t firstLine = roundUp(textSize, kMessageLineSize) / kMessageLineSize;
  if (withText && firstLine > INT32_MAX)
    return false;

  entry.start = withText ? static_cast<int32_t>(firstLine) : 0;
  entry.lineCount = static_cast<int16_t>(count);
  entry.quoted = std::clamp<int16_t>(entry.quoted, 0, entry.lineCount);
  entry.deleted = 0;

  if (count > 0) {
    std::vector<uint8_t> bytes(count * kMessageLineSize);
    for (size_t i = 0; i < count; ++i)
      std::memcpy(bytes.data() + i * kMessageLineSize, lines[i].data(), kMessageLineSize);
    if (!writeAt(*text, firstLine * static_cast<int64_t>(kMessageLineSize), bytes)) {
      dropTextFrom(*text, textSize);
      return false;
    }
  }

  std::array<uint8_t, MailEntry::kSize> bytes{};
  entry.encode(bytes);
  if (!writeAt(*index, roundUp(indexSize, MailEntry::kSize), bytes)) {
    // Text without an entry would only take up room until the maintenance compacts the file.
    dropTextFrom(*text, textSize);
    return false;
  }
  return true;
}

bool postAndNotify(DoorContext &ctx, MailEntry entry, std::span<const MessageLine> lines,
                   std::optional<int> notifyUser, int noticeCode) {
  if (!appendMail(ctx, entry, lines))
    return false;
  if (!ctx.settings.singleNodeOnly && notifyUser)
    sendOnlineNotice(ctx, *notifyUser, noticeCode, entry.senderName.view());
  return true;
}

// The user number to notify about new mail for bbsName: its owner, when online.
std::optional<int> onlineOwnerOf(DoorContext &ctx, std::string_view bbsName) {
  if (ctx.settings.singleNodeOnly)
    return std::nullopt;
  std::optional<int> user = findUserByBbsName(*ctx.store, bbsName);
  if (user && isOnline(ctx, *user))
    return user;
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Finding a player by (part of) the name in the score file.

struct FoundPlayer {
  ScoreRecord entry;
  int slot = 0;
};

std::optional<FoundPlayer> findPlayer(DoorContext &ctx, bool onlineOnly) {
  const std::string typed = stripCodes(readInput(ctx, kNameInputLength));
  if (typed.empty())
    return std::nullopt;
  PlayerStore &store = *ctx.store;
  int slot = 0;
  for (;;) {
    std::optional<FoundPlayer> match;
    {
      DirectoryKeeper guard(store);
      store.enterGameDir();
      std::optional<File> scores = store.openShared(kScoreFileName, OpenMode::kRead);
      if (!scores || !scores->seek(static_cast<int64_t>(slot) * ScoreRecord::kSize))
        break;
      std::array<uint8_t, ScoreRecord::kSize> bytes{};
      for (; readLocked(bytes.data(), bytes.size(), 1, *scores) == 1; ++slot) {
        const ScoreRecord entry = ScoreRecord::decode(bytes);
        if (onlineOnly ? !store.entryInGame(entry) : entry.userNumber == store.userNumber())
          continue;
        if (!lacksText(typed, stripCodes(entry.name.view()))) {
          match = FoundPlayer{entry, slot};
          break;
        }
      }
    }
    if (!match)
      break;
    line(ctx, kLineDoYouMean, 1, 0);
    ctx.display->showText(shownName(ctx, match->entry.name.view()));
    line(ctx, kLineQuestionEnd);
    if (yesEchoed(ctx))
      return match;
    slot = match->slot + 1;
  }
  line(ctx, kLineNobodyFound, onlineOnly ? 0 : 1, 1);
  closingWait(ctx);
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Typing a message into the writer's typing file.

struct Typing {
  std::vector<MessageLine> lines; // quoted lines first, then the typed ones
  bool post = false;
};

// Reads lines until a command line ("/S" posts, any other "/" line abandons).
void typeMessage(DoorContext &ctx, TypingFile &file, Typing &typing) {
  std::string carry;
  for (;;) {
    Display::MessageLine input = ctx.display->inputMessageLine(carry, true);
    carry = std::move(input.carryOut);
    const MessageLine stored = messageLine(input.line);
    file.add(stored);
    if (!input.line.empty() && input.line[0] == '/') {
      typing.post = input.line.size() > 1 && (input.line[1] == 's' || input.line[1] == 'S');
      return;
    }
    typing.lines.push_back(stored);
  }
}

// ---------------------------------------------------------------------------------------------
// The reader.

std::optional<File> openMailFile(DoorContext &ctx, std::string_view name, OpenMode mode) {
  PlayerStore &store = *ctx.store;
  store.enterGameDir();
  if (!nameExists(store.gameDir(), name))
    return std::nullopt;
  return store.openShared(name, mode);
}

bool sameMessage(const MailEntry &a, const MailEntry &b) {
  MailEntry x = a, y = b;
  x.deleted = y.deleted = 0;
  x.start = y.start = 0;
  return x == y;
}

constexpr int64_t kEntrySize = MailEntry::kSize;

struct FileId {
  uint64_t device = 0, inode = 0;
};

FileId fileIdOf(const File &file) {
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0)
    return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// True while the cursor's place belongs to this open index: the same file (the maintenance
// replaces it whole), and the entry read last still where it was read.
bool cursorHolds(File &index, const MailCursor &cursor, FileId id) {
  if ((cursor.device != 0 || cursor.inode != 0) &&
      (cursor.device != id.device || cursor.inode != id.inode))
    return false;
  if (!cursor.last)
    return cursor.p == 0;
  const std::optional<MailEntry> there = readMailEntry(index, cursor.p - kEntrySize);
  return there && sameMessage(*there, *cursor.last) && there->start == cursor.last->start;
}

// Looks through the whole index for the first entry of bbsName's mailbox that still waits, is
// none of the entries the cursor kept (each kept one is passed once, in order: the maintenance
// keeps the order of entries) and is accepted by wanted; the cursor then points past it.
template <typename Wanted>
std::optional<MailEntry> findPastKept(File &index, MailCursor &cursor, std::string_view bbsName,
                                      Wanted wanted) {
  std::vector<bool> passed(cursor.kept.size(), false);
  for (int64_t at = 0;; at += kEntrySize) {
    std::optional<MailEntry> entry = readMailEntry(index, at);
    if (!entry)
      return std::nullopt;
    if (entry->deleted != 0 || entry->recipientBbsName.view() != bbsName)
      continue;
    bool kept = false;
    for (size_t k = 0; k < cursor.kept.size() && !kept; ++k) {
      if (!passed[k] && sameMessage(*entry, cursor.kept[k]))
        kept = passed[k] = true;
    }
    if (!kept && wanted(*entry)) {
      cursor.p = at + kEntrySize;
      return entry;
    }
  }
}

void moveCursor(MailCursor &cursor, FileId id, const MailEntry &entry) {
  cursor.device = id.device;
  cursor.inode = id.inode;
  cursor.last = entry;
}

// The next waiting entry of the player after the cursor; the cursor then points past it.
std::optional<MailEntry> nextWaiting(DoorContext &ctx, MailCursor &cursor) {
  std::optional<File> index = openMailFile(ctx, kMailIndexName, OpenMode::kRead);
  if (!index)
    return std::nullopt;
  const std::string_view me = ctx.store->player().bbsName.view();
  const FileId id = fileIdOf(*index);
  std::optional<MailEntry> next;
  if (cursorHolds(*index, cursor, id)) {
    if (!index->seek(cursor.p))
      return std::nullopt;
    std::array<uint8_t, MailEntry::kSize> bytes{};
    while (!next && readLocked(bytes.data(), bytes.size(), 1, *index) == 1) {
      cursor.p += MailEntry::kSize;
      MailEntry entry = MailEntry::decode(bytes);
      if (entry.deleted == 0 && entry.recipientBbsName.view() == me)
        next = entry;
    }
  } else {
    next = findPastKept(*index, cursor, me, [](const MailEntry &) { return true; });
  }
  if (next)
    moveCursor(cursor, id, *next);
  return next;
}

// The entry the cursor read last, still waiting, and where it lies now: at its old place, or
// looked for when the file changed under the reader (the maintenance compacted it); the cursor
// then points past it. Nothing when it is gone.
std::optional<MailEntry> locateWaiting(File &index, const MailEntry &entry, MailCursor &cursor) {
  const FileId id = fileIdOf(index);
  if (cursorHolds(index, cursor, id) || !cursor.last) {
    if (std::optional<MailEntry> found = readMailEntry(index, cursor.p - kEntrySize);
        found && found->deleted == 0 && *found == entry) {
      moveCursor(cursor, id, *found);
      return found;
    }
  }
  std::optional<MailEntry> found =
      findPastKept(index, cursor, entry.recipientBbsName.view(),
                   [&entry](const MailEntry &e) { return sameMessage(e, entry); });
  if (found)
    moveCursor(cursor, id, *found);
  return found;
}

// Marks the entry the cursor read last as deleted, where it lies now (rather than overwriting
// whatever lies at the old place).
MailMark markEntryDeleted(DoorContext &ctx, const MailEntry &entry, MailCursor &cursor) {
  std::optional<File> index = openMailFile(ctx, kMailIndexName, OpenMode::kUpdate);
  if (!index)
    return MailMark::kFailed;
  std::optional<MailEntry> found = locateWaiting(*index, entry, cursor);
  if (!found)
    return MailMark::kGone; // nothing left to mark
  found->deleted = 1;
  std::array<uint8_t, MailEntry::kSize> bytes{};
  found->encode(bytes);
  return writeAt(*index, cursor.p - kEntrySize, bytes) ? MailMark::kMarked : MailMark::kFailed;
}

bool markDeleted(DoorContext &ctx, const MailEntry &entry, MailCursor &cursor) {
  return markEntryDeleted(ctx, entry, cursor) != MailMark::kFailed;
}

// Reads lines [from, to) of the message; fewer when the text file ends.
std::vector<MessageLine> readLines(DoorContext &ctx, const MailEntry &entry, int from, int to) {
  std::vector<MessageLine> lines;
  if (entry.start < 0 || from >= to)
    return lines;
  std::optional<File> text = openMailFile(ctx, kMailTextName, OpenMode::kRead);
  const int64_t offset = (static_cast<int64_t>(entry.start) + from) * kMessageLineSize;
  if (!text || !text->seek(offset))
    return lines;
  MessageLine buffer{};
  for (int i = from; i < to && readLocked(buffer.data(), buffer.size(), 1, *text) == 1; ++i)
    lines.push_back(buffer);
  return lines;
}

// Shows the text of a letter with the More prompt. False when the reader answered N. After a
// More prompt the letter is looked up again: a maintenance meanwhile may have moved its text.
bool showLetterText(DoorContext &ctx, const MailEntry &entry, MailCursor &cursor) {
  Display &display = *ctx.display;
  const int screen = display.screenLength();
  int counter = 2;
  bool nonStop = false;
  ctx.kit->kitPrintf("`green`");
  std::optional<File> text;
  int32_t start = entry.start;
  for (int i = 0; i < entry.lineCount && start >= 0; ++i) {
    if (!text) {
      // Index and text are looked at under one hold: the text is where the index says.
      const PlayerStore::MaintenanceHold hold = ctx.store->holdOffMaintenance();
      if (i > 0) {
        const std::optional<MailEntry> now = findWaiting(ctx, entry, cursor);
        if (!now)
          break; // gone meanwhile
        start = now->start;
      }
      text = openMailFile(ctx, kMailTextName, OpenMode::kRead);
      if (!text || !text->seek((static_cast<int64_t>(start) + i) * kMessageLineSize))
        break;
    }
    MessageLine buffer{};
    if (readLocked(buffer.data(), buffer.size(), 1, *text) != 1)
      break;
    if (i < entry.quoted)
      display.showText("`9>`2");
    else
      ctx.kit->kitSetColour(10);
    display.showText(messageLineText(buffer));
    ctx.kit->kitDisplay("\n\r");
    ++counter;
    if (!nonStop && counter % screen == 0) {
      text.reset();
      const char key = display.morePrompt();
      counter = 1;
      if (key == 'N')
        return false;
      if (key == '=')
        nonStop = true;
    }
  }
  return true;
}

// Accepting an offer (O). The offer stays waiting when the reader has no sex turns left (false:
// it still waits).
bool acceptOffer(DoorContext &ctx, const MailEntry &offer, MailCursor &cursor) {
  UserRecord &player = ctx.store->player();
  if (player.sexTurns == 0) {
    line(ctx, kLineNoSexTurns, 1, 1);
    line(ctx, kLineKeepsProposal, 0, 1);
    ctx.display->pause();
    return false;
  }
  if (!markDeleted(ctx, offer, cursor)) {
    ctx.display->showText(kMailboxTrouble);
    ctx.display->pause();
    return false;
  }
  line(ctx, kLineAccepting, 2, 0);
  ctx.display->showText(offer.senderName.view());
  ctx.display->showText("`4 ...\n\r");
  player.daysSinceLaid = 0;
  --player.sexTurns;
  gainPoints(ctx, (static_cast<uint32_t>(player.level) + 1) * 50);

  const MailEntry accepted = MailEntry::answering(player, offer, kMailOfferAccepted);
  postAndNotify(ctx, accepted, {}, onlineOwnerOf(ctx, offer.senderBbsName.view()), kNoticeReply);
  catchDiseaseFrom(ctx, offer.senderDisease, offer.senderInfection);
  ctx.display->pause();
  return true;
}

} // namespace

char letterAnswer(DoorContext &ctx, bool proposal, std::string_view senderName) {
  Display &display = *ctx.display;
  char key;
  if (proposal) {
    display.showText("\n\r`@");
    display.showText(senderName);
    line(ctx, kLineProposes);
    line(ctx, kLineProposalKeys, 1, 0);
    key = display.getAnswer("ORDI\n\r");
    if (key == '\n' || key == '\r')
      key = 'O';
  } else {
    line(ctx, kLineLetterKeys, 1, 0);
    key = display.getAnswer("RDI\n\r");
    if (key == '\n' || key == '\r')
      key = 'D';
  }
  ctx.kit->kitPrintf("%c\n\r", key);
  return key;
}

namespace {

// Replying (R); the answered entry is already marked deleted. ownLines: its own lines (from
// its quoted count on), read when it was marked, before any prompt.
void reply(DoorContext &ctx, const MailEntry &answered, const std::vector<MessageLine> &ownLines) {
  UserRecord &player = ctx.store->player();
  int16_t kind = kMailLetter;
  if (answered.senderSex != player.sex && player.sexTurns > 0) {
    line(ctx, kLineAskProposal, 1, 0);
    ctx.display->showText(shownName(ctx, answered.senderName.view()));
    line(ctx, kLineAskProposalEnd);
    if (yesEchoed(ctx)) {
      kind = kMailOffer;
      --player.sexTurns;
    }
  }
  line(ctx, kLineAskQuote, 1, 0);
  const bool quote = yesEchoed(ctx);

  TypingFile file(ctx);
  line(ctx, kLineTypeLetter, 1, 1);
  Typing typing;
  if (quote) {
    for (const MessageLine &quoted : ownLines) {
      file.add(quoted);
      typing.lines.push_back(quoted);
      ctx.display->showText("`9>`2");
      ctx.display->showText(messageLineText(quoted));
      ctx.kit->kitDisplay("\n\r");
    }
  }
  const auto quotedCount = static_cast<int16_t>(typing.lines.size());
  typeMessage(ctx, file, typing);

  bool posted = false;
  if (typing.post) {
    MailEntry entry = MailEntry::answering(player, answered, kind);
    entry.quoted = quotedCount;
    posted = postAndNotify(ctx, entry, typing.lines,
                           onlineOwnerOf(ctx, answered.senderBbsName.view()), kNoticeReply);
    if (posted)
      line(ctx, kLineSent, 0, 1);
    else
      ctx.display->showText(kMailboxTrouble);
  }
  file.remove();
  if (!posted) {
    if (typing.post == false)
      line(ctx, kLineSendAborted, 0, 1);
    if (kind == kMailOffer)
      ++player.sexTurns;
  }
  ctx.store->savePlayer();
  closingWait(ctx);
}

// Kinds 999 and up: shown once, applied and deleted (false: it still waits).
bool showEvent(DoorContext &ctx, const MailEntry &entry, MailCursor &cursor) {
  Display &display = *ctx.display;
  UserRecord &player = ctx.store->player();
  display.showText("\n\r`@");
  display.showText(entry.senderName.view());
  if (entry.kind == kMailMoney) {
    // Marked and paid out as one transfer (see transfers.h).
    const std::optional<uint32_t> amount = collectMoney(ctx, entry, cursor);
    if (amount) {
      line(ctx, kLineMoneyReceived);
      ctx.kit->kitPrintf("%s", formatNumber(*amount).c_str());
      line(ctx, kLineMoneyReceivedEnd, 0, 1);
    } else {
      display.showText(kMailboxTrouble);
    }
    display.pause();
    return amount.has_value();
  }
  // Marked first, so that no effect can be taken twice.
  if (!markDeleted(ctx, entry, cursor)) {
    display.showText(kMailboxTrouble);
    display.pause();
    return false;
  }
  switch (entry.kind) {
  case kMailOfferAccepted:
    line(ctx, kLineAccepted, 0, 1);
    player.daysSinceLaid = 0;
    gainPoints(ctx, (static_cast<uint32_t>(player.level) + 1) * 50);
    catchDiseaseFrom(ctx, entry.senderDisease, entry.senderInfection);
    break;
  case kMailHadSex:
    line(ctx, kLineFooledAroundAsleep, 0, 1);
    catchDiseaseFrom(ctx, entry.senderDisease, entry.senderInfection);
    break;
  case kMailSleepAttack:
    line(ctx, kLineBeatenAsleep, 0, 1);
    break;
  default:
    break;
  }
  display.pause();
  return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TypingFile::TypingFile(DoorContext &ctx) : ctx_(ctx) {
  number_ = ctx.store->userNumber();
  write(OpenMode::kCreate, {});
}

bool TypingFile::write(OpenMode mode, std::span<const MessageLine> lines) {
  PlayerStore &store = *ctx_.store;
  DirectoryKeeper guard(store);
  store.enterFlagDir();
  std::optional<File> file = store.openShared(userFileName(number_, "tmg"), mode);
  if (!file)
    return false;
  bool ok = true;
  for (const MessageLine &line : lines)
    ok = writeLocked(line.data(), line.size(), 1, *file) == 1 && ok;
  return ok;
}

void TypingFile::add(const MessageLine &line) {
  if (number_ < 0)
    return;
  lines_.push_back(line);
  // The hold first: taking it takes up a renumbering that completed while the writer typed.
  const PlayerStore::MaintenanceHold hold = ctx_.store->holdOffMaintenance();
  const int now = ctx_.store->userNumber();
  if (now == number_) {
    write(OpenMode::kAppend, std::span<const MessageLine>(&line, 1));
    return;
  }
  number_ = now;
  write(OpenMode::kCreate, lines_);
}

void TypingFile::remove() {
  if (number_ < 0)
    return;
  // Under another number the file went with the writer's other files when he was renumbered,
  // and the name may be another player's now.
  if (number_ == ctx_.store->userNumber())
    removeName(ctx_.store->flagDir(), userFileName(number_, "tmg"));
  number_ = -1;
}

MailMark markMailDeleted(DoorContext &ctx, const MailEntry &entry, MailCursor &cursor) {
  return markEntryDeleted(ctx, entry, cursor);
}

std::optional<MailEntry> findWaiting(DoorContext &ctx, const MailEntry &entry, MailCursor &cursor) {
  std::optional<File> index = openMailFile(ctx, kMailIndexName, OpenMode::kRead);
  return index ? locateWaiting(*index, entry, cursor) : std::nullopt;
}

std::optional<MailEntry> readMailEntry(File &index, int64_t at) {
  std::array<uint8_t, MailEntry::kSize> bytes{};
  if (at < 0 || !index.seek(at) || readLocked(bytes.data(), bytes.size(), 1, index) != 1)
    return std::nullopt;
  return MailEntry::decode(bytes);
}

uint32_t moneyAmount(DoorContext &ctx, const MailEntry &entry) {
  const std::vector<MessageLine> lines = readLines(ctx, entry, 0, 1);
  return lines.empty() ? 0 : le::loadU32(lines[0].data());
}

bool postMail(DoorContext &ctx, MailEntry entry, std::span<const MessageLine> lines,
              int recipientUser, int noticeCode) {
  std::optional<int> notify;
  if (!ctx.settings.singleNodeOnly) {
    if (recipientUser < 0) {
      notify = onlineOwnerOf(ctx, entry.recipientBbsName.view());
    } else if (isOnline(ctx, recipientUser)) {
      notify = recipientUser;
    }
  }
  return postAndNotify(ctx, entry, lines, notify, noticeCode);
}

bool sendOnlineNote(DoorContext &ctx, int userNumber, const OnlineNote &note) {
  return deliverOnlineNote(ctx, userNumber, note) != NoteOutcome::kFailed;
}

NoteOutcome deliverOnlineNote(DoorContext &ctx, int userNumber, const OnlineNote &note) {
  if (!validUser(userNumber))
    return NoteOutcome::kFailed;
  PlayerStore &store = *ctx.store;
  DirectoryKeeper guard(store);
  store.enterFlagDir();
  std::array<uint8_t, OnlineNote::kSize> bytes{};
  note.encode(bytes);
  const std::string name = userFileName(userNumber, "omg");
  // The recipient reads and deletes its note file under the same lock; a file deleted while
  // this node waited for the lock is opened afresh, so that no note goes into a deleted file.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::optional<File> file = store.openShared(name, OpenMode::kAppendUpdate);
    if (!file || !file->lockWhole(true))
      return NoteOutcome::kFailed;
    struct stat st {};
    if (::fstat(file->fd(), &st) != 0)
      return NoteOutcome::kFailed;
    if (st.st_nlink == 0)
      continue;
    // A player who left (or whose node died) reads no notes: a note file made for him now
    // would greet whoever comes in under his number next. (A leaving node removes its online
    // flag before its other files, so a note written while the flag stood is removed with
    // them.)
    if (!inTheGame(store.holderOf(userNumber))) {
      if (st.st_size == 0)
        ::unlink(store.flagPath(name).c_str());
      file->unlockWhole();
      return NoteOutcome::kNotInGame;
    }
    // A note torn by a sender that died writing it (or by a full disk) is cut off first: every
    // note lies on the 76-byte grid, or all after it would be read out of line. Then one write
    // of the whole note: notes of several nodes never interleave.
    const bool written =
        cutTornNote(*file) && writeLocked(bytes.data(), bytes.size(), 1, *file) == 1;
    if (!written)
      cutTornNote(*file);
    file->unlockWhole();
    return written ? NoteOutcome::kSent : NoteOutcome::kFailed;
  }
  return NoteOutcome::kFailed;
}

bool sendOnlineNote(DoorContext &ctx, int userNumber, std::string_view text,
                    std::string_view senderName) {
  return sendOnlineNote(ctx, userNumber, OnlineNote::message(text, senderName));
}

bool sendOnlineNotice(DoorContext &ctx, int userNumber, int code, std::string_view senderName) {
  return sendOnlineNote(ctx, userNumber, OnlineNote::notice(code, senderName));
}

void noticeOnlinePlayers(DoorContext &ctx, int code, std::string_view senderName) {
  PlayerStore &store = *ctx.store;
  // One hold against the maintenance for the whole round (each note would otherwise take and
  // give up its own): file operations only, a few milliseconds even with every node on line.
  const PlayerStore::MaintenanceHold hold = store.holdOffMaintenance();
  for (const std::string &name : matchingNames(store.flagDir(), "u???????.ON")) {
    const std::optional<int> number = numberInFileName(name, 'u');
    if (number && *number != store.userNumber())
      sendOnlineNotice(ctx, *number, code, senderName);
  }
}

void readMail(DoorContext &ctx) {
  PlayerStore &store = *ctx.store;
  Display &display = *ctx.display;
  if (ctx.ripMode())
    ctx.kit->kitSendFile(kRipMailReaderName);
  MailCursor cursor;
  bool shownAny = false;
  for (;;) {
    store.enterGameDir();
    line(ctx, kLineMailFrom, 2, 0);
    std::optional<MailEntry> found = nextWaiting(ctx, cursor);
    // The heading is not left standing alone: it says there is nothing (more) to read.
    if (!found) {
      display.showText(shownAny ? "`2that's all.\n\r" : "`2nothing for you.\n\r");
      return;
    }
    const MailEntry &entry = *found;
    if (entry.kind > kMailMoney) {
      cursor.kept.push_back(entry);
      continue;
    }
    shownAny = true;

    line(ctx, kLineLetterFrom, 2, 0);
    display.showText(entry.senderName.view());
    line(ctx, kLineMailTo);
    display.showText(entry.recipientName.view());
    ctx.kit->kitDisplay("\n\r");

    if (entry.kind >= kMailOfferAccepted) {
      if (!showEvent(ctx, entry, cursor))
        cursor.kept.push_back(entry);
      continue;
    }
    if (!showLetterText(ctx, entry, cursor))
      return;

    const char key = letterAnswer(ctx, entry.kind == kMailOffer, entry.senderName.view());

    bool done = false;
    std::vector<MessageLine> ownLines;
    switch (key) {
    case 'D':
    case 'R':
      if (key == 'R') {
        // The lines a reply may quote, taken as the letter is marked (under one hold): once it
        // is marked, the next maintenance drops its text.
        const PlayerStore::MaintenanceHold hold = store.holdOffMaintenance();
        if (const std::optional<MailEntry> now = findWaiting(ctx, entry, cursor))
          ownLines = readLines(ctx, *now, std::max<int>(now->quoted, 0), now->lineCount);
      }
      if (!markDeleted(ctx, entry, cursor)) {
        display.showText(kMailboxTrouble);
        display.pause();
        break;
      }
      done = true;
      if (key == 'D') {
        line(ctx, kLineLetterDeleted, 1, 2);
        if (ctx.ripMode())
          waitForEnterUnwatched(ctx);
      } else {
        reply(ctx, entry, ownLines);
      }
      break;
    case 'O':
      done = acceptOffer(ctx, entry, cursor);
      break;
    default: // I: the letter waits
      break;
    }
    // Passed over for now; found again by what it is should the index change meanwhile.
    if (!done)
      cursor.kept.push_back(entry);
  }
}

namespace {

// S: a letter, or a love letter that offers sex (a sex turn, given back when it is not sent).
void writeLetter(DoorContext &ctx) {
  PlayerStore &store = *ctx.store;
  Display &display = *ctx.display;
  if (ctx.ripMode())
    ctx.kit->kitSendFile(kRipLetterFrameName);
  line(ctx, kLineLetterToWhom, 2, 0);
  std::optional<FoundPlayer> found = findPlayer(ctx, false);
  if (!found)
    return;
  UserRecord &player = store.player();
  bool offer = false;
  if (found->entry.sex != player.sex && player.sexTurns > 0) {
    line(ctx, kLineLoveLetterTo, 1, 0);
    display.showText(shownName(ctx, found->entry.name.view()));
    line(ctx, kLineLoveLetterToEnd);
    if (yesEchoed(ctx)) {
      offer = true;
      --player.sexTurns;
    }
  }
  TypingFile file(ctx);
  line(ctx, kLineTypeLetter, 1, 1);
  Typing typing;
  typeMessage(ctx, file, typing);
  bool posted = false;
  if (typing.post && (!typing.lines.empty() || offer)) {
    // Looked up once the letter is written: the typing may have taken a while.
    if (std::optional<CurrentPlayer> recipient = currentPlayerOf(*ctx.store, found->entry)) {
      MailEntry entry =
          MailEntry::between(player, recipient->record, offer ? kMailOffer : kMailLetter);
      posted = postMail(ctx, entry, typing.lines, recipient->userNumber, kNoticeNewMail);
    }
    if (posted)
      line(ctx, kLineSent, 0, 1);
    else
      display.showText(kMailboxTrouble);
  } else {
    line(ctx, kLineSendAborted, 0, 1);
  }
  file.remove();
  if (!posted && offer)
    ++player.sexTurns;
  store.savePlayer();
  closingWait(ctx);
}

// A: an announcement in the news.
void announce(DoorContext &ctx) {
  if (ctx.ripMode())
    ctx.kit->kitSendFile(kRipTextInputName);
  line(ctx, kLineAnnounce1, 2, 1);
  line(ctx, kLineAnnounce2, 0, 1);
  const std::string text = readInput(ctx, kAnnouncementLength);
  if (text.empty())
    return;
  addNews(ctx, text, ctx.store->player().name.view(), "", kNewsAnnouncement);
  line(ctx, kLineAnnounced, 2, 1);
  closingWait(ctx);
}

// R: the mailbox, then what the caller reads after it (the league mail).
void readMailThen(DoorContext &ctx, const std::function<void()> &afterReading) {
  readMail(ctx);
  if (afterReading)
    afterReading();
}

// O: a note to a player in the game on another node.
void sendOnlineNote(DoorContext &ctx) {
  if (ctx.settings.singleNodeOnly) {
    line(ctx, kLineNotesNeedNodes, 2, 1);
    closingWait(ctx);
    return;
  }
  if (ctx.ripMode())
    ctx.kit->kitSendFile(kRipTextInputName);
  line(ctx, kLineNoteToWhom, 2, 0);
  ctx.kit->kitDisplay("\n\r");
  std::optional<FoundPlayer> found = findPlayer(ctx, true);
  if (!found)
    return;
  line(ctx, kLineNoteTitle, 2, 0);
  line(ctx, kLineNotePrompt, 1, 1);
  const std::string text = readInput(ctx, kNoteLength);
  if (text.empty()) {
    line(ctx, kLineSendAborted, 0, 1);
  } else {
    // A recipient who left the game while the note was typed (or whose node died) is not
    // sent it, and the sender is told so.
    const std::optional<CurrentPlayer> recipient = currentPlayerOf(*ctx.store, found->entry);
    const NoteOutcome sent =
        recipient ? deliverOnlineNote(ctx, recipient->userNumber,
                                      OnlineNote::message(text, ctx.store->player().name.view()))
                  : NoteOutcome::kNotInGame;
    if (sent == NoteOutcome::kSent) {
      line(ctx, kLineNoteSent, 2, 1);
    } else if (sent == NoteOutcome::kNotInGame) {
      ctx.display->showText(kNoteNotSent);
    } else {
      ctx.display->showText(kMailboxTrouble);
    }
  }
  closingWait(ctx);
}

// C: the help on colour codes.
void colourHelp(DoorContext &ctx) {
  ctx.kit->kitDisplay("\n\r\n\r");
  if (ctx.ripMode()) {
    ctx.kit->kitSendFile(kRipBackdropName);
    ctx.kit->kitSendFile(kRipTextPanelName);
  }
  ctx.texts->showMenu(kMenuColorsHelp);
  ctx.display->pause();
}

using AfterReading = const std::function<void()>;

constexpr MenuChoice<AfterReading> kMailChoices[] = {
    {.key = 'S', .act = writeLetter},    {.key = 'A', .act = announce},
    {.key = 'R', .actOn = readMailThen}, {.key = 'O', .act = sendOnlineNote},
    {.key = 'C', .act = colourHelp},     {.key = 'Q', .leaves = always},
};
constexpr Menu<AfterReading> kMailMenu = {.keys = "SAROCQ?\n\r",
                                          .section = kMenuMail,
                                          .titleLine = kLineMailTitle,
                                          .choices = kMailChoices};

} // namespace

void mailMenu(DoorContext &ctx, const std::function<void()> &afterReading) {
  runMenu(ctx, kMailMenu, afterReading);
}

namespace {

// The notes and notices waiting for the player, shown over the screen.
void showWaitingNotes(DoorContext &ctx) {
  Kit &kit = *ctx.kit;
  PlayerStore &store = *ctx.store;
  store.waitForMaintenance();

  struct BusyGuard {
    PlayerStore &store;
    explicit BusyGuard(PlayerStore &s) : store(s) { store.setBusy(true); }
    ~BusyGuard() { store.setBusy(false); }
  } busy(store);
  DirectoryKeeper guard(store);
  store.enterFlagDir();

  Display &display = *ctx.display;
  const bool rip = ctx.ripMode();
  const std::string noteName = userFileName(store.userNumber(), "omg");
  if (!store.flagExists(noteName))
    return;

  // Read and delete under the senders' lock: a note sent meanwhile waits for the next check.
  std::vector<OnlineNote> notes;
  {
    std::optional<File> file = store.openShared(noteName, OpenMode::kUpdate);
    if (!file)
      return;
    if (!file->lockWhole(true))
      return;
    // Whole notes on the 76-byte grid; a torn one at the end (its sender died writing it) is
    // dropped.
    const int64_t size = file->size();
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(size, 0)) / OnlineNote::kSize *
                               OnlineNote::kSize);
    if (!bytes.empty() && file->seek(0) && readLocked(bytes.data(), bytes.size(), 1, *file) == 1) {
      for (size_t at = 0; at < bytes.size(); at += OnlineNote::kSize)
        notes.push_back(OnlineNote::decode(
            std::span<const uint8_t, OnlineNote::kSize>(bytes.data() + at, OnlineNote::kSize)));
    }
    removeName(store.flagDir(), noteName);
  }
  if (notes.empty())
    return;

  bool saved = false;
  if (!rip) {
    display.saveScreen();
    saved = true;
    line(ctx, kLineIncoming, 2, 1);
  }
  bool mailWaiting = false;
  bool anyNotice = false;
  for (const OnlineNote &note : notes) {
    const std::string sender(note.senderName.view());
    if (note.isNotice()) {
      anyNotice = true;
      if (rip) {
        line(ctx, kLineIncoming, 2, 1);
        waitForEnterUnwatched(ctx);
        kit.kitDisplay("\n\r!|1\x1b"
                       "0000((");
        kit.kitDisplay(stripCodes(sender));
      } else {
        display.showText("`0");
        display.showText(sender);
      }
      line(ctx, noticeLine(note.noticeCode()), 0, 1);
      if (rip)
        waitForEnterUnwatched(ctx);
      mailWaiting = note.noticeCode() < 10;
    } else {
      if (rip) {
        if (!saved) {
          display.saveScreen();
          saved = true;
        }
        kit.kitDisplay("\n\r");
        kit.kitSendFile(kRipTextInputName);
        display.showText("`%You get a message!\n\r");
      }
      display.showText("`0");
      display.showText(note.messageText());
      if (!sender.empty()) {
        line(ctx, kLineNoticeSeparator);
        display.showText(sender);
        kit.kitDisplay("\n\r");
      }
    }
  }

  if (mailWaiting) {
    line(ctx, kLineReadMailNow);
    if (yesEchoed(ctx, "YN\n\r", 'Y'))
      readMail(ctx);
    store.enterFlagDir();
  } else if (!rip || !anyNotice) {
    line(ctx, kLinePressEnter, 1, 0);
    kit.kitPoll();
    waitForEnterUnwatched(ctx);
  }
  if (saved)
    display.restoreScreen();
}

// A challenge to a fight between nodes (u%07d.chl, the challenger's user number) is answered
// over the screen, which comes back afterwards.
void takeWaitingChallenge(DoorContext &ctx) {
  PlayerStore &store = *ctx.store;
  if (!ctx.takeChallenge || !store.hasPlayer())
    return;
  const std::string name = userFileName(store.userNumber(), "chl");
  if (!store.flagExists(name))
    return;
  int challenger = -1;
  {
    File file = openFile(store.flagPath(name), OpenMode::kRead);
    uint8_t bytes[2];
    if (file && file.size() == 2 && readLocked(bytes, sizeof bytes, 1, file) == 1)
      challenger = le::loadI16(bytes);
  }
  DirectoryKeeper guard(store);
  ctx.display->saveScreen();
  ctx.takeChallenge(challenger);
  ctx.display->restoreScreen();
}

} // namespace

void checkNotices(DoorContext &ctx) {
  ctx.kit->kitPoll();
  PlayerStore &store = *ctx.store;
  if (store.busy() || ctx.settings.singleNodeOnly || !store.hasPlayer() || ctx.onlineFight)
    return;
  showWaitingNotes(ctx);
  takeWaitingChallenge(ctx);
}

void installMailHooks(DoorContext &ctx) {
  ctx.display->hooks().checkNotices = [&ctx] { checkNotices(ctx); };
}

} // namespace gp
