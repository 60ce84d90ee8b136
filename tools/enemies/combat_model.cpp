#include "tools/enemies/combat_model.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace gp::enemies {

int32_t Random::next() {
  state_ = state_ * 22695477u + 1u;
  return static_cast<int32_t>((state_ >> 16) & 0x7FFFu);
}

int32_t Random::below(int32_t n) {
  const auto r = static_cast<uint32_t>(next());
  // 32-bit product as the game computes it; it only wraps for n beyond 65536.
  const auto product = static_cast<int32_t>(r * static_cast<uint32_t>(n));
  return product / 32768;
}

int32_t wideRandom(Random &rng, int32_t n) {
  const int32_t a = rng.below(32767);
  const int32_t b = rng.below(32767);
  const auto low = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(a * b)));
  const int32_t value = std::abs(static_cast<int32_t>(low));
  return value % n;
}

int32_t truncate(long double x) {
  if (std::isnan(x))
    return 0;
  if (x >= static_cast<long double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (x <= static_cast<long double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

int32_t roundHalfUp(long double x) { return truncate(x + 0.5L); }

long double weaponFactor(int weapon) {
  static constexpr long double kFactors[] = {1, 1.5L, 2, 4, 7, 11, 16, 25, 40, 70, 120, 1};
  if (weapon < 0 || weapon > 11)
    return 1;
  return kFactors[weapon];
}

long double drugAttackFactor(int drug, int high) {
  const long double h = high;
  switch (drug) {
  case 0:
    return 1 - h / 800;
  case 1:
    return 1 - h / 650;
  case 2:
    return 1 - h / 500;
  case 3:
    return 1 + (h / 100) * 0.5L;
  case 4:
    return 1 + h / 100;
  case 5:
    return 1;
  default:
    return 1;
  }
}

long double drugDefenseFactor(int drug, int high) {
  const long double h = high;
  switch (drug) {
  case 0:
    return 1 - h / 800;
  case 1:
    return 1 - h / 650;
  case 2:
    return 1 - h / 500;
  case 3:
    return 1 + (h / 100) * 0.5L;
  case 4:
    return 1;
  case 5:
    return 1 + h / 100;
  default:
    return 1 + h / 100;
  }
}

bool isAddictive(int drug) { return drug >= 3 && drug <= 5; }

uint32_t levelPoints(int level) {
  static constexpr uint32_t kTable[] = {0,     500,   1020,  2100,  3700,   6100,   9100,
                                        12820, 17300, 22580, 28700, 35700,  43620,  52500,
                                        62380, 73300, 85300, 98420, 112700, 128180, 144900};
  if (level < 0)
    return 0;
  if (level > kMaxLevel)
    return kTable[kMaxLevel];
  return kTable[level];
}

IdentityTraits identityTraits(int identity) {
  static constexpr IdentityTraits kTraits[kIdentities] = {{5, 4, 10, 10, 20},
                                                          {4, 4, 20, 10, 10},
                                                          {3, 6, 4, 18, 18},
                                                          {4, 5, 14, 13, 13},
                                                          {6, 3, 11, 20, 11}};
  if (identity < 0 || identity >= kIdentities)
    return kTraits[0];
  return kTraits[identity];
}

Fighter newFighter(int identity) {
  const auto t = identityTraits(identity);
  Fighter f;
  f.identity = identity;
  f.strength = t.strengthFactor;
  f.defense = t.defenseFactor;
  f.throwing = t.throwing;
  f.punching = t.punching;
  f.kicking = t.kicking;
  return f;
}

namespace {

struct Spreads {
  int playerBase, opponentBase, opponentBaseRange, defenceBase, defenceRange;
};

Spreads spreadsOf(Variant v) {
  if (v == Variant::cop)
    return {80, 75, 75, 50, 80};
  return {90, 60, 75, 50, 75};
}

// random(W)/60 for an addictive drug, W = truncate(daysSinceHit * addiction^1.2) as int16.
int32_t addictionPenalty(Random &rng, const Fighter &p) {
  const int32_t w =
      truncate(p.daysSinceHit * std::pow(static_cast<long double>(p.addiction), 1.2L));
  const auto w16 = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(w)));
  return rng.below(w16) / 60;
}

int32_t playerDefence(Random &rng, const Fighter &p) {
  const int32_t r80 = rng.below(80);
  int32_t d = truncate(drugDefenseFactor(p.drug, p.high) * p.defense * (140 + r80) / 100.0L);
  d = truncate(d * std::pow(1.2L, static_cast<long double>(p.level)));
  d = truncate(d * (100.0L - 2 * p.daysSinceLaid) / 100.0L);
  if (isAddictive(p.drug))
    d -= addictionPenalty(rng, p);
  return d < 0 ? 0 : d;
}

// The special blows: kick, punch and rock. Returns the base strike (0 when it misses).
int32_t specialStrike(Random &rng, const Fighter &p, char key) {
  int limit = 0;
  int ability = 0;
  long double divisor = 100;
  int levelAdd = 2;
  if (key == 'K') {
    limit = 150;
    ability = p.kicking;
    divisor = 100;
    levelAdd = 2;
  } else if (key == 'P') {
    limit = 140;
    ability = p.punching;
    divisor = 90;
    levelAdd = 1;
  } else {
    limit = 145;
    ability = p.throwing;
    divisor = 110;
    levelAdd = 2;
  }
  if (rng.below(limit - ability) >= 35)
    return 0;
  const int32_t r80 = rng.below(80);
  const long double reach = std::pow(static_cast<long double>(p.level / 2 + levelAdd), 1.2L);
  return truncate(reach * 6 * (ability / divisor) * p.strength * (90 + r80) / 100.0L);
}

} // namespace

Exchange strikeExchange(Random &rng, Fighter &player, Opponent &opponent, char key, Variant variant,
                        int maxRolls) {
  const Spreads sp = spreadsOf(variant);
  Exchange ex;
  if (key == 'R')
    --player.rocks;
  for (int roll = 0;; ++roll) {
    int32_t s = 0;
    if (key == 'K' || key == 'P' || key == 'R') {
      s = specialStrike(rng, player, key);
    } else {
      const int32_t r80 = rng.below(80);
      s = truncate(player.strength * weaponFactor(player.weapon) * (sp.playerBase + r80) / 100.0L);
    }
    if (player.high > 0)
      s = truncate(s * drugAttackFactor(player.drug, player.high));
    s = truncate(s * (100.0L - 2 * player.daysSinceLaid) / 100.0L);
    if (isAddictive(player.drug))
      s -= addictionPenalty(rng, player);
    if (s < 0)
      s = 0;

    const int32_t r75 = rng.below(sp.opponentBaseRange);
    int32_t o = truncate(opponent.attack * weaponFactor(opponent.weapon) * (sp.opponentBase + r75) /
                         100.0L);
    int32_t d = playerDefence(rng, player);
    const int32_t re = rng.below(sp.defenceRange);
    int32_t e = truncate(opponent.defence * (sp.defenceBase + re) / 100.0L);

    d /= 2;
    e /= 2;
    o = o - d < 0 ? 0 : o - d;
    s = s - e < 0 ? 0 : s - e;
    if (s == 0 && o == 0 && key == 'A') {
      if (roll + 1 >= maxRolls) {
        ex.stalemate = true;
        return ex;
      }
      continue;
    }
    opponent.hitPoints -= s;
    ex.playerStrike = s;
    if (opponent.hitPoints <= 0)
      return ex;
    player.hitPoints -= o;
    ex.opponentStrike = o;
    ex.opponentStruck = true;
    return ex;
  }
}

bool tryEscape(Random &rng, Fighter &player, const Opponent &opponent, int32_t &damage) {
  damage = 0;
  if (rng.below(2) == 0)
    return true;
  const int32_t r75 = rng.below(75);
  int32_t o = truncate(opponent.attack * weaponFactor(opponent.weapon) * (75 + r75) / 100.0L);
  const int32_t d = playerDefence(rng, player) / 2;
  o = o - d < 0 ? 0 : o - d;
  player.hitPoints -= o;
  damage = o;
  return false;
}

FightResult fightOpponent(Random &rng, Fighter &player, Opponent &opponent, Variant variant,
                          const Tactic &tactic) {
  const int32_t start = opponent.hitPoints;
  int32_t largest = 0;
  for (int turn = 0;; ++turn) {
    char key = tactic(FightView{player, opponent, start, largest, turn});
    if (key == 'R' && player.rocks <= 0)
      continue; // costs nothing, nobody strikes
    if (key == 'G') {
      int32_t damage = 0;
      if (tryEscape(rng, player, opponent, damage))
        return FightResult::escaped;
      if (damage > largest)
        largest = damage;
    } else {
      const Exchange ex = strikeExchange(rng, player, opponent, key, variant);
      if (ex.stalemate)
        return FightResult::stalemate;
      if (opponent.hitPoints <= 0)
        return FightResult::won;
      if (ex.opponentStrike > largest)
        largest = ex.opponentStrike;
    }
    if (player.hitPoints <= 0) {
      player.money = 0;
      losePoints(player, static_cast<uint32_t>(truncate(player.points * 0.02L)));
      return FightResult::beaten;
    }
  }
}

long double pointsMultiplier(const Fighter &p) {
  const bool hippie = p.identity == 1;
  const long double h = p.high;
  switch (p.drug) {
  case 0:
    return 1 + h / (hippie ? 900 : 1000);
  case 1:
    return 1 + h / (hippie ? 450 : 500);
  case 2:
    return 1 + h / (hippie ? 225 : 250);
  default:
    return hippie ? 1.01L : 1.0L;
  }
}

int gainPoints(Fighter &p, uint32_t n, char abilityKey) {
  const long double sum = static_cast<long double>(p.points) + n * pointsMultiplier(p);
  p.points = sum >= 4294967295.0L ? 4294967295u : static_cast<uint32_t>(sum);
  int gained = 0;
  while (p.level < kMaxLevel && p.points >= levelPoints(p.level + 1)) {
    ++p.level;
    ++gained;
    if (p.identity >= 0 && p.identity < kIdentities) {
      const auto t = identityTraits(p.identity);
      const long double grow = std::pow(1.3L, static_cast<long double>(p.level));
      p.strength = roundHalfUp(grow * t.strengthFactor);
      p.defense = roundHalfUp(grow * t.defenseFactor);
    }
    p.hitPoints = truncate(p.hitPoints + 0.7L * p.maxHitPoints);
    p.maxHitPoints = roundHalfUp(std::pow(1.7L, static_cast<long double>(p.level)) * 15);
    if (abilityKey == 'T')
      p.throwing += 4;
    else if (abilityKey == 'K')
      p.kicking += 4;
    else
      p.punching += 4;
  }
  return gained;
}

void losePoints(Fighter &p, uint32_t n) { p.points = n > p.points ? 0 : p.points - n; }

void addMoney(Fighter &p, uint32_t n) {
  p.money = n > 4294967295u - p.money ? 4294967295u : p.money + n;
}

void payMoney(Fighter &p, uint32_t n) { p.money = n >= p.money ? 0 : p.money - n; }

uint32_t streetFightMoney(Random &rng, int32_t startHitPoints, int level) {
  const long double m = startHitPoints;
  const int32_t spread = wideRandom(rng, truncate(m * 0.5L));
  const int32_t money = truncate((spread + m * 0.5L) * (level * 0.55L + 1) + (level + 1) * 3);
  return static_cast<uint32_t>(money < startHitPoints ? startHitPoints : money);
}

uint32_t streetFightPoints(Random &rng, int level) {
  return static_cast<uint32_t>(wideRandom(rng, (level + 1) * 12) + 3);
}

uint32_t weaponPrice(int weapon) {
  static constexpr uint32_t kPrices[] = {0,      70,      1500,    7000,     30000,     130000,
                                         500000, 2000000, 8000000, 30000000, 130000000, 500000000};
  if (weapon < 0 || weapon > 11)
    return 0;
  return kPrices[weapon];
}

} // namespace gp::enemies
