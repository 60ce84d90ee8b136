// The fight engine shared by every fight against a computer-controlled opponent (Central Park
// enemies, cops, hired hitmen): the turn loop with its attack menu, the strike and defence
// formulas, escapes, winning and being beaten; and the small money, drug and random helpers the
// street activities share.
//
// The rules are split in two layers. The pure layer (weaponFactor ... escapeStrike) works on a
// UserRecord, an Opponent and a Random only, so that the balancing simulation plays exactly the
// rules the door plays. fightOpponent and takeDrugHit drive it with the caller's keys, the texts
// and the player store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/random.h"
#include "common/records.h"

namespace gp {

struct DoorContext;

inline constexpr uint8_t kAtomicBomb = 11;
inline constexpr uint32_t kMaxMoney = 4294967295u;

// The computer-controlled side of one fight.
struct Opponent {
  std::string name; // at most 35 characters, may hold colour codes
  int32_t hitPoints = 0;
  int32_t attack = 0;
  int32_t defence = 0;
  uint8_t weapon = 0; // 0..11
  // Who the news says beat the player; empty means the name.
  std::string newsName;
};

enum class FightVariant { kCentralPark, kCop, kHitman };
enum class FightResult { kWon, kEscaped };

// ---- Pure rules ----

// Drops the fraction (toward zero) and clamps to the signed 32-bit range; NaN gives 0.
int32_t truncToInt(double x);

// Strike factor of weapon w (the Atomic Bomb and unknown weapons: 1).
double weaponFactor(int w);
// Strike and defence factors of a drug at high percent h.
double drugAttackFactor(int drug, int h);
double drugDefenseFactor(int drug, int h);
// Coke, PCP and heroin.
bool isAddictiveDrug(int drug);

// Two draws random(32767) multiplied, the low 16 bits of the product as a signed 16-bit value,
// its absolute value (0..32768) modulo n. Never above 32768 whatever n is. n <= 0 gives 0 (the
// rewards pass half an opponent's hit points, which is 0 for an opponent with 1).
int32_t wideRandom(Random &random, int32_t n);

// money + n, at most 4294967295; money - n, at least 0.
uint32_t moneyAfterAdd(uint32_t money, uint32_t n);
uint32_t moneyAfterPay(uint32_t money, uint32_t n);

// The random spreads of a variant: each value is the base of (base + random(range)) / 100.
struct FightSpreads {
  int playerStrikeBase;   // the A strike: 90, cops 80 (random(80))
  int opponentStrikeBase; // 60, cops 75 (random(75))
  int opponentDefenceBase;
  int opponentDefenceRange; // random(75), cops random(80)
};
FightSpreads fightSpreads(FightVariant variant);

// The limit W of the addiction penalty random(W)/60: trunc(daysSinceHit * addiction^1.2) taken
// as a signed 16-bit value.
int32_t addictionPenaltyLimit(const UserRecord &player);
// Chance of a kick, punch or rock to hit: random(limit) < 35.
int32_t kickLimit(const UserRecord &player);
int32_t punchLimit(const UserRecord &player);
int32_t throwLimit(const UserRecord &player);

// The player's defence D before it is halved (drug, level, days since laid, addiction).
int32_t playerDefence(Random &random, const UserRecord &player);

// Rolls of an A strike that hurt nobody are rolled again; after this many the exchange stands
// with nobody hurt, so that two sides who cannot hurt each other never hang the door (the player
// can still run).
inline constexpr int kMaxStrikeRolls = 1000;

// The player's strike of key 'A', 'T', 'K', 'P' or 'R' before the other side's defence (R uses up
// a rock: REQUIRES rocks > 0): the base strike (A and T: the spread (attackBase + random(80))/100;
// kicks, punches and rocks: (90 + random(80))/100, the punch reaching (level/2 + 2) like the kick
// when longPunch is set, else (level/2 + 1)), then the drug, the days without sex and the
// addiction, at least 0. line: the kick, punch or rock line (0 for A and T).
struct StrikeRoll {
  int32_t strike = 0;
  int line = 0;
};
StrikeRoll playerStrike(Random &random, UserRecord &player, char key, int attackBase,
                        bool longPunch);

// What one strike exchange did.
struct Exchange {
  int line = 0;               // the kick, punch or rock line shown first (0 for A and T)
  int32_t playerStrike = 0;   // damage dealt to the opponent
  int32_t opponentStrike = 0; // damage dealt to the player, when opponentStruck
  bool opponentStruck = false;
  int rolls = 1;
};

// True for the line of a kick, punch or rock that missed (its strike is 0).
bool isMissLine(int line);

// One exchange for key 'A', 'T', 'K', 'P' or 'R' (R uses up a rock: REQUIRES rocks > 0). The
// opponent loses the player's strike; unless that felled him, he strikes back and the player
// loses his strike. Nothing is shown or saved.
Exchange strikeExchange(Random &random, UserRecord &player, Opponent &opponent, char key,
                        FightVariant variant);

// Below half his maximum hit points: the door asks before a street or cop fight whether he
// fights on (a fight at his own level can cost half a fresh character's hit points).
bool lowOnHitPoints(const UserRecord &player);

// Key G: true when the player gets away (random(2) = 0).
bool escapeSucceeds(Random &random);
// The opponent's free strike on a failed escape, after the player's halved defence (not applied).
int32_t escapeStrike(Random &random, const UserRecord &player, const Opponent &opponent);

// Points lost by a beaten player: trunc(points * 0.02).
uint32_t beatenPointsLoss(uint32_t points);

// ---- With the caller ----

// money + n (saturating) and money - n (stopping at 0) on the current player; the status line is
// redrawn. Neither saves.
void addMoney(DoorContext &ctx, uint32_t n);
void payMoney(DoorContext &ctx, uint32_t n);
int32_t wideRandom(DoorContext &ctx, int32_t n);

// One move of a fight against a player or a computer-controlled opponent: both sides' hit
// points, the attack menu and the key (A, T, K, P, R, G or Y; Enter is A), echoed.
char readFightMove(DoorContext &ctx, int32_t opponentHitPoints);
// Y (the status, then a pause) and R without rocks (said, then a pause) cost no round: true then.
bool moveRefused(DoorContext &ctx, char key);
// "You hit <name> for <n> points of damage." and "<name> hits you for <n> points of damage.";
// nothing applied or saved.
void showYouHit(DoorContext &ctx, std::string_view name, int32_t damage);
void showHitsYou(DoorContext &ctx, std::string_view name, int32_t damage);

// Runs one fight to its end: the opening, then turns of the attack menu until the opponent falls
// (won: the win line is shown, the caller gives the rewards) or the player gets away (escaped).
// A beaten player does not come back: the news is written, his pockets emptied, he is left
// unconscious and the door ends with errorlevel 10 (DoorExit). header: the hitman variant's title.
FightResult fightOpponent(DoorContext &ctx, Opponent &opponent, FightVariant variant,
                          std::string_view header = {});

// The player takes one hit of his drug: points, higher, more addicted (an overdose kills, which
// ends the door). Refused with its line when no hits are left or the player is as high as it gets;
// false then (in a fight, a refused hit costs no round).
bool takeDrugHit(DoorContext &ctx);

// The rewards of a won fight as the winner reads them: "You loot $n and your score grows by m."
// (the points left out when there are none).
void showSpoils(DoorContext &ctx, uint32_t money, uint32_t points);

} // namespace gp
