// The player's status: the full status screen, the one-line summary above menus, and the names
// of weapons, drugs and diseases from the line texts.
#pragma once

#include <string_view>

#include "game/door/door_context.h"

namespace gp {

// Waits out a running maintenance, saves the player and shows the status screen.
void showStatus(DoorContext &ctx);
// The character a new player made, in the status screen's words, before he is asked to confirm
// it: the name, identity and sex on one line, the win and lose sayings below.
void showCharacterChoices(DoorContext &ctx, std::string_view name, int identity, int sex,
                          std::string_view winLine, std::string_view loseLine);
// Hit points, fights left, points and money on one line.
void showStatusLine(DoorContext &ctx);

// The name of weapon w (0..11), drug d (0..5) or disease s (0..4), without line ends; other
// values show nothing.
void weaponName(DoorContext &ctx, int w);
void drugName(DoorContext &ctx, int d);
void diseaseName(DoorContext &ctx, int s);

} // namespace gp
