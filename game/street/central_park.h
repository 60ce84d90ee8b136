// Central Park: the street-fight menu where a player spends his daily fights against the enemies
// of his level, the random street events that may take a fight's place, and the small street
// event that now and then interrupts a key wait anywhere in the game.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/enemy_records.h"
#include "common/random.h"
#include "game/street/combat.h"

namespace gp {

struct DoorContext;

// The enemy of a fight.
Opponent opponentFromEnemy(const EnemyRecord &enemy);

// The rewards of a won street fight against an enemy that started with startHitPoints, for a
// player of the level: money (never less than the enemy's starting hit points) and points.
uint32_t streetFightMoney(Random &random, int32_t startHitPoints, int level);
uint32_t streetFightPoints(Random &random, int level);

// The loop of a fight menu (L fight, H healing, T a hit of the drug, Y status); returns on Q.
void fightMenu(DoorContext &ctx, std::string_view keys, int section, int titleLine,
               void (*fight)(DoorContext &));
// The street-fight menu.
void streetFightMenu(DoorContext &ctx);
// One attempt at a street fight: maybe a street event instead, else one fight charged and fought.
void streetFight(DoorContext &ctx);
// Maybe a street event in place of a fight: true when one happened (no fight is then charged).
bool streetEvent(DoorContext &ctx);
// Once in a hundred key waits, after the main menu has been entered: a small street event drawn
// over the screen, which is given back afterwards.
void keyWaitEvent(DoorContext &ctx);
// Hooks keyWaitEvent into the display's watchful key waits. The key waits of the event itself do
// not start another.
void installStreetEvents(DoorContext &ctx);

// Before a street or cop fight: a player low on hit points is told so and asked whether he fights
// on. True when he fights (or is not low).
bool fightOnWhenLow(DoorContext &ctx);

// Before a street or cop fight: refused without fights left, asked on when low on hit points
// (fightOnWhenLow), maybe a street event in its place. True when the fight goes ahead.
bool streetFightBegins(DoorContext &ctx);

// Key H of the fight menus: the clinic's title line, then buying hit points.
void offerHealing(DoorContext &ctx);

} // namespace gp
