#include "game/session/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "common/config_file.h"
#include "common/dosfs.h"
#include "common/file_io.h"
#include "common/file_names.h"
#include "common/le.h"
#include "common/line_numbers.h"
#include "game/door/waits.h"
#include "game/lists/ten_best.h"
#include "game/mail/mail.h"
#include "game/maintenance/maintenance.h"
#include "game/maintenance/sysop_runs.h"
#include "game/menus/line.h"
#include "game/player/trades.h"
#include "game/session/entry.h"
#include "game/session/game_setup.h"
#include "game/session/launch_check.h"
#include "game/session/leave_door.h"
#include "game/session/login.h"
#include "game/session/status_line.h"
#include "game/session/sysop_chat.h"
#include "game/session/work_report.h"
#include "game/street/central_park.h"
#include "game/street/fight_files.h"
#include "game/street/online_fights.h"
#include "kitlayer/linux/linux_kit.h"

namespace gp {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kUserFileUnusable =
    "Unable to access user file. File may be locked or full.\n\r";

constexpr int kRipScreenLength = 35;

// RIP strings sent at start-up and the kit's time messages as RIP pop-ups.
constexpr std::string_view kRipStatusBarOff = "\n\r!|*|1\x1b"
                                              "0000$SBAROFF$$HKEYOFF$|#|#|#\n\r";
constexpr std::string_view kRipTimeUp =
    "\n\r!|1\x1b"
    "0000((Sorry, you have used up all your time for today::@OK))|#|#|#\n\r";
constexpr std::string_view kRipTimeWarning =
    "\n\r!|1\x1b"
    "0000((Warning, only %d minute(s) remaining today!::@OK))|#|#|#\n\r";
constexpr std::string_view kRipInactivityWarning =
    "\n\r!|1\x1b"
    "0000((Warning, inactivity timeout in %d minute(s)!::@OK))|#|#|#\n\r";
constexpr std::string_view kRipInactivityTimeout = "\n\r!|1\x1b"
                                                   "0000((Inactivity Timeout!::@OK))|#|#|#\n\r";

// A problem found before the kit runs: told on the console, the door ends.
[[noreturn]] void consoleError(const StartupEnvironment &env, std::string_view message) {
  std::string text = "gp3077: ";
  text += message;
  text += "\n";
  writeAll(env.consoleErr, text);
  throw DoorExit{10};
}

// A problem found once the kit runs: told to whoever is at the other end and on the console
// (where a BBS keeps the door's log), then the door ends through the kit.
void startError(DoorContext &context, const StartupEnvironment &env, std::string_view message) {
  context.log.write("error: " + std::string(message));
  context.kit->kitDisplay("\n\r");
  context.kit->kitDisplay(message);
  context.kit->kitDisplay("\n\r");
  if (!context.kit->info().local) {
    writeAll(env.consoleErr, "gp3077: " + std::string(message) + "\n");
  }
  context.kit->kitExit(10);
}

// The player store's way back into the door.
class DoorStoreHooks : public StoreHooks {
public:
  explicit DoorStoreHooks(DoorContext &context) : context_(context) {}
  // Inside a file operation (a hold or the score-file lock is live) the door's end is put off
  // until the operation is done; a wait that holds nothing (the maintenance wait) ends at once.
  void poll() override {
    if (context_.store && context_.store->holdingFiles())
      context_.kit->kitPollInChange();
    else
      context_.kit->kitPoll();
  }
  void maintenanceWait(MaintenanceWait step) override {
    switch (step) {
    case MaintenanceWait::kBegins:
      context_.display->saveScreen();
      showLine(kLineMaintenanceWait, 2, 0);
      break;
    case MaintenanceWait::kEnds:
      showLine(kLineMaintenanceDone, 1, 1);
      break;
    case MaintenanceWait::kTakenUp:
      context_.display->restoreScreen();
      break;
    }
  }
  void hotelStayEnded() override { showLine(kLineHotelStayEnded, 1, 1); }
  void recordNotWritten(RecordTrouble trouble) override {
    if (context_.ripMode())
      context_.display->clearScreen();
    context_.kit->kitDisplay(trouble == RecordTrouble::kNoAccess
                                 ? "Unable to access the user file.\n\r"
                                 : "Unable to update your user record file.\n\r");
    context_.display->pause();
  }
  void setCarrierCheck(bool on) override { context_.kit->info().carrierCheck = on; }
  void recoverDeadMaintenance() override { recoverDeadClaim(context_); }
  void deadNodeFound(int userNumber) override {
    const PlayerStore &store = *context_.store;
    context_.log.write("killed: the last visit of " + stripCodes(store.player().name.view()) +
                       " (user " + std::to_string(userNumber) +
                       ") ended without leaving the door (its node died; found at this login)");
  }
  void lockRefused(const std::string &path) override {
    context_.log.write("lock refused: " + path +
                       " stayed locked by another process; the operation failed");
  }

private:
  void showLine(int n, int before, int after) { lineIfTextsRead(context_, n, before, after); }
  DoorContext &context_;
};

std::unique_ptr<Kit> makeLinuxKit(DoorContext &context, const StartupEnvironment &env,
                                  const std::string &localName) {
  LinuxKitOptions options;
  options.local = context.options.localRun();
  options.dropDirectory = context.options.dropDirectory;
  options.node = context.options.node.value_or(-1);
  options.configFile = context.options.configFile;
  options.setBaudFromDropFile = context.options.setBaudFromDropFile;
  options.directVideo = context.options.directVideo;
  options.gameDirectory = context.gameDirectory;
  options.verbose = context.options.verboseDropFile;
  options.localUserName = localName;
  options.inputFd = env.consoleIn;
  options.outputFd = env.consoleOut;
  return std::make_unique<LinuxKit>(std::move(options));
}

// Step 2: the hooks the kit calls.
void installKitHooks(DoorContext &context, const StartupEnvironment &env) {
  KitHooks &hooks = context.kit->hooks();
  int console = env.consoleOut;
  hooks.noDropFile = [console] {
    std::string text = "\nGrimport 3077 ";
    text += kVersionText;
    text += " ";
    text += kReleaseText;
    text += " - No dropfile found!\nTo start in Local mode type:\nGP3077 -L\n";
    writeAll(console, text);
  };
  hooks.configKeyword = [&context](std::string_view keyword, std::string_view value) {
    return applyGameKeyword(context.settings, keyword, value);
  };
  hooks.beforeShell = [&context] { context.display->saveScreen(); };
  hooks.afterShell = [&context] { context.display->restoreScreen(); };
  hooks.statusHandler = [&context](int mode) { drawStatusLine(context, mode); };
  hooks.errorReported = [&context](std::string_view message) {
    context.log.write("error: " + std::string(message));
  };
  hooks.chat = [&context] { chatHook(context); };
}

// The sysop's log, once the kit has read the configuration: in the game directory unless the
// setting names another place; each line says which node or sysop run wrote it.
void setupLog(DoorContext &context) {
  const Settings &settings = context.settings;
  if (settings.noLogFile || settings.logFile.empty())
    return;
  std::string source = "node " + std::to_string(context.kit->info().node);
  switch (context.options.special) {
  case SpecialRun::Recovery:
    source = "recovery -CR";
    break;
  case SpecialRun::ForcedMaintenance:
    source = "maintenance -MM";
    break;
  case SpecialRun::Maintenance:
    source = "maintenance -M";
    break;
  case SpecialRun::None:
    break;
  }
  context.log.open(joinPath(context.gameDirectory, settings.logFile), source);
}

// Why the door ended, in the log's words.
std::string endReasonText(EndReason reason) {
  switch (reason) {
  case EndReason::Door:
    return "quit";
  case EndReason::LineLost:
    return "hang-up (connection closed)";
  case EndReason::HangupSignal:
    return "hang-up (SIGHUP)";
  case EndReason::TermSignal:
    return "hang-up (SIGTERM)";
  case EndReason::TimeUp:
    return "time out (time for this call used up)";
  case EndReason::Inactivity:
    return "time out (inactivity)";
  }
  return "quit";
}

// The player in the log's words: "Name (user 12)", codes and all control bytes taken out.
std::string playerForLog(const DoorContext &context) {
  return stripCodes(context.store->player().name.view()) + " (user " +
         std::to_string(context.store->userNumber()) + ")";
}

// The number of player records in the user file (its size), 0 when there is none.
int64_t userRecordCount(const PlayerStore &store) {
  std::error_code ec;
  const auto size = fs::file_size(store.gamePath(kUserFileName), ec);
  return ec ? 0 : static_cast<int64_t>(size / UserRecord::kSize);
}

// The quick part of the launch check, before anything is asked of the caller: a set-up the door
// cannot work in (a game directory the door's user cannot write, say) turns him away now, with
// the reason for the sysop in the log and on standard error, rather than after his character is
// made. A sysop run ends the same way, with the reason on standard error.
void refuseBrokenSetUp(DoorContext &context, const StartupEnvironment &env) {
  LaunchCheckInput input;
  input.gameDir = context.gameDirectory;
  input.settings = context.settings;
  const std::vector<LaunchFinding> findings = checkLaunch(input);
  if (!launchHasProblems(findings))
    return;
  std::string reasons;
  for (const LaunchFinding &f : findings) {
    if (f.kind == LaunchFinding::Kind::kProblem)
      reasons += (reasons.empty() ? "" : " ") + f.what + " Fix: " + f.fix + ".";
  }
  const bool logged = context.log.write("refused: the game cannot run here: " + reasons);
  Kit &kit = *context.kit;
  if (kit.info().unattended) {
    kit.kitError("The game cannot run here: " + reasons + " (gp3077 -CHECK lists everything)");
    kit.kitExit(1);
  }
  if (!logged || !kit.info().local)
    writeAll(env.consoleErr, "gp3077: the game cannot run here: " + reasons +
                                 " (gp3077 -CHECK in the game directory lists everything)\n");
  kit.kitDisplay("\n\rThis game cannot start: its set-up on this BBS needs the sysop's care. "
                 "The sysop has been told; please try again later.\n\r");
  if (kit.info().local) {
    kit.kitDisplay(reasons);
    kit.kitDisplay("\n\r");
  }
  kit.kitExit(1);
}

// gp3077 -CHECK: the whole launch check for the sysop, with the configuration, the drop file and
// the node as the BBS gives them; no kit and no caller. Exit code 10 when nothing stops the door,
// 1 when a problem does.
[[noreturn]] void runLaunchCheck(DoorContext &context, const StartupEnvironment &env) {
  LaunchCheckInput input;
  input.gameDir = context.gameDirectory;
  input.full = true;
  input.configPath =
      context.options.configFile.empty()
          ? pathForName(context.gameDirectory, kConfigFileName)
          : resolveTypedFile(context.gameDirectory, context.options.configFile).value_or("");
  readGameConfig(input.configPath, input.settings);
  input.dropPlace = context.options.dropDirectory;
  input.node = context.options.node.value_or(0);
  const std::vector<LaunchFinding> findings = checkLaunch(input);
  writeAll(env.consoleOut, formatLaunchReport(input, findings));
  throw DoorExit{launchHasProblems(findings) ? 1 : 10};
}

// Step 5: the game and flag directories, and the store that works in them.
void setupStore(DoorContext &context, const StartupEnvironment &env) {
  setupLog(context);
  context.storeHooks = std::make_unique<DoorStoreHooks>(context);
  context.store = std::make_unique<PlayerStore>(context.settings, context.gameDirectory,
                                                context.storeHooks.get());
  context.store->setUserNumber(kNobody);
  context.store->setBusy(true);
  context.store->files().counts().on = !env.workCounts.empty();

  // Path settings that name nothing are a clear error now rather than a failure in play.
  std::error_code ec;
  if (!fs::is_directory(context.store->flagDir(), ec)) {
    startError(context, env,
               "The FlagDirectory of the configuration does not exist: " +
                   context.settings.flagDirectory);
  }
  if (!context.settings.noScoreFiles) {
    for (const std::string *setting : {&context.settings.ansiScores, &context.settings.asciiScores,
                                       &context.settings.htmlScores}) {
      if (setting->empty())
        continue;
      fs::path path = fs::path(context.gameDirectory) / *setting;
      fs::path parent = path.parent_path();
      if (!parent.empty() && !fs::is_directory(parent, ec)) {
        startError(context, env,
                   "The directory of the score bulletin " + *setting + " does not exist.");
      }
    }
  }
  context.store->enterGameDir();
  refuseBrokenSetUp(context, env);
}

void setupTexts(DoorContext &context) {
  context.texts = std::make_unique<Texts>(*context.display, context.gameDirectory);
  TextsHooks &hooks = context.texts->hooks();
  // The text files are the sysop's and only GPGAME.DAY among them is written (whole, by the
  // maintenance): they are read without a hold on the shared files, so a menu or text paged
  // with the More prompt keeps no maintenance waiting while the caller reads.
  hooks.openGameFile = [&context](std::string_view name) -> std::optional<File> {
    File file = openFile(context.store->gamePath(name), OpenMode::kRead);
    if (!file)
      return std::nullopt;
    file.lockRecords = !context.settings.singleNodeOnly;
    file.yieldAfterTransfer = !context.settings.noMultitasker;
    return file;
  };
  hooks.playerFigures = [&context] {
    PlayerFigures figures;
    if (context.store && context.store->hasPlayer()) {
      const UserRecord &player = context.store->player();
      figures.hitPoints = player.hitPoints;
      figures.money = player.money;
      figures.fightsLeft = player.fightsLeft;
      figures.points = player.points;
    }
    return figures;
  };
  hooks.missing = [&context](std::string_view what) {
    context.log.write("missing text: " + std::string(what));
  };
  context.texts->connectDisplay();
}

// Step 8 and the RIP part of step 10.
void enterRipMode(DoorContext &context) {
  Kit &kit = *context.kit;
  context.display->setRipMode(true);
  kit.info().terminal = Terminal::Rip;
  context.savedTerminal.screenLength = kit.info().screenLength;
  context.screenLengthSaved = true;
  kit.info().screenLength = kRipScreenLength;
}

// Step 3's special runs: the kit at once, unattended (no caller, a plain report on standard
// output, errors on standard error) and without a status line, then the job.
void runSpecial(DoorContext &context, const StartupEnvironment &env) {
  context.kit->kitSetStatusLine(8);
  context.kit->info().unattended = true;
  context.kit->kitStart();
  setupStore(context, env);
  setupTexts(context);
  context.texts->buildLineIndex();
  context.kit->kitExit(runSysopJob(context));
}

// Step 17: the maintenance check, then the caller found or created.
void logIn(DoorContext &context) {
  PlayerStore &store = *context.store;
  Kit &kit = *context.kit;
  store.enterGameDir();
  const bool firstGame = !nameExists(store.gameDir(), kUserFileName);
  const bool maintenance = context.maintenanceAtLogin;
  if (!firstGame && maintenance) {
    kit.info().carrierCheck = false;
    dailyMaintenance(context);
    kit.info().carrierCheck = true;
  }
  const int64_t playersBefore = userRecordCount(store);
  if (!findOrCreatePlayer(context)) {
    context.log.write("error: the user file cannot be used (locked or full); the caller " +
                      stripCodes(kit.info().userName) + " was turned away");
    if (context.ripMode())
      context.display->clearScreen();
    kit.kitDisplay(kUserFileUnusable);
    context.display->pause();
    kit.kitExit(1);
  }
  context.log.write("login: " + playerForLog(context) +
                    (store.userNumber() >= playersBefore ? ", a new player" : ""));
  if (!firstGame && !maintenance)
    dayStampCheck(context);
}

// Step 19: nobody plays while another node beats up his sleeping body (a caller turned away
// there leaves nothing of a killed visit behind).
void fightLockOut(DoorContext &context) {
  if (context.settings.singleNodeOnly)
    return;
  PlayerStore &store = *context.store;
  const std::string bfa = userFileName(store.userNumber(), "bfa");
  if (!store.flagExists(bfa))
    return;
  File file = openFile(store.flagPath(bfa), OpenMode::kRead);
  uint8_t bytes[2];
  const bool read = file && readLocked(bytes, sizeof bytes, 1, file) == 1;
  file.close();
  const int attacker = read ? le::loadI16(bytes) : -1;
  // The attack is on while the attacker's node has him in the game and his own mark still names
  // this player (a mark left by a killed node, or by an attack of a number renumbered since,
  // locks nobody out).
  if (attacker >= 0 && attacker < kMaxPlayers && attacker != store.userNumber() &&
      inTheGame(store.holderOf(attacker)) &&
      readFightNumber(context, attacker, "bfo") == store.userNumber()) {
    // Turned away as a player who leaves: what the login took up of a killed visit of his (its
    // snapshot, its files) is written back and goes, so that the attack's guarded write finds
    // his newest state in his record and nothing of him is left behind this refusal.
    leaveUnplayed(context);
    context.texts->showLine(kLineFightLockOut, 2, 1);
    streetPause(context);
    context.kit->kitExit(10);
  }
  removeName(store.flagDir(), bfa);
}

// -SYSOP n: the sysop's terminal becomes the console of node n, found through the flag directory
// of the configuration file. No kit: this run has no caller.
[[noreturn]] void attachSysopConsole(DoorContext &context, const StartupEnvironment &env,
                                     int node) {
  const CommandLine &options = context.options;
  std::optional<std::string> config =
      options.configFile.empty() ? resolveName(context.gameDirectory, kConfigFileName)
                                 : resolveTypedFile(context.gameDirectory, options.configFile);
  if (config) {
    const std::string path =
        options.configFile.empty() ? joinPath(context.gameDirectory, *config) : *config;
    readKeywordFile(path, [&context](std::string_view keyword, std::string_view value) {
      applyGameKeyword(context.settings, keyword, value);
    });
  }
  PlayerStore store(context.settings, context.gameDirectory, nullptr);
  const std::string socket = joinPath(store.flagDir(), consoleSocketName(node));
  std::string error;
  const int code =
      runSysopConsole(socket, node, env.consoleIn, env.consoleOut, env.consoleUtf8, error);
  if (code != 0)
    consoleError(env, error);
  throw DoorExit{0};
}

// A remote node offers the sysop a console in the flag directory.
void offerSysopConsole(DoorContext &context, const StartupEnvironment &env) {
  auto *linuxKit = dynamic_cast<LinuxKit *>(context.kit.get());
  if (!linuxKit || context.kit->info().local)
    return;
  std::string error;
  const std::string path =
      joinPath(context.store->flagDir(), consoleSocketName(context.kit->info().node));
  if (!linuxKit->openConsole(path, error))
    writeAll(env.consoleErr, "gp3077: no sysop console for this node: " + error + "\n");
}

// Step 18: what a fight between nodes left under the player's number when his node was
// killed. A weapon exchange still owed is taken up, the rest goes (a live challenge waiting for
// him stays).
void staleFightFiles(DoorContext &context) {
  PlayerStore &store = *context.store;
  if (std::optional<std::vector<uint8_t>> swap = readFightFile(context, store.userNumber(), "swp");
      swap && swap->size() == 2) {
    applySwapBytes(store.player(), *swap);
    store.savePlayer();
  }
  // An attack on a sleeping player this node was making when it died: the target is free.
  if (std::optional<int16_t> target = readFightNumber(context, store.userNumber(), "bfo");
      target && validUser(*target) &&
      readFightNumber(context, *target, "bfa") == store.userNumber())
    removeFightFile(context, *target, "bfa");
  for (const char *stale : {"swp", "fgg", "atk", "kik", "bfo"})
    removeFightFile(context, store.userNumber(), stale);
}

// Steps 1 and 3: the random generator, then the command line (before the kit is built: the kit
// is made from its options). The runs that need no kit (setting up a game directory, the sysop
// console, the launch check) end here.
void readCommandLine(DoorContext &context, std::span<const std::string> args,
                     StartupEnvironment &env) {
  context.random.seed(env.seed.value_or(static_cast<uint32_t>(std::time(nullptr))));
  context.gameDirectory = env.gameDirectory;

  std::string error;
  std::optional<CommandLine> line = parseCommandLine(args, error);
  if (!line)
    consoleError(env, error);
  context.options = *line;
  const CommandLine &options = context.options;
  context.autodetect = !options.noAutodetect;
  context.maintenanceAtLogin = !options.noMaintenanceAtLogin;
  context.resetRun = options.reset;
  context.interBbsImport = options.interBbsMail;

  if (options.setupDirectory) {
    const fs::path target = fs::path(context.gameDirectory) / *options.setupDirectory;
    throw DoorExit{setupGameDirectory(installedFilesDirectory(), target.lexically_normal().string(),
                                      env.consoleOut, env.consoleErr, options.setupOwner)};
  }

  if (!options.configFile.empty()) {
    // Named as the sysop likes: any case, Linux or DOS form (the kit reads the same file).
    if (!resolveTypedFile(context.gameDirectory, options.configFile)) {
      consoleError(env,
                   "the configuration file given with -C does not exist: " + options.configFile);
    }
  }

  if (options.sysopConsole)
    attachSysopConsole(context, env, *options.sysopConsole);
  if (options.check)
    runLaunchCheck(context, env);
}

// A local game's caller: the name typed in the local name box (empty for a remote caller).
std::string localCallerName(const DoorContext &context, const StartupEnvironment &env) {
  if (!context.options.local)
    return {};
  LocalNameAnswer answer =
      env.askName ? env.askName() : askLocalName(env.consoleIn, env.consoleOut, env.consoleUtf8);
  if (answer.outcome == LocalNameOutcome::InputClosed) {
    consoleError(env, "the local name prompt got no name: its input ended");
  }
  if (answer.outcome != LocalNameOutcome::Name)
    throw DoorExit{10};
  return answer.name;
}

// Step 2: the kit with the game's hooks, its status line and the display on it. The sysop
// runs that need a kit but no caller end here.
void buildKit(DoorContext &context, StartupEnvironment &env, const std::string &localName) {
  context.kit =
      env.makeKit ? env.makeKit(context, localName) : makeLinuxKit(context, env, localName);
  Kit &kit = *context.kit;
  installKitHooks(context, env);
  kit.kitAddPersonality(kStatusPersonality, kStatusFirstRow, kStatusLastRow);
  context.display = std::make_unique<Display>(kit, context.settings, context.random);
  Display &display = *context.display;
  display.setCleanMode(context.options.cleanMode);
  display.hooks().isBusy = [&context] { return !context.store || context.store->busy(); };

  if (context.options.special != SpecialRun::None)
    runSpecial(context, env);
}

// Steps 4 to 7: the kit started (drop file, kit settings, configuration file, connection), the
// game and flag directories, the idle and key-wait routines, the terminal as the kit started it
// (given back at the end).
void startKit(DoorContext &context, const StartupEnvironment &env) {
  Kit &kit = *context.kit;
  kit.kitSetPersonality(kStatusPersonality);
  kit.kitStart();

  setupStore(context, env);
  context.log.write("start: " + kit.info().connection + ", caller " +
                    stripCodes(kit.info().userName));
  offerSysopConsole(context, env);

  // The idle routine gives up the time slice (unless NoMultitasker) and takes up a renumbering
  // of the player while the caller sits at a prompt.
  kit.hooks().idle = [&context] {
    context.store->idleTick();
    context.store->releaseTimeSlice();
  };
  // Nothing holds the shared files while the door waits for the caller.
  kit.hooks().keyWait = [&context] {
    if (context.store)
      context.store->callerWait();
  };
  if (kit.info().screenLength < 2)
    kit.info().screenLength = 24;

  context.savedTerminal.terminal = kit.info().terminal;
  context.savedTerminal.screenLength = kit.info().screenLength;
}

// Step 8: RIP or not.
void chooseRip(DoorContext &context) {
  Kit &kit = *context.kit;
  if (context.options.forceRip) {
    enterRipMode(context);
  } else {
    if (context.autodetect)
      kit.kitDetectTerminal();
    if (kit.info().terminal == Terminal::Rip)
      enterRipMode(context);
  }
}

// Step 9: the league's set-up (its member list names the BBSes of the league's ten-best list)
// and, with -I, its mail imported; nothing without the league.
std::optional<league::InterBbsConfig> openLeague(DoorContext &context) {
  std::optional<league::InterBbsConfig> league;
  if (context.settings.interBbs) {
    league = loadInterBbsConfig(context);
    if (context.interBbsImport)
      importInterBbsMail(context);
  }
  return league;
}

// Step 10: RIP callers: the RIP status bar off, pop-ups for the time messages.
void ripTimeMessages(DoorContext &context) {
  if (!context.display->ripMode())
    return;
  context.kit->kitDisplay(kRipStatusBarOff);
  if (auto *linuxKit = dynamic_cast<LinuxKit *>(context.kit.get())) {
    TimeMessages messages;
    messages.timeUp = kRipTimeUp;
    messages.timeWarning = kRipTimeWarning;
    messages.inactivityWarning = kRipInactivityWarning;
    messages.inactivityTimeout = kRipInactivityTimeout;
    linuxKit->setTimeMessages(messages);
  }
}

// Step 11: the reset utility, which ends the door.
void runResetUtility(DoorContext &context) {
  resetUtility(context);
  context.kit->kitExit(10);
}

// Players are found by the caller's BBS name: without one nobody is logged in (a player with
// an empty name would be every later name-less run).
void requireCallerName(DoorContext &context, const StartupEnvironment &env) {
  const Kit &kit = *context.kit;
  if (stripCodes(kit.info().userName).find_first_not_of(' ') == std::string::npos) {
    startError(context, env,
               kit.info().local ? "No caller name for a local game: start it with -L to type one."
                                : "The drop file gives no caller name: nobody can be logged in.");
  }
}

// Step 12: the texts and their line index, the welcome line.
void loadTexts(DoorContext &context) {
  setupTexts(context);
  Texts &texts = *context.texts;
  texts.buildLineIndex();
  texts.loadCache();
  texts.showLine(kLineIntroWelcome, 1, 0);
}

// Step 13: the intro: the display mode, then the intro screen.
void intro(DoorContext &context) {
  Kit &kit = *context.kit;
  Display &display = *context.display;
  Texts &texts = *context.texts;
  if (!display.ripMode()) {
    texts.showLine(kLineIntroChoice, 1, 0);
    texts.showLine(kLineIntroKeys, 1, 0);
    char key = display.getAnswer("XRN\n\r");
    if (key == '\n' || key == '\r')
      key = 'R';
    context.displayMode = key == 'N' ? kNovice : key == 'X' ? kExpert : kRegular;
    kit.kitPrintf("%c\n\r\n\r", key);
  } else {
    context.displayMode = kNovice;
    kit.kitDisplay("\n\r\n\r");
  }
  if (context.displayMode != kExpert) {
    display.clearScreen();
    kit.kitSendFile(kIntroScreenName);
    display.pause();
  }
}

// Step 14: the menus' index.
void loadMenus(DoorContext &context) {
  if (context.display->ripMode())
    context.display->clearScreen();
  context.texts->showLine(kLineLoadingMenus, 2, 1);
  context.texts->buildMenuIndex();
}

// Step 15: the ten-best list: the league's when InterBBS is on.
void openingTenBest(DoorContext &context, const std::optional<league::InterBbsConfig> &league) {
  if (context.settings.interBbs)
    showLeagueTenBest(context, [&league](std::string_view address) {
      return league ? league::linkNameOf(*league, address) : std::nullopt;
    });
  else
    showTenBest(context);
}

// Step 16: nobody plays while the daily maintenance runs on another node.
void refuseDuringMaintenance(DoorContext &context) {
  if (context.settings.singleNodeOnly)
    return;
  PlayerStore &store = *context.store;
  // A run that died left its claim: this start recovers it (unless another does) and goes on.
  if (store.flagExists(kMaintFlagName))
    recoverDeadClaim(context);
  if (store.flagExists(kMaintFlagName)) {
    context.kit->kitDisplay("\n\r\n\r");
    if (context.display->ripMode())
      context.display->clearScreen();
    context.texts->showMenu(kMenuMaintRun);
    context.display->pause();
    context.kit->kitExit(10);
  }
}

// Step 18: exchange files an add-on module left behind, and what a fight left when his node
// was killed.
void removeLeftovers(DoorContext &context) {
  PlayerStore &store = *context.store;
  const int node = context.kit->info().node;
  removeName(store.gameDir(), userFileName(store.userNumber(), "inf"));
  removeName(store.gameDir(), nodeFileName(node, "sts"));
  removeName(store.gameDir(), nodeFileName(node, "stt"));
  if (!context.settings.singleNodeOnly)
    staleFightFiles(context);
}

// Step 20: from here on every end of the door writes the player back; the status line names
// the player.
void beginPlay(DoorContext &context) {
  PlayerStore &store = *context.store;
  Kit &kit = *context.kit;
  installLeaveDoor(context);
  installMailHooks(context);
  installStreetEvents(context);
  installOnlineFights(context);
  store.setBusy(false);
  context.savedCallerName = kit.info().userName;
  kit.info().userName =
      stripCodes(store.player().name.view()) + " (" + context.savedCallerName + ")";
  kit.kitRefreshStatus();
  kit.kitPoll();
}

void startDoor(DoorContext &context, std::span<const std::string> args, StartupEnvironment &env) {
  readCommandLine(context, args, env);
  buildKit(context, env, localCallerName(context, env));
  startKit(context, env);
  chooseRip(context);
  const std::optional<league::InterBbsConfig> league = openLeague(context);
  ripTimeMessages(context);
  if (context.resetRun)
    runResetUtility(context);
  requireCallerName(context, env);
  loadTexts(context);
  intro(context);
  loadMenus(context);
  openingTenBest(context, league);
  refuseDuringMaintenance(context);
  logIn(context);
  removeLeftovers(context);
  fightLockOut(context);
  beginPlay(context);
  runEntryLoop(context); // step 21: the game
  context.kit->kitExit(10);
}

} // namespace

StartupEnvironment StartupEnvironment::fromProcess() {
  // Standard descriptors that cron or a service manager left closed are opened on /dev/null:
  // otherwise the next file the door opens would take their number (a message meant for
  // standard error could land in the user file) and a command it runs would lack them.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
      }
    }
  }
  StartupEnvironment env;
  std::error_code ec;
  const fs::path current = fs::current_path(ec);
  env.gameDirectory = ec ? std::string(".") : current.string();
  env.seed = testSeedFromEnvironment();
  if (const char *counts = std::getenv(kWorkCountsVariable))
    env.workCounts = counts;
  env.consoleUtf8 = environmentIsUtf8();
  return env;
}

namespace {

// The log's last word on a caller's run: how and why it ended.
void logEnd(DoorContext &context, int errorlevel) {
  const Kit *kit = context.kit.get();
  if (!kit || !context.store || kit->info().unattended)
    return;
  const std::string how =
      endReasonText(kit->info().endReason) + ", errorlevel " + std::to_string(errorlevel);
  if (context.store->hasPlayer())
    context.log.write("leaves: " + playerForLog(context) + ", " + how +
                      (context.store->player().status == kStatusDead ? ", dead" : ""));
  else
    context.log.write("ends before login: " + how);
}

int runDoorToItsEnd(DoorContext &context, std::span<const std::string> args,
                    StartupEnvironment &env) {
  std::string fault;
  try {
    startDoor(context, args, env);
    logEnd(context, 10);
    return 10;
  } catch (const DoorExit &exit) {
    logEnd(context, exit.errorlevel);
    return exit.errorlevel;
  } catch (const std::exception &e) {
    fault = e.what();
  } catch (...) {
    fault = "an unknown exception";
  }
  // A fault nothing else caught: logged, then the door ends as every door does, through the
  // kit's exit (the exit hook writes the player back, the terminal is restored).
  writeAll(env.consoleErr, "gp3077: internal error: " + fault + "; the door ends\n");
  context.log.write("error: internal error: " + fault);
  Kit *kit = context.kit.get();
  const int level = kit && kit->info().unattended ? 1 : 10;
  if (!kit || kit->kitExiting())
    return level;
  try {
    kit->kitExit(level);
  } catch (const DoorExit &exit) {
    logEnd(context, exit.errorlevel);
    return exit.errorlevel;
  } catch (const std::exception &e) {
    writeAll(env.consoleErr,
             std::string("gp3077: internal error while ending: ") + e.what() + "\n");
  } catch (...) {
    writeAll(env.consoleErr, "gp3077: internal error while ending\n");
  }
  return level;
}

} // namespace

int runDoor(DoorContext &context, std::span<const std::string> args, StartupEnvironment &env) {
  const WorkReport report(env.workCounts);
  const int errorlevel = runDoorToItsEnd(context, args, env);
  report.write(context.store ? &context.store->files() : nullptr);
  return errorlevel;
}

} // namespace gp
