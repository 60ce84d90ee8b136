// The shops of the street: the weapons shop, the drug dealer, the healing place (hit points,
// disease cures, drug rehab) and the food place; with their prices, and the small pieces of
// dialogue the street menus share (the menu key with its ? help, yes/no, amounts).
#pragma once

#include <cstdint>
#include <string_view>

#include "common/records.h"

namespace gp {

struct DoorContext;

// ---- Prices ----

// Price of weapon w (0..11); 0 for an unknown weapon. Sold back for half of it.
uint32_t weaponPrice(int w);
// Base price of one hit of drug d (0..5); 0 for an unknown drug.
int32_t drugBasePrice(int d);
// A hit of drug d at a level: base price times (level + 1).
int32_t drugUnitPrice(int d, int level);
// One hit point at the healing place: level / 2 + 1.
int32_t hitPointPrice(int level);
// One percent of infection cured: trunc(1.6^level * disease).
int32_t curePrice(int level, int disease);
// A drug rehab: trunc(1.9^level * 500).
int32_t rehabPrice(int level);
// A good meal: trunc(1.4^level * 50 + 80).
int32_t goodMealPrice(int level);

// ---- The menus ----

void weaponShop(DoorContext &ctx);
void drugDealer(DoorContext &ctx);
void healingMenu(DoorContext &ctx);
void foodMenu(DoorContext &ctx);

// Buying back missing hit points (the healing place, and the fight menus).
void buyHitPoints(DoorContext &ctx);

} // namespace gp
