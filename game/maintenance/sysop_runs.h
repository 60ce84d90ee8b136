// Entry points of the jobs the command line can run instead of (or before) a caller's game:
// the recovery after a crash, the daily maintenance, the reset utility and the league mail
// import. Each is called by the start-up with the kit started and the texts' line index built.
#pragma once

#include "game/door/door_context.h"
#include "game/maintenance/reset.h" // RESET: resetUtility
#include "league/ibbs_config.h"

namespace gp {

// -CR: clean up after a crash.
void recoveryRun(DoorContext &context);
// -M, -MM or -CR as a sysop run: the job, then one summary line with its figures. Returns the
// errorlevel: 10 when the job was done or was not due, 1 when it could not be done (a file
// that could not be written or replaced, another node holding the files or the run, reported
// through kitError).
int runSysopJob(DoorContext &context);
// -M, -MM (context.forceMaintenance set) and login: the daily maintenance when it is due.
void dailyMaintenance(DoorContext &context);
// With InterBBS on: the league configuration (INTERBBS.CFG, GPNODE.LST, the netmail directory);
// a missing netmail directory ends the door.
league::InterBbsConfig loadInterBbsConfig(DoorContext &context);
// -IBBSM with InterBBS on: take the waiting league mail into the league mail file.
void importInterBbsMail(DoorContext &context);

} // namespace gp
