#include "ibbs/gpibbs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <new>
#include <thread>

#include "common/dosfs.h"
#include "common/random.h"
#include "common/shared_file.h"
#include "league/league_exchange.h"
#include "league/netmail.h"

namespace gp::ibbs {

namespace {

constexpr std::string_view kGameConfigName = "GP3077.CFG";
constexpr std::string_view kSeedVariable = "GP3077_TEST_SEED";
constexpr int kErrorPause = 4; // seconds after an error line

// True when arg starts with option, ignoring case.
bool startsWithOption(std::string_view arg, std::string_view option) {
  if (arg.size() < option.size())
    return false;
  for (size_t i = 0; i < option.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(arg[i])) != option[i])
      return false;
  }
  return true;
}

void readSettings(const std::string &path, league::IbbsProgramValues &program) {
  // Only the program-wide values survive: the league configuration proper is loaded afresh
  // from INTERBBS.CFG and GPNODE.LST.
  league::InterBbsConfig ignored;
  league::readKeywordFile(path, league::kIbbsKeywords, [&](int index, std::string_view value) {
    league::applyIbbsKeyword(index, value, ignored, &program, false);
  });
}

std::optional<uint32_t> parseSeed(const char *text) {
  if (!text || !*text)
    return std::nullopt;
  uint64_t value = 0;
  for (const char *p = text; *p; ++p) {
    if (*p < '0' || *p > '9')
      return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > UINT32_MAX)
      return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// The run lock: the lock file opened and locked exclusively, waiting up to `wait` for another
// run to let go of it. An invalid File when it could not be had; busy tells whether another run
// holds it.
File takeRunLock(const std::string &gameDir, std::chrono::milliseconds wait, bool &busy) {
  busy = false;
  File file = openFile(pathForName(gameDir, kRunLockName), OpenMode::kOpenOrCreate);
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
  // A line of the league functions: their error lines go to standard error, set apart by blank
  // lines as the sysop's logs know them; everything else is progress.
  void report(std::string_view line) const {
    if (line.starts_with("INTERBBS ERROR")) {
      err("\n\n");
      err(line);
      err("\n\n");
    } else {
      out(line);
      out("\n");
    }
  }

private:
  const IbbsEnvironment &env_;
};

int noMemory(const Console &console) {
  console.err("\n\nINTERBBS ERROR:Not Enough Memory to process!\n");
  console.pause();
  return kExitNoMemory;
}

int run(const std::vector<std::string> &args, const IbbsEnvironment &env, const Console &console) {
  Random random(env.seed.value_or(static_cast<uint32_t>(std::time(nullptr))));

  IbbsRequest request = readRequest(args, env.gameDir);
  if (!request.program.interBbs)
    return kExitDone;

  bool busy = false;
  File runLock = takeRunLock(env.gameDir, env.runLockWait, busy);
  if (!runLock) {
    if (busy) {
      console.err("\nAnother gpibbs run is still working in this game directory (it holds " +
                  std::string(kRunLockName) + "); this run ends without doing anything.\n");
      return kExitDone;
    }
    console.err("\nCannot open " + std::string(kRunLockName) +
                " in the game directory; this run ends without doing anything.\n");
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
    return kExitDone;
  }
  const bool operatorRole = request.program.interBbsOperator;

  const league::Reporter report = [&console](std::string_view line) { console.report(line); };
  league::Netmail netmail(config, random, {}, report);
  league::LeagueRun league{config, netmail, gameNumber, env.gameDir, report};

  if (request.import) {
    console.out("\n##> Getting InterBBS Mail\n");
    league::importLeagueMail(league);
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
    if (!operatorRole && league::importNodeLists(league) == league::NodeListImport::kNoMemory)
      return noMemory(console);
    league::importListRequests(league);
    league::importNews(league);
    league::importBbsInfo(league);
    league::importNameLists(league);
    league::mergeArrivedPlayerLists(league);
    league::importTenBest(league);
    league::importActions(league);
    league::importSpyInfo(league);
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

} // namespace

IbbsRequest readRequest(const std::vector<std::string> &args, const std::string &gameDir) {
  IbbsRequest request;
  if (auto found = resolveName(gameDir, kGameConfigName))
    readSettings(joinPath(gameDir, *found), request.program);
  for (const std::string &arg : args) {
    if (startsWithOption(arg, "-IBBSI")) {
      request.import = true;
    } else if (startsWithOption(arg, "-IBBSO")) {
      request.exportOut = true;
    } else if (startsWithOption(arg, "-SENDNODELIST")) {
      request.sendNodeList = true;
    } else if (startsWithOption(arg, "-C")) {
      if (auto path = resolveTypedFile(gameDir, std::string_view(arg).substr(2)))
        readSettings(*path, request.program);
    }
  }
  return request;
}

IbbsEnvironment IbbsEnvironment::fromProcess() {
  IbbsEnvironment env;
  env.out = &std::cout;
  env.err = &std::cerr;
  env.pause = [](int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); };
  env.seed = parseSeed(std::getenv(std::string(kSeedVariable).c_str()));
  return env;
}

int runIbbs(const std::vector<std::string> &args, const IbbsEnvironment &env) {
  const Console console(env);
  try {
    return run(args, env, console);
  } catch (const std::bad_alloc &) {
    return noMemory(console);
  } catch (const std::exception &e) {
    console.err(std::string("\ngpibbs: ") + e.what() + "\n");
    return kExitFault;
  }
}

} // namespace gp::ibbs
