// The claim of a maintenance or recovery run: MAINT.RUN in the flag directory, created
// exclusively and held under an exclusive lock by its owner from its creation to its removal.
// A MAINT.RUN that nobody holds was left by a run that died (killed, crashed): the first node
// or run that takes its lock over owns the claim, runs the recovery and removes the file.
#pragma once

#include <string>

#include "common/shared_file.h"

namespace gp {

class MaintenanceClaim {
public:
  MaintenanceClaim() = default;
  MaintenanceClaim(const MaintenanceClaim &) = delete;
  MaintenanceClaim &operator=(const MaintenanceClaim &) = delete;
  // A claim still held at its end is let go without removing MAINT.RUN (the run died halfway
  // as far as the other nodes can tell; they recover it).
  ~MaintenanceClaim() { release(); }

  // Creates MAINT.RUN in flagDir and locks it. False when it exists already (another run's
  // claim, live or dead) or cannot be made.
  bool create(const std::string &flagDir);
  // Takes over the MAINT.RUN of a run that died: true when this process now holds it. False
  // when there is none, its owner is alive, or another process took it over first.
  bool takeOverDead(const std::string &flagDir);
  // Removes MAINT.RUN, then lets go of its lock.
  void remove();
  // Lets go of the lock and leaves MAINT.RUN where it is.
  void release() { file_.close(); }
  bool held() const { return static_cast<bool>(file_); }

private:
  File file_;
  std::string path_;
};

// Removes the files a run that died while making its claim left beside MAINT.RUN.
void removeDeadClaimLeftovers(const std::string &flagDir);

// True when MAINT.RUN exists in flagDir and no living process holds it.
bool maintenanceClaimDead(const std::string &flagDir);
// True when MAINT.RUN exists in flagDir and a living process holds it.
bool maintenanceClaimLive(const std::string &flagDir);

} // namespace gp
