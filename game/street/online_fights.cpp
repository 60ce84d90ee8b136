#include "game/street/online_fights.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/dosfs.h"
#include "common/le.h"
#include "common/line_numbers.h"
#include "common/player_store.h"
#include "common/saturating.h"
#include "common/whole_file.h"
#include "game/door/door_context.h"
#include "game/mail/mail.h"
#include "game/menus/line.h"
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

// How long a wait sleeps at most between two looks when nothing in the flag directory changes
// (a killed opponent's node leaves no trace there but its unlocked online flag).
constexpr int kLookMilliseconds = 250;

constexpr std::string_view kDamagedFiles =
    "\n\r\n\r`@The fight files between the nodes are damaged; the fight is off.\n\r";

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
      : ctx_(ctx), opponent_(opponent), numberAtStart_(ctx.store->userNumber()), watch_(ctx),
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
  // still fights (his .fgg is there). A number that has become this node's own (both renumbered,
  // this node into the opponent's old number) is not the opponent.
  bool opponentThere() {
    if (opponent_ == me() || !playerOnline(ctx_, opponent_))
      return false;
    return challengeOpen_ || fightFileExists(ctx_, opponent_, "fgg");
  }

  // A renumbered opponent: his node left a .fgc under his old number naming the new one, once
  // everything of the fight was there. The note is his when his node publishes his record under
  // the new number (the old number may be another player's by now, even this node's own). The
  // note is removed once followed: it was for this node alone. strikeInFlight: this node waits
  // for its strike to be taken; one it sent to the old number goes after him (turns alternate,
  // so no strike of his is on its way meanwhile). True when the opponent's number changed.
  bool followRenumbering(bool strikeInFlight = false) {
    if (!fightFileExists(ctx_, opponent_, "fgc"))
      return false;
    const std::optional<int16_t> next = readFightNumber(ctx_, opponent_, "fgc");
    if (!next || !validUser(*next) || *next == opponent_ || *next == me() ||
        !playerOnline(ctx_, *next))
      return false;
    const std::optional<UserRecord> there = publishedRecord(ctx_, *next);
    if (!there || !(there->bbsName == copy_.bbsName))
      return false;
    const int from = opponent_;
    opponent_ = *next;
    if (strikeInFlight)
      moveFightFile(ctx_, from, *next, "atk");
    removeFightFile(ctx_, from, "fgc");
    join(); // this node's mark names him as he is numbered now
    return true;
  }

  // Waits until done() or until the opponent is gone; true when done. An opponent who seems gone
  // is looked for once more under a new number: his node lets go of the old number only after
  // the note naming the new one is there.
  bool waitUntil(const std::function<bool()> &done, bool strikeInFlight = false) {
    for (;;) {
      followRenumbering(strikeInFlight);
      if (done())
        return true;
      if (!opponentThere()) {
        if (followRenumbering(strikeInFlight))
          continue;
        return done();
      }
      ctx_.kit->kitPoll();
      watch_.wait(kLookMilliseconds, {me(), opponent_});
    }
  }
  // This node's fight mark, under the number it has now or had when the fight began.
  bool namesMe(std::optional<int16_t> number) const {
    return number && (*number == me() || *number == numberAtStart_);
  }
  // The challenge: until the opponent takes it (his .chl goes), he leaves, or S is pressed.
  enum class Answer { kTaken, kGone, kGaveUp };
  Answer waitForAnswer() {
    for (;;) {
      followRenumbering();
      // Taking the challenge, his node marks itself fighting with this node first and then takes
      // the .chl away; a .chl gone with no such mark is a node that left (and cleared its files),
      // refused it, or fights someone else.
      if (!fightFileExists(ctx_, opponent_, "chl")) {
        if (namesMe(readFightNumber(ctx_, opponent_, "fgg")))
          return Answer::kTaken;
        // His node is moving the challenge to his new number: it still holds the old number,
        // and the note naming the new one comes next. Once it has let go of the old number, the
        // note is there (it is written first): looked for after that is seen.
        const bool moving = opponent_ != me() && fightFileExists(ctx_, opponent_, "cng") &&
                            playerOnline(ctx_, opponent_);
        if (!moving) {
          if (followRenumbering())
            continue;
          return Answer::kGone;
        }
      }
      if (!playerOnline(ctx_, opponent_)) {
        if (followRenumbering())
          continue;
        return Answer::kGone;
      }
      const int key = ctx_.kit->kitGetKey(false);
      if (key == 'S' || key == 's')
        return Answer::kGaveUp;
      ctx_.kit->kitPoll();
      if (key == 0)
        watch_.wait(50, {me(), opponent_});
    }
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
  int numberAtStart_;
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
    line(ctx, kLineOnlineFightTitle, 3, 0);
    ctx.kit->kitDisplay("\n\r\n");
    display.showText("`0");
    display.showText(fight.copy().name.view());
    key = readFightMove(ctx, fight.copy().hitPoints);
    fight.followRenumbering();
    if (!moveRefused(ctx, key))
      break;
  }

  const int opponentAtStart = fight.opponent();
  // Taken: gone from the opponent's number, and not moved on with him. A node being renumbered
  // carries the strike to its new number: its .cng goes once it has, and once it has let go of
  // the old number its note naming the new one is there (a node that left has neither).
  auto strikeApplied = [&] {
    const int n = fight.opponent();
    if (fightFileExists(ctx, n, "atk"))
      return false;
    return playerOnline(ctx, n) ? !fightFileExists(ctx, n, "cng") : !fightFileExists(ctx, n, "fgc");
  };
  // The strike goes to the number the opponent has now (the key press may have taken long).
  auto sendAndWait = [&](int32_t value) {
    fight.followRenumbering();
    const int sentTo = fight.opponent();
    writeFightFile(ctx, sentTo, "atk", strikeBytes(value));
    line(ctx, kLineStrikeSent, 2, 1);
    if (fight.waitUntil(strikeApplied, true))
      return true;
    fight.opponentGone();
    for (const int number : {fight.opponent(), sentTo, opponentAtStart})
      if (number != fight.me())
        removeFightFile(ctx, number, "atk");
    return false;
  };
  auto end = [&] {
    removeFightFile(ctx, fight.me(), "fgg");
    streetPause(ctx);
    return 1;
  };

  if (key == 'G') {
    if (escapeSucceeds(ctx.random)) {
      line(ctx, kLineGotAway, 2, 1);
      fight.followRenumbering();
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
  showYouHit(ctx, fight.copy().name.view(), saturatingSub(before, fight.copy().hitPoints));
  return 0;
}

// The weapon exchange and the offer of the other sex after this node's player won.
void winnersChoices(DoorContext &ctx, OnlineFight &fight) {
  PlayerStore &store = *ctx.store;
  UserRecord &player = store.player();
  UserRecord &loser = fight.copy();
  fight.followRenumbering();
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
    if (sexOfferTaken(ctx, loser)) {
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
        haveSexWith(ctx, loser);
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
  fight.followRenumbering();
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
  streetPause(ctx);
  ctx.kit->kitExit(10);
  throw DoorExit{10}; // not reached: kitExit ends the run
}

int awaitTurn(DoorContext &ctx, OnlineFight &fight) {
  UserRecord &player = ctx.store->player();
  line(ctx, kLineWaitForOpponent, 2, 1);
  auto end = [&] {
    removeFightFile(ctx, fight.me(), "fgg");
    streetPause(ctx);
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
  showHitsYou(ctx, fight.copy().name.view(), damage);
  removeFightFile(ctx, fight.me(), "atk");
  if (player.hitPoints > 0)
    return 0;
  beatenOnline(ctx, fight);
}

// Takes this node's .chl away when it is the challenge seen (from challenger; -1 for a file
// naming nobody): moved to a name of this process's own first, so that a challenge that took its
// place meanwhile is never removed unseen. Another challenge is put back for the next look.
bool claimChallenge(DoorContext &ctx, int challenger) {
  const std::string name = fightFileName(ctx.store->userNumber(), "chl");
  if (!ctx.store->flagExists(name))
    return false;
  TakenFile claimed(ctx.store->flagPath(name));
  if (!claimed.taken())
    return false;
  const std::optional<int16_t> from = claimed.number();
  const bool seen = from ? *from == challenger : challenger == -1;
  if (!seen)
    claimed.putBack();
  return seen;
}

// The challenge goes to the opponent exclusively: false when another challenge is waiting for
// him. One whose challenger is gone (his node no longer runs, or he fights nobody) is dropped.
bool placeChallenge(DoorContext &ctx, int opponent) {
  const int16_t me = static_cast<int16_t>(ctx.store->userNumber());
  if (writeFightNumber(ctx, opponent, "chl", me, true))
    return true;
  const std::optional<int16_t> other = readFightNumber(ctx, opponent, "chl");
  if (other && *other != me && playerOnline(ctx, *other) && fightFileExists(ctx, *other, "fgg"))
    return false;
  removeFightFile(ctx, opponent, "chl");
  return writeFightNumber(ctx, opponent, "chl", me, true);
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
  if (!placeChallenge(ctx, opponent)) {
    line(ctx, kLinePlayerBusy, 2, 1);
    streetPause(ctx);
    return;
  }
  fight.setChallengeOpen(true);
  line(ctx, kLineChallengeOpen, 2, 1);
  const OnlineFight::Answer answer = fight.waitForAnswer();
  if (answer != OnlineFight::Answer::kTaken) {
    // Only what is this node's: the challenge it left, the mark it made.
    if (fight.namesMe(readFightNumber(ctx, fight.opponent(), "chl")))
      removeFightFile(ctx, fight.opponent(), "chl");
    removeFightFile(ctx, fight.me(), "fgg");
    fight.setChallengeOpen(false);
    if (answer == OnlineFight::Answer::kGone) {
      line(ctx, kLineOpponentLeft, 2, 1);
      streetPause(ctx);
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
      !fightFileExists(ctx, challenger, "fgg") || ctx.store->player().status != kStatusAlive) {
    claimChallenge(ctx, challenger);
    return;
  }
  // Marked fighting with the challenger before his challenge goes: he sees the one or the other.
  // The challenge taken is exactly the one seen; one that took its place waits for the next look.
  OnlineFight fight(ctx, challenger);
  fight.join();
  if (!claimChallenge(ctx, challenger))
    return;
  if (!fight.readCopy()) {
    fight.damaged();
    streetPause(ctx);
    return;
  }
  ctx.kit->kitDisplay("\n\r\n");
  ctx.display->showText("`@");
  ctx.display->showText(fight.copy().name.view());
  line(ctx, kLineChallenged, 0, 1);
  while (awaitTurn(ctx, fight) == 0 && fightTurn(ctx, fight) == 0) {
  }
}

void installOnlineFights(DoorContext &ctx) {
  ctx.takeChallenge = [&ctx](int challenger) { takeChallenge(ctx, challenger); };
}

} // namespace gp
