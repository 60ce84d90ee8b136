// The daily maintenance (the new game day for every player, removals, the rebuilt user and
// score files, the news and mail purges, the sysop's own maintenance programs), the score-slot
// notices to online players, and the recovery run after a crash.
//
// Crash safety: the run is claimed by creating MAINT.RUN exclusively, holding it locked for the
// whole run (common/maintenance_claim.h), and taking MAINT.LCK exclusively while it works on the
// files (see common/player_store.h). Every file the run replaces (gpbak.usr, GP3077.USR,
// GP3077.SCR, the mail files and their backups) is written whole to a temporary file, flushed
// to disk and renamed over the old one, so a crash at any moment leaves complete files; the
// backup is on disk before the user file is replaced.
#pragma once

#include <string_view>

#include "common/file_names.h"
#include "game/door/door_context.h"

namespace gp {

// Runs the daily maintenance when a new day has begun (always when forced). Claims the run
// against the other nodes first; returns at once when another node runs it or it already ran
// today. Progress goes to the caller and the local console as lines of the line text file.
void dailyMaintenance(DoorContext &ctx, bool forced);

// -CR: rebuilds the user and score files after a crash, keeping every player (taking the
// snapshot of players who were online, when it is newer than the last maintenance), and removes
// the per-user flag files of nodes that no longer run and the add-on flag files. Rebuilds from
// the backup when the user file is missing or empty. Runs under a claim of its own, or takes
// over the claim of a maintenance that died; refuses while a maintenance runs.
void recoveryRun(DoorContext &ctx);

// Recovers after a maintenance (or recovery) that died and left its MAINT.RUN: the first node or
// run that takes the dead claim over runs the recovery, exclusively and once. False when there
// is no dead claim (none at all, or its run is alive, or another process is recovering it).
bool recoverDeadClaim(DoorContext &ctx);

} // namespace gp
