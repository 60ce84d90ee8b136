// The league utility: one unattended run of import, node list and export steps in a game
// directory, started by the BBS's event scheduler or cron. No door kit and no screen: progress
// lines go to standard output, errors to standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_names.h"
#include "common/settings.h"
#include "league/ibbs_config.h"

namespace gp::ibbs {

// Exit codes: a run that ended normally (also with the league off, nothing requested, no netmail
// directory, or another run still busy), and a node list buffer that could not be had.
inline constexpr int kExitDone = 10;
inline constexpr int kExitNoMemory = 12;
// Something no step handles (a fault of the system, not of the league's traffic).
inline constexpr int kExitFault = 1;

// The lock file in the game directory: a run holds an exclusive lock on it from before the
// league configuration is loaded to its end, so two runs never work at once. The file stays; its
// existence means nothing, only the held lock does.
// How long a run waits for another one to finish before it gives up.
inline constexpr std::chrono::seconds kRunLockWait{15};

// What the command line asks for and the league settings read from the configuration files.
struct IbbsRequest {
  bool import = false;       // -IBBSI
  bool exportOut = false;    // -IBBSO
  bool sendNodeList = false; // -SENDNODELIST
  bool status = false;       // -STATUS
  league::IbbsProgramValues program;
  // The game's own settings from the same files; the run uses LogFile and NoLogFile, the sysop's
  // log the door writes to.
  Settings game;
};

// Reads GP3077.CFG of gameDir (when it exists) with the league keyword table and the game's
// keywords, then goes through the arguments in order: each is compared with an option at its
// start, ignoring case (-ibbsi and -IBBSIX both ask for the import); -C<file> reads that file the
// same way, when it exists, at the moment the argument is met. Other arguments are ignored.
IbbsRequest readRequest(const std::vector<std::string> &args, const std::string &gameDir);

struct IbbsEnvironment {
  std::string gameDir = ".";
  std::ostream *out = nullptr; // progress lines
  std::ostream *err = nullptr; // error lines
  // The pauses after an error line (4 seconds in a real run).
  std::function<void(int seconds)> pause;
  std::chrono::milliseconds runLockWait = kRunLockWait;
  // The seed of the message serial numbers; none: the clock.
  std::optional<uint32_t> seed;
  // Test-only: the run kills itself at its k-th step of applying league messages (0: never).
  int crashAtStepForTesting = 0;

  // The running process's: current directory, standard output and error, real pauses, the
  // seed of GP3077_TEST_SEED when set.
  static IbbsEnvironment fromProcess();
};

// One run: the configuration, the run lock, then in this order the league mail, the node list
// (operator only), the refresh of the local best list and the incoming types, and the export.
// Gives the exit code. -STATUS prints the league's report (league/league_report.h) on standard
// output, after the steps asked for with it; asked alone, the run writes nothing at all (no log
// line, no lock, no file). Unless NoLogFile is set, the run appends to the sysop's log (LogFile, as
// "gpibbs"): its start and mode, every message dropped or refused and every error with its
// reason, the messages taken from and sent to each member, and its end with its figures.
int runIbbs(const std::vector<std::string> &args, const IbbsEnvironment &env);

} // namespace gp::ibbs
