// The main menu, the hub from which every activity of the game is reached, and the menu prompt
// all menus share with its display modes: 0 novice (full menu every time), 1 regular (full menu
// the first time a menu is entered), 2 expert (short prompt only), 3 regular after its first full
// display.
#pragma once

#include <string_view>

namespace gp {

struct DoorContext;

// Display mode 3: regular mode once a menu has been shown in full.
inline constexpr int kRegularShown = 3;

// The main menu's key sets, without and with InterBBS.
inline constexpr std::string_view kMainMenuKeys = "SCPFDAGUMIXEBHYWLRNOKQ!?\n\r";
inline constexpr std::string_view kMainMenuKeysIb = "SCPFDAGUMIXEBHYWLRNO*KQ!?\n\r";

// "[42 min left] Your move:" (lines 36 and 37 around the caller's minutes).
void showMinutesLeft(DoorContext &ctx);
// Waits for a key of the set; in RIP mode the wait is bracketed by the RIP hot-key switches.
char waitForMenuKey(DoorContext &ctx, std::string_view keys);

// The prompt of every menu: the menu section in full or the short prompt, by display mode (with
// the status line above the menu when withStatus is set), then a key of the set. Enter counts as
// Q in every menu but the main menus (sections 0 and 1).
char menuPrompt(DoorContext &ctx, std::string_view keys, int section, int promptLine,
                bool withStatus);

// The display mode after X: 0, 1, 2, then 0 again (3 counts as 1).
int nextDisplayMode(int mode);

// The main menu; returns when the player quits with Q.
void mainMenu(DoorContext &ctx);

} // namespace gp
