// Points and levels: the drug multiplier on every gain, level-ups with their rating changes and
// the training question, losses that stop at zero, and the death of a player.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "common/records.h"
#include "game/door/door_context.h"

namespace gp {

// Causes of death, as die() takes them.
enum DeathCause : int {
  kDeathOverdose = 1,
  kDeathHunger = 2,
  kDeathDisease = 3,
  kDeathSuicide = 4,
};

// Identities of UserRecord.identity.
enum Identity : int {
  kHeadbanger = 0,
  kHippie = 1,
  kBigFatDude = 2,
  kCrackAddict = 3,
  kPunk = 4,
};

// The factor every gain of points is multiplied by: higher on pot, hash and LSD the higher the
// player is, a little for a Hippie on the hard drugs, 1 otherwise.
double pointsMultiplier(const UserRecord &player);
double pointsMultiplier(DoorContext &ctx);

// The points after a gain of n at the given multiplier: trunc(points + n * multiplier),
// saturating at the largest unsigned 32-bit number.
uint32_t pointsAfterGain(uint32_t points, uint32_t n, double multiplier);

// Raises the level once for every level the points reach (up to 20): new strength and defense
// for the identity (kept for an unknown identity), 70 % of the old maximum hit points healed,
// the new maximum, one more sex turn. train is called once per level gained, after the level
// went up, and returns 'T', 'K' or 'P' for the ability that gains 4 (empty: no training).
// Returns the levels gained.
// Record arithmetic only: nothing is shown or saved.
int applyLevelUps(UserRecord &player, const std::function<char(int newLevel)> &train);

// Adds n points times the drug multiplier, levels up, saves the player and moves him up the score
// file (one change: the door's end waits for it), then asks for each new level which ability to
// train, saves again and refreshes the status line. gainPoints(ctx, 0) only brings the level and
// ratings up to date.
void gainPoints(DoorContext &ctx, uint32_t n);
// Takes n points (stopping at 0), saves the player, moves him down the score file and refreshes
// the status line.
void losePoints(DoorContext &ctx, uint32_t n);

// The player dies of the cause: marked dead and saved, the death screen, a news item, then the
// door ends with errorlevel 10 (kitExit throws DoorExit). A cause outside 1..4 shows no cause
// and writes no news.
[[noreturn]] void die(DoorContext &ctx, int cause);

// The news text of a cause ("died of drug overdose", ...); empty for an unknown cause.
std::string_view deathNewsText(int cause);

} // namespace gp
