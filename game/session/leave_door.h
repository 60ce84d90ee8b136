// Leaving the door: whatever ends the visit, the kit's exit hook writes the player back into the
// shared files, tells the other nodes and removes the player's flag files.
#pragma once

namespace gp {

struct DoorContext;

// The exit hook (set once the player is logged in): saves the player, lets a player who leaves
// starving die of hunger, takes in what other nodes left for him (a sleeping-attack lock, a
// weapon exchange), removes his per-user files, writes his record to GP3077.USR and his score
// entry as off-line, tells the players on other nodes, and rewrites the score bulletins.
// Ends of the door requested while it runs (by the hunger death, or a caller gone) do not stop
// it.
void leaveDoor(DoorContext &ctx);

// The player was logged in but is turned away before the game (another node beats up his
// sleeping body): what his login took up (a dead node's snapshot of him, a slot notice, loot in
// transit) goes into his record and score entry as at any leaving, and his files go with his
// login mark, all but the attacker's mark on him (and a renumbered fighter's forwarding note).
void leaveUnplayed(DoorContext &ctx);

// Gives the kit leaveDoor as its exit hook.
void installLeaveDoor(DoorContext &ctx);

} // namespace gp
