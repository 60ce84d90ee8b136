#include "game/street/player_fights.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "common/dosfs.h"
#include "common/file_names.h"
#include "common/line_numbers.h"
#include "common/player_store.h"
#include "common/record_file.h"
#include "common/saturating.h"
#include "game/door/door_context.h"
#include "game/lists/lists.h"
#include "game/mail/mail.h"
#include "game/mail/transfers.h"
#include "game/menus/line.h"
#include "game/menus/menu_loop.h"
#include "game/menus/menus.h"
#include "game/news/news.h"
#include "game/player/diseases.h"
#include "game/player/points.h"
#include "game/player/status.h"
#include "game/player/trades.h"
#include "game/street/bank.h"
#include "game/street/central_park.h"
#include "game/street/combat.h"
#include "game/street/fight_files.h"
#include "game/street/online_fights.h"

namespace gp {
namespace {

constexpr std::string_view kPlayerFightKeys = "KYLHTQ?\n\r";

// kLineOutOfAction as shipped, for line files that end before it.
constexpr std::string_view kShippedOutOfAction =
    "`2 is out cold or in jail till the next new day. Nobody can get at him now.";

// Said when the sleeping victim's record changed hands under the fight (he came into the game,
// or the maintenance moved him): nothing is taken.
constexpr std::string_view kVictimGone =
    "\n\r\n\r`@Your victim is not where he slept any more; there is nothing to take.\n\r";

int32_t afterDaysUnlaid(int32_t x, const UserRecord &r) {
  const double percent = 100 - 2 * r.daysSinceLaid;
  return truncToInt(x * percent / 100);
}

int32_t addictionDraw(Random &random, const UserRecord &r) {
  return isAddictiveDrug(r.drug) ? random.randomBelow(addictionPenaltyLimit(r)) : 0;
}

// The attack's marks on the flag directory: the target's .bfa naming the attacker, the attacker's
// .bfo naming the target. Taken away however the attack ends (the door's end included).
class AttackMarks {
public:
  explicit AttackMarks(DoorContext &ctx) : ctx_(ctx) {}
  ~AttackMarks() { release(); }
  AttackMarks(const AttackMarks &) = delete;
  AttackMarks &operator=(const AttackMarks &) = delete;

  // Writes .bfo, then the target's .bfa exclusively: false when another attacker has it.
  bool take(int target) {
    const int me = ctx_.store->userNumber();
    writeFightNumber(ctx_, me, "bfo", static_cast<int16_t>(target));
    if (!writeFightNumber(ctx_, target, "bfa", static_cast<int16_t>(me), true)) {
      removeFightFile(ctx_, me, "bfo");
      return false;
    }
    target_ = target;
    return true;
  }
  // The target's number as the .bfo holds it now (a renumbering keeps it up to date).
  int target() {
    if (target_ >= 0) {
      if (std::optional<int16_t> now = readFightNumber(ctx_, ctx_.store->userNumber(), "bfo");
          now && validUser(*now))
        target_ = *now;
    }
    return target_;
  }
  void release() {
    if (target_ < 0)
      return;
    const int me = ctx_.store->userNumber();
    const int target = this->target();
    // Only a .bfa that still names this attacker is his to remove.
    if (std::optional<int16_t> holder = readFightNumber(ctx_, target, "bfa");
        !holder || *holder == me)
      removeFightFile(ctx_, target, "bfa");
    removeFightFile(ctx_, me, "bfo");
    target_ = -1;
  }

private:
  DoorContext &ctx_;
  int target_ = -1;
};

// A stale mark (its owner's node is gone) is removed; a live one refuses with kLinePlayerBusy.
bool busyWith(DoorContext &ctx, int target, std::string_view extension) {
  if (!fightFileExists(ctx, target, extension))
    return false;
  const std::optional<int16_t> owner = readFightNumber(ctx, target, extension);
  if (owner && playerOnline(ctx, *owner) && *owner != ctx.store->userNumber())
    return true;
  removeFightFile(ctx, target, extension);
  return false;
}

void refuse(DoorContext &ctx, int n) {
  line(ctx, n, 2, 1);
  streetPause(ctx);
}

// The sleeping target's record at its number, when it still is the player found.
std::optional<UserRecord> storedRecord(DoorContext &ctx, int number, const UserRecord &who) {
  std::optional<File> users = ctx.store->openGameFile(kUserFileName, OpenMode::kRead);
  if (!users)
    return std::nullopt;
  std::optional<UserRecord> record = readRecordAt<UserRecord>(*users, number);
  if (!record || !(record->bbsName == who.bbsName) || !(record->name == who.name))
    return std::nullopt;
  return record;
}

struct SleeperFight {
  DoorContext &ctx;
  UserRecord &target;
  AttackMarks &marks;
};

[[noreturn]] void beatenBySleeper(SleeperFight &fight) {
  DoorContext &ctx = fight.ctx;
  UserRecord &player = ctx.store->player();
  ctx.kit->kitDisplay("\n\r\n");
  ctx.texts->showMenu(kMenuAssKickedP);
  addNews(ctx, player.loseLine.view(), player.name.view(), fight.target.name.view(),
          kNewsFightLost);
  player.status = kStatusUnconscious;
  player.money = 0;
  ctx.kit->kitRefreshStatus();
  losePoints(ctx, playerFightPoints(player.points)); // saves the player
  fight.marks.release();
  streetPause(ctx);
  ctx.kit->kitExit(10);
  throw DoorExit{10}; // not reached: kitExit ends the run
}

void sleeperHits(SleeperFight &fight, int32_t strike) {
  DoorContext &ctx = fight.ctx;
  UserRecord &player = ctx.store->player();
  showHitsYou(ctx, fight.target.name.view(), strike);
  player.hitPoints = saturatingSub(player.hitPoints, strike);
  ctx.store->savePlayer();
  if (player.hitPoints <= 0)
    beatenBySleeper(fight);
}

// The turns of the fight; true when the target fell, false when the attacker got away.
bool fightSleeper(SleeperFight &fight) {
  DoorContext &ctx = fight.ctx;
  Display &display = *ctx.display;
  UserRecord &player = ctx.store->player();
  UserRecord &target = fight.target;
  for (;;) {
    line(ctx, kLineSleeperTitle, 3, 0);
    ctx.kit->kitDisplay("\n\r\n");
    display.showText("`0");
    display.showText(target.name.view());
    const char key = readFightMove(ctx, target.hitPoints);
    if (moveRefused(ctx, key))
      continue;
    if (key == 'G') {
      if (escapeSucceeds(ctx.random)) {
        line(ctx, kLineGotAway, 2, 1);
        streetPause(ctx);
        return false;
      }
      line(ctx, kLineTripped, 2, 1);
      sleeperHits(fight, std::max(saturatingSub(sleeperStrike(ctx.random, target, 80, 80),
                                                playerDefence(ctx.random, player) / 2),
                                  0));
      continue;
    }
    if (key == 'T' && !takeDrugHit(ctx))
      continue; // nothing taken: the round is not played

    const bool attack = key == 'A' || key == 'T';
    StrikeRoll roll;
    int32_t s = 0;
    int32_t o = 0;
    for (int rolls = 1;; ++rolls) {
      roll = playerStrike(ctx.random, player, key, 80, true);
      o = sleeperStrike(ctx.random, target, 60, 70);
      const int32_t d = playerDefence(ctx.random, player) / 2;
      const int32_t e = sleeperDefence(ctx.random, target) / 2;
      o = std::max(saturatingSub(o, d), 0);
      s = std::max(saturatingSub(roll.strike, e), 0);
      if (!attack || s != 0 || o != 0 || rolls >= kMaxStrikeRolls)
        break;
    }
    if (roll.line != 0)
      line(ctx, roll.line, 2, 0);
    target.hitPoints = saturatingSub(target.hitPoints, s);
    showYouHit(ctx, target.name.view(), s);
    if (target.hitPoints <= 0)
      return true;
    sleeperHits(fight, o);
  }
}

void winAgainstSleeper(SleeperFight &fight, int foundNumber) {
  DoorContext &ctx = fight.ctx;
  UserRecord &player = ctx.store->player();
  UserRecord &target = fight.target;
  PlayerStore &store = *ctx.store;

  // The win is one trade: the victim's money as it is now (his record read again) goes to the
  // attacker, the victim is stripped, both written before anything waits for the caller. A
  // record that is no longer his, or that a node now plays, is left alone and nothing is taken.
  const int number = ctx.settings.singleNodeOnly ? foundNumber : fight.marks.target();
  const std::optional<uint32_t> taken = takeFromSleeper(ctx, number, target, target.hitPoints);

  line(ctx, kLineYouBeat, 2, 0);
  ctx.display->showText(target.name.view());
  line(ctx, kLineIntoPavement, 0, 2);
  if (!taken) {
    ctx.display->showText(kVictimGone);
    fight.marks.release();
    store.savePlayer();
    streetPause(ctx);
    return;
  }
  ctx.kit->kitRefreshStatus();
  const uint32_t gain = playerFightPoints(target.points);
  showSpoils(ctx, *taken, gain);
  gainPoints(ctx, gain);

  // The victim hears of it and the news has it before any question: a caller who hangs up at
  // one leaves the win complete.
  postMail(ctx, MailEntry::between(player, target, kMailSleepAttack), {}, number);
  addNews(ctx, player.winLine.view(), player.name.view(), target.name.view(), kNewsFightWon);

  if (player.weapon < target.weapon) {
    line(ctx, kLineTakeWeapon, 2, 0);
    ctx.display->showText(target.name.view());
    line(ctx, kLineQuestionEnd);
    // The weapons go from the records as they are now, and only while the victim sleeps.
    if (yesNo(ctx) == 'Y' && exchangeWeapons(ctx, number, target, target.disease)) {
      line(ctx, kLineNewWeapon, 1, 0);
      weaponName(ctx, player.weapon);
    }
  }

  if (player.sex != target.sex && !ctx.cleanMode() && player.sexTurns > 0) {
    if (sexOfferTaken(ctx, target)) {
      if (player.sexTurns > 0) {
        postMail(ctx, MailEntry::between(player, target, kMailHadSex), {}, number);
        haveSexWith(ctx, target);
      } else {
        line(ctx, kLineNoSexTurns, 2, 1);
      }
    }
  }

  fight.marks.release();
  store.savePlayer();
  streetPause(ctx);
}

} // namespace

bool sexOfferTaken(DoorContext &ctx, const UserRecord &loser) {
  line(ctx, kLineSexOffer, 2, 0);
  ctx.display->showText(loser.name.view());
  line(ctx, kLineQuestionEnd);
  return yesNo(ctx) == 'Y';
}

void haveSexWith(DoorContext &ctx, const UserRecord &partner) {
  UserRecord &player = ctx.store->player();
  player.daysSinceLaid = 0;
  --player.sexTurns;
  line(ctx, kLineHadSex, 1, 0);
  ctx.display->showText(partner.name.view());
  line(ctx, kLineHadSexEnd, 0, 1);
  catchDiseaseFrom(ctx, partner.disease, partner.infection);
  gainPoints(ctx, player.level * 35u + 35u);
}

namespace {

void attackSleeper(DoorContext &ctx, int number, const UserRecord &found) {
  UserRecord &player = ctx.store->player();
  PlayerStore &store = *ctx.store;
  if (player.fightsLeft == 0) {
    refuse(ctx, kLineNoFightsLeft);
    return;
  }
  if (ctx.displayMode == kRegularShown)
    ctx.displayMode = kRegular;
  const bool single = ctx.settings.singleNodeOnly;
  AttackMarks marks(ctx);
  if (!single) {
    if (busyWith(ctx, number, "bfa")) {
      refuse(ctx, kLinePlayerBusy);
      return;
    }
    // In a module on a running node (a door information file left behind by a node that died
    // or by a take-back cut short protects nobody).
    if (store.holderOf(number) == Holder::kInModule) {
      refuse(ctx, kLineInModule);
      return;
    }
    // The mark first, the target's presence second; his login marks itself online first and
    // looks for the mark second: one of the two always backs off. A player a node has, at the
    // entry menu too, is not asleep.
    if (!marks.take(number) || heldByNode(store.holderOf(number))) {
      marks.release();
      refuse(ctx, kLinePlayerBusy);
      return;
    }
  }
  // Money a dead node of his left half-way in a transfer goes where it belongs first: the win
  // changes his money, which the transfer's note is checked against.
  if (store.flagExists(transferNoteName(number))) {
    const PlayerStore::MaintenanceHold hold = store.holdOffMaintenance();
    settleTransfer(store, number);
  }
  std::optional<UserRecord> stored = storedRecord(ctx, number, found);
  if (!stored) {
    marks.release();
    refuse(ctx, kLinePlayerBusy);
    return;
  }
  UserRecord target = *stored;

  if (target.hotel >= 1 && target.hotel <= 3) {
    const uint32_t bribe = hotelBribe(target.hotel, player.level);
    line(ctx, kLineBribe, 2, 0);
    showAmount(ctx, bribe);
    line(ctx, kLineBribeEnd);
    if (yesNo(ctx) != 'Y')
      return;
    if (player.money < bribe) {
      line(ctx, kLineCantBribe, 2, 1);
      marks.release();
      streetPause(ctx);
      return;
    }
    payMoney(ctx, bribe);
  }

  --player.fightsLeft;
  store.savePlayer();
  ctx.kit->kitDisplay("\n\r\n");
  ctx.display->clearScreen();
  line(ctx, kLineSquareOff);
  ctx.display->showText(target.name.view());
  line(ctx, kLineSquareOffEnd, 0, 2);
  line(ctx, kLineWeaponOfChoice);
  weaponName(ctx, target.weapon);
  line(ctx, kLineReallyAttack, 2, 0);
  if (yesNo(ctx) != 'Y')
    return;

  SleeperFight fight{ctx, target, marks};
  if (fightSleeper(fight))
    winAgainstSleeper(fight, number);
}

} // namespace

uint32_t hotelBribe(int hotel, int attackerLevel) {
  static constexpr int kTimes[] = {0, 100, 300, 700};
  if (hotel < 1 || hotel > 3)
    return 0;
  // A hair above the product: 1.4^2 x 300 is 588 to the player, not 587.99...
  const double bribe = std::pow(1.4, attackerLevel + 1) * kTimes[hotel];
  return static_cast<uint32_t>(std::min(std::trunc(bribe * (1 + 1e-12)), 4294967295.0));
}

int32_t sleeperStrike(const UserRecord &target, int spread, int32_t addictionDraw) {
  const double strength = target.strength;
  int32_t o = truncToInt(strength * weaponFactor(target.weapon) * spread / 100);
  o = afterDaysUnlaid(o, target);
  if (isAddictiveDrug(target.drug))
    o = saturatingSub(o, addictionDraw / 60);
  return o < 0 ? 0 : o;
}

int32_t sleeperDefence(const UserRecord &target, int spread, int32_t addictionDraw) {
  const double defense = target.defense;
  int32_t e = truncToInt(defense * spread / 100);
  e = truncToInt(e * std::pow(1.2, target.level));
  e = afterDaysUnlaid(e, target);
  if (isAddictiveDrug(target.drug))
    e = saturatingSub(e, addictionDraw / 60);
  return e < 0 ? 0 : e;
}

int32_t sleeperStrike(Random &random, const UserRecord &target, int spreadBase, int spreadRange) {
  const int spread = spreadBase + random.randomBelow(spreadRange);
  return sleeperStrike(target, spread, addictionDraw(random, target));
}

int32_t sleeperDefence(Random &random, const UserRecord &target) {
  const int spread = 120 + random.randomBelow(80);
  return sleeperDefence(target, spread, addictionDraw(random, target));
}

uint32_t playerFightPoints(uint32_t points) {
  return static_cast<uint32_t>(std::trunc(points * 0.08));
}

void attackPlayer(DoorContext &ctx) {
  PlayerStore &store = *ctx.store;
  if (ctx.ripMode()) {
    ctx.kit->kitDisplay("\n\r");
    ctx.kit->kitSendFile(kRipTextInputName);
  }
  line(ctx, kLineAttackWhom, 2, 0);
  const std::string typed = inputPlayerName(ctx);
  ctx.kit->kitDisplay("\n\r");
  if (typed.empty())
    return;
  const int me = store.userNumber();
  // Players out of action are found too, so that the caller is told why he cannot attack them.
  const std::optional<FoundPlayer> found =
      searchPlayer(ctx, typed, [me](const ScoreRecord &record) {
        return record.userNumber != me &&
               (record.status == kStatusAlive || record.status == kStatusUnconscious);
      });
  if (!found) {
    streetPause(ctx);
    return;
  }
  if (found->record.status == kStatusUnconscious) {
    ctx.kit->kitDisplay("\n\r");
    ctx.display->showText(found->record.name.view());
    ctx.texts->showLine(kLineOutOfAction, kShippedOutOfAction, 0, 1);
    streetPause(ctx);
    return;
  }
  const int number = found->userNumber;
  // A node renumbered by the maintenance still goes by this number on its way out of it: what
  // is under the number now (the online flag, the marks) is that node's, not this player's.
  if (store.numberBeingLeft(number)) {
    refuse(ctx, kLinePlayerBusy);
    return;
  }
  if (!ctx.settings.singleNodeOnly && playerOnline(ctx, number)) {
    // His node runs and has its fight mark out: he fights, or waits for an answer to his own
    // challenge. (The mark is his node's to remove; whom it names may be renumbering just now.)
    if (fightFileExists(ctx, number, "fgg")) {
      refuse(ctx, kLinePlayerBusy);
      return;
    }
    if (ctx.displayMode == kRegularShown)
      ctx.displayMode = kRegular;
    challengePlayer(ctx, number);
    return;
  }
  attackSleeper(ctx, number, found->record);
}

void playerFightMenu(DoorContext &ctx) {
  static constexpr MenuChoice<> kChoices[] = {
      {.key = 'K', .act = attackPlayer},
      {.key = 'Y', .act = statusAndPause},
      {.key = 'L', .act = [](DoorContext &c) { showPlayerList(c, ListFilter::all()); }},
      {.key = 'H', .act = offerHealing},
      {.key = 'T', .act = discardResult<takeDrugHit>},
      {.key = 'Q', .leaves = always},
  };
  runMenu(ctx, Menu<>{.keys = kPlayerFightKeys,
                      .section = kMenuPFig,
                      .titleLine = kLinePlayerFightTitle,
                      .withStatus = true,
                      .choices = kChoices});
}

} // namespace gp
