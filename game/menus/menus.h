// The prompt every menu shares, with its display modes (0 novice: the full menu every time; 1
// regular: the full menu the first time a menu is entered; 2 expert: the short prompt only; 3
// regular after its first full display), and the small pieces of dialogue the street menus share
// (the menu key with its ? help, yes/no, amounts, the OK at the end of a success screen).
#pragma once

#include <cstdint>
#include <string_view>

#include "game/door/waits.h"

namespace gp {

struct DoorContext;

// Display mode 3: regular mode once a menu has been shown in full.
inline constexpr int kRegularShown = 3;

// "[42 min left] Your move:" (kLineMinutesBefore and kLineMinutesAfter around the caller's
// minutes).
void showMinutesLeft(DoorContext &ctx);
// Waits for a key of the set; in RIP mode the wait is bracketed by the RIP hot-key switches.
char waitForMenuKey(DoorContext &ctx, std::string_view keys);

// The prompt of every menu: the menu section in full or the short prompt, by display mode (with
// the status line above the menu when withStatus is set), then a key of the set. Enter counts as
// Q in every menu but the main menus (sections 0 and 1). unlisted: keys also taken that the short
// prompt does not show.
char menuPrompt(DoorContext &ctx, std::string_view keys, int section, int promptLine,
                bool withStatus, std::string_view unlisted = {});

// The display mode after X: 0, 1, 2, then 0 again (3 counts as 1).
int nextDisplayMode(int mode);

// The menu prompt of every menu with a ? key (the title line and the status line are shown above
// the full menu only withStatus, as in the fight menus); a ? in a display mode above novice shows
// the full menu once more and takes the key given there. unlisted as for menuPrompt. Only that one
// prompt is shown in full: the display mode is not touched, so a menu reached from inside its wait
// (a fight challenge taken up there) prompts by the caller's own mode.
char streetMenuKey(DoorContext &ctx, std::string_view keys, int section, int titleLine,
                   bool withStatus = false, std::string_view unlisted = {});
// A Y/N key, echoed as "%c" + after outside RIP mode.
char yesNo(DoorContext &ctx, std::string_view after = "\n\r");
// A Y/N answer echoed as "%c\n\r" (RIP mode: only the line end); true on Y. keys may take more
// (Enter, which then means enterMeans).
bool yesEchoed(DoorContext &ctx, std::string_view keys = "YN", char enterMeans = 0);
// A number up to maximum (RIP mode: the input pop-up first).
uint32_t inputAmount(DoorContext &ctx, uint32_t defaultValue, uint32_t maximum);
// Shows an amount with thousands separators.
void showAmount(DoorContext &ctx, uint32_t amount);
// Y in a street menu: the status screen, then the street pause.
void statusAndPause(DoorContext &ctx);

} // namespace gp
