#include "game/street/online_fights.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/le.h"
#include "common/player_store.h"
#include "common/saturating.h"
#include "game/door/door_context.h"
#include "game/mail/mail.h"
#include "game/menus/menus.h"
#include "game/player/diseases.h"
#include "game/player/points.h"
#include "game/player/status.h"
#include "game/player/trades.h"
#include "game/street/combat.h"
#include "game/street/fight_files.h"
#include "game/street/player_fights.h"

namespace gp {
namespace {

constexpr int kLinePressEnter = 1;
constexpr int kLineQuestionEnd = 79;
constexpr int kLineNoSexTurns = 118;
constexpr int kLineOpponentHitPoints = 205;
constexpr int kLineYourHitPoints = 206;
constexpr int kLineYourMove = 207;
constexpr int kLineYouHit = 208;
constexpr int kLineFor = 209;
constexpr int kLineDamage = 210;
constexpr int kLineHitsYou = 211;
constexpr int kLineGotAway = 212;
constexpr int kLineTripped = 213;
constexpr int kLineChallengeOpen = 219;
constexpr int kLineOpponentLeft = 220;
constexpr int kLineTitle = 221;
constexpr int kLineStrikeSent = 222;
constexpr int kLineOpponentGone = 223;
constexpr int kLineOpponentGoneEnd = 224;
constexpr int kLineWaitForOpponent = 225;
constexpr int kLineOpponentEscaped = 226;
constexpr int kLineYouWon = 227;
constexpr int kLineTakeWeapon = 228;
constexpr int kLineNewWeapon = 229;
constexpr int kLineSexOffer = 230;
constexpr int kLineOpponentTripped = 231;
constexpr int kLineCaughtFrom = 232;
constexpr int kLineChallenged = 294;
constexpr int kLineGaveUp = 337;
constexpr int kLineHadSex = 339;
constexpr int kLineHadSexEnd = 340;
constexpr int kLineNoRocks = 445;

// How long a wait sleeps at most between two looks when nothing in the flag directory changes
// (a killed opponent's node leaves no trace there but its unlocked online flag).
constexpr int kLookMilliseconds = 250;

constexpr std::string_view kDamagedFiles =
    "\n\r\n\r`@The fight files between the nodes are damaged; the fight is off.\n\r";

void line(DoorContext &ctx, int n, int before = 0, int after = 0) {
  ctx.texts->showLine(n, before, after);
}

// A player's record as his node publishes it (u%07d.sts), when it is whole.
std::optional<UserRecord> publishedRecord(DoorContext &ctx, int number) {
  const std::optional<std::vector<uint8_t>> bytes = readFightFile(ctx, number, "sts");
  if (!bytes || bytes->size() != UserRecord::kSize)
    return std::nullopt;
  return UserRecord::decode(
      std::span<const uint8_t, UserRecord::kSize>(bytes->data(), UserRecord::kSize));
}

std::array<uint8_t, 4> strikeBytes(int32_t value) {
  std::array<uint8_t, 4> bytes{};
  le::storeU32(bytes.data(), static_cast<uint32_t>(value));
  return bytes;
}

// One node's side of a fight: the opponent's number and copy, the watch on the flag directory,
// and the clean-up of this node's files however the fight ends (the door's end included).
class OnlineFight {
public:
  OnlineFight(DoorContext &ctx, int opponent)
      : ctx_(ctx), opponent_(opponent), watch_(ctx.store->flagDir()),
        streetEvents_(ctx.streetEventsAllowed) {
    ctx_.onlineFight = true;
    ctx_.streetEventsAllowed = false;
  }
  ~OnlineFight() {
    removeFightFile(ctx_, me(), "fgg");
    if (challengeOpen_) {
      if (std::optional<int16_t> from = readFightNumber(ctx_, opponent_, "chl");
          !from || *from == me())
        removeFightFile(ctx_, opponent_, "chl");
    }
    ctx_.onlineFight = false;
    ctx_.streetEventsAllowed = streetEvents_;
  }
  OnlineFight(const OnlineFight &) = delete;
  OnlineFight &operator=(const OnlineFight &) = delete;

  int me() const { return ctx_.store->userNumber(); }
  int opponent() const { return opponent_; }
  UserRecord &copy() { return copy_; }
  void setChallengeOpen(bool open) { challengeOpen_ = open; }

  // Marks this node as fighting: its .fgg, holding the opponent's number.
  void join() { writeFightNumber(ctx_, me(), "fgg", static_cast<int16_t>(opponent_)); }
  bool readCopy() {
    std::optional<UserRecord> record = publishedRecord(ctx_, opponent_);
    if (!record)
      return false;
    copy_ = *record;
    return true;
  }

  // The opponent is there: his node runs (holds his online flag) and, once the fight is on, he
  // still fights (his .fgg is there).
  bool opponentThere() {
    if (!playerOnline(ctx_, opponent_))
      return false;
    return challengeOpen_ || fightFileExists(ctx_, opponent_, "fgg");
  }

  // A renumbered opponent: his node left a .fgc under his old number naming the new one.
  void followRenumbering() {
    if (!fightFileExists(ctx_, opponent_, "fgc"))
      return;
    const std::optional<int16_t> next = readFightNumber(ctx_, opponent_, "fgc");
    if (next && validUser(*next) && *next != opponent_ && !playerOnline(ctx_, opponent_) &&
        playerOnline(ctx_, *next))
      opponent_ = *next;
  }

  // Waits until done() or until the opponent is gone; true when done.
  bool waitUntil(const std::function<bool()> &done) {
    for (;;) {
      followRenumbering();
      if (done())
        return true;
      if (!opponentThere())
        return done();
      ctx_.kit->kitPoll();
      watch_.wait(kLookMilliseconds);
    }
  }
  // The challenge: until the opponent takes it (his .chl goes), he leaves, or S is pressed.
  enum class Answer { kTaken, kGone, kGaveUp };
  Answer waitForAnswer() {
    for (;;) {
      followRenumbering();
      // Taking the challenge, his node marks itself fighting first and then removes the .chl;
      // a .chl gone with no mark is a node that left (and cleared its files) or refused it.
      if (!fightFileExists(ctx_, opponent_, "chl"))
        return fightFileExists(ctx_, opponent_, "fgg") ? Answer::kTaken : Answer::kGone;
      if (!playerOnline(ctx_, opponent_))
        return Answer::kGone;
      const int key = ctx_.kit->kitGetKey(false);
      if (key == 'S' || key == 's')
        return Answer::kGaveUp;
      ctx_.kit->kitPoll();
      if (key == 0)
        watch_.wait(50);
    }
  }

  void enterWait() {
    if (!ctx_.ripMode())
      line(ctx_, kLinePressEnter, 1, 0);
    ctx_.display->getAnswer("\n\r");
  }
  // The opponent vanished in the middle of the fight.
  void opponentGone() {
    line(ctx_, kLineOpponentGone, 2, 1);
    line(ctx_, kLineOpponentGoneEnd, 0, 1);
  }
  void damaged() { ctx_.display->showText(kDamagedFiles); }

private:
  DoorContext &ctx_;
  int opponent_;
  FlagWatch watch_;
  UserRecord copy_;
  bool streetEvents_;
  bool challengeOpen_ = false;
};

// 0: the fight goes on; 1: it has ended for this node.
int fightTurn(DoorContext &ctx, OnlineFight &fight) {
  Display &display = *ctx.display;
  UserRecord &player = ctx.store->player();
  char key = 0;
  for (;;) {
    line(ctx, kLineTitle, 3, 0);
    ctx.kit->kitDisplay("\n\r\n");
    display.showText("`0");
    display.showText(fight.copy().name.view());
    line(ctx, kLineOpponentHitPoints);
    display.showText(formatNumber(fight.copy().hitPoints));
    line(ctx, kLineYourHitPoints, 1, 0);
    display.showText(formatNumber(player.hitPoints));
    ctx.kit->kitDisplay("\n\r\n");
    ctx.texts->showMenu(kMenuAttack);
    line(ctx, kLineYourMove, 1, 0);
    key = display.getAnswer("ATKPRGY\n\r");
    if (key == '\n' || key == '\r')
      key = 'A';
    ctx.kit->kitPutChar(key);
    fight.followRenumbering();
    if (key == 'Y') {
      showStatus(ctx);
      fight.enterWait();
      continue;
    }
    if (key == 'R' && player.rocks == 0) {
      line(ctx, kLineNoRocks, 2, 1);
      fight.enterWait();
      continue;
    }
    break;
  }

  const int opponentAtStart = fight.opponent();
  auto strikeApplied = [&] { return !fightFileExists(ctx, fight.opponent(), "atk"); };
  auto sendAndWait = [&](int32_t value) {
    writeFightFile(ctx, fight.opponent(), "atk", strikeBytes(value));
    line(ctx, kLineStrikeSent, 2, 1);
    if (fight.waitUntil(strikeApplied))
      return true;
    fight.opponentGone();
    removeFightFile(ctx, fight.opponent(), "atk");
    if (fight.opponent() != opponentAtStart)
      removeFightFile(ctx, opponentAtStart, "atk");
    return false;
  };
  auto end = [&] {
    removeFightFile(ctx, fight.me(), "fgg");
    fight.enterWait();
    return 1;
  };

  if (key == 'G') {
    if (escapeSucceeds(ctx.random)) {
      line(ctx, kLineGotAway, 2, 1);
      writeFightFile(ctx, fight.opponent(), "atk", strikeBytes(kStrikeEscaped));
      return end();
    }
    line(ctx, kLineTripped, 2, 1);
    return sendAndWait(kStrikeEscapeFailed) ? 0 : end();
  }
  if (key == 'T')
    takeDrugHit(ctx);
  const StrikeRoll roll = playerStrike(ctx.random, player, key, 80, true);
  if (key == 'R')
    ctx.store->savePlayer();
  if (roll.line != 0)
    line(ctx, roll.line, 2, 0);
  if (!sendAndWait(roll.strike))
    return end();
  const int32_t before = fight.copy().hitPoints;
  if (!fight.readCopy()) {
    fight.damaged();
    return end();
  }
  line(ctx, kLineYouHit, 2, 0);
  display.showText(fight.copy().name.view());
  line(ctx, kLineFor);
  display.showText(formatNumber(saturatingSub(before, fight.copy().hitPoints)));
  line(ctx, kLineDamage);
  return 0;
}

// The weapon exchange and the offer of the other sex after this node's player won.
void winnersChoices(DoorContext &ctx, OnlineFight &fight) {
  PlayerStore &store = *ctx.store;
  UserRecord &player = store.player();
  UserRecord &loser = fight.copy();
  const int number = fight.opponent();
  if (player.weapon < loser.weapon) {
    line(ctx, kLineTakeWeapon, 2, 0);
    ctx.display->showText(loser.name.view());
    line(ctx, kLineQuestionEnd);
    if (yesNo(ctx) == 'Y') {
      const uint8_t mine = player.weapon;
      // A loser still in the game gets his new weapon through u%07d.swp, one who left it in
      // his stored record; either way as a trade that survives a kill of either node.
      if (exchangeWeapons(ctx, number, loser, loser.disease)) {
        loser.weapon = mine;
        line(ctx, kLineNewWeapon, 2, 0);
        weaponName(ctx, player.weapon);
      }
    }
  }

  if (player.sex == loser.sex)
    return;
  bool answered = false;
  if (!ctx.cleanMode() && player.sexTurns > 0) {
    line(ctx, kLineSexOffer, 2, 0);
    ctx.display->showText(loser.name.view());
    line(ctx, kLineQuestionEnd);
    if (yesNo(ctx) == 'Y') {
      if (player.sexTurns > 0) {
        if (playerOnline(ctx, number)) {
          std::array<uint8_t, 4> contact{};
          le::storeI16(contact.data(), static_cast<int16_t>(player.disease));
          le::storeI16(contact.data() + 2, static_cast<int16_t>(player.infection));
          writeFightFile(ctx, number, "kik", contact);
          answered = true;
        } else {
          postMail(ctx, MailEntry::between(player, loser, kMailHadSex), {}, number);
        }
        player.daysSinceLaid = 0;
        --player.sexTurns;
        line(ctx, kLineHadSex, 1, 0);
        ctx.display->showText(loser.name.view());
        line(ctx, kLineHadSexEnd, 0, 1);
        catchDiseaseFrom(ctx, loser.disease, loser.infection);
        gainPoints(ctx, player.level * 35u + 35u);
      } else {
        line(ctx, kLineNoSexTurns, 2, 1);
      }
    }
  }
  if (!answered && playerOnline(ctx, number)) {
    std::array<uint8_t, 4> none{};
    le::storeI16(none.data(), -1);
    le::storeI16(none.data() + 2, -1);
    writeFightFile(ctx, number, "kik", none);
  }
}

[[noreturn]] void beatenOnline(DoorContext &ctx, OnlineFight &fight) {
  UserRecord &player = ctx.store->player();
  // The money goes into transit to the winner and the loss is stored before the winner hears
  // of it: whichever node is killed from here on, the money is in one place.
  const uint32_t loot = giveUpLoot(ctx, fight.copy());
  std::array<uint8_t, 8> beaten{};
  le::storeU32(beaten.data(), static_cast<uint32_t>(kStrikeBeaten));
  le::storeU32(beaten.data() + 4, loot);
  writeFightFile(ctx, fight.opponent(), "atk", beaten);
  ctx.kit->kitDisplay("\n\r\n");
  ctx.texts->showMenu(kMenuAssKickedO);
  ctx.kit->kitRefreshStatus();
  losePoints(ctx, playerFightPoints(player.points)); // saves the player
  if (player.sex != fight.copy().sex) {
    line(ctx, kLineWaitForOpponent, 2, 1);
    if (fight.waitUntil([&] { return fightFileExists(ctx, fight.me(), "kik"); })) {
      const std::optional<std::vector<uint8_t>> contact = readFightFile(ctx, fight.me(), "kik");
      removeFightFile(ctx, fight.me(), "kik");
      if (contact && contact->size() == 4) {
        const int16_t disease = le::loadI16(contact->data());
        const int16_t infection = le::loadI16(contact->data() + 2);
        if (disease != -1 || infection != -1) {
          catchDiseaseFrom(ctx, disease, infection);
          ctx.kit->kitDisplay("\n\r");
          ctx.display->showText("`0");
          ctx.display->showText(fight.copy().name.view());
          line(ctx, kLineCaughtFrom, 0, 1);
        }
      }
    } else {
      fight.opponentGone();
    }
  }
  ctx.onlineFight = false;
  if (ctx.display->hooks().checkNotices)
    ctx.display->hooks().checkNotices();
  ctx.onlineFight = true;
  fight.enterWait();
  ctx.kit->kitExit(10);
  throw DoorExit{10}; // not reached: kitExit ends the run
}

int awaitTurn(DoorContext &ctx, OnlineFight &fight) {
  UserRecord &player = ctx.store->player();
  line(ctx, kLineWaitForOpponent, 2, 1);
  auto end = [&] {
    removeFightFile(ctx, fight.me(), "fgg");
    fight.enterWait();
    return 1;
  };
  if (!fight.waitUntil([&] { return fightFileExists(ctx, fight.me(), "atk"); })) {
    fight.opponentGone();
    return end();
  }
  const std::optional<std::vector<uint8_t>> bytes = readFightFile(ctx, fight.me(), "atk");
  const std::optional<StrikeMessage> decoded =
      bytes ? decodeStrike(*bytes) : std::optional<StrikeMessage>{};
  if (!decoded) {
    removeFightFile(ctx, fight.me(), "atk");
    fight.damaged();
    return end();
  }
  const StrikeMessage message = *decoded;
  switch (message.value) {
  case kStrikeEscaped:
    line(ctx, kLineOpponentEscaped, 2, 1);
    removeFightFile(ctx, fight.me(), "atk");
    return end();
  case kStrikeEscapeFailed:
    ctx.kit->kitDisplay("\n\r\n");
    ctx.display->showText("`0");
    ctx.display->showText(fight.copy().name.view());
    line(ctx, kLineOpponentTripped, 2, 0);
    removeFightFile(ctx, fight.me(), "atk");
    return 0;
  case kStrikeBeaten: {
    line(ctx, kLineYouWon, 2, 2);
    // The loser's money is taken from transit, where his node put it before telling.
    const uint32_t loot = collectLoot(ctx);
    ctx.kit->kitRefreshStatus();
    const uint32_t gain = playerFightPoints(fight.copy().points);
    showSpoils(ctx, loot, gain);
    gainPoints(ctx, gain);
    ctx.store->savePlayer();
    winnersChoices(ctx, fight);
    removeFightFile(ctx, fight.me(), "atk");
    ctx.store->savePlayer();
    return end();
  }
  default:
    break;
  }
  const int32_t defence = playerDefence(ctx.random, player) / 2;
  const int32_t damage = std::max(saturatingSub(message.value, defence), 0);
  player.hitPoints = saturatingSub(player.hitPoints, damage);
  ctx.store->savePlayer();
  ctx.kit->kitDisplay("\n\r\n");
  ctx.display->showText("`0");
  ctx.display->showText(fight.copy().name.view());
  line(ctx, kLineHitsYou);
  ctx.display->showText(formatNumber(damage));
  line(ctx, kLineDamage);
  removeFightFile(ctx, fight.me(), "atk");
  if (player.hitPoints > 0)
    return 0;
  beatenOnline(ctx, fight);
}

} // namespace

std::optional<StrikeMessage> decodeStrike(std::span<const uint8_t> bytes) {
  if (bytes.size() != 4 && bytes.size() != 8)
    return std::nullopt;
  StrikeMessage message;
  message.value = static_cast<int32_t>(le::loadU32(bytes.data()));
  if (message.value == kStrikeBeaten) {
    if (bytes.size() != 8)
      return std::nullopt;
    message.money = le::loadU32(bytes.data() + 4);
    return message;
  }
  if (bytes.size() != 4)
    return std::nullopt;
  if (message.value >= 0 || message.value == kStrikeEscaped || message.value == kStrikeEscapeFailed)
    return message;
  return std::nullopt;
}

void challengePlayer(DoorContext &ctx, int opponent) {
  OnlineFight fight(ctx, opponent);
  fight.join();
  if (!fight.readCopy()) {
    fight.damaged();
    streetPause(ctx);
    return;
  }
  fight.setChallengeOpen(true);
  writeFightNumber(ctx, opponent, "chl", static_cast<int16_t>(fight.me()));
  line(ctx, kLineChallengeOpen, 2, 1);
  const OnlineFight::Answer answer = fight.waitForAnswer();
  if (answer != OnlineFight::Answer::kTaken) {
    removeFightFile(ctx, fight.opponent(), "chl");
    removeFightFile(ctx, fight.opponent(), "fgg");
    removeFightFile(ctx, fight.me(), "fgg");
    fight.setChallengeOpen(false);
    if (answer == OnlineFight::Answer::kGone) {
      line(ctx, kLineOpponentLeft, 2, 1);
      fight.enterWait();
    } else {
      line(ctx, kLineGaveUp, 2, 1);
      streetPause(ctx);
    }
    return;
  }
  fight.setChallengeOpen(false);
  while (fightTurn(ctx, fight) == 0 && awaitTurn(ctx, fight) == 0) {
  }
}

void takeChallenge(DoorContext &ctx, int challenger) {
  // A challenge from a node that is gone (or naming nobody) is dropped; the challenger's node
  // would have taken it back had it ended normally.
  if (!validUser(challenger) || !playerOnline(ctx, challenger) ||
      !fightFileExists(ctx, challenger, "fgg") || ctx.store->player().status != 0) {
    removeFightFile(ctx, ctx.store->userNumber(), "chl");
    return;
  }
  OnlineFight fight(ctx, challenger);
  fight.join();
  if (!fight.readCopy()) {
    removeFightFile(ctx, fight.me(), "chl");
    fight.damaged();
    streetPause(ctx);
    return;
  }
  ctx.kit->kitDisplay("\n\r\n");
  ctx.display->showText("`@");
  ctx.display->showText(fight.copy().name.view());
  line(ctx, kLineChallenged, 0, 1);
  removeFightFile(ctx, fight.me(), "chl");
  while (awaitTurn(ctx, fight) == 0 && fightTurn(ctx, fight) == 0) {
  }
}

void installOnlineFights(DoorContext &ctx) {
  ctx.takeChallenge = [&ctx](int challenger) { takeChallenge(ctx, challenger); };
}

} // namespace gp
