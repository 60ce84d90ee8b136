// Money between players goes through the mail: the sender's record gives it up, a money entry
// carries it, and the receiver's record takes it when he reads the entry. Those are writes to
// different files, and a node can die between any two of them. So every transfer keeps a note of
// itself, t%07d.mny in the flag directory (named by the user number of the player whose node
// makes it), from before its first write to after its last, and makes its writes in an order
// the note can be checked against:
//
//  sending:    the record as it stands (user file, then snapshot); the note; the record less the
//              amount; the money entry; the note goes.
//  collecting: the record as it stands; the note; the entry marked read; the record plus the
//              amount; the note goes.
//
// While a note exists the user file holds the player's money either as the note found it or as
// the transfer leaves it, and nothing but the transfer changes it (the node holds the files
// against the maintenance throughout). Whoever finds the note of a node that died in between
// (the player's next login, the daily maintenance, the recovery) finishes the bookkeeping: the
// money is afterwards with the sender, in the mail, or with the receiver, exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/records.h"
#include "league/league_mail.h"

namespace gp {

struct DoorContext;
struct MailCursor;
struct MailEntry;
class PlayerStore;

inline constexpr std::string_view kTransferNotePattern = "t???????.mny";
std::string transferNoteName(int userNumber);

// A transfer under way, 96 bytes:
//   off size field
//     0   4 magic "GPTR"
//     4   1 kind: 1 sending, 2 collecting
//     5   3 spare (0)
//     8   4 amount (u32)
//    12   4 moneyBefore (u32): the player's money when the note was written
//    16   8 mark (i64): sending, the first line of GP3077.MSG the entry's text can start at;
//             collecting, the byte position of the entry in GP3077.MSX
//    24  36 ownerBbsName: the player making the transfer
//    60  36 otherBbsName: the receiver (sending) or the sender (collecting)
struct TransferNote {
  static constexpr size_t kSize = 96;
  // kLeagueCollecting: a league money letter taken from GPIBBS.MIN (mark: the record's byte
  // position there; otherBbsName: the sender at his BBS). kLeagueSending: league mail the owner
  // pays for (money he sends, a hitman he hires); mark: the serial of its MSGID; the note file
  // carries the mail record after the note.
  enum Kind : uint8_t { kSending = 1, kCollecting = 2, kLeagueCollecting = 3, kLeagueSending = 4 };

  uint8_t kind = kSending;
  uint32_t amount = 0;
  uint32_t moneyBefore = 0;
  int64_t mark = 0;
  FixedText<36> ownerBbsName;
  FixedText<36> otherBbsName;

  void encode(std::span<uint8_t, kSize> out) const;
  // Nothing when the bytes are not a note.
  static std::optional<TransferNote> decode(std::span<const uint8_t, kSize> in);
  bool operator==(const TransferNote &) const = default;
};

// Sends amount (1 .. the player's money) from the current player to the player with the given
// record (found by his BBS name) as a money entry, saving the player. False, with the money
// back with the player, when nothing could be posted or the recipient is no longer in the game
// (his mail would be purged, and the money with it).
bool sendMoneyTo(DoorContext &ctx, const UserRecord &recipient, uint32_t amount);

// Takes the money of a waiting money entry of the current player, the one the reader's cursor
// read last: marks it read and adds its amount (as much as the player can hold), saving the
// player. The amount taken; nothing when the entry could not be marked or was gone already.
std::optional<uint32_t> collectMoney(DoorContext &ctx, const MailEntry &entry, MailCursor &cursor);
// The same for an entry read at p - 140 of GP3077.MSX by a reader that passed no other entries.
std::optional<uint32_t> collectMoney(DoorContext &ctx, const MailEntry &entry, int64_t &p);

// Takes the money of a league money letter for the current player: the record at byte `at` of
// GPIBBS.MIN, from the player sender, carrying amount. In the order of collectMoney, with its
// note: markHandled marks the record handled (false: another node was first or the file
// changed, and nothing is taken), then the amount is added and the player saved. The amount
// taken.
std::optional<uint32_t> collectLeagueMoney(DoorContext &ctx, uint32_t amount, int64_t at,
                                           const FixedText<36> &sender,
                                           const std::function<bool()> &markHandled);

// The current player pays amount (1 .. his money) for league mail, in the order of
// sendMoneyTo: his record as it stands; the note with the mail and the serial of its MSGID; the
// record less the amount; send(serial) sends the mail under that serial; the note goes. The
// settlement of a note a killed node left sends the mail again under the same serial when the
// money had left the player (the receiving member applies a message once) and sends nothing
// otherwise. False, with the money back with the player, when the mail could not be sent.
bool payForLeagueMail(DoorContext &ctx, uint32_t amount, const league::LeagueMail &mail,
                      const std::function<bool(uint32_t serial)> &send);

// Finishes the transfer a dead node left for player userNumber, if any (not when the player is
// online on a running node). Runs under the node's hold or inside the maintenance.
void settleTransfer(PlayerStore &store, int userNumber);
// The same for every note in the flag directory.
void settleTransfers(PlayerStore &store);

} // namespace gp
