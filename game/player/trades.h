// Changes that take from one player and give to another (a fight's loot, a weapon exchange)
// are made as trades: each keeps a note of itself in the flag directory, from before its first
// write to after its last, and makes its writes in an order the note can be checked against, so
// that whoever finds the note of a node that died in between finishes the trade. The notes name
// both players by BBS name and game name, never only by number: a maintenance may renumber them
// between two steps.
//
// Every trade runs under one exclusive lock (GPTRADE.LCK in the flag directory, taken after the
// node's hold against the maintenance and held for file operations only). Whoever takes the
// lock first settles every note it finds: no trade of a running node can be half-way then.
//
//  loot:     the loser's record as it stands (user file, then snapshot); p%07d.lot (pending,
//            named by the loser's number) with his money; his record stripped (money 0,
//            unconscious); the note renamed r%07d.lot: the money is in transit to the winner.
//            A pending note found later is renamed when the loser's record shows the loss and
//            removed when it does not.
//  collect:  the winner's record as it stands; c%07d.lot (named by his number) with his money;
//            the r%07d.lot taken away (only one taker can); his record plus the amount; the note
//            goes. A collect note found later pays the winner when the money left transit and
//            his record does not have it yet. The winner's own node collects; for a winner whose
//            node is gone, whoever settles collects into his stored record.
//  weapons:  the winner's record as it stands; w%07d.lot (named by his number) with both
//            weapons; the loser's weapon set (his stored record, or u%07d.swp for a loser whose
//            node still runs); the winner's weapon set; the note goes. A weapon note found later
//            sets whichever side does not have its new weapon yet (each side only while it still
//            holds the weapon the note found).
//
// The user file and the snapshot agree at every step (each record change is written to both),
// so a killed node's snapshot, taken in or not, tells the same as the user file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/file_names.h"
#include "common/player_store.h"
#include "common/records.h"
#include "common/shared_file.h"

namespace gp {

struct DoorContext;
class CrashPoints;

inline constexpr std::string_view kTradeNotePattern = "????????.lot";

// A trade's note, 160 bytes:
//   off size field
//     0   4 magic "GPLT"
//     4   1 kind: 1 loot (pending as p%07d.lot, in transit as r%07d.lot), 2 collecting,
//             3 weapon exchange
//     5   1 giverWeapon: the loser's weapon before (weapons)
//     6   1 takerWeapon: the winner's weapon before (weapons)
//     7   1 disease: the loser's disease as u%07d.swp carries it (weapons)
//     8   4 amount (u32)
//    12   4 giverMoneyBefore (u32): the loser's money before (loot)
//    16   4 takerMoneyBefore (u32): the winner's money before (collecting)
//    20   4 carrier (u32): the number in the name of the r%07d.lot taken (collecting)
//    24  36 giverBbsName,  60 25 giverName: the player who gives
//    85  36 takerBbsName, 121 25 takerName: the player who takes
//   146  14 spare (0)
struct TradeNote {
  static constexpr size_t kSize = 160;
  enum Kind : uint8_t { kLoot = 1, kCollecting = 2, kWeapons = 3 };

  uint8_t kind = kLoot;
  uint8_t giverWeapon = 0;
  uint8_t takerWeapon = 0;
  uint8_t disease = 0;
  uint32_t amount = 0;
  uint32_t giverMoneyBefore = 0;
  uint32_t takerMoneyBefore = 0;
  uint32_t carrier = 0;
  FixedText<36> giverBbsName;
  FixedText<25> giverName;
  FixedText<36> takerBbsName;
  FixedText<25> takerName;

  void encode(std::span<uint8_t, kSize> out) const;
  // Nothing when the bytes are not a note.
  static std::optional<TradeNote> decode(std::span<const uint8_t, kSize> in);
  bool operator==(const TradeNote &) const = default;
};

// The current player's record as it stands, in the user file and then in the snapshot (crash:
// a test-only crash point between the two). False when the user file could not be written.
bool checkpointPlayer(PlayerStore &store, CrashPoints *crash = nullptr);

// u%07d.swp, a weapon exchange owed to a loser: his new weapon and his disease, one byte each.
// Applied to his record with the bytes checked (a weapon byte that is no weapon is left alone).
void applySwapBytes(UserRecord &record, std::span<const uint8_t> bytes);

// The exclusive lock over trades, with every note a dead node left settled on taking it. With a
// current player, loot in transit to him is collected into his record. collected() is what he
// received. Runs under the node's hold against the maintenance (taken here) or inside the
// maintenance.
class TradeLock {
public:
  explicit TradeLock(PlayerStore &store, CrashPoints *crash = nullptr);
  ~TradeLock();
  TradeLock(const TradeLock &) = delete;
  TradeLock &operator=(const TradeLock &) = delete;
  bool held() const { return file_.holdsWholeLock(); }
  uint32_t collected() const { return collected_; }

private:
  PlayerStore::MaintenanceHold hold_;
  File file_;
  uint32_t collected_ = 0;
};

// Settles every trade note a dead node left (login, leaving, the maintenance, the recovery);
// with a current player, collects the loot in transit to him. The amount he received.
uint32_t settleTrades(PlayerStore &store);

// The same for the current player's node, with its test-only crash points.
uint32_t collectLoot(DoorContext &ctx);

// The current player lost a fight between nodes to winner: his money goes into transit to the
// winner and he is stripped (money 0, unconscious), written to the user file and the snapshot.
// The amount in transit.
uint32_t giveUpLoot(DoorContext &ctx, const UserRecord &winner);

// The current player beat the sleeping player victim (his record at number, not in the game):
// the victim's money as it is now goes to the player, the victim is stripped (money 0,
// unconscious, hitPoints, points less 8 percent). The amount taken; nothing when the record is
// no longer the victim's or a node holds him.
std::optional<uint32_t> takeFromSleeper(DoorContext &ctx, int number, const UserRecord &victim,
                                        int32_t hitPoints);

// The current player, who beat loser (at number), exchanges weapons with him: the loser gets the
// player's weapon (his stored record, or u%07d.swp with disease while his node runs), the player
// the loser's. loserWeapon is the weapon the player saw (a stored loser's record is read again).
// True when exchanged.
bool exchangeWeapons(DoorContext &ctx, int number, const UserRecord &loser, uint8_t disease);

} // namespace gp
