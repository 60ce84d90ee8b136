// The cops: a fight with the police, picked from ten grades that grow in hit points, attack,
// defence and weapon; the player's level limits the grade he may take on.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/random.h"
#include "game/street/combat.h"

namespace gp {

struct DoorContext;

inline constexpr int kCopGrades = 10;
inline constexpr std::array<std::string_view, kCopGrades> kCopGradeNames = {
    "Museum Nightguard",
    "School Security Guy",
    "Old Sergant",
    "Regular Street Cop",
    "Motocycle Cop",
    "Detective",
    "Gang Unit Member",
    "Special Assigment Member",
    "Anti Terrorist Unit Guy",
    "SuperCop"};
// Who the news says beat a player.
inline constexpr std::string_view kCopNewsName = "A Cop";

// The lowest level that may fight the grade: 2 * grade.
int copGradeLevel(int grade);

// A cop of grade 0..9: hit points, attack and defence drawn (in that order) by the grade's
// formulas, weapon number grade, the name in bright green. The hit-point draw passes its limit
// to random(n) as a signed 16-bit value, as the grades 8 and 9 show.
Opponent copOpponent(Random &random, int grade);

// The rewards of a won cop fight against a cop that started with startHitPoints: money (never
// less than those hit points) and points.
uint32_t copFightMoney(Random &random, int32_t startHitPoints, int grade);
uint32_t copFightPoints(Random &random, int grade);

// The menu loop (L fight, H healing, T a hit of the drug, Y status); returns on Q.
void copFightMenu(DoorContext &ctx);
// One attempt at a cop fight.
void copFight(DoorContext &ctx);
// The grade list and its key: '0'..'9', or 'Q' (also for Enter).
char chooseCop(DoorContext &ctx);

} // namespace gp
