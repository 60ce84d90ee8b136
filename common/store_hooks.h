// What the player store needs from the door around it. Every hook does nothing by default.
#pragma once

#include <string>
#include <string_view>

namespace gp {

struct StoreHooks {
  virtual ~StoreHooks() = default;
  // Let the door kit poll once (carrier, time limit, sysop keys).
  virtual void poll() {}
  // Line n of the line text file with the given line ends before and after it.
  virtual void showLine(int /*n*/, int /*before*/, int /*after*/) {}
  // A fixed message of this layer (the user-file errors), already with its line ends.
  virtual void showMessage(std::string_view /*text*/) {}
  // Clears the screen in RIP mode only (before a message box).
  virtual void clearScreenIfRip() {}
  virtual void pause() {}
  virtual void saveScreen() {}
  virtual void restoreScreen() {}
  virtual void setCarrierCheck(bool /*on*/) {}
  // A maintenance died and left MAINT.RUN behind: run the recovery if this node is the first to
  // take the dead claim over (the door's maintenance code does).
  virtual void recoverDeadMaintenance() {}
  // A record transfer on the file at path failed: its lock was not given within the wait.
  virtual void lockRefused(const std::string & /*path*/) {}
  // The current player's online flag was there, held by nobody, when this node took it up: his
  // last node died without leaving the door.
  virtual void deadNodeFound(int /*userNumber*/) {}
};

} // namespace gp
