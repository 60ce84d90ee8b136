#include "game/special_runs.h"

#include <string>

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

void recoveryRun(DoorContext &context) { notAvailable(context, "The recovery after a crash"); }

void dailyMaintenance(DoorContext &context) {
  notAvailable(context,
               context.forceMaintenance ? "The forced daily maintenance" : "The daily maintenance");
}

void resetUtility(DoorContext &context) { notAvailable(context, "The reset utility"); }

void loadInterBbsConfig(DoorContext &) {
  // The league is not part of this build: nothing to load, play goes on without it.
}

void importInterBbsMail(DoorContext &context) { notAvailable(context, "The InterBBS mail import"); }

} // namespace gp
