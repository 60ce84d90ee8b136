// The door's command line: options compared ignoring case, the first option in table order whose
// name the argument begins with wins (so -MM is tried before -M, and -N takes any argument
// beginning with -N that -NAD and -NM did not take).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/command_options.h"

namespace gp {

// A command-line job that runs instead of a caller's game and then ends the door.
enum class SpecialRun {
  None,
  Recovery,          // -CR: clean up after a crash
  ForcedMaintenance, // -MM: the daily maintenance even if it ran today
  Maintenance,       // -M: the daily maintenance if it is due
};

struct CommandLine {
  bool reset = false;                // RESET: run the reset utility after start-up
  bool interBbsMail = false;         // -IBBSM: import waiting league mail before play
  bool forceRip = false;             // -RIP: RIP mode without probing
  bool local = false;                // -L: local run; the sysop's name is asked in a box
  bool noAutodetect = false;         // -NAD: no terminal probe
  std::string dropDirectory;         // -P: drop-file directory (empty: the game directory)
  bool setBaudFromDropFile = false;  // -RDBPS
  bool cleanMode = false;            // -CL: clean text files
  bool directVideo = false;          // -DV: accepted; Linux has no video memory to write to
  bool noMaintenanceAtLogin = false; // -NM
  SpecialRun special = SpecialRun::None;
  std::optional<int> node;      // -Nn
  std::string configFile;       // -C: configuration file instead of GP3077.CFG
  bool verboseDropFile = false; // -V: show the parsed drop file on the console (Linux only)
  // -SETUP DIR: make the game directory DIR from the installed files instead of playing.
  std::optional<std::string> setupDirectory;
  // -SETUP DIR -OWNER USER: the directory and its files given to USER (run as root).
  std::optional<std::string> setupOwner;
  // -CHECK: the installation checked (with -P, -N and -C as the BBS would give them) and reported
  // instead of playing.
  bool check = false;
  // -SYSOP n: attach this terminal as the sysop console of node n (Linux only); "-SYSOPn" or
  // "-SYSOP n". Ends the parse, like a special run.
  std::optional<int> sysopConsole;

  // A local run needs no drop file: -L, RESET, -IBBSM and the special runs.
  bool localRun() const {
    return local || reset || interBbsMail || special != SpecialRun::None || setupDirectory || check;
  }
};

// Parses the arguments (without the program name). Arguments that match no option are ignored;
// a special run ends the parse (later arguments are not looked at). Returns nothing, with a
// message for the sysop in `error`, when an option's value is unusable.
std::optional<CommandLine> parseCommandLine(std::span<const std::string> args, std::string &error);

} // namespace gp
