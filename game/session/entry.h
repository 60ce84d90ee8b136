// Entering the game: the entry menu and its loop, the day start with the new day a player is
// owed, the arrival notices to other nodes, and the day stamp that gives new days when the
// daily maintenance is not run at login.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/records.h"

namespace gp {

struct DoorContext;
class PlayerStore;

// The day stamp: unless the daily maintenance ran today (GPLAST.MNT), a player whose
// u%07d.tdp is missing or not today is owed one more day, and today goes into the stamp.
// True when a day was added.
bool dayStampCheck(DoorContext &ctx);

// The entry menu: returns the chosen key (E, L, Y, N, Q, or Enter as '\r' or '\n').
char entryMenu(DoorContext &ctx);
// Runs the entry menu until the caller enters the game (and leaves it) or quits.
void runEntryLoop(DoorContext &ctx);
// The day start, the entry screens and the main menu; returns when the player quits. Ends the
// door for a dead player, and for an unconscious one without a new day.
void enterGame(DoorContext &ctx);

} // namespace gp
