/*
 * Moves money and weapons between two players' records so that a node dying half-way neither loses
 * nor doubles them. Each trade first writes a note to the flag directory, then changes the records
 * one at a time, and removes or renames the note as it goes. A later settling compares the note
 * with the records to see which step was reached and finishes or drops the trade. TradeLock lets
 * one trade run at a time and settles the notes left behind before the new one starts.
 */
#include "game/player/trades.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "common/ascii_case.h"
#include "common/dosfs.h"
#include "common/file_io.h"
#include "common/le.h"
#include "common/record_file.h"
#include "game/door/crash_points.h"
#include "game/door/door_context.h"

namespace gp {
namespace {

constexpr std::array<uint8_t, 4> kMagic = {'G', 'P', 'L', 'T'};
constexpr uint8_t kLastWeapon = 11;

// The crash points are optional: settling without a door context passes none.
void step(CrashPoints *crash, std::string_view what) {
  if (crash)
    crash->step(what);
}

// Number 12 with the letter r gives r0000012.lot. The buffer also fits the largest 32-bit number:
// one letter, ten digits, four characters of ending and the terminator are exactly 16.
std::string noteName(char letter, uint32_t number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%07u.lot", letter, number);
  return buf;
}

// A whole new file renamed over the name: a reader finds it complete or not at all.
bool writeWhole(const std::string &target, std::span<const uint8_t> bytes) {
  return replaceFileWhole(target, bytes, processTemporaryFor(target)).ok();
}

bool writeNote(const PlayerStore &store, const std::string &name, const TradeNote &note) {
  std::array<uint8_t, TradeNote::kSize> bytes{};
  note.encode(bytes);
  return writeWhole(store.flagPath(name), bytes);
}

// A note must have exactly the encoded size and decode cleanly; a missing, short or foreign file
// gives no note.
std::optional<TradeNote> readNote(const PlayerStore &store, const std::string &name) {
  File file = openFile(store.flagPath(name), OpenMode::kRead);
  std::array<uint8_t, TradeNote::kSize> bytes{};
  if (!file || file.size() != static_cast<int64_t>(bytes.size()) ||
      readLocked(bytes.data(), bytes.size(), 1, file) != 1)
    return std::nullopt;
  return TradeNote::decode(bytes);
}

// Compares with the room left instead of adding first, so the sum cannot wrap: 4294967290 plus 10
// stops at 4294967295.
uint32_t addCapped(uint32_t money, uint32_t amount) {
  return money + std::min(amount, UINT32_MAX - money);
}

uint32_t lessCapped(uint32_t money, uint32_t amount) {
  return amount >= money ? 0 : money - amount;
}

// A pending note becomes loot in transit: renamed to the first free r%07d.lot, never over
// another player's loot.
bool publish(const PlayerStore &store, const std::string &pending) {
  const std::string from = store.flagPath(pending);
  // Seven digits give ten million names, from r0000000.lot to r9999999.lot; the loop stops before
  // the names would grow longer.
  for (uint32_t n = 0; n < 10000000; ++n) {
    const std::string name = noteName('r', n);
    if (nameExists(store.flagDir(), name))
      continue;
    const std::string to = store.flagPath(name);
    // The check above only skips names known to be taken. This rename refuses an existing target,
    // so a name that appears after the check moves the search on rather than being overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
      return true;
    if (errno != EEXIST)
      return false;
  }
  return false;
}

// Where a player of a trade is: the current player of this node, a stored record nobody plays,
// a record a running node holds, or no longer in the game.
struct Party {
  // A party nobody was found for keeps these defaults: gone, number -1 and an empty record, which
  // callers must not compare with a note.
  enum Where { kMe, kStored, kRunning, kGone } where = kGone;
  int number = -1;
  UserRecord record;
};

// Settles notes and changes the records they concern. The users read by readUsers are shared by
// locate and change, so readUsers must succeed before anybody but the current player can be
// located.
class Settler {
public:
  Settler(PlayerStore &store, CrashPoints *crash) : store_(store), crash_(crash) {}

  bool readUsers() {
    std::optional<File> users = store_.openGameFile(kUserFileName, OpenMode::kRead);
    if (!users)
      return false;
    readRecords<UserRecord>(*users, kMaxPlayers, users_);
    return true;
  }

  // Notes name people, not record numbers, and both names must match: a record that now belongs to
  // somebody else is not taken for him. The current player is tried first, since his record in
  // memory may be newer than the file.
  Party locate(const FixedText<36> &bbsName, const FixedText<25> &name) {
    Party party;
    if (store_.hasPlayer() && store_.player().bbsName == bbsName && store_.player().name == name) {
      party.where = Party::kMe;
      party.number = store_.userNumber();
      party.record = store_.player();
      return party;
    }
    for (size_t n = 0; n < users_.size(); ++n) {
      const UserRecord &r = users_[n];
      if (r.bbsName == bbsName && r.name == name) {
        party.number = static_cast<int>(n);
        party.where = heldByNode(store_.holderOf(party.number)) ? Party::kRunning : Party::kStored;
        // A dead node's snapshot of him is his newest state: the notes are checked against it,
        // as the guarded write changes it.
        party.record = store_.deadNodeSnapshot(party.number, r).value_or(r);
        return party;
      }
    }
    return party;
  }

  // Changes a party's record (the current player's, or a stored one nobody plays); false when
  // it could not be written.
  bool change(Party &party, const std::function<void(UserRecord &)> &fn) {
    if (party.where == Party::kMe) {
      fn(store_.player());
      // The copy in the party follows the change, so the caller goes on with the new values.
      party.record = store_.player();
      return checkpointPlayer(store_, crash_);
    }
    if (party.where != Party::kStored)
      return false;
    UserRecord after;
    // The located record is handed over as the expected state, and any result other than a
    // completed write counts as failure.
    if (store_.changeStoredPlayer(party.number, party.record, fn, &after) !=
        PlayerStore::StoredChange::kWritten)
      return false;
    party.record = after;
    // The list is brought up to date as well, so a later note in the same pass that concerns this
    // player starts from the new record.
    if (static_cast<size_t>(party.number) < users_.size())
      users_[static_cast<size_t>(party.number)] = after;
    return true;
  }

  // Loot in transit (carrier r%07d.lot) collected into the taker's record.
  uint32_t collect(const TradeNote &loot, const std::string &carrierName, uint32_t carrier,
                   Party &taker) {
    // The order lets a settling tell where a collection stopped. With the carrier note still
    // there, nothing was paid and the collecting note is dropped. With the carrier gone and the
    // money still at the noted amount, the payment is made then. With the money changed, it was
    // already paid and just the note is removed.
    TradeNote note = loot;
    note.kind = TradeNote::kCollecting;
    note.takerMoneyBefore = taker.record.money;
    note.carrier = carrier;
    const std::string name = noteName('c', static_cast<uint32_t>(taker.number));
    if (!writeNote(store_, name, note))
      return 0;
    step(crash_, "the collecting note written");
    // If the carrier note stays, the collection is withdrawn: paying now would leave a note that
    // pays the same loot again.
    if (!removeName(store_.flagDir(), carrierName)) {
      removeName(store_.flagDir(), name);
      return 0;
    }
    step(crash_, "the loot's carrier note removed");
    if (!change(taker, [&](UserRecord &r) { r.money = addCapped(r.money, loot.amount); }))
      return 0; // the note stays: the money reaches him when it is settled
    step(crash_, "the loot added to the taker's record");
    removeName(store_.flagDir(), name);
    return loot.amount;
  }

  // A loot note not yet published. If the giver was stripped, the loot goes into transit; if not,
  // he still has his money and the note is dropped. With 500 noted as both money and amount, an
  // unconscious giver holding 0 was stripped, one holding 500 was not.
  void pending(const std::string &name, const TradeNote &note) {
    Party giver = locate(note.giverBbsName, note.giverName);
    if (giver.where == Party::kRunning)
      return; // his node settles it
    const UserRecord &r = giver.record;
    const bool taken = giver.where != Party::kGone && r.status == kStatusUnconscious &&
                       r.money == lessCapped(note.giverMoneyBefore, note.amount);
    if (taken)
      publish(store_, name);
    else
      removeName(store_.flagDir(), name);
  }

  // A collection that stopped half-way. The taker's money before it, kept in the note, shows
  // whether the loot reached him.
  void collecting(const std::string &name, const TradeNote &note) {
    const std::string carrierName = noteName('r', note.carrier);
    // The carrier's number alone proves nothing, as publish may have given a freed name to another
    // loot; taker and amount must match too.
    if (std::optional<TradeNote> loot = readNote(store_, carrierName);
        loot && loot->kind == TradeNote::kLoot && loot->takerBbsName == note.takerBbsName &&
        loot->takerName == note.takerName && loot->amount == note.amount) {
      removeName(store_.flagDir(), name); // still in transit: collected again later
      return;
    }
    Party taker = locate(note.takerBbsName, note.takerName);
    if (taker.where == Party::kRunning || (taker.where == Party::kStored && transferOpen(taker)))
      return;
    // A taker who is gone, or whose money has moved from the noted amount, needs no payment and
    // the note goes. A failed write keeps the note for another settling.
    if (taker.where != Party::kGone && taker.record.money == note.takerMoneyBefore &&
        !change(taker, [&](UserRecord &r) {
          // Tested again on the record actually being changed, which need not be the one located
          // above.
          if (r.money == note.takerMoneyBefore)
            r.money = addCapped(r.money, note.amount);
        }))
      return;
    removeName(store_.flagDir(), name);
  }

  // Completes an exchange on both sides. Each side changes only while it still has its old weapon,
  // so repeating it is harmless: with 7 noted for the giver and 3 for the taker, a giver holding 7
  // gets 3 and a taker holding 3 gets 7, while a side already changed is left alone.
  void weapons(const std::string &name, const TradeNote &note) {
    Party giver = locate(note.giverBbsName, note.giverName);
    if (giver.where == Party::kRunning) {
      const std::string swp = userFileName(giver.number, "swp");
      // A running giver's record belongs to his node, so the change is left for it as a file of
      // two bytes, weapon then disease. One that is already waiting is not replaced.
      if (!nameExists(store_.flagDir(), swp)) {
        const std::array<uint8_t, 2> bytes = {note.takerWeapon, note.disease};
        writeWhole(store_.flagPath(swp), bytes);
      }
    } else if (giver.where != Party::kGone && giver.record.weapon == note.giverWeapon) {
      change(giver, [&](UserRecord &r) {
        if (r.weapon == note.giverWeapon)
          r.weapon = note.takerWeapon;
      });
    }
    Party taker = locate(note.takerBbsName, note.takerName);
    // The note stays, so the taker's side can be settled later.
    if (taker.where == Party::kRunning)
      return;
    if (taker.where != Party::kGone && taker.record.weapon == note.takerWeapon &&
        !change(taker, [&](UserRecord &r) {
          if (r.weapon == note.takerWeapon)
            r.weapon = note.giverWeapon;
        }))
      return;
    removeName(store_.flagDir(), name);
  }

  // Loot in transit: collected for the current player, or for a taker nobody plays (once a
  // transfer his dead node left half-way is settled: its note is checked against his money).
  uint32_t loot(const std::string &name, const TradeNote &note) {
    Party taker = locate(note.takerBbsName, note.takerName);
    if (taker.where == Party::kRunning || (taker.where == Party::kStored && transferOpen(taker)))
      return 0;
    if (taker.where == Party::kGone) {
      // The winner left the game: his money went with him.
      removeName(store_.flagDir(), name);
      return 0;
    }
    // The number in the file name goes into the collecting note, which is how a later settling
    // finds this carrier again.
    const std::optional<int> carrier = numberInFileName(name, 'r');
    if (!carrier)
      return 0;
    const uint32_t got = collect(note, name, static_cast<uint32_t>(*carrier), taker);
    // Loot paid to another player is settled too, but not reported as the current player's gain.
    return taker.where == Party::kMe ? got : 0;
  }

  // A money transfer of his (t%07d.mny, game/mail/transfers.h) waits to be settled.
  bool transferOpen(const Party &party) const {
    char name[16];
    std::snprintf(name, sizeof name, "t%07d.mny", party.number);
    return nameExists(store_.flagDir(), name);
  }

  // Every note, in the order the trades make them; what the current player collected.
  uint32_t all() {
    // Without notes the user file is not read at all, which keeps the usual case cheap.
    const std::vector<std::string> names = matchingNames(store_.flagDir(), kTradeNotePattern);
    if (names.empty() || !readUsers())
      return 0;
    uint32_t collected = 0;
    // Pending notes come first because they may turn into loot in transit, which the last round
    // then collects. Half-way collections come before loot, so that a dropped collecting note has
    // its carrier collected afresh in the same pass.
    for (const char kind : {'p', 'c', 'w', 'r'}) {
      // Listed again for each kind, since the rounds before may have created and removed notes.
      for (const std::string &name : matchingNames(store_.flagDir(), kTradeNotePattern)) {
        if (asciiLower(name[0]) != kind)
          continue;
        const std::optional<TradeNote> note = readNote(store_, name);
        if (!note) {
          continue; // not a note of a trade: left for the sysop
        }
        switch (kind) {
        case 'p':
          // The kind inside the note must agree with the letter of its name; a mismatch is left
          // untouched.
          if (note->kind == TradeNote::kLoot)
            pending(name, *note);
          break;
        case 'c':
          if (note->kind == TradeNote::kCollecting)
            collecting(name, *note);
          break;
        case 'w':
          if (note->kind == TradeNote::kWeapons)
            weapons(name, *note);
          break;
        case 'r':
          if (note->kind == TradeNote::kLoot)
            collected = addCapped(collected, loot(name, *note));
          break;
        }
      }
    }
    return collected;
  }

  PlayerStore &store() { return store_; }
  CrashPoints *crash() { return crash_; }

private:
  PlayerStore &store_;
  CrashPoints *crash_;
  std::vector<UserRecord> users_;
};

// Fills in just the kind and the two identities; amounts, weapons and disease are up to the
// caller.
TradeNote between(const UserRecord &giver, const UserRecord &taker, TradeNote::Kind kind) {
  TradeNote note;
  note.kind = kind;
  note.giverBbsName = giver.bbsName;
  note.giverName = giver.name;
  note.takerBbsName = taker.bbsName;
  note.takerName = taker.name;
  return note;
}

} // namespace

// Four bytes of magic, four single bytes and four little-endian numbers fill the first 24 bytes.
// The texts follow without gaps at 24, 60, 85 and 121, their widths of 36 and 25 ending the last
// one at 146. decode must use the same offsets.
void TradeNote::encode(std::span<uint8_t, kSize> out) const {
  std::fill(out.begin(), out.end(), 0);
  std::memcpy(out.data(), kMagic.data(), kMagic.size());
  out[4] = kind;
  out[5] = giverWeapon;
  out[6] = takerWeapon;
  out[7] = disease;
  le::storeU32(out.data() + 8, amount);
  le::storeU32(out.data() + 12, giverMoneyBefore);
  le::storeU32(out.data() + 16, takerMoneyBefore);
  le::storeU32(out.data() + 20, carrier);
  giverBbsName.store(out.data() + 24);
  giverName.store(out.data() + 60);
  takerBbsName.store(out.data() + 85);
  takerName.store(out.data() + 121);
}

std::optional<TradeNote> TradeNote::decode(std::span<const uint8_t, kSize> in) {
  // Kinds and weapons out of range are refused here, so the settling code can put a noted weapon
  // into a record without testing it again.
  if (std::memcmp(in.data(), kMagic.data(), kMagic.size()) != 0 || in[4] < kLoot ||
      in[4] > kWeapons || in[5] > kLastWeapon || in[6] > kLastWeapon)
    return std::nullopt;
  TradeNote note;
  note.kind = in[4];
  note.giverWeapon = in[5];
  note.takerWeapon = in[6];
  note.disease = in[7];
  note.amount = le::loadU32(in.data() + 8);
  note.giverMoneyBefore = le::loadU32(in.data() + 12);
  note.takerMoneyBefore = le::loadU32(in.data() + 16);
  note.carrier = le::loadU32(in.data() + 20);
  note.giverBbsName.load(in.data() + 24);
  note.giverName.load(in.data() + 60);
  note.takerBbsName.load(in.data() + 85);
  note.takerName.load(in.data() + 121);
  return note;
}

// Writes the user record first and saves the player only if that worked. The trades call it before
// writing a note, so that what the note says about the current player matches his stored record.
bool checkpointPlayer(PlayerStore &store, CrashPoints *crash) {
  if (!store.writeUserRecord(true))
    return false;
  step(crash, "the player's record written");
  store.savePlayer();
  return true;
}

void applySwapBytes(UserRecord &record, std::span<const uint8_t> bytes) {
  // A file of any other length is ignored whole, so weapon and disease change together or not at
  // all.
  if (bytes.size() != 2)
    return;
  // A weapon above 11 leaves the present one, while a disease above 4 is cut to 4: the bytes 3 and
  // 9 give weapon 3 and disease 4.
  if (bytes[0] <= kLastWeapon)
    record.weapon = bytes[0];
  record.disease = bytes[1] > 4 ? 4 : bytes[1];
}

// Maintenance is held off before the lock is asked for. If the file cannot be opened or locked it
// is closed and nothing is settled; callers that trade must therefore ask held() first.
TradeLock::TradeLock(PlayerStore &store, CrashPoints *crash) : hold_(store.holdOffMaintenance()) {
  file_ = openFile(store.flagPath(kTradeLockName), OpenMode::kOpenOrCreate);
  if (!file_ || !file_.lockWhole(true)) {
    file_.close();
    return;
  }
  // Settling comes before the new trade, which may reuse a note name that an unfinished one still
  // occupies.
  Settler settler(store, crash);
  collected_ = settler.all();
}

// The body runs before the members are destroyed, so the lock file is closed while maintenance is
// still held off.
TradeLock::~TradeLock() { file_.close(); }

uint32_t settleTrades(PlayerStore &store) {
  const TradeLock lock(store);
  return lock.collected();
}

uint32_t collectLoot(DoorContext &ctx) {
  CrashPoints crash = ctx.crashPoints();
  const TradeLock lock(*ctx.store, &crash);
  return lock.collected();
}

uint32_t giveUpLoot(DoorContext &ctx, const UserRecord &winner) {
  PlayerStore &store = *ctx.store;
  UserRecord &player = store.player();
  CrashPoints crash = ctx.crashPoints();
  const TradeLock lock(store, &crash);
  // Read after the lock is taken, because settling may just have added loot to this player's
  // money.
  const uint32_t amount = player.money;
  auto strip = [&] {
    player.money = 0;
    player.status = kStatusUnconscious;
  };
  if (!lock.held() || !checkpointPlayer(store, &crash)) {
    // Nothing can be put in transit safely: the loss stands, the money stays with him.
    ctx.log.write("error: the loot of " + std::string(player.name.view()) +
                  " could not be put in transit (the user file could not be written); he keeps "
                  "his money");
    player.status = kStatusUnconscious;
    store.savePlayer();
    return 0;
  }
  crash.step("the loser stored before giving up his loot");
  // Both fields hold the full sum, so the settling expects a stripped loser to have exactly 0.
  TradeNote note = between(player, winner, TradeNote::kLoot);
  note.amount = amount;
  note.giverMoneyBefore = amount;
  const std::string name = noteName('p', static_cast<uint32_t>(store.userNumber()));
  // Written before the loser is stripped. If the run ends here, the settling finds him with his
  // money and drops the note; once the stripped record is stored, it finds him unconscious with 0
  // and publishes the loot.
  const bool noted = writeNote(store, name, note);
  crash.step("the loot's note written unpublished");
  strip();
  checkpointPlayer(store, &crash);
  crash.step("the loser stored stripped");
  if (!noted || !publish(store, name)) {
    removeName(store.flagDir(), name);
    return 0;
  }
  crash.step("the loot's note published");
  return amount;
}

std::optional<uint32_t> takeFromSleeper(DoorContext &ctx, int number, const UserRecord &victim,
                                        int32_t hitPoints) {
  PlayerStore &store = *ctx.store;
  CrashPoints crash = ctx.crashPoints();
  const TradeLock lock(store, &crash);
  // Created after the lock has settled old notes, so its readUsers sees the records as that
  // settling left them.
  Settler settler(store, &crash);
  if (!lock.held() || !settler.readUsers() || !checkpointPlayer(store, &crash))
    return std::nullopt;
  crash.step("the attacker stored before taking the sleeper's loot");
  // The victim as he is now, where he is now.
  Party giver = settler.locate(victim.bbsName, victim.name);
  // The fight may have taken a while: a victim who has logged on, moved to another record or is no
  // longer alive is not robbed.
  if (giver.where != Party::kStored || giver.number != number ||
      giver.record.status != kStatusAlive)
    return std::nullopt;
  TradeNote note = between(giver.record, store.player(), TradeNote::kLoot);
  note.amount = giver.record.money;
  note.giverMoneyBefore = giver.record.money;
  const std::string name = noteName('p', static_cast<uint32_t>(number));
  if (!writeNote(store, name, note))
    return std::nullopt;
  crash.step("the loot's note written unpublished");
  bool stripped = false;
  // The write can succeed without taking anything, as the function returns early if the record has
  // changed. The flag tells the two apart.
  const bool written = settler.change(giver, [&](UserRecord &r) {
    if (r.money != note.giverMoneyBefore || r.status != kStatusAlive)
      return;
    r.money = 0;
    r.status = kStatusUnconscious;
    r.hitPoints = hitPoints;
    // Eight percent of the points are lost, rounded down: 1234 becomes 1135.
    r.points = static_cast<uint32_t>(std::trunc(r.points * 0.92));
    stripped = true;
  });
  // Nothing was taken, so the note goes and the caller gets no amount, which differs from an
  // amount of 0 taken from a penniless victim.
  if (!written || !stripped) {
    removeName(store.flagDir(), name);
    return std::nullopt;
  }
  crash.step("the sleeper's record stripped");
  if (!publish(store, name))
    return note.amount; // left pending: the next settling finds the victim stripped
  crash.step("the loot's note published");
  // The loot in transit, now collected by the winner himself.
  settler.all();
  return note.amount;
}

bool exchangeWeapons(DoorContext &ctx, int number, const UserRecord &loser, uint8_t disease) {
  PlayerStore &store = *ctx.store;
  UserRecord &player = store.player();
  CrashPoints crash = ctx.crashPoints();
  const TradeLock lock(store, &crash);
  Settler settler(store, &crash);
  if (!lock.held() || !settler.readUsers() || !checkpointPlayer(store, &crash))
    return false;
  crash.step("the winner stored before the weapon exchange");
  Party giver = settler.locate(loser.bbsName, loser.name);
  // Unlike a robbed sleeper, the loser may be playing on another node.
  if (giver.where == Party::kGone || giver.where == Party::kMe || giver.number != number)
    return false;
  // A loser in the game on his node has the weapon his node shows; a stored one his record's.
  const uint8_t theirs = giver.where == Party::kRunning ? loser.weapon : giver.record.weapon;
  const uint8_t mine = player.weapon;
  // The winner trades only upwards: with 3 against 7 they swap, while an equal or lower weapon
  // leaves both as they are.
  if (theirs <= mine || theirs > kLastWeapon)
    return false;
  TradeNote note = between(loser, player, TradeNote::kWeapons);
  note.giverWeapon = theirs;
  note.takerWeapon = mine;
  note.disease = disease;
  // Named after the winner, whose side is changed last.
  const std::string name = noteName('w', static_cast<uint32_t>(store.userNumber()));
  if (!writeNote(store, name, note))
    return false;
  crash.step("the weapon exchange's note written");
  bool given = false;
  if (giver.where == Party::kRunning) {
    const std::array<uint8_t, 2> bytes = {mine, disease};
    given = writeWhole(store.flagPath(userFileName(number, "swp")), bytes);
  } else {
    bool had = false;
    given = settler.change(giver, [&](UserRecord &r) {
      // Changed only if he still has the weapon noted; otherwise the write may succeed but counts
      // as nothing given.
      if (r.weapon == theirs) {
        r.weapon = mine;
        had = true;
      }
    }) && had;
  }
  // The winner has not been touched yet, so withdrawing the note ends the exchange without effect.
  if (!given) {
    removeName(store.flagDir(), name);
    return false;
  }
  crash.step("the winner's weapon given to the loser");
  // The winner follows once the loser's side is done. If the run ends before his record is stored,
  // the note lets a settling find his old weapon and complete the swap.
  player.weapon = theirs;
  checkpointPlayer(store, &crash);
  crash.step("the winner stored with the loser's weapon");
  // Removed last, since until then the note is what an interrupted exchange is completed from.
  removeName(store.flagDir(), name);
  return true;
}

} // namespace gp
