// One run of the door: everything the game keeps for the whole run, owned in one place and
// passed by reference (two runs can live side by side in a test process).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/crash_points.h"
#include "common/file_names.h"
#include "common/game_log.h"
#include "common/player_store.h"
#include "common/random.h"
#include "common/settings.h"
#include "game/door/command_line.h"
#include "game/door/texts.h"
#include "kitlayer/display.h"
#include "kitlayer/kit.h"

namespace gp {

inline constexpr std::string_view kGameTitle = "Grimport 3077";

// The caller's terminal as the kit had it after it started, given back when the door ends in
// RIP mode (the screen length only once RIP mode changed it).
struct SavedTerminal {
  Terminal terminal = Terminal::Ascii;
  int screenLength = 24;
};

// Display modes chosen at the intro and read by every menu.
enum DisplayMode : int { kNovice = 0, kRegular = 1, kExpert = 2 };

struct DoorContext {
  DoorContext() = default;
  DoorContext(const DoorContext &) = delete;
  DoorContext &operator=(const DoorContext &) = delete;
  // The members below refer to each other; they go in reverse order of creation.
  ~DoorContext();

  Settings settings;
  CommandLine options;
  Random random;

  // Created in start-up order: the kit first, then the display over it, the player store once
  // the game and flag directories are known, the texts over the display.
  std::unique_ptr<Kit> kit;
  std::unique_ptr<Display> display;
  std::unique_ptr<StoreHooks> storeHooks; // the store's way back to the kit and the texts
  std::unique_ptr<PlayerStore> store;
  std::unique_ptr<Texts> texts;

  std::string gameDirectory; // the working directory at start
  GameLog log;               // the sysop's log (set up with the game directory)

  // Run state.
  bool autodetect = true;         // probe the caller's terminal (off with -NAD)
  bool maintenanceAtLogin = true; // run the daily maintenance check before login (off: -NM)
  bool resetRun = false;          // RESET
  bool interBbsImport = false;    // -IBBSM
  bool forceMaintenance = false;  // -MM
  int displayMode = kNovice;
  SavedTerminal savedTerminal;
  bool screenLengthSaved = false; // RIP mode changed the screen length
  std::string savedCallerName;    // the kit's user name before login replaced it

  // Entry screens: set while the status, the players online and the news are shown right after
  // entering the game, so that those screens can lay themselves out in the frame already shown.
  bool entering = false;

  // Menus. skipRedraw: set after a refused choice in RIP mode, so that the next menu prompt only
  // waits for a key. streetEventsAllowed: the random street event of key waits runs only once
  // the main menu has been entered.
  bool skipRedraw = false;
  bool streetEventsAllowed = false;

  // Add-on modules: whether street events may offer one (the node's event list holds entries),
  // the event list switched off for the run (its file was missing), and the Other places menu's
  // page (a byte offset into the node's menu list) until the player leaves.
  bool addOnEvents = false;
  bool addOnEventsOff = false;
  int64_t addOnPage = 0;
  // Fights between nodes: takeChallenge answers a challenge the notice check of a key wait finds
  // waiting (the challenger's user number); set by the street activities. While a fight between
  // nodes runs, key waits take no notices and no challenges (onlineFight).
  std::function<void(int challenger)> takeChallenge;
  bool onlineFight = false;

  // Daily maintenance, recovery, leaving and money transfers (test-only): the run kills its own
  // process at its n-th step boundary (0: never), to show what a crash there leaves behind,
  // first writing the boundary's name into the note file, if one is named.
  int crashAtStepForTesting = 0;
  std::string crashNoteForTesting;
  CrashPoints crashPoints() const {
    return CrashPoints(crashAtStepForTesting, crashNoteForTesting);
  }

  bool ripMode() const { return display && display->ripMode(); }
  bool cleanMode() const { return display && display->cleanMode(); }
};

// True when a chance configured in percent is met: random(100) <= chance.
bool chanceMet(DoorContext &ctx, int chance);

} // namespace gp
