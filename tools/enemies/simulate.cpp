// simulate_enemies: plays many characters from level 0 through street fights against the enemies
// of GPENM.IDX/GPENM.DAT and prints, per level, how often they win, what a day's fights earn and
// how many days a level takes, and how often a character of each level beats each cop grade he
// may take on. The fights, rewards, points and levels are the door's own code (game/combat.h,
// game/central_park.h, game/cops.h, game/points.h) on a player record, with the game's random
// generator. Used to balance enemies.txt; the result is kept in BALANCE.md.
//
//   simulate_enemies [--data DIR] [--seed N] [--players N] [--fights N] [--days N]
//
// The simulated player: every identity in turn; fights each day's allowance of street fights
// with A (weapon attacks) and flees with G once his hit points are below half his maximum or no
// more than three times the largest blow taken in that fight, unless the enemy looks likely to
// fall to his next blow; before each fight buys back missing hit points and the best weapon he can
// afford while keeping enough to heal fully once (old weapon sold for half); keeps his money in the
// bank so that a defeat costs only what is in his pockets (the fight's reward is banked at once);
// gets laid daily (days since laid 1 in every fight); takes no drugs; raises kicking at each
// level-up; answers street events sensibly (takes the stranger's offer, leaves cars alone).
// Cops: at the start of each day a copy of the character, at full hit points, fights one cop of
// every grade his level allows with the same tactic; these fights do not change the character.
// First day: fresh characters who never run play one day's street fights, once as they are and
// once healing in full whenever the door would warn them of low hit points; and a fresh character
// fights the weakest cop.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/levels.h"
#include "common/random.h"
#include "common/records.h"
#include "game/player/points.h"
#include "game/session/login.h"
#include "game/street/central_park.h"
#include "game/street/combat.h"
#include "game/street/cops.h"
#include "game/street/enemies.h"
#include "game/street/shops.h"
#include "tools/enemies/enemy_files.h"

using gp::FightVariant;
using gp::kIdentities;
using gp::kMaxLevel;
using gp::Opponent;
using gp::Random;
using gp::UserRecord;
using gp::enemies::EnemyTable;
using gp::enemies::kLevels;
using gp::enemies::kWeaponNames;
using gp::enemies::kWeapons;
using gp::enemies::loadEnemyFiles;

namespace {

using gp::weaponPrice;

enum class FightResult { won, escaped, beaten, stalemate };

// Turns after which a fight in which the tactic keeps going and nobody falls counts as a
// stalemate.
constexpr int kMaxTurns = 100000;

// What a tactic may know: the fight so far, as a player sees it on the screen.
struct FightView {
  const UserRecord &player;
  const Opponent &opponent;
  int32_t opponentStartHitPoints;
  int32_t largestBlowTaken; // the largest damage the opponent dealt in this fight
  int turns;
};

void addMoney(UserRecord &p, uint32_t n) { p.money = gp::moneyAfterAdd(p.money, n); }
void payMoney(UserRecord &p, uint32_t n) { p.money = gp::moneyAfterPay(p.money, n); }

// The door's gain of points on the record: the drug multiplier, then the level-ups, each
// training the ability of the key.
void gainPoints(UserRecord &p, uint32_t n, char abilityKey) {
  p.points = gp::pointsAfterGain(p.points, n, gp::pointsMultiplier(p));
  gp::applyLevelUps(p, [abilityKey](int) { return abilityKey; });
}

// The fight loop of the door with the tactic in the caller's place: strikes with A, runs with G.
FightResult fight(Random &rng, UserRecord &player, Opponent &opponent, FightVariant variant,
                  char (*tactic)(const FightView &)) {
  const int32_t start = opponent.hitPoints;
  int32_t largest = 0;
  for (int turn = 0; turn < kMaxTurns; ++turn) {
    const char key = tactic(FightView{player, opponent, start, largest, turn});
    if (key == 'G') {
      if (gp::escapeSucceeds(rng))
        return FightResult::escaped;
      const int32_t damage = gp::escapeStrike(rng, player, opponent);
      player.hitPoints -= damage;
      largest = std::max(largest, damage);
    } else {
      const gp::Exchange ex = gp::strikeExchange(rng, player, opponent, key, variant);
      if (opponent.hitPoints <= 0)
        return FightResult::won;
      if (ex.playerStrike == 0 && ex.opponentStrike == 0 && ex.rolls >= gp::kMaxStrikeRolls)
        return FightResult::stalemate;
      largest = std::max(largest, ex.opponentStrike);
    }
    if (player.hitPoints <= 0) {
      player.money = 0;
      player.points -= gp::beatenPointsLoss(player.points);
      return FightResult::beaten;
    }
  }
  return FightResult::stalemate;
}

// A new character of the identity with the door's starting values.
UserRecord newCharacter(int identity, int fightsPerDay) {
  gp::NewCharacter c;
  c.name = "Sim";
  c.identity = static_cast<uint8_t>(identity);
  return gp::newPlayerRecord("", c, fightsPerDay);
}

// Days a character plays on at the top level once there.
constexpr int kDaysAtTop = 10;

struct Options {
  std::string dataDir = GP_BINARY_DIR "/data";
  uint32_t seed = 3077;
  int players = 200; // per identity
  int fightsPerDay = 20;
  int maxDays = 400;
};

struct LevelStats {
  uint64_t fights = 0, wins = 0, escapes = 0, beaten = 0, stalemates = 0;
  uint64_t fightPoints = 0, fightMoney = 0;
  std::array<uint64_t, kIdentities> identityFights{}, identityWins{};
  std::array<uint64_t, kWeapons> weaponFights{};
  std::array<uint64_t, gp::kCopGrades> copFights{}, copWins{}, copBeaten{};
  uint64_t reachedNext = 0;
  double daysToNextSum = 0;
  std::vector<double> daysToNext;
  uint64_t startedDays = 0; // days begun at this level
  uint64_t dayPoints = 0;   // all points gained on those days (fights, events, new day)
};

// Strikes while the enemy looks likely to fall to the next blow; otherwise flees once his hit
// points are below half his maximum or no more than three times the largest blow taken in this
// fight.
char sensibleTactic(const FightView &v) {
  const int32_t dealt = v.opponentStartHitPoints - v.opponent.hitPoints;
  if (v.turns > 0 && v.opponent.hitPoints * 5 <= dealt / v.turns * 4)
    return 'A';
  if (v.largestBlowTaken > 0 && (v.player.hitPoints <= v.largestBlowTaken * 3 ||
                                 v.player.hitPoints * 2 < v.player.maxHitPoints))
    return 'G';
  return 'A';
}

// Money in the bank; the fighter's own `money` is what he carries.
struct Wallet {
  uint64_t bank = 0;
  uint64_t total(const UserRecord &p) const { return bank + p.money; }
};

void withdrawAll(UserRecord &p, Wallet &w) {
  const uint64_t room = 4294967295u - p.money;
  const uint64_t take = std::min<uint64_t>(w.bank, room);
  p.money += static_cast<uint32_t>(take);
  w.bank -= take;
}

void depositAll(UserRecord &p, Wallet &w) {
  w.bank += p.money;
  p.money = 0;
}

// Buys back missing hit points at the healing place's price.
void heal(UserRecord &p) {
  if (p.hitPoints >= p.maxHitPoints)
    return;
  const uint32_t price = static_cast<uint32_t>(gp::hitPointPrice(p.level));
  const uint32_t missing = static_cast<uint32_t>(p.maxHitPoints - p.hitPoints);
  const uint32_t n = std::min(missing, p.money / price);
  p.hitPoints += static_cast<int32_t>(n);
  payMoney(p, n * price);
}

void shop(UserRecord &p, Wallet &w) {
  withdrawAll(p, w);
  const uint64_t reserve =
      static_cast<uint64_t>(p.maxHitPoints) * static_cast<uint64_t>(gp::hitPointPrice(p.level));
  const uint64_t tradeIn = weaponPrice(p.weapon) / 2;
  for (int weapon = 10; weapon > p.weapon; --weapon) {
    if (static_cast<uint64_t>(p.money) + tradeIn >= weaponPrice(weapon) + reserve) {
      addMoney(p, static_cast<uint32_t>(tradeIn));
      payMoney(p, weaponPrice(weapon));
      p.weapon = static_cast<uint8_t>(weapon);
      break;
    }
  }
  heal(p);
  depositAll(p, w);
}

// A street event in place of a fight (no add-on events installed).
void streetEvent(Random &rng, UserRecord &p, Wallet &w) {
  const int k = rng.randomBelow(6) + 1;
  const double level = p.level;
  switch (k) {
  case 1: // a stranger's offer: taken
    if (rng.randomBelow(3) != 0) {
      addMoney(
          p, static_cast<uint32_t>(gp::wideRandom(rng, gp::truncToInt(std::pow(1.5, level) * 40))));
      gainPoints(p, static_cast<uint32_t>(p.level * 10 + 10), 'K');
    } else {
      payMoney(p, static_cast<uint32_t>(std::trunc(p.money * 0.5)));
      p.hitPoints = 1;
    }
    break;
  case 2: // a car: left alone
    break;
  case 3:
    p.hitPoints = p.maxHitPoints;
    gainPoints(p, static_cast<uint32_t>(p.level * 10 + 10), 'K');
    break;
  case 4:
    addMoney(p, static_cast<uint32_t>(
                    gp::wideRandom(rng, gp::truncToInt(std::pow(1.5, level + 1) * 10))));
    break;
  case 5:
    p.hitPoints = gp::truncToInt(p.hitPoints * (2.0 / 3.0));
    break;
  case 6: {
    const int found = std::max(0, std::min(rng.randomBelow(14) + 2, 250 - p.rocks));
    p.rocks = static_cast<uint8_t>(p.rocks + found);
    break;
  }
  }
  depositAll(p, w);
}

// A newcomer's first day: a fresh character (level 0, 15 hit points, $75, bare hands) spends the
// day's street fights pressing A (he never runs) and carries what he wins. heedsWarning: before a
// fight in which he is low on hit points (the door's warning) he heals in full with what he
// carries; otherwise he fights on as he is. Street events as for the sensible player.
struct FirstDayStats {
  uint64_t characters = 0, fights = 0, wins = 0;
  uint64_t outAtAll = 0;       // knocked out before the day's fights were used
  uint64_t outInFirstFive = 0; // knocked out in one of his first five fights
  uint64_t fightsBeforeOut = 0;
  std::array<uint64_t, kIdentities> identityCharacters{}, identityOut{};
};

char newcomerTactic(const FightView &) { return 'A'; }

constexpr const char *kIdentityLabels[] = {"Headbanger", "Hippie", "Big Fat Dude", "Crack Addict",
                                           "Punk"};

void runFirstDay(Random &rng, int identity, const Options &opt, const EnemyTable &enemies,
                 bool heedsWarning, FirstDayStats &s) {
  UserRecord p = newCharacter(identity, opt.fightsPerDay);
  Wallet none;
  ++s.characters;
  ++s.identityCharacters[identity];
  int fought = 0;
  while (fought < opt.fightsPerDay) {
    if (heedsWarning && gp::lowOnHitPoints(p))
      heal(p);
    if (rng.randomBelow(7) == 0) {
      streetEvent(rng, p, none);
      withdrawAll(p, none);
      continue;
    }
    ++fought;
    ++s.fights;
    const int number = gp::drawEnemyNumber(enemies.index, p.level, rng).value_or(0);
    Opponent enemy = gp::opponentFromEnemy(enemies.records[static_cast<size_t>(number)]);
    const int32_t startHitPoints = enemy.hitPoints;
    const FightResult result = fight(rng, p, enemy, FightVariant::kCentralPark, newcomerTactic);
    if (result == FightResult::beaten) {
      ++s.outAtAll;
      ++s.identityOut[identity];
      s.outInFirstFive += fought <= 5;
      s.fightsBeforeOut += static_cast<uint64_t>(fought);
      return;
    }
    if (result == FightResult::won) {
      ++s.wins;
      addMoney(p, gp::streetFightMoney(rng, startHitPoints, p.level));
      gainPoints(p, gp::streetFightPoints(rng, p.level), 'K');
    }
  }
}

// Days from reaching the top level until the Atomic Bomb is affordable, over all characters.
struct BombStats {
  uint64_t characters = 0;
  double daysSum = 0;
};

void runCharacter(Random &rng, int identity, const Options &opt, const EnemyTable &enemies,
                  std::array<LevelStats, kLevels> &stats, BombStats &bomb) {
  UserRecord p = newCharacter(identity, opt.fightsPerDay);
  p.daysSinceLaid = 1;
  Wallet wallet;
  depositAll(p, wallet);
  // When each level was reached, in days: day number plus the share of its fights used.
  std::array<double, kLevels> reachedAt{};
  reachedAt.fill(-1);
  reachedAt[0] = 0;
  auto markLevels = [&](int day, int fightsUsed) {
    for (int l = 1; l <= p.level; ++l)
      if (reachedAt[l] < 0)
        reachedAt[l] = day + static_cast<double>(fightsUsed) / opt.fightsPerDay;
  };
  bool beatenYesterday = false;
  bool bombAffordable = false;

  // Plays until the top level has had kDaysAtTop days of its own, or the day limit.
  int daysAtTop = 0;
  for (int day = 0; day < opt.maxDays && daysAtTop < kDaysAtTop; ++day) {
    if (day > 0) { // the new day
      p.hitPoints = p.maxHitPoints;
      p.high = 0;
      if (!beatenYesterday)
        gainPoints(p, 10, 'K');
      markLevels(day, 0);
    }
    beatenYesterday = false;
    if (p.level == kMaxLevel)
      ++daysAtTop;
    LevelStats &dayStats = stats[p.level];
    ++dayStats.startedDays;
    if (!beatenYesterday) {
      // Every cop grade this character may take on, fought by a rested copy of him.
      for (int grade = 0; grade < gp::kCopGrades && p.level >= gp::copGradeLevel(grade); ++grade) {
        UserRecord copy = p;
        Opponent cop = gp::copOpponent(rng, grade);
        const FightResult result = fight(rng, copy, cop, FightVariant::kCop, sensibleTactic);
        ++dayStats.copFights[grade];
        dayStats.copWins[grade] += result == FightResult::won;
        dayStats.copBeaten[grade] += result == FightResult::beaten;
      }
    }
    const uint32_t pointsAtStart = p.points;

    int fightsLeft = opt.fightsPerDay;
    while (fightsLeft > 0 && !beatenYesterday) {
      shop(p, wallet);
      if (rng.randomBelow(7) == 0) {
        streetEvent(rng, p, wallet);
      } else {
        --fightsLeft;
        const int level = p.level;
        const int number = gp::drawEnemyNumber(enemies.index, level, rng).value_or(0);
        Opponent enemy = gp::opponentFromEnemy(enemies.records[static_cast<size_t>(number)]);
        const int32_t startHitPoints = enemy.hitPoints;
        LevelStats &s = stats[level];
        ++s.fights;
        ++s.identityFights[identity];
        ++s.weaponFights[p.weapon];
        switch (fight(rng, p, enemy, FightVariant::kCentralPark, sensibleTactic)) {
        case FightResult::won: {
          ++s.wins;
          ++s.identityWins[identity];
          const uint32_t money = gp::streetFightMoney(rng, startHitPoints, level);
          addMoney(p, money);
          s.fightMoney += money;
          const uint32_t before = p.points;
          gainPoints(p, gp::streetFightPoints(rng, level), 'K');
          s.fightPoints += p.points - before;
          depositAll(p, wallet);
          break;
        }
        case FightResult::escaped:
          ++s.escapes;
          break;
        case FightResult::beaten:
          ++s.beaten;
          beatenYesterday = true;
          break;
        case FightResult::stalemate:
          ++s.stalemates;
          break;
        }
      }
      markLevels(day, opt.fightsPerDay - fightsLeft);
    }
    dayStats.dayPoints += p.points >= pointsAtStart ? p.points - pointsAtStart : 0;
    if (p.level == kMaxLevel && !bombAffordable &&
        wallet.total(p) + weaponPrice(p.weapon) / 2 >= weaponPrice(11)) {
      bombAffordable = true;
      ++bomb.characters;
      bomb.daysSum += day + 1 - reachedAt[kMaxLevel];
    }
  }
  for (int l = 0; l < kMaxLevel; ++l) {
    if (reachedAt[l] >= 0 && reachedAt[l + 1] >= 0) {
      ++stats[l].reachedNext;
      stats[l].daysToNextSum += reachedAt[l + 1] - reachedAt[l];
      stats[l].daysToNext.push_back(reachedAt[l + 1] - reachedAt[l]);
    }
  }
}

double percent(uint64_t part, uint64_t whole) {
  return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

bool parseArgs(int argc, char **argv, Options &opt) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc)
      return false;
    const char *v = argv[++i];
    char *end = nullptr;
    const long n = std::strtol(v, &end, 10);
    const bool number = *v != '\0' && *end == '\0';
    if (a == "--data")
      opt.dataDir = v;
    else if (a == "--seed" && number)
      opt.seed = static_cast<uint32_t>(n);
    else if (a == "--players" && number && n > 0 && n <= 100000)
      opt.players = static_cast<int>(n);
    else if (a == "--fights" && number && n > 0 && n <= 255)
      opt.fightsPerDay = static_cast<int>(n);
    else if (a == "--days" && number && n > 0 && n <= 100000)
      opt.maxDays = static_cast<int>(n);
    else
      return false;
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  Options opt;
  if (!parseArgs(argc, argv, opt)) {
    std::fprintf(stderr, "usage: simulate_enemies [--data DIR] [--seed N] [--players 1..100000] "
                         "[--fights 1..255] [--days 1..100000]\n");
    return 2;
  }
  std::string error;
  const auto enemies = loadEnemyFiles(opt.dataDir, error);
  if (!enemies) {
    std::fprintf(stderr, "simulate_enemies: %s\n", error.c_str());
    return 1;
  }

  std::array<LevelStats, kLevels> stats;
  BombStats bomb;
  Random rng(opt.seed);
  for (int n = 0; n < opt.players; ++n)
    for (int identity = 0; identity < kIdentities; ++identity)
      runCharacter(rng, identity, opt, *enemies, stats, bomb);

  std::printf("%d characters of each identity, %d street fights a day, seed %u, at most %d "
              "days.\n\n",
              opt.players, opt.fightsPerDay, opt.seed, opt.maxDays);
  std::printf("| Level | Usual weapon | Won | Fled | Beaten | Worst identity won | Points per "
              "day's fights | Money per day's fights | Points per day | Days to next level "
              "(mean, median, 90%%) |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (int l = 0; l < kLevels; ++l) {
    LevelStats &s = stats[l];
    if (s.fights == 0) {
      std::printf("| %d | - | - | - | - | - | - | - | - | not reached |\n", l);
      continue;
    }
    const auto usual = static_cast<int>(
        std::max_element(s.weaponFights.begin(), s.weaponFights.end()) - s.weaponFights.begin());
    double worst = 100.0;
    for (int i = 0; i < kIdentities; ++i)
      if (s.identityFights[i] > 0)
        worst = std::min(worst, percent(s.identityWins[i], s.identityFights[i]));
    const double daysOfFights = static_cast<double>(s.fights) / opt.fightsPerDay;
    char days[96];
    if (l == kMaxLevel) {
      std::snprintf(days, sizeof days, "final level");
    } else if (s.reachedNext == 0) {
      std::snprintf(days, sizeof days, "not reached");
    } else {
      std::sort(s.daysToNext.begin(), s.daysToNext.end());
      const size_t count = s.daysToNext.size();
      std::snprintf(days, sizeof days, "%.1f, %.1f, %.1f",
                    s.daysToNextSum / static_cast<double>(s.reachedNext), s.daysToNext[count / 2],
                    s.daysToNext[std::min(count - 1, count * 9 / 10)]);
    }
    char perDay[32] = "-";
    if (s.startedDays > 0)
      std::snprintf(perDay, sizeof perDay, "%.0f",
                    static_cast<double>(s.dayPoints) / static_cast<double>(s.startedDays));
    std::printf("| %d | %s | %.1f%% | %.1f%% | %.2f%% | %.1f%% | %.0f | %.0f | %s | %s |\n", l,
                std::string(kWeaponNames[usual]).c_str(), percent(s.wins, s.fights),
                percent(s.escapes, s.fights), percent(s.beaten, s.fights), worst,
                static_cast<double>(s.fightPoints) / daysOfFights,
                static_cast<double>(s.fightMoney) / daysOfFights, perDay, days);
    if (s.stalemates > 0)
      std::printf("|   | %llu fights in which nobody could hurt anybody |\n",
                  static_cast<unsigned long long>(s.stalemates));
  }
  if (bomb.characters > 0)
    std::printf("\nThe Atomic Bomb (%u) was affordable %.1f days after reaching level %d, on "
                "average over the %llu characters that could afford it within %d days of play.\n",
                weaponPrice(11), bomb.daysSum / static_cast<double>(bomb.characters), kMaxLevel,
                static_cast<unsigned long long>(bomb.characters), opt.maxDays);

  // A newcomer's first day, with and without heeding the warning, and his fights with the
  // weakest cop at full hit points.
  std::printf("\nFirst day of a newcomer (never runs; %d characters of each identity).\n\n",
              opt.players);
  std::printf("| Heals when warned | Won | Out before the day's fights are used | Out in his first "
              "five fights | Fights before out (mean) | Most out (identity) |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const bool heeds : {false, true}) {
    FirstDayStats day;
    for (int n = 0; n < opt.players; ++n)
      for (int identity = 0; identity < kIdentities; ++identity)
        runFirstDay(rng, identity, opt, *enemies, heeds, day);
    int worst = 0;
    for (int i = 1; i < kIdentities; ++i)
      if (day.identityOut[i] * day.identityCharacters[worst] >
          day.identityOut[worst] * day.identityCharacters[i])
        worst = i;
    std::printf("| %s | %.1f%% | %.1f%% | %.1f%% | %s | %s %.1f%% |\n", heeds ? "yes" : "no",
                percent(day.wins, day.fights), percent(day.outAtAll, day.characters),
                percent(day.outInFirstFive, day.characters),
                day.outAtAll == 0 ? "-"
                                  : std::to_string(static_cast<double>(day.fightsBeforeOut) /
                                                   static_cast<double>(day.outAtAll))
                                        .substr(0, 4)
                                        .c_str(),
                kIdentityLabels[static_cast<size_t>(worst)],
                percent(day.identityOut[worst], day.identityCharacters[worst]));
  }
  {
    uint64_t fights = 0, wins = 0, beaten = 0;
    for (int n = 0; n < opt.players; ++n)
      for (int identity = 0; identity < kIdentities; ++identity) {
        UserRecord p = newCharacter(identity, opt.fightsPerDay);
        Opponent cop = gp::copOpponent(rng, 0);
        const FightResult r = fight(rng, p, cop, FightVariant::kCop, newcomerTactic);
        ++fights;
        wins += r == FightResult::won;
        beaten += r == FightResult::beaten;
      }
    std::printf("\nA fresh character against the %s at full hit points, never running: won "
                "%.1f%%, beaten %.1f%%.\n",
                std::string(gp::kCopGradeNames[0]).c_str(), percent(wins, fights),
                percent(beaten, fights));
  }

  std::printf("\nCop fights: a rested character of the level against one cop of each grade he may "
              "take on, once a day; won %% (beaten %%).\n\n| Level |");
  for (int grade = 0; grade < gp::kCopGrades; ++grade)
    std::printf(" %d |", grade);
  std::printf("\n|---|");
  for (int grade = 0; grade < gp::kCopGrades; ++grade)
    std::printf("---|");
  std::printf("\n");
  for (int l = 0; l < kLevels; ++l) {
    const LevelStats &s = stats[static_cast<size_t>(l)];
    std::printf("| %d |", l);
    for (size_t grade = 0; grade < static_cast<size_t>(gp::kCopGrades); ++grade) {
      if (s.copFights[grade] == 0)
        std::printf(" - |");
      else
        std::printf(" %.1f%% (%.1f%%) |", percent(s.copWins[grade], s.copFights[grade]),
                    percent(s.copBeaten[grade], s.copFights[grade]));
    }
    std::printf("\n");
  }
  return 0;
}
