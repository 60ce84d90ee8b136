// The door's start-up: the command line, the kit with the game's hooks, the terminal, the
// special runs, the texts, the intro and the maintenance lock-out, up to the caller's login.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "game/door/door_context.h"
#include "kitlayer/linux/local_name_prompt.h"

namespace gp {

// What the start-up takes from the process around it; tests replace parts of it.
struct StartupEnvironment {
  std::string gameDirectory;    // the working directory
  std::optional<uint32_t> seed; // a pinned seed; none: the clock
  std::string workCounts;       // tests: where the run's counts go (GP3077_TEST_WORK_COUNTS)
  int consoleIn = 0;            // the sysop's terminal (local name box) and the console
  int consoleOut = 1;
  int consoleErr = 2;
  bool consoleUtf8 = false; // the console's locale is UTF-8
  // Builds the kit for this run; empty: the Linux kit.
  std::function<std::unique_ptr<Kit>(DoorContext &, const std::string &localName)> makeKit;
  // Asks the sysop's name for -L; empty: the local name box on the console.
  std::function<LocalNameAnswer()> askName;

  // From the running process: working directory, GP3077_TEST_SEED, GP3077_TEST_WORK_COUNTS,
  // locale, descriptors 0-2.
  static StartupEnvironment fromProcess();
};

// Runs the door for one caller (or one special run) and returns its errorlevel.
int runDoor(DoorContext &context, std::span<const std::string> args, StartupEnvironment &env);

} // namespace gp
