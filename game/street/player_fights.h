// Fights between players: the player-fight menu, the choice of a target, and the attack on a
// player who is not in the game (his stored record fights back on its own). A target who is in
// the game on another node is challenged to a fight between the nodes (online_fights.h).
#pragma once

#include <cstdint>

#include "common/random.h"
#include "common/records.h"

namespace gp {

struct DoorContext;

// ---- Pure rules of the fight against a sleeping player ----

// The hotel's bribe for reaching a sleeping guest: 1.4^(level + 1) x 100 (Cheap Motel, hotel 1),
// x 300 (Regular Hotel, 2), x 700 (Expensive Hotel, 3), truncated; 0 for no hotel.
uint32_t hotelBribe(int hotel, int attackerLevel);

// The sleeping target's strike with the spread percent (60 + random(70) in a turn, 80 +
// random(80) after a failed escape): strength x weaponFactor(weapon) x spread / 100, then the
// days without sex, then, for an addictive drug, minus addictionDraw / 60 (addictionDraw: the
// draw random(W), W from daysSinceHit and addiction), at least 0.
int32_t sleeperStrike(const UserRecord &target, int spread, int32_t addictionDraw);
// The sleeping target's defence with the spread percent (120 + random(80)): defense x spread /
// 100, x 1.2^level, the days without sex, the addiction draw as for the strike, at least 0.
int32_t sleeperDefence(const UserRecord &target, int spread, int32_t addictionDraw);
// The same with their draws taken from random.
int32_t sleeperStrike(Random &random, const UserRecord &target, int spreadBase, int spreadRange);
int32_t sleeperDefence(Random &random, const UserRecord &target);

// The points a beaten player loses, and a winner takes from his victim: trunc(points x 0.08).
uint32_t playerFightPoints(uint32_t points);

// ---- With the caller ----

// The player-fight menu (main menu key P); returns on Q.
void playerFightMenu(DoorContext &ctx);
// Key K: the target chosen, then the fight between nodes or the attack on the sleeping player.
void attackPlayer(DoorContext &ctx);

// The winner's offer to have sex with the beaten player: asked with the loser's name; true on Y.
bool sexOfferTaken(DoorContext &ctx, const UserRecord &loser);
// The winner had sex with him: no longer unlaid, a sex turn used, told, his partner's disease
// caught, his points.
void haveSexWith(DoorContext &ctx, const UserRecord &partner);

} // namespace gp
