// Where this system's league stands, read from what the runs already record and written as
// plain text for the sysop (gpibbs -STATUS): per member of the node list, the last message
// received from it and sent to it, the counts of the last days per type, the refusals with their
// reasons, the messages waiting in the netmail directory and how long they have waited, and
// whether it has gone silent; and what is wrong in this system's own set-up.
//
// It reads the sysop's log (the traffic lines of league/traffic_log.h, from gpibbs and from the
// door's nodes), GPPEERS.DAT (league/peer_ledger.h), the configuration files and the netmail
// directory, and writes nothing: every file is opened for reading only, no lock is taken, and
// no run of gpibbs or of the door is held up by it.
#pragma once

#include <ctime>
#include <string>

#include "league/ibbs_config.h"

namespace gp::league {

// The days the counts and the refusals cover (today and the days before it).
inline constexpr int kReportDays = 7;
// A member is silent when nothing was received from it for this many days. Members export
// their BBS information every night, so three nights without a message is more than a mailer
// that missed one poll.
inline constexpr int kSilentDays = 3;
// The newest refusals shown per member, and errors of the runs (the count covers them all).
inline constexpr size_t kEventsShown = 3;

struct LeagueReportInput {
  std::string gameDir = ".";
  // The league's program values as GP3077.CFG and any -C files set them (InterBBS, the
  // operator's role, the game number).
  IbbsProgramValues program;
  // Whether the GP3077.CFG of the game directory is there (the league is switched on in it).
  bool gameConfigFound = true;
  // The sysop's log the runs write (LogFile in the game directory); empty when NoLogFile is set
  // or LogFile is empty.
  std::string logPath;
  std::time_t now = 0;
};

// The report, lines ending in '\n'. Text that came from peers (through the log, the node list
// or message files) is held to what a player could type.
std::string leagueReport(const LeagueReportInput &input);

} // namespace gp::league
