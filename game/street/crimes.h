// The evil-stuff menu: six crimes, each risking an arrest and then succeeding or failing by the
// chances configured for it; the big ones make the news, two cost money and come once a day.
#pragma once

#include <cstdint>
#include <string_view>

namespace gp {

struct DoorContext;

// Points a successful crime pays at a level (key S, D, B, R, P or W; 0 for another key).
uint32_t crimePoints(char key, int level);
// What poisoning the water and a bombing cost: trunc(1.6^level * 500) and trunc(1.6^level * 1000).
uint32_t poisonCost(int level);
uint32_t bombCost(int level);

// The menu loop; returns on Q (or Enter).
void crimeMenu(DoorContext &ctx);

} // namespace gp
