// The main menu, the hub from which every activity of the game is reached: suicide, winning the
// game, the instructions and the display mode are chosen here.
#pragma once

#include <string_view>

namespace gp {

struct DoorContext;

// The main menu's key sets, without and with InterBBS.
inline constexpr std::string_view kMainMenuKeys = "SCPFDAGUMIXEBHYWLRNOKQ!?\n\r";
inline constexpr std::string_view kMainMenuKeysIb = "SCPFDAGUMIXEBHYWLRNO*KQ!?\n\r";

// The main menu; returns when the player quits with Q.
void mainMenu(DoorContext &ctx);

} // namespace gp
