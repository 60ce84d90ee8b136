// A self-contained model of the street-fight rules (the fight loop, strike and defence formulas,
// rewards, points and levels, and the game's random generator) for the balancing simulation.
// It works on plain values only: no screen, no files, no player record on disk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace gp::enemies {

// The game's linear congruential generator and its derived draws.
class Random {
public:
  explicit Random(uint32_t seed) : state_(seed) {}
  // Next value 0..32767: bits 16 to 30 of the new state.
  int32_t next();
  // 0..n-1 as (r * n) / 32768 in 32-bit arithmetic; 0 for n 1 or 0, a value <= 0 for n < 0.
  int32_t below(int32_t n);
  uint32_t state() const { return state_; }

private:
  uint32_t state_;
};

// Two draws below 32767 multiplied, low 16 bits as signed, absolute value, modulo n.
// REQUIRES: n != 0.
int32_t wideRandom(Random &rng, int32_t n);

// Drops the fraction (toward zero) and clamps to the signed 32-bit range; NaN gives 0.
int32_t truncate(long double x);
// trunc(x + 0.5), for the rating formulas.
int32_t roundHalfUp(long double x);

long double weaponFactor(int weapon);
long double drugAttackFactor(int drug, int high);
long double drugDefenseFactor(int drug, int high);
bool isAddictive(int drug);

inline constexpr int kIdentities = 5;
inline constexpr int kMaxLevel = 20;
// Points needed to reach each level.
uint32_t levelPoints(int level);
// Strength and defence factors of an identity; base throwing, punching and kicking.
struct IdentityTraits {
  int strengthFactor, defenseFactor, throwing, punching, kicking;
};
IdentityTraits identityTraits(int identity);

// The player's side of a fight: the player record fields the rules read and change.
struct Fighter {
  int identity = 0;
  int level = 0;
  int32_t hitPoints = 15;
  int32_t maxHitPoints = 15;
  int32_t strength = 5;
  int32_t defense = 4;
  int weapon = 0;
  int drug = 0;
  int high = 0;
  int addiction = 0;
  int daysSinceHit = 0;
  int daysSinceLaid = 0;
  int throwing = 10;
  int punching = 10;
  int kicking = 20;
  int rocks = 0;
  uint32_t points = 0;
  uint32_t money = 75;
};

// A new character of an identity with its starting values.
Fighter newFighter(int identity);

// The computer-controlled side.
struct Opponent {
  std::string name;
  int32_t hitPoints = 0;
  int32_t attack = 0;
  int32_t defence = 0;
  int weapon = 0;
};

enum class Variant { centralPark, cop, hitman };

// What one strike exchange did.
struct Exchange {
  int32_t playerStrike = 0;   // damage dealt to the opponent
  int32_t opponentStrike = 0; // damage dealt to the player (0 when the opponent fell first)
  bool opponentStruck = false;
  bool stalemate = false; // an attack that could hurt nobody was rolled again too often
};

// One exchange for key 'A', 'K', 'P' or 'R' (R needs rocks > 0). Applies the damage to both.
// An attack in which nobody would be hurt is rolled again; after `maxRolls` such rolls the
// exchange gives up and reports a stalemate (the rules themselves would roll for ever).
Exchange strikeExchange(Random &rng, Fighter &player, Opponent &opponent, char key, Variant variant,
                        int maxRolls = 100000);

// Key G: true when the player got away; otherwise the opponent's free strike has been applied
// and its damage is stored in `damage`.
bool tryEscape(Random &rng, Fighter &player, const Opponent &opponent, int32_t &damage);

enum class FightResult { won, escaped, beaten, stalemate };

// What a tactic may know: the fight so far, as a player sees it on the screen.
struct FightView {
  const Fighter &player;
  const Opponent &opponent;
  int32_t opponentStartHitPoints;
  int32_t largestBlowTaken; // the largest damage the opponent dealt in this fight
  int turns;
};
// Chooses the key for the next turn: 'A', 'K', 'P', 'R' or 'G'.
using Tactic = std::function<char(const FightView &)>;

FightResult fightOpponent(Random &rng, Fighter &player, Opponent &opponent, Variant variant,
                          const Tactic &tactic);

// The drug multiplier applied to every points gain.
long double pointsMultiplier(const Fighter &player);
// Adds points (times the multiplier) and raises levels; `abilityKey` ('T', 'K' or 'P') is the
// ability the player raises at each level-up. Returns the number of levels gained.
int gainPoints(Fighter &player, uint32_t n, char abilityKey);
void losePoints(Fighter &player, uint32_t n);
void addMoney(Fighter &player, uint32_t n);
void payMoney(Fighter &player, uint32_t n);
// The rewards of a won street fight against an enemy that started with `startHitPoints`.
// REQUIRES: startHitPoints >= 2.
uint32_t streetFightMoney(Random &rng, int32_t startHitPoints, int level);
uint32_t streetFightPoints(Random &rng, int level);

// Price of a weapon in the weapons shop.
uint32_t weaponPrice(int weapon);

} // namespace gp::enemies
