#include "game/maintenance/sysop_runs.h"

#include <string>

#include "game/maintenance/maintenance.h"

namespace gp {
namespace {

// A job this build does not have yet: said plainly, and the door ends as after the job.
void notAvailable(DoorContext &context, std::string_view job) {
  std::string text = "\n\r";
  text += job;
  text += " is not available in this build.\n\r";
  context.kit->kitDisplay(text);
  context.kit->kitExit(10);
}

} // namespace

void dailyMaintenance(DoorContext &context) { dailyMaintenance(context, context.forceMaintenance); }

void loadInterBbsConfig(DoorContext &) {
  // The league is not part of this build: nothing to load, play goes on without it.
}

void importInterBbsMail(DoorContext &context) { notAvailable(context, "The InterBBS mail import"); }

} // namespace gp
