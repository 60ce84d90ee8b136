#include "game/mail/transfers.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/dosfs.h"
#include "common/file_io.h"
#include "common/file_names.h"
#include "common/le.h"
#include "common/player_store.h"
#include "common/shared_file.h"
#include "common/user_lookup.h"
#include "game/door/crash_points.h"
#include "game/door/door_context.h"
#include "game/mail/mail.h"
#include "game/player/trades.h"
#include "league/league_exchange.h"
#include "league/league_mail.h"
#include "league/netmail.h"

namespace gp {
namespace {

constexpr std::array<uint8_t, 4> kMagic = {'G', 'P', 'T', 'R'};

std::optional<TransferNote> readNote(const std::string &path) {
  File file = openFile(path, OpenMode::kRead);
  std::array<uint8_t, TransferNote::kSize> bytes{};
  if (!file || readLocked(bytes.data(), bytes.size(), 1, file) != 1) {
    return std::nullopt;
  }
  return TransferNote::decode(bytes);
}

// A whole new file renamed over the name: a reader finds the note complete or not at all. A
// league sending note carries its mail record after it.
bool writeNote(const PlayerStore &store, int userNumber, const TransferNote &note,
               const league::LeagueMail *mail = nullptr) {
  std::vector<uint8_t> bytes(TransferNote::kSize + (mail ? league::LeagueMail::kSize : 0));
  note.encode(std::span<uint8_t, TransferNote::kSize>(bytes.data(), TransferNote::kSize));
  if (mail) {
    mail->encode(bytes.data() + TransferNote::kSize);
  }
  return replaceFileWhole(store.flagPath(transferNoteName(userNumber)), bytes).ok();
}

// The mail record of a league sending note.
std::optional<league::LeagueMail> noteMail(const std::string &path) {
  File file = openFile(path, OpenMode::kRead);
  std::array<uint8_t, league::LeagueMail::kSize> bytes{};
  if (!file || !file.seek(TransferNote::kSize) ||
      readLocked(bytes.data(), bytes.size(), 1, file) != 1) {
    return std::nullopt;
  }
  return league::LeagueMail::decode(bytes.data());
}

// Sends the mail of a league sending note again, under its serial. False when it could not be
// (no netmail directory, a write that failed): the note stays for a later try.
bool resendLeagueMail(const PlayerStore &store, const TransferNote &note, const std::string &path) {
  const std::optional<league::LeagueMail> mail = noteMail(path);
  if (!mail) {
    return true; // a damaged note: nothing to send
  }
  league::InterBbsConfig config;
  const int game = store.settings().interBbsGameNumber;
  if (league::loadInterBbsConfig(config, game, store.gameDir()) != league::ConfigLoad::kOk) {
    return false;
  }
  config.tag = league::leagueTag(game, league::kTypeMail);
  Random random(static_cast<uint32_t>(note.mark));
  league::Netmail netmail(config, random);
  return netmail.sendLeagueMail(*mail, static_cast<uint32_t>(note.mark)) == league::IbbsStatus::kOk;
}

void removeNote(const PlayerStore &store, int userNumber) {
  removeName(store.flagDir(), transferNoteName(userNumber));
}

// Size of GP3077.MSG (0 when there is none yet).
int64_t mailTextSize(const PlayerStore &store) {
  if (!nameExists(store.gameDir(), kMailTextName)) {
    return 0;
  }
  File text = openFile(store.gamePath(kMailTextName), OpenMode::kRead);
  return text ? std::max<int64_t>(text.size(), 0) : -1;
}

bool isMoneyBetween(const MailEntry &entry, const FixedText<36> &sender,
                    const FixedText<36> &recipient) {
  return entry.kind == kMailMoney && entry.senderBbsName.view() == sender.view() &&
         entry.recipientBbsName.view() == recipient.view();
}

// Was the money entry of a sending note posted? Entries posted after the note was written have
// their text at or after its mark; only the dead node could have posted one from the owner to
// the receiver meanwhile.
bool sendingPosted(const PlayerStore &store, const TransferNote &note) {
  if (!nameExists(store.gameDir(), kMailIndexName)) {
    return false;
  }
  File index = openFile(store.gamePath(kMailIndexName), OpenMode::kRead);
  File text = openFile(store.gamePath(kMailTextName), OpenMode::kRead);
  if (!index) {
    return false;
  }
  for (int64_t at = 0;; at += MailEntry::kSize) {
    const std::optional<MailEntry> entry = readMailEntry(index, at);
    if (!entry) {
      return false;
    }
    if (entry->start < note.mark || entry->lineCount < 1 ||
        !isMoneyBetween(*entry, note.ownerBbsName, note.otherBbsName)) {
      continue;
    }
    std::array<uint8_t, kMessageLineSize> line{};
    if (text && text.seek(static_cast<int64_t>(entry->start) * kMessageLineSize) &&
        readLocked(line.data(), line.size(), 1, text) == 1 &&
        le::loadU32(line.data()) == note.amount) {
      return true;
    }
  }
}

// Was the entry of a collecting note marked read?
bool collectingMarked(const PlayerStore &store, const TransferNote &note) {
  if (!nameExists(store.gameDir(), kMailIndexName)) {
    return false;
  }
  File index = openFile(store.gamePath(kMailIndexName), OpenMode::kRead);
  const std::optional<MailEntry> entry = index ? readMailEntry(index, note.mark) : std::nullopt;
  return entry && entry->deleted != 0 &&
         isMoneyBetween(*entry, note.otherBbsName, note.ownerBbsName);
}

// Was the league letter of a league collecting note marked handled? The record at its mark is
// still the money letter from the other player to the owner (the note is settled before any
// purge of GPIBBS.MIN).
bool leagueLetterMarked(const PlayerStore &store, const TransferNote &note) {
  if (!nameExists(store.gameDir(), kLeagueMailName)) {
    return false;
  }
  File file = openFile(store.gamePath(kLeagueMailName), OpenMode::kRead);
  std::array<uint8_t, league::LeagueMail::kSize> bytes{};
  if (!file || !file.seek(note.mark) || readLocked(bytes.data(), bytes.size(), 1, file) != 1) {
    return false;
  }
  const league::LeagueMail mail = league::LeagueMail::decode(bytes.data());
  return mail.handled == 1 && mail.kind == league::kLeagueMoney &&
         mail.recipientBbsName.view() == note.ownerBbsName.view() &&
         mail.senderBbsName.view() == note.otherBbsName.view();
}

// The owner's record: at the note's number, or wherever the user file holds his BBS name.
struct OwnerRecord {
  int number = -1;
  UserRecord record;
};

std::optional<OwnerRecord> findOwner(File &users, int number, const FixedText<36> &owner) {
  std::array<uint8_t, UserRecord::kSize> bytes{};
  auto at = [&](int n) -> std::optional<UserRecord> {
    if (!users.seek(static_cast<int64_t>(n) * UserRecord::kSize) ||
        readLocked(bytes.data(), bytes.size(), 1, users) != 1) {
      return std::nullopt;
    }
    return UserRecord::decode(bytes);
  };
  if (std::optional<UserRecord> r = at(number); r && r->bbsName.view() == owner.view()) {
    return OwnerRecord{number, *r};
  }
  for (int n = 0; n < kMaxPlayers; ++n) {
    std::optional<UserRecord> r = at(n);
    if (!r) {
      break;
    }
    if (r->bbsName.view() == owner.view()) {
      return OwnerRecord{n, *r};
    }
  }
  return std::nullopt;
}

// The note of a transfer the player makes or collects: his money before it and his BBS name as
// the owner's.
TransferNote transferNote(const UserRecord &player, uint8_t kind, uint32_t amount, int64_t mark,
                          const FixedText<36> &otherBbsName) {
  TransferNote note;
  note.kind = kind;
  note.amount = amount;
  note.moneyBefore = player.money;
  note.mark = mark;
  note.ownerBbsName = player.bbsName;
  note.otherBbsName = otherBbsName;
  return note;
}

uint32_t addCapped(uint32_t money, uint32_t amount) {
  return money + std::min(amount, UINT32_MAX - money);
}

// The sending half of a transfer from its note on (the caller holds the files and has saved the
// player's record as it stands): the note, the record less the amount, post(), the note goes.
// When post fails nothing went: the money goes back.
bool sendUnderNote(DoorContext &ctx, CrashPoints &crash, const TransferNote &note,
                   const league::LeagueMail *mail, const std::function<bool()> &post) {
  PlayerStore &store = *ctx.store;
  UserRecord &player = store.player();
  const int me = store.userNumber();
  if (!writeNote(store, me, note, mail)) {
    return false;
  }
  crash.step("the sending note written");
  player.money -= note.amount;
  if (!checkpointPlayer(store)) {
    player.money += note.amount;
    store.savePlayer();
    removeNote(store, me);
    return false;
  }
  crash.step("the money taken from the sender's stored record");
  if (!post()) {
    player.money += note.amount;
    checkpointPlayer(store);
    crash.step("the money given back after a failed posting");
    removeNote(store, me);
    return false;
  }
  crash.step("the money posted");
  removeNote(store, me);
  return true;
}

} // namespace

std::string transferNoteName(int userNumber) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "t%07d.mny", userNumber);
  return buf;
}

void TransferNote::encode(std::span<uint8_t, kSize> out) const {
  std::fill(out.begin(), out.end(), 0);
  std::memcpy(out.data(), kMagic.data(), kMagic.size());
  out[4] = kind;
  le::storeU32(out.data() + 8, amount);
  le::storeU32(out.data() + 12, moneyBefore);
  le::storeU32(out.data() + 16, static_cast<uint32_t>(static_cast<uint64_t>(mark)));
  le::storeU32(out.data() + 20, static_cast<uint32_t>(static_cast<uint64_t>(mark) >> 32));
  ownerBbsName.store(out.data() + 24);
  otherBbsName.store(out.data() + 60);
}

std::optional<TransferNote> TransferNote::decode(std::span<const uint8_t, kSize> in) {
  if (std::memcmp(in.data(), kMagic.data(), kMagic.size()) != 0 ||
      (in[4] < kSending || in[4] > kLeagueSending)) {
    return std::nullopt;
  }
  TransferNote note;
  note.kind = in[4];
  note.amount = le::loadU32(in.data() + 8);
  note.moneyBefore = le::loadU32(in.data() + 12);
  note.mark = static_cast<int64_t>(static_cast<uint64_t>(le::loadU32(in.data() + 16)) |
                                   static_cast<uint64_t>(le::loadU32(in.data() + 20)) << 32);
  note.ownerBbsName.load(in.data() + 24);
  note.otherBbsName.load(in.data() + 60);
  return note;
}

bool sendMoneyTo(DoorContext &ctx, const UserRecord &recipient, uint32_t amount) {
  PlayerStore &store = *ctx.store;
  UserRecord &player = store.player();
  amount = std::min(amount, player.money);
  if (amount == 0) {
    return false;
  }
  CrashPoints crash = ctx.crashPoints();
  const PlayerStore::MaintenanceHold hold = store.holdOffMaintenance();
  // Where the recipient is now (the hold keeps him there until the entry is posted).
  const std::optional<int> recipientNumber =
      findUserByBbsName(*ctx.store, recipient.bbsName.view());
  if (!recipientNumber || !checkpointPlayer(store)) {
    return false;
  }
  crash.step("the sender stored before sending");
  const int64_t textSize = mailTextSize(store);
  if (textSize < 0) {
    return false;
  }
  const int64_t firstLine = (textSize + static_cast<int64_t>(kMessageLineSize) - 1) /
                            static_cast<int64_t>(kMessageLineSize);
  const TransferNote note =
      transferNote(player, TransferNote::kSending, amount, firstLine, recipient.bbsName);
  return sendUnderNote(ctx, crash, note, nullptr, [&] {
    const MailEntry entry = MailEntry::between(player, recipient, kMailMoney);
    const std::array<MessageLine, 1> lines = {moneyLine(amount)};
    return postMail(ctx, entry, lines, *recipientNumber, kNoticeNewMail);
  });
}

namespace {

// The collecting half of every money entry: the player stored as he is, a note of the collection
// written, the entry marked taken (by this node alone: none when another node had it), the money
// paid and stored, the note removed. A kill between any two steps leaves the note, from which
// the next login or the recovery finishes or undoes the collection.
std::optional<uint32_t> collectUnderNote(PlayerStore &store, CrashPoints &crash, uint8_t kind,
                                         uint32_t amount, int64_t mark,
                                         const FixedText<36> &otherBbsName,
                                         const std::function<bool()> &markTaken) {
  UserRecord &player = store.player();
  const int me = store.userNumber();
  if (!checkpointPlayer(store)) {
    return std::nullopt;
  }
  crash.step("the collector stored before collecting");
  if (!writeNote(store, me, transferNote(player, kind, amount, mark, otherBbsName))) {
    return std::nullopt;
  }
  crash.step("the collecting note written");
  if (!markTaken()) {
    removeNote(store, me);
    return std::nullopt;
  }
  crash.step("the money's entry marked taken");
  player.money += amount;
  checkpointPlayer(store);
  crash.step("the money added to the collector's stored record");
  removeNote(store, me);
  return amount;
}

} // namespace

std::optional<uint32_t> collectMoney(DoorContext &ctx, const MailEntry &read, MailCursor &cursor) {
  PlayerStore &store = *ctx.store;
  UserRecord &player = store.player();
  CrashPoints crash = ctx.crashPoints();
  const PlayerStore::MaintenanceHold hold = store.holdOffMaintenance();
  // A maintenance since the entry was read may have moved it and its text.
  const std::optional<MailEntry> current = findWaiting(ctx, read, cursor);
  if (!current) {
    return std::nullopt;
  }
  const MailEntry &entry = *current;
  const uint32_t amount = std::min(moneyAmount(ctx, entry), UINT32_MAX - player.money);
  const int64_t at = cursor.p - static_cast<int64_t>(MailEntry::kSize);
  // Not marked by this node: the money stays where it is.
  return collectUnderNote(store, crash, TransferNote::kCollecting, amount, at, entry.senderBbsName,
                          [&] { return markMailDeleted(ctx, entry, cursor) == MailMark::kMarked; });
}

bool payForLeagueMail(DoorContext &ctx, uint32_t amount, const league::LeagueMail &mail,
                      const std::function<bool(uint32_t serial)> &send) {
  PlayerStore &store = *ctx.store;
  UserRecord &player = store.player();
  amount = std::min(amount, player.money);
  if (amount == 0) {
    return false;
  }
  CrashPoints crash = ctx.crashPoints();
  const PlayerStore::MaintenanceHold hold = store.holdOffMaintenance();
  if (!checkpointPlayer(store)) {
    return false;
  }
  crash.step("the sender stored before paying for the letter");
  // The serial of the MSGID, as the netmail draws it.
  const uint32_t serial =
      static_cast<uint32_t>(std::time(nullptr)) + static_cast<uint32_t>(ctx.random.next());
  const TransferNote note =
      transferNote(player, TransferNote::kLeagueSending, amount, serial, mail.recipientBbsName);
  return sendUnderNote(ctx, crash, note, &mail,
                       [&] { return send(static_cast<uint32_t>(note.mark)); });
}

std::optional<uint32_t> collectLeagueMoney(DoorContext &ctx, uint32_t amount, int64_t at,
                                           const FixedText<36> &sender,
                                           const std::function<bool()> &markHandled) {
  PlayerStore &store = *ctx.store;
  UserRecord &player = store.player();
  CrashPoints crash = ctx.crashPoints();
  const PlayerStore::MaintenanceHold hold = store.holdOffMaintenance();
  amount = std::min(amount, UINT32_MAX - player.money);
  return collectUnderNote(store, crash, TransferNote::kLeagueCollecting, amount, at, sender,
                          markHandled);
}

std::optional<uint32_t> collectMoney(DoorContext &ctx, const MailEntry &entry, int64_t &p) {
  MailCursor cursor;
  cursor.p = p;
  const std::optional<uint32_t> amount = collectMoney(ctx, entry, cursor);
  p = cursor.p;
  return amount;
}

void settleTransfer(PlayerStore &store, int userNumber) {
  const std::string name = transferNoteName(userNumber);
  if (!store.flagExists(name)) {
    return;
  }
  // A running node still making its transfer has its player.
  if (heldByNode(store.holderOf(userNumber))) {
    return;
  }
  const std::optional<TransferNote> note = readNote(store.flagPath(name));
  bool resend = false;
  std::optional<OwnerRecord> owner;
  {
    File users = openFile(store.gamePath(kUserFileName), OpenMode::kRead);
    if (!users) {
      return; // left for a later try
    }
    owner = note ? findOwner(users, userNumber, note->ownerBbsName) : std::nullopt;
  }
  if (owner) {
    // Through the guarded write: the owner's newest state (a dead node's snapshot of him) is
    // what the note is checked against, and the snapshot goes with the write.
    const PlayerStore::StoredChange outcome =
        store.changeStoredPlayer(owner->number, owner->record, [&](UserRecord &r) {
          bool pay = false;
          if (note->kind == TransferNote::kLeagueSending) {
            // Paid for: the mail may or may not have gone; it goes (again).
            resend = note->amount > 0 && r.money == note->moneyBefore - note->amount;
          } else if (note->kind == TransferNote::kSending) {
            // Taken from the sender but not posted: it goes back to him.
            pay = note->amount > 0 && r.money == note->moneyBefore - note->amount &&
                  !sendingPosted(store, *note);
          } else {
            // Marked read (or handled) but not yet paid out.
            pay = r.money == note->moneyBefore &&
                  (note->kind == TransferNote::kCollecting ? collectingMarked(store, *note)
                                                           : leagueLetterMarked(store, *note));
          }
          if (pay) {
            r.money = addCapped(r.money, note->amount);
          }
        });
    if (outcome == PlayerStore::StoredChange::kFailed ||
        outcome == PlayerStore::StoredChange::kOnline) {
      return; // the note stays for a later try
    }
  }
  if (resend && !resendLeagueMail(store, *note, store.flagPath(name))) {
    return; // the note stays for a later try
  }
  removeName(store.flagDir(), name);
}

void settleTransfers(PlayerStore &store) {
  for (const std::string &name : matchingNames(store.flagDir(), kTransferNotePattern)) {
    if (const std::optional<int> number = numberInFileName(name, 't');
        number && *number < kMaxPlayers) {
      settleTransfer(store, *number);
    }
  }
}

} // namespace gp
