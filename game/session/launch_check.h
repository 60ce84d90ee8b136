// What the door needs of its installation before a caller ever sees it: the game and flag
// directories and the files the door writes, writable by the user it runs as; the configuration
// and its values; the texts and enemy files; the drop file as the BBS hands it; the league's
// set-up when the league is on. `gp3077 -CHECK` prints every finding with its fix for the sysop;
// the door makes the quick part of the same checks at every start and turns a caller away with a
// plain message when one fails, rather than after his character is made.
#pragma once

#include <string>
#include <vector>

#include "common/settings.h"

namespace gp {

struct LaunchFinding {
  enum class Kind { kOk, kNote, kProblem };
  Kind kind = Kind::kOk;
  std::string what; // one line: what was checked or found
  std::string fix;  // for a problem (or a note): what the sysop does about it
};

struct LaunchCheckInput {
  std::string gameDir;    // absolute
  Settings settings;      // as the configuration gives them
  std::string configPath; // the configuration file read (may not exist)
  // The whole check (-CHECK) or the start-up's part of it (directories and files the door
  // writes, which costs a few system calls).
  bool full = false;
  // -CHECK: the drop file's directory or path as the BBS would hand it (empty: not checked) and
  // the node number (-N, 0 when not given).
  std::string dropPlace;
  int node = 0;
};

std::vector<LaunchFinding> checkLaunch(const LaunchCheckInput &input);

// True when any finding is a problem.
bool launchHasProblems(const std::vector<LaunchFinding> &findings);

// The report of -CHECK: a title with the game directory and the user, a line per finding (a fix
// under each problem), and the count of problems.
std::string formatLaunchReport(const LaunchCheckInput &input,
                               const std::vector<LaunchFinding> &findings);

// The user the program runs as, by name ("uid 1001" when it has none).
std::string currentUserName();

} // namespace gp
