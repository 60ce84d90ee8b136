#include "game/maintenance/sysop_runs.h"

#include <cstdio>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "common/dosfs.h"
#include "common/file_names.h"
#include "common/player_store.h"
#include "game/door/game_days.h"
#include "game/lists/bulletins.h"
#include "game/maintenance/maintenance.h"
#include "league/ibbs_config.h"
#include "league/league_exchange.h"
#include "league/netmail.h"
#include "league/traffic_log.h"

namespace gp {
namespace {

// What the game files say before and after a sysop run.
struct GameFigures {
  std::optional<int16_t> day;
  std::optional<GameDate> lastRun;
  long players = -1;
  bool runFlag = false; // MAINT.RUN in the flag directory

  static GameFigures read(DoorContext &context) {
    PlayerStore &store = *context.store;
    GameFigures f;
    f.day = readGameDay(store);
    f.lastRun = readDateFile(store.gamePath(kLastMaintenanceName));
    struct stat st {};
    const std::string users = store.gamePath(kUserFileName);
    if (stat(users.c_str(), &st) == 0)
      f.players = static_cast<long>(st.st_size / static_cast<off_t>(UserRecord::kSize));
    f.runFlag = nameExists(store.flagDir(), kMaintFlagName);
    return f;
  }
};

std::string dateText(const std::optional<GameDate> &date) {
  if (!date)
    return "none";
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date->year, date->month, date->day);
  return text;
}

std::string dayText(const std::optional<int16_t> &day) {
  return day ? std::to_string(*day) : std::string("none");
}

std::string playersText(long players) {
  return players < 0 ? std::string("no user file") : std::to_string(players) + " players";
}

} // namespace

int runSysopJob(DoorContext &context) {
  Kit &kit = *context.kit;
  const GameFigures before = GameFigures::read(context);
  const int errorsBefore = kit.errorsReported();
  std::string summary;
  bool failed = false;
  if (context.options.special == SpecialRun::Recovery) {
    recoveryRun(context);
    const GameFigures after = GameFigures::read(context);
    summary = "Recovery: " + playersText(before.players) + " before, " +
              playersText(after.players) + " after; MAINT.RUN " +
              (before.runFlag ? (after.runFlag ? "still there" : "removed") : "was not there");
    failed = after.runFlag;
  } else {
    const bool forced = context.options.special == SpecialRun::ForcedMaintenance;
    context.forceMaintenance = forced;
    dailyMaintenance(context, forced);
    const GameFigures after = GameFigures::read(context);
    const bool ran = after.day != before.day || after.lastRun != before.lastRun;
    if (ran) {
      // The day's list for the BBS's bulletins and web page, as a leaving player writes it.
      if (!context.settings.noScoreFiles && !writeScoreBulletins(context))
        kit.kitError("The score bulletins could not be written (AnsiScores, AsciiScores, "
                     "HtmlScores: is each directory there and writable?).");
      summary = "Daily maintenance done: game day " + dayText(before.day) + " -> " +
                dayText(after.day) + ", last run " + dateText(after.lastRun) + ", " +
                playersText(before.players) + " before, " + playersText(after.players) + " after";
    } else if (!forced && before.lastRun == today() && !before.runFlag) {
      summary = "Daily maintenance not due: it ran today (" + dateText(before.lastRun) +
                "), game day " + dayText(before.day);
    } else {
      failed = true;
      if (before.runFlag) {
        kit.kitError("The daily maintenance did not run: MAINT.RUN in the flag directory says "
                     "another run is under way (after a crash, run gp3077 -CR first).");
      } else if (kit.errorsReported() == errorsBefore) {
        kit.kitError("The daily maintenance did not run.");
      }
      summary = "Daily maintenance not done: game day " + dayText(after.day) + ", last run " +
                dateText(after.lastRun);
    }
  }
  kit.kitDisplay(summary);
  kit.kitDisplay("\n\r");
  return failed || kit.errorsReported() != errorsBefore ? 1 : 10;
}

void dailyMaintenance(DoorContext &context) { dailyMaintenance(context, context.forceMaintenance); }

league::InterBbsConfig loadInterBbsConfig(DoorContext &context) {
  league::InterBbsConfig config;
  if (league::loadInterBbsConfig(config, context.settings.interBbsGameNumber,
                                 context.gameDirectory) == league::ConfigLoad::kNoNetmailDir) {
    league::TrafficLog(context.log).noNetmailDir(config.netmailDir, "the door ends");
    context.kit->kitDisplay("\n\r\nNETMAIL DIR NOT FOUND\n\r\n");
    context.kit->kitExit(10);
  }
  return config;
}

void importInterBbsMail(DoorContext &context) {
  context.display->showText("\n\r`0##> Getting InterBBS Mail\n\r");
  league::TrafficLog log(context.log);
  league::InterBbsConfig config;
  if (league::loadInterBbsConfig(config, context.settings.interBbsGameNumber,
                                 context.gameDirectory) == league::ConfigLoad::kNoNetmailDir) {
    log.noNetmailDir(config.netmailDir, "no league mail taken");
    context.kit->kitDisplay("\n\r\nNETMAIL DIR NOT FOUND\n\r\n");
    return;
  }
  // Lines about dropped messages are shown as they are: they may quote a peer's bytes, which
  // must not turn into colour codes. The sysop's log gets them in the league utility's words.
  Kit &kit = *context.kit;
  const league::Reporter report = [&kit, &log](std::string_view line) {
    kit.kitDisplay(std::string(line) + "\n\r");
    log.leagueLine(line);
  };
  league::Netmail netmail(config, context.random, {}, report);
  league::PeerLedger ledger(context.gameDirectory, netmail.now());
  league::LeagueRun run{config, netmail, context.settings.interBbsGameNumber, context.gameDirectory,
                        report, &ledger};
  run.flagDir = context.settings.flagDirectory.empty()
                    ? context.gameDirectory
                    : joinPath(context.gameDirectory, context.settings.flagDirectory);
  const size_t taken = league::importLeagueMail(run);
  if (const FileStatus saved = ledger.save(); !saved.ok())
    report(std::string(kPeerLedgerName) + " could not be written (" + saved.message() + ")");
  log.write("imported: " + league::importedText({{"league mail", taken}}));
  log.traffic(netmail);
}

} // namespace gp
