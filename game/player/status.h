// The player's status: the full status screen, the one-line summary above menus, and the names
// of weapons, drugs and diseases from the line texts.
#pragma once

#include "game/door/door_context.h"

namespace gp {

// Waits out a running maintenance, saves the player and shows the status screen.
void showStatus(DoorContext &ctx);
// Hit points, fights left, points and money on one line.
void showStatusLine(DoorContext &ctx);

// The name of weapon w (0..11), drug d (0..5) or disease s (0..4), without line ends; other
// values show nothing.
void weaponName(DoorContext &ctx, int w);
void drugName(DoorContext &ctx, int d);
void diseaseName(DoorContext &ctx, int s);

} // namespace gp
