// The level table and the ratings that follow from a player's identity and level.
#pragma once

#include <cstdint>
#include <optional>

namespace gp {

inline constexpr int kMaxLevel = 20;
inline constexpr int kIdentities = 5; // Headbanger, Hippie, Big Fat Dude, Crack Addict, Punk

// Points needed to reach a level (0 for level 0 and below; levels above 20 are taken as 20).
uint32_t pointsForLevel(int level);
// The highest level the points reach.
int levelForPoints(uint32_t points);

// x rounded half up: trunc(x + 0.5).
int32_t roundRating(double x);

// Ratings at a level: strength and defense by identity (none for an identity outside 0..4), and
// the maximum hit points, which do not depend on identity.
std::optional<int16_t> strengthFor(int identity, int level);
std::optional<int16_t> defenseFor(int identity, int level);
int32_t maxHitPointsFor(int level);

} // namespace gp
