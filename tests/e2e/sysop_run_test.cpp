// The real door as cron, a systemd timer or a BBS's nightly event starts it: no caller, standard
// input closed or at its end, output to a log. And the configuration file named with -C the
// ways a sysop types it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/line_numbers.h"
#include "common/maintenance_claim.h"
#include "common/random.h"
#include "common/records.h"
#include "league/ibbs_config.h"
#include "league/league_mail.h"
#include "league/league_messages.h"
#include "league/netmail.h"
#include "tests/e2e/game_files.h"
#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {

enum class Input { DevNull, Closed, EndedPipe };

const char *inputName(Input input) {
  switch (input) {
  case Input::DevNull:
    return "</dev/null";
  case Input::Closed:
    return "<&-";
  case Input::EndedPipe:
    return "a pipe at its end";
  }
  return "";
}

struct PlainRun {
  std::optional<int> code; // none: still running after the time limit (then killed)
  std::string out;
  std::string err;
};

// Runs the door in the game directory without a terminal: standard input as given, standard
// output and error into pipes.
PlainRun runPlain(const GameDir &dir, const std::vector<std::string> &args, Input input) {
  PlainRun run;
  int out[2], err[2], in[2] = {-1, -1};
  if (pipe(out) != 0 || pipe(err) != 0 || (input == Input::EndedPipe && pipe(in) != 0)) {
    ADD_FAILURE() << "pipe";
    return run;
  }
  const std::string binary = doorBinary();
  std::vector<std::string> argv = {binary};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char *> cargs;
  for (std::string &a : argv)
    cargs.push_back(a.data());
  cargs.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0)
      _exit(126);
    switch (input) {
    case Input::DevNull: {
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      close(null);
      break;
    }
    case Input::Closed:
      close(0);
      break;
    case Input::EndedPipe:
      dup2(in[0], 0);
      close(in[0]);
      close(in[1]);
      break;
    }
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1]})
      close(fd);
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    execv(binary.c_str(), cargs.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  if (in[0] >= 0) {
    close(in[0]);
    close(in[1]);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    struct pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    if (poll(p, 2, 200) <= 0)
      continue;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP)) || p[i].fd < 0)
        continue;
      char buffer[4096];
      const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
      } else {
        --open;
        close(i == 0 ? out[0] : err[0]);
        (i == 0 ? out[0] : err[0]) = -1;
      }
    }
  }
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    usleep(20000);
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  } else if (WIFEXITED(status)) {
    run.code = WEXITSTATUS(status);
  } else {
    run.code = 128 + WTERMSIG(status);
  }
  for (int fd : {out[0], err[0]})
    if (fd >= 0)
      close(fd);
  return run;
}

std::string gameDay(int day) {
  return std::string{static_cast<char>(day & 0xFF), static_cast<char>(day >> 8)};
}

bool has(const std::string &text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(SysopRuns, MaintenanceAndRecoveryRunWithoutACaller) {
  for (Input input : {Input::DevNull, Input::Closed, Input::EndedPipe}) {
    SCOPED_TRACE(inputName(input));
    GameDir dir;
    dir.write("GPLAST.MNT", dateStamp(2020, 1, 1));
    dir.write("GPGAME.DAY", gameDay(5));

    // -M when a new day has begun: the day moves on.
    PlainRun run = runPlain(dir, {"-M"}, input);
    EXPECT_EQ(run.code, 10) << run.out << run.err;
    EXPECT_EQ(dir.read("GPGAME.DAY"), gameDay(6));
    EXPECT_EQ(dir.read("GPLAST.MNT"), todayStamp());
    EXPECT_TRUE(has(run.out, "Daily maintenance done: game day 5 -> 6")) << run.out;
    EXPECT_TRUE(has(run.out, fixtureLine(kLineMaintenance) + "\n"))
        << "the maintenance's progress lines: " << run.out;
    EXPECT_EQ(run.err, "");
    // A report for a log: plain lines, no terminal codes, no empty lines.
    EXPECT_FALSE(has(run.out, "\x1b"));
    EXPECT_FALSE(has(run.out, "\r"));
    EXPECT_FALSE(has(run.out, "\n\n"));
    EXPECT_EQ(run.out.rfind('\n'), run.out.size() - 1);

    // -M again the same day: nothing to do.
    run = runPlain(dir, {"-M"}, input);
    EXPECT_EQ(run.code, 10);
    EXPECT_TRUE(has(run.out, "Daily maintenance not due")) << run.out;
    EXPECT_EQ(dir.read("GPGAME.DAY"), gameDay(6));

    // -MM runs whatever the date.
    run = runPlain(dir, {"-MM"}, input);
    EXPECT_EQ(run.code, 10);
    EXPECT_EQ(dir.read("GPGAME.DAY"), gameDay(7));
    EXPECT_TRUE(has(run.out, "game day 6 -> 7")) << run.out;

    // A run under way elsewhere keeps the maintenance and the recovery out: said on standard
    // error, errorlevel 1, nothing changed.
    {
      MaintenanceClaim live;
      ASSERT_TRUE(live.create(dir.path()));
      run = runPlain(dir, {"-MM"}, input);
      EXPECT_EQ(run.code, 1);
      EXPECT_TRUE(has(run.err, "MAINT.RUN")) << run.err;
      EXPECT_TRUE(has(run.out, "Daily maintenance not done")) << run.out;
      EXPECT_EQ(dir.read("GPGAME.DAY"), gameDay(7));
      run = runPlain(dir, {"-CR"}, input);
      EXPECT_NE(run.code, 10) << run.out;
      EXPECT_TRUE(has(run.err, "maintenance is running")) << run.err;
      EXPECT_TRUE(dir.exists("MAINT.RUN"));
      live.remove();
    }

    // A run that died left its claim behind: the next run recovers it and goes ahead.
    dir.write("MAINT.RUN", "");
    run = runPlain(dir, {"-MM"}, input);
    EXPECT_EQ(run.code, 10) << run.out << run.err;
    EXPECT_FALSE(dir.exists("MAINT.RUN"));
    EXPECT_EQ(dir.read("GPGAME.DAY"), gameDay(8));
    run = runPlain(dir, {"-CR"}, input);
    EXPECT_EQ(run.code, 10) << run.err;
    EXPECT_TRUE(has(run.out, "Recovery:")) << run.out;
    EXPECT_FALSE(dir.exists("MAINT.RUN"));
    run = runPlain(dir, {"-MM"}, input);
    EXPECT_EQ(run.code, 10);
    EXPECT_EQ(dir.read("GPGAME.DAY"), gameDay(9));
  }
}

// The load benchmark's counts: with GP3077_TEST_WORK_COUNTS a run writes what it did to
// <directory>/<pid>.counts at its end, whichever way it ends (done, or refused with errorlevel 1).
TEST(SysopRuns, ARunWritesItsWorkCountsWhenAskedTo) {
  GameDir dir;
  const std::string counts = dir.root() + "/counts";
  std::filesystem::create_directories(counts);
  auto countsOf = [&](pid_t pid) {
    std::ifstream in(counts + "/" + std::to_string(pid) + ".counts");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const bool claimed : {false, true}) {
    SCOPED_TRACE(claimed ? "refused: a run under way" : "done");
    MaintenanceClaim live;
    if (claimed) {
      ASSERT_TRUE(live.create(dir.path()));
    }
    DoorSpec setup;
    setup.args = {"-MM"};
    setup.env = {{"GP3077_TEST_WORK_COUNTS", counts}};
    Door run(dir, setup);
    EXPECT_EQ(run.waitExit(std::chrono::seconds(30)), claimed ? 1 : 10);
    const std::string text = countsOf(run.pid());
    for (std::string_view line :
         {"cpu_us ", "bytes_read ", "score_locks ", "flag_directory_readings "})
      EXPECT_TRUE(has(text, line)) << line << " in:\n" << text;
    if (claimed)
      live.remove();
  }
  // Without the setting nothing is written.
  DoorSpec setup;
  setup.args = {"-MM"};
  Door run(dir, setup);
  EXPECT_EQ(run.waitExit(std::chrono::seconds(30)), 10);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(counts), {}), 2);
}

// The new day rewrites the BBS's score bulletins and the web page, which says which day it is.
TEST(SysopRuns, MaintenanceWritesTheScoreBulletinsAndTheWebPage) {
  GameDir dir;
  dir.write("GP3077.CFG", "HtmlScores scores.html\n");
  dir.write("GPLAST.MNT", dateStamp(2020, 1, 1));
  dir.write("GPGAME.DAY", gameDay(5));
  const PlainRun run = runPlain(dir, {"-M"}, Input::DevNull);
  ASSERT_EQ(run.code, 10) << run.out << run.err;
  EXPECT_TRUE(has(dir.read("GPSCORES.ASC").value_or(""), "Player Listing For"));
  EXPECT_TRUE(dir.exists("GPSCORES.ANS"));
  EXPECT_TRUE(has(dir.read("scores.html").value_or(""), "<p>Game day 6, "));
}

// The files the maintenance replaces whole (written beside them and renamed over them) keep the
// permissions, owner and group the sysop gave them, whatever the run's umask.
TEST(SysopRuns, FilesTheMaintenanceReplacesKeepTheirModeAndOwner) {
  GameDir dir;
  UserRecord player;
  player.bbsName.set("Jane Doe");
  player.name.set("Trinity");
  player.hitPoints = player.maxHitPoints = 10;
  std::array<uint8_t, UserRecord::kSize> user{};
  player.encode(user);
  std::array<uint8_t, ScoreRecord::kSize> score{};
  ScoreRecord::fromPlayer(player, 0, false).encode(score);
  dir.write("GP3077.USR", std::string(user.begin(), user.end()));
  dir.write("GP3077.SCR", std::string(score.begin(), score.end()));
  dir.write("GPLAST.MNT", dateStamp(2020, 1, 1));
  dir.write("GPGAME.DAY", gameDay(5));
  dir.write("GPNEWS.TOD", "");
  dir.write("GPNEWS.YES", "");
  dir.write("GPSCORES.ASC", "old");
  // Root may give the files away: then the owner and group must come through too.
  const bool root = ::geteuid() == 0;
  const uid_t owner = root ? 65534 : ::geteuid();
  const gid_t group = root ? 65534 : ::getegid();
  const char *const replaced[] = {"GP3077.USR", "GP3077.SCR", "GPLAST.MNT", "GPNEWS.YES",
                                  "GPSCORES.ASC"};
  std::map<std::string, ino_t> before;
  for (const char *name : replaced) {
    const std::string path = dir.path() + "/" + name;
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    before[name] = st.st_ino;
  }
  const mode_t mask = ::umask(022);
  const PlainRun run = runPlain(dir, {"-MM"}, Input::DevNull);
  ::umask(mask);
  ASSERT_EQ(run.code, 10) << run.out << run.err;
  for (const char *name : replaced) {
    SCOPED_TRACE(name);
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() + "/" + name).c_str(), &st), 0);
    EXPECT_NE(st.st_ino, before[name]) << "not replaced: the test shows nothing for it";
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
  }
}

TEST(SysopRuns, ConfigurationFileNamedInAnyCaseOrDosForm) {
  struct Case {
    std::string file; // written in the game directory ("" for none)
    std::string arg;  // after -C
    bool found;
  };
  const Case cases[] = {
      {"GP3077.CFG", "GP3077.CFG", true},
      {"GP3077.CFG", "gp3077.cfg", true},
      {"GP3077.CFG", "C:\\GP3077.CFG", true},
      {"GP3077.CFG", "c:\\gp3077.cfg", true},
      {"Node2.Cfg", "NODE2.CFG", true},
      {"cfg/Node3.cfg", "CFG\\NODE3.CFG", true},
      {"cfg/Node3.cfg", "D:CFG\\node3.CFG", true},
      {"cfg/Node3.cfg", "cfg/node3.cfg", true},
      {"", "missing.cfg", false},
      {"", "C:\\MISSING.CFG", false},
      {"cfg/Node3.cfg", "Node3.cfg", false}, // not in the game directory itself
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("-C" + c.arg);
    GameDir dir;
    dir.write("GPLAST.MNT", dateStamp(2020, 1, 1));
    dir.write("GPGAME.DAY", gameDay(1));
    std::filesystem::remove(dir.path() + "/GP3077.CFG");
    if (!c.file.empty()) {
      std::filesystem::create_directories(
          std::filesystem::path(dir.path() + "/" + c.file).parent_path());
      dir.write(c.file, "MaintExec echo the-configuration-was-read\r\n");
    }
    const PlainRun run = runPlain(dir, {"-C" + c.arg, "-MM"}, Input::DevNull);
    EXPECT_EQ(run.code, 10) << run.err;
    EXPECT_EQ(has(run.out, "the-configuration-was-read"), c.found) << run.out << run.err;
    EXPECT_EQ(dir.read("GPGAME.DAY") == gameDay(2), c.found);
    if (!c.found) {
      EXPECT_TRUE(has(run.err, "-C")) << run.err;
    }
  }
  // A Linux path as it is; standard input closed, as some schedulers leave it (a command the
  // maintenance runs still gets its standard descriptors).
  GameDir dir;
  dir.write("Other.cfg", "MaintExec echo the-configuration-was-read\n");
  const PlainRun run = runPlain(dir, {"-C" + dir.path() + "/Other.cfg", "-MM"}, Input::Closed);
  EXPECT_EQ(run.code, 10) << run.err;
  EXPECT_TRUE(has(run.out, "the-configuration-was-read")) << run.out << run.err;
}

TEST(NoCallerName, NobodyIsLoggedInUnderAnEmptyName) {
  // A local run that is not -L (the league mail import) asks no name.
  {
    GameDir dir;
    DoorSpec setup;
    setup.args = {"-IBBSM"};
    Door door(dir, setup);
    EXPECT_TRUE(door.waitForText("No caller name for a local game: start it with -L"));
    EXPECT_EQ(door.waitExit(), 10);
    EXPECT_FALSE(dir.exists("GP3077.USR"));
  }
  // A drop file without a name.
  {
    GameDir dir;
    DoorSpec setup;
    setup.connection = Connection::Socket;
    setup.args = {"-P" + dir.dropDir()};
    Caller caller;
    caller.name = "";
    setup.door32Caller = caller;
    Door door(dir, setup);
    EXPECT_EQ(door.waitExit(), 10);
    EXPECT_TRUE(has(door.consoleOutput(), "no caller name")) << door.consoleOutput();
    EXPECT_FALSE(dir.exists("GP3077.USR"));
  }
}

// The lines of the sysop's log without their date and time ("YYYY-MM-DD HH:MM:SS ").
std::vector<std::string> logLines(const GameDir &dir) {
  std::vector<std::string> lines;
  std::istringstream in(dir.read("GP3077.LOG").value_or(""));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line.size() > 20 ? line.substr(20) : line);
  return lines;
}

// -IBBSM takes the waiting league mail and says in the sysop's log what came from whom and what
// was refused, in the league utility's words.
TEST(LeagueMailImport, TheSysopsLogGetsTheTrafficAndTheRefusals) {
  const struct {
    const char *name;
    std::string config;
    bool logged;
  } cases[] = {
      {"the log on", "", true},
      {"NoLogFile", "NoLogFile\n", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    GameDir dir;
    dir.write("GP3077.CFG", "InterBBS\nInterBBSGameNumber 7\n" + c.config);
    dir.write("INTERBBS.CFG", "SystemAddress 1:2/3\nNetmailDir netmail\n");
    dir.write("GPNODE.LST", "LinkWith 1:2/3\nLinkName Here\nLinkWith 1:2/4\nLinkName Far\n");
    std::filesystem::create_directory(dir.path() + "/netmail");
    std::filesystem::remove(dir.path() + "/GP3077.LOG");

    // From 1:2/4: a letter for Ann here, then a message whose body is no mail record.
    league::InterBbsConfig peer;
    peer.address = "1:2/4";
    peer.netmailDir = dir.path() + "/netmail";
    peer.tag = league::leagueTag(7, league::kTypeMail);
    Random random;
    league::Netmail sender(peer, random);
    league::LeagueMail mail;
    mail.senderName.set("Far Joe");
    mail.senderAddress.set("1:2/4");
    mail.recipientName.set("Ann");
    mail.recipientAddress.set("1:2/3");
    ASSERT_EQ(sender.sendLeagueMail(mail), league::IbbsStatus::kOk);
    ASSERT_EQ(sender.sendToNode("1:2/3", std::array<uint8_t, 3>{1, 2, 3}), league::IbbsStatus::kOk);
    // The damaged one is the message numbered highest.
    std::string damaged;
    for (const auto &e : std::filesystem::directory_iterator(peer.netmailDir)) {
      const std::string name = e.path().filename().string();
      if (damaged.empty() || std::stoul(name) > std::stoul(damaged))
        damaged = name;
    }

    DoorSpec setup;
    setup.args = {"-IBBSM"};
    Door door(dir, setup);
    // A local run without -L asks no name: the import done, the door ends.
    EXPECT_EQ(door.waitExit(), 10);
    EXPECT_EQ(dir.read("GPIBBS.MIN").value_or("").size(), league::LeagueMail::kSize);

    if (!c.logged) {
      EXPECT_FALSE(dir.exists("GP3077.LOG"));
      continue;
    }
    const std::vector<std::string> expected = {
        "node 0: start: local console, caller ",
        "node 0: refused: League message " + damaged +
            " dropped: its mail record is incomplete or malformed",
        "node 0: imported: league mail 1",
        "node 0: received from 1:2/4: 1 message (MAIL 1)",
        "node 0: error: No caller name for a local game: start it with -L to type one.",
        "node 0: ends before login: quit, errorlevel 10",
    };
    EXPECT_EQ(logLines(dir), expected);
  }
}

} // namespace
} // namespace gp::e2e
