// What the player store needs from the door around it, and what it tells the door. The store
// itself shows nothing and waits for no key: the door decides what the caller sees of each
// outcome. Every hook does nothing by default.
#pragma once

#include <string>
#include <string_view>

namespace gp {

struct StoreHooks {
  virtual ~StoreHooks() = default;
  // Let the door kit poll once (carrier, time limit, sysop keys).
  virtual void poll() {}
  // The node waits for a maintenance run on another node: the wait begins (the door may save the
  // screen and tell the caller), MAINT.RUN is gone, and what the run changed is taken up (the
  // door may restore the screen).
  enum class MaintenanceWait { kBegins, kEnds, kTakenUp };
  virtual void maintenanceWait(MaintenanceWait /*step*/) {}
  // The current player's paid hotel stay ended with a maintenance run taken up.
  virtual void hotelStayEnded() {}
  // The current player's record could not be written: the user file could not be opened
  // (kNoAccess) or his record in it not updated (kNotUpdated). Nothing is held when it is told.
  enum class RecordTrouble { kNoAccess, kNotUpdated };
  virtual void recordNotWritten(RecordTrouble /*trouble*/) {}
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
