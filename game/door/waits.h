// Every wait for Enter of the game. A watchful wait (the display's getAnswer) runs the street
// event and the notice check while the caller thinks: notes, mail offers and fight challenges of
// other nodes come in there, as at every menu prompt. An unwatched wait (the kit's own) only
// waits; it is for the few places where nothing of other nodes may come in, and each says why.
#pragma once

namespace gp {

struct DoorContext;

// A watchful wait for Enter.
void waitForEnter(DoorContext &ctx);

// The pause of the game's screens: line 1 and a watchful wait for Enter (the display's pause); in
// RIP mode the wait alone, the pop-up's OK button standing for the line.
void streetPause(DoorContext &ctx);

// The end of a RIP pop-up: its OK button, then a watchful wait for Enter.
void closePopUp(DoorContext &ctx);

// The end of a success screen: in RIP mode the pop-up closed (closePopUp), otherwise "\n\r" and
// the pause.
void okAndPause(DoorContext &ctx);

// An unwatched wait for Enter: inside the notice check itself, at the end of a mail screen in RIP
// mode (the notices come at the next menu prompt), and once the character has ended with the win.
void waitForEnterUnwatched(DoorContext &ctx);

// Line 1 and an unwatched wait for Enter, for the same places.
void pauseUnwatched(DoorContext &ctx);

} // namespace gp
