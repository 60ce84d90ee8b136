#include "ibbs/gpibbs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <new>
#include <thread>

#include "common/ascii_case.h"
#include "common/config_file.h"
#include "common/dosfs.h"
#include "common/file_names.h"
#include "common/game_log.h"
#include "common/random.h"
#include "common/shared_file.h"
#include "league/league_exchange.h"
#include "league/league_report.h"
#include "league/netmail.h"
#include "league/traffic_log.h"

namespace gp::ibbs {

namespace {

constexpr int kErrorPause = 4; // seconds after an error line

void readSettings(const std::string &path, IbbsRequest &request) {
  // Only the program-wide values survive: the league configuration proper is loaded afresh
  // from INTERBBS.CFG and GPNODE.LST.
  league::InterBbsConfig ignored;
  league::readKeywordFile(path, league::kIbbsKeywords, [&](int index, std::string_view value) {
    league::applyIbbsKeyword(index, value, ignored, &request.program, false);
  });
  // The game's keywords of the same file (the log's setting among them), as the door reads them.
  readGameConfig(path, request.game);
}

// The run lock: the lock file opened and locked exclusively, waiting up to `wait` for another
// run to let go of it. An invalid File when it could not be had; busy tells whether another run
// holds it.
File takeRunLock(const std::string &gameDir, std::chrono::milliseconds wait, bool &busy) {
  busy = false;
  File file = openFile(pathForName(gameDir, kLeagueRunLockName), OpenMode::kOpenOrCreate);
  if (!file)
    return file;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(file.fd(), F_OFD_SETLK, &lock) == 0)
      return file;
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) {
      file.close();
      return file;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      busy = true;
      file.close();
      return file;
    }
    sleepMilliseconds(100);
  }
}

class Console {
public:
  explicit Console(const IbbsEnvironment &env) : env_(env) {}
  void out(std::string_view text) const {
    if (env_.out)
      *env_.out << text << std::flush;
  }
  void err(std::string_view text) const {
    if (env_.err)
      *env_.err << text << std::flush;
  }
  void pause() const {
    if (env_.pause)
      env_.pause(kErrorPause);
  }
  // A line of the league functions: their error lines go to standard error, the league's own set
  // apart by blank lines as the sysop's logs know them; everything else is progress.
  void report(std::string_view line) const {
    if (line.starts_with("INTERBBS ERROR")) {
      err("\n\n");
      err(line);
      err("\n\n");
    } else if (league::classifyReportLine(line).kind == league::ReportLine::Kind::kError) {
      err(line);
      err("\n");
    } else {
      out(line);
      out("\n");
    }
  }

private:
  const IbbsEnvironment &env_;
};

// The run's lines in the sysop's log (the traffic lines in the words the door uses too), and the
// figures of its end line. Writing never blocks and a line that cannot be written is skipped
// (GameLog). Not movable: the traffic lines point at the log.
class RunLog {
public:
  RunLog() = default;
  RunLog(const RunLog &) = delete;
  RunLog &operator=(const RunLog &) = delete;

  // Opens the log the configuration names (nothing when NoLogFile is set or LogFile is empty).
  void open(const Settings &game, const std::string &gameDir) {
    if (game.noLogFile || game.logFile.empty())
      return;
    log_.open(joinPath(gameDir, game.logFile), "gpibbs");
  }
  void write(std::string_view text) const { traffic_.write(text); }
  void error(std::string_view text) { traffic_.error(text); }
  void leagueLine(std::string_view line) { traffic_.leagueLine(line); }
  void noNetmailDir(std::string_view dir) { traffic_.noNetmailDir(dir, "nothing done"); }
  void traffic(const league::Netmail &netmail) { traffic_.traffic(netmail); }

  void end(int code) const {
    if (!log_.enabled())
      return;
    try {
      log_.write("end: errorlevel " + std::to_string(code) + "; received " +
                 std::to_string(traffic_.received()) + ", sent " + std::to_string(traffic_.sent()) +
                 ", refused " + std::to_string(traffic_.refused()) + ", errors " +
                 std::to_string(traffic_.errors()));
    } catch (const std::bad_alloc &) {
    }
  }

private:
  GameLog log_;
  league::TrafficLog traffic_{log_};
};

// What the run was asked to do, for its start line.
std::string modeText(const IbbsRequest &request) {
  std::string options, words;
  const struct {
    bool asked;
    const char *option;
    const char *word;
  } modes[] = {{request.import, "-IBBSI", "import"},
               {request.sendNodeList, "-SENDNODELIST", "node list"},
               {request.exportOut, "-IBBSO", "export"}};
  for (const auto &mode : modes) {
    if (!mode.asked)
      continue;
    // Appended piece by piece (GCC 12 at -O3 warns wrongly about "literal" + string temporaries).
    if (!options.empty()) {
      options += ' ';
      words += ", ";
    }
    options += mode.option;
    words += mode.word;
  }
  if (options.empty())
    return "nothing asked (no -IBBSI, -IBBSO or -SENDNODELIST)";
  return options + " (" + words + ")";
}

int noMemory(const Console &console, RunLog &log) {
  console.err("\n\nINTERBBS ERROR:Not Enough Memory to process!\n");
  log.error("not enough memory to process the league traffic");
  console.pause();
  return kExitNoMemory;
}

int run(const std::vector<std::string> &args, const IbbsEnvironment &env, const Console &console,
        RunLog &log) {
  Random random(env.seed.value_or(static_cast<uint32_t>(std::time(nullptr))));

  IbbsRequest request = readRequest(args, env.gameDir);
  log.open(request.game, env.gameDir);
  log.write("start: " + modeText(request) + ", game " + std::to_string(request.program.gameNumber) +
            (request.program.interBbsOperator ? ", league operator" : ""));
  if (!request.program.interBbs) {
    log.write("nothing done: the league is off (no InterBBS in the configuration)");
    return kExitDone;
  }

  bool busy = false;
  File runLock = takeRunLock(env.gameDir, env.runLockWait, busy);
  if (!runLock) {
    if (busy) {
      console.err("\nAnother gpibbs run is still working in this game directory (it holds " +
                  std::string(kLeagueRunLockName) + "); this run ends without doing anything.\n");
      log.write("nothing done: another gpibbs run still holds " + std::string(kLeagueRunLockName));
      return kExitDone;
    }
    const int error = errno;
    console.err("\nCannot open " + std::string(kLeagueRunLockName) +
                " in the game directory; this run ends without doing anything.\n");
    log.error("cannot open " + std::string(kLeagueRunLockName) + " in the game directory (" +
              std::strerror(error) + "); nothing done");
    return kExitFault;
  }

  // The game number chosen before the league configuration is read makes the message tags;
  // INTERBBS.CFG may still switch on the operator's role.
  const int gameNumber = request.program.gameNumber;
  league::InterBbsConfig config;
  const league::ConfigLoad load =
      league::loadInterBbsConfig(config, gameNumber, env.gameDir, &request.program);
  if (load == league::ConfigLoad::kNoNetmailDir) {
    console.err("\n\nNETMAIL DIR NOT FOUND\n\n");
    log.noNetmailDir(config.netmailDir);
    return kExitDone;
  }
  const bool operatorRole = request.program.interBbsOperator;

  const league::Reporter report = [&console, &log](std::string_view line) {
    console.report(line);
    log.leagueLine(line);
  };
  league::Netmail netmail(config, random, {}, report);
  league::PeerLedger ledger(env.gameDir, netmail.now());
  league::LeagueRun league{config, netmail, gameNumber, env.gameDir, report, &ledger};
  // The flag directory holds MAINT.LCK, the game files' hold against the daily maintenance.
  league.flagDir = request.game.flagDirectory.empty()
                       ? env.gameDir
                       : joinPath(env.gameDir, request.game.flagDirectory);
  league.crash = CrashPoints(env.crashAtStepForTesting);
  // Whatever way the run ends from here, the log gets the traffic it made and the ledger what
  // the members sent.
  struct TrafficLines {
    RunLog &log;
    const league::Netmail &netmail;
    league::PeerLedger &ledger;
    const league::Reporter &report;
    ~TrafficLines() {
      log.traffic(netmail);
      if (const FileStatus saved = ledger.save(); !saved.ok())
        report(std::string(kPeerLedgerName) + " could not be written (" + saved.message() + ")");
    }
  } trafficLines{log, netmail, ledger, report};

  std::vector<std::pair<const char *, size_t>> imported;
  if (request.import) {
    console.out("\n##> Getting InterBBS Mail\n");
    imported.emplace_back("league mail", league::importLeagueMail(league));
  }
  if (request.sendNodeList && operatorRole) {
    console.out("\n##> Sending Node List\n");
    if (!league::sendNodeList(league))
      console.pause();
  }
  if (request.import) {
    console.out("\n##> Refreshing Local Best List (if there is one)\n");
    league::refreshLocalBest(league);
    console.out("\n##> Processing Incoming Information\n");
    // The operator's own list is the league's: it never takes one from the netmail.
    if (!operatorRole) {
      const league::NodeListImport nodes = league::importNodeLists(league);
      if (nodes == league::NodeListImport::kNoMemory) {
        log.write("imported: " + league::importedText(imported));
        return noMemory(console, log);
      }
      imported.emplace_back("node list", nodes == league::NodeListImport::kReplaced ? 1 : 0);
    }
    imported.emplace_back("player list requests", league::importListRequests(league));
    imported.emplace_back("news", league::importNews(league));
    imported.emplace_back("BBS information", league::importBbsInfo(league));
    imported.emplace_back("player lists", league::importNameLists(league));
    imported.emplace_back("player lists merged", league::mergeArrivedPlayerLists(league));
    imported.emplace_back("ten-best lists", league::importTenBest(league));
    imported.emplace_back("actions", league::importActions(league));
    imported.emplace_back("spy answers", league::importSpyInfo(league));
    log.write("imported: " + league::importedText(imported));
  }
  if (request.exportOut) {
    console.out("\n##> Processing Outgoing Information\n");
    if (!league::sendBbsInfo(league))
      console.pause();
    league::sendPlayerListOnce(league);
    if (!league::sendTenBestOnce(league))
      console.pause();
    league::requestPlayerLists(league);
  }
  return kExitDone;
}

// The league's report on standard output; reads and writes nothing else.
int report(const IbbsRequest &request, const IbbsEnvironment &env, const Console &console) {
  try {
    league::LeagueReportInput input;
    input.gameDir = env.gameDir;
    input.program = request.program;
    input.gameConfigFound = resolveName(env.gameDir, kConfigFileName).has_value();
    if (!request.game.noLogFile && !request.game.logFile.empty())
      input.logPath = joinPath(env.gameDir, request.game.logFile);
    input.now = std::time(nullptr);
    console.out(league::leagueReport(input));
    return kExitDone;
  } catch (const std::bad_alloc &) {
    console.err("\ngpibbs: not enough memory for the league report\n");
    return kExitNoMemory;
  } catch (const std::exception &e) {
    console.err(std::string("\ngpibbs: ") + e.what() + "\n");
    return kExitFault;
  }
}

} // namespace

IbbsRequest readRequest(const std::vector<std::string> &args, const std::string &gameDir) {
  IbbsRequest request;
  if (auto found = resolveName(gameDir, kConfigFileName))
    readSettings(joinPath(gameDir, *found), request);
  for (const std::string &arg : args) {
    if (startsWithIgnoringCase(arg, "-IBBSI")) {
      request.import = true;
    } else if (startsWithIgnoringCase(arg, "-IBBSO")) {
      request.exportOut = true;
    } else if (startsWithIgnoringCase(arg, "-SENDNODELIST")) {
      request.sendNodeList = true;
    } else if (startsWithIgnoringCase(arg, "-STATUS")) {
      request.status = true;
    } else if (startsWithIgnoringCase(arg, "-C")) {
      if (auto path = resolveTypedFile(gameDir, std::string_view(arg).substr(2)))
        readSettings(*path, request);
    }
  }
  return request;
}

IbbsEnvironment IbbsEnvironment::fromProcess() {
  IbbsEnvironment env;
  env.out = &std::cout;
  env.err = &std::cerr;
  env.pause = [](int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); };
  env.seed = testSeedFromEnvironment();
  return env;
}

int runIbbs(const std::vector<std::string> &args, const IbbsEnvironment &env) {
  const Console console(env);
  bool status = false;
  try {
    const IbbsRequest request = readRequest(args, env.gameDir);
    status = request.status;
    if (status && !request.import && !request.exportOut && !request.sendNodeList)
      return report(request, env, console);
  } catch (const std::exception &e) {
    console.err(std::string("\ngpibbs: ") + e.what() + "\n");
    return kExitFault;
  }
  RunLog log;
  int code = kExitFault;
  try {
    code = run(args, env, console, log);
  } catch (const std::bad_alloc &) {
    code = noMemory(console, log);
  } catch (const std::exception &e) {
    console.err(std::string("\ngpibbs: ") + e.what() + "\n");
    log.error(std::string("internal error: ") + e.what());
    code = kExitFault;
  }
  log.end(code);
  if (status) {
    const int reported = report(readRequest(args, env.gameDir), env, console);
    if (reported != kExitDone)
      code = reported;
  }
  return code;
}

} // namespace gp::ibbs
