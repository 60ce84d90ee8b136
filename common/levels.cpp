#include "common/levels.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace gp {

namespace {

constexpr std::array<uint32_t, kMaxLevel + 1> kLevelPoints = {
    0,     500,   1020,  2100,  3700,  6100,  9100,  12820,  17300,  22580, 28700,
    35700, 43620, 52500, 62380, 73300, 85300, 98420, 112700, 128180, 144900};

struct Factors {
  int strength;
  int defense;
};
constexpr std::array<Factors, kIdentities> kFactors = {{{5, 4}, {4, 4}, {3, 6}, {4, 5}, {6, 3}}};

int clampLevel(int level) { return std::clamp(level, 0, kMaxLevel); }

} // namespace

uint32_t pointsForLevel(int level) { return kLevelPoints[static_cast<size_t>(clampLevel(level))]; }

int levelForPoints(uint32_t points) {
  int level = 0;
  while (level < kMaxLevel && points >= kLevelPoints[static_cast<size_t>(level) + 1]) {
    ++level;
  }
  return level;
}

int32_t roundRating(double x) { return static_cast<int32_t>(std::trunc(x + 0.5)); }

std::optional<int16_t> strengthFor(int identity, int level) {
  if (identity < 0 || identity >= kIdentities) {
    return std::nullopt;
  }
  const double base = std::pow(1.3, clampLevel(level));
  return static_cast<int16_t>(roundRating(base * kFactors[static_cast<size_t>(identity)].strength));
}

std::optional<int16_t> defenseFor(int identity, int level) {
  if (identity < 0 || identity >= kIdentities) {
    return std::nullopt;
  }
  const double base = std::pow(1.3, clampLevel(level));
  return static_cast<int16_t>(roundRating(base * kFactors[static_cast<size_t>(identity)].defense));
}

int32_t maxHitPointsFor(int level) { return roundRating(std::pow(1.7, clampLevel(level)) * 15); }

} // namespace gp
