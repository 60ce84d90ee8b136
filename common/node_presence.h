// The presence of players on nodes, told by held locks (never by a file's existence):
//  - GPLOGIN.LCK in the flag directory: byte u is held (shared) by the node that has player u
//    logged in, from the moment he is found or made until his door ends, the entry menu included.
//  - u%07d.on: held (shared, whole file) by the node that has player u in the game. A flag file
//    nobody holds was left by a node that crashed or was killed.
// NodePresence is one node's side: the locks it holds for its player.
#pragma once

#include <string>
#include <unordered_set>

#include "common/game_files.h"

namespace gp {

// True while a running node keeps the online flag file at path (u%07d.on) locked: the node is
// alive. A flag file nobody holds was left by a node that crashed or was killed.
bool onlineFlagInUse(const std::string &path);

// True while a running node has player u logged in (it holds byte u of GPLOGIN.LCK in flagDir),
// whether he is in the game yet or still at the entry menu.
bool playerLoggedIn(const std::string &flagDir, int u);
// The numbers of every player a running node has logged in, in one pass over the lock file.
std::unordered_set<int> playersLoggedIn(const std::string &flagDir);

// A running node goes by number u: it holds u's online flag or has him logged in (the same as
// heldByNode(holderOf(u)) on a system of several nodes, asked with fewer look-ups).
bool nodeGoesBy(const GameFiles &files, int u);

// Who holds player n now. Liveness is a held lock (the login mark, the online flag's lock); the
// files a node makes (u%07d.inf of a module, u%07d.fgg of a fight) only tell what a live node is
// doing with him, and a flag or snapshot nobody holds tells of a node that died. Single-node
// systems take no locks: the one node there is the only one that can have a player, and the
// online flag itself tells.
enum class Holder {
  kOffline,   // no node has him: his record is the user file's
  kEntryMenu, // logged in on a running node, not in the game yet
  kInGame,    // in the game on a running node
  kInModule,  // in the game, inside an add-on module
  kInFight,   // in the game, in a fight with another player
  kDeadNode,  // no node has him, but one that died left his files (online flag, snapshot)
};
// A running node has him: nobody else writes his record.
constexpr bool heldByNode(Holder h) { return h != Holder::kOffline && h != Holder::kDeadNode; }
// He is in the game on a running node (notes, fights and notices reach him).
constexpr bool inTheGame(Holder h) {
  return h == Holder::kInGame || h == Holder::kInModule || h == Holder::kInFight;
}
Holder holderOf(const GameFiles &files, bool singleNode, int n);

// The same answer for many players (a list of every player, the maintenance's pass over the
// online ones): the login marks are read in one pass and the flag directory's names listed once
// when it is made; per player only an online flag that is there has its lock tested.
class PresenceSurvey {
public:
  PresenceSurvey(const GameFiles &files, bool singleNode);
  Holder holderOf(int n) const;

private:
  const GameFiles &files_;
  bool singleNode_;
  std::unordered_set<int> loggedIn_;
  std::unordered_set<std::string> flagNames_; // the flag directory's u%07d.* names, lower case
};

class NodePresence {
public:
  NodePresence(const Settings &settings, GameFiles &files) : settings_(settings), files_(files) {}
  NodePresence(const NodePresence &) = delete;
  NodePresence &operator=(const NodePresence &) = delete;

  // Marks player `number` logged in by this node (kNobody or single-node: no mark). The new
  // byte is taken before the old one goes: the player is never unmarked in between.
  void markLoggedIn(int number);
  // Takes the shared lock on u%07d.on of `number` (the flag must exist); true when held.
  bool holdOnline(int number);
  // Whether this node holds the online flag of `number`.
  bool holdsOnline(int number) const { return onlineLockNumber_ == number; }
  bool holdsAnyOnline() const { return onlineLockNumber_ >= 0; }
  // Whether another running node has player `number` in the game while this one does not hold
  // his online flag (this node's own lock would answer for itself).
  bool otherNodeInGame(int number) const;
  // Hands the held online lock over to the caller, who lets it go by closing it: a renumbering
  // holds the new number's flag before it lets go of the old one.
  File handOverOnline();
  // Gives up both marks (the player has left).
  void releaseAll();

  // Whether a running node other than this one (going by `self`) still goes by number n on its
  // way to another number: a maintenance renumbered its player and it has not taken that up yet
  // (the notice is still under n). Nobody else may take n meanwhile, or the files under it would
  // be shared.
  bool numberBeingLeft(int n, int self) const;

private:
  const Settings &settings_;
  GameFiles &files_;
  File onlineLock_; // the player's u%07d.on, held (shared) while he is online
  int onlineLockNumber_ = -1;
  File loginLock_; // GPLOGIN.LCK, byte loginLockNumber_ held (shared)
  int loginLockNumber_ = -1;
};

} // namespace gp
