#include "game/session/launch_check.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "common/config_file.h"
#include "common/dosfs.h"
#include "common/enemy_records.h"
#include "common/file_names.h"
#include "game/door/game_days.h"
#include "kitlayer/linux/drop_file.h"
#include "kitlayer/linux/linux_kit.h"
#include "league/ibbs_config.h"

namespace gp {
namespace {

namespace fs = std::filesystem;
using Kind = LaunchFinding::Kind;

std::string userName(uid_t uid) {
  if (const passwd *pw = ::getpwuid(uid))
    return pw->pw_name;
  return "uid " + std::to_string(uid);
}

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Gathers the findings of one check run.
class Checker {
public:
  explicit Checker(const LaunchCheckInput &input) : in_(input), user_(currentUserName()) {}

  std::vector<LaunchFinding> run() {
    directories();
    filesTheDoorWrites();
    if (in_.full) {
      configuration();
      textsAndEnemies();
      dropFile();
      league();
    }
    return std::move(findings_);
  }

private:
  void ok(std::string what) { findings_.push_back({Kind::kOk, std::move(what), {}}); }
  void note(std::string what, std::string fix = {}) {
    findings_.push_back({Kind::kNote, std::move(what), std::move(fix)});
  }
  void problem(std::string what, std::string fix) {
    findings_.push_back({Kind::kProblem, std::move(what), std::move(fix)});
  }

  // The fix for a place this user cannot write: hand the game directory (or the place outside
  // it) to the user the door runs as.
  std::string ownershipFix(const std::string &path) const {
    const std::string inside = in_.gameDir + "/";
    if (path == in_.gameDir || path.starts_with(inside))
      return "chown -R " + user_ + ": " + in_.gameDir +
             "   (run as root; or run the door as the "
             "directory's owner)";
    return "chown " + user_ + ": " + path;
  }

  // Who owns path and how it may be written, for a message.
  static std::string ownedBy(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
      return "";
    return " (owner " + userName(st.st_uid) + ", mode " + octal(st.st_mode) + ")";
  }

  // A directory the door must create and replace files in.
  bool writableDirectory(const std::string &path, const std::string &role) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
      problem("The " + role + " " + path + " does not exist.",
              "mkdir -p " + path + " && chown " + user_ + ": " + path);
      return false;
    }
    if (::access(path.c_str(), W_OK | X_OK) != 0) {
      problem("The " + role + " " + path + " cannot be written by " + user_ + ownedBy(path) +
                  ": the door makes and replaces its files there.",
              ownershipFix(path));
      return false;
    }
    if (in_.full)
      ok("The " + role + " " + path + " is writable by " + user_ + ".");
    return true;
  }

  // A file the door writes: when it is there it must be writable, else its directory must be.
  void writableFile(const std::string &dir, std::string_view name) {
    const std::optional<std::string> found = resolveName(dir, name);
    if (!found)
      return; // made when first needed; the directory's check covers it
    const std::string path = joinPath(dir, *found);
    if (::access(path.c_str(), W_OK) != 0) {
      problem(path + " cannot be written by " + user_ + ownedBy(path) + ".", ownershipFix(path));
    }
  }

  std::string inGame(const std::string &setting) const {
    return setting.empty() ? in_.gameDir : joinPath(in_.gameDir, setting);
  }

  void directories() {
    gameDirOk_ = writableDirectory(in_.gameDir, "game directory");
    flagDir_ = inGame(in_.settings.flagDirectory);
    flagDirOk_ = flagDir_ == in_.gameDir
                     ? gameDirOk_
                     : writableDirectory(flagDir_, "flag directory (FlagDirectory)");
  }

  void filesTheDoorWrites() {
    if (gameDirOk_) {
      for (std::string_view name :
           {kUserFileName, kScoreFileName, kNewsTodayName, kNewsYesterdayName, kMailIndexName,
            kMailTextName, kTenBestName, kLastMaintenanceName, kGameDayName})
        writableFile(in_.gameDir, name);
      if (in_.settings.interBbs) {
        for (std::string_view name :
             {kLeagueMailName, kSpyIndexName, kLeagueTenBestName, kSentListName})
          writableFile(in_.gameDir, name);
      }
    }
    if (flagDirOk_) {
      for (std::string_view name : {kMaintLockName, kLoginLockName})
        writableFile(flagDir_, name);
    }
    // The sysop's log and the bulletins may lie elsewhere.
    if (!in_.settings.noLogFile && !in_.settings.logFile.empty())
      placeToWrite(inGame(in_.settings.logFile), "sysop's log (LogFile)");
    if (!in_.settings.noScoreFiles) {
      placeToWrite(inGame(in_.settings.ansiScores), "ANSI score bulletin (AnsiScores)");
      placeToWrite(inGame(in_.settings.asciiScores), "plain score bulletin (AsciiScores)");
      if (!in_.settings.htmlScores.empty())
        placeToWrite(inGame(in_.settings.htmlScores), "HTML score page (HtmlScores)");
    }
  }

  // A file written by its own path (the log, a bulletin): the file writable when it is there,
  // its directory writable in any case (bulletins are replaced through a file beside them).
  void placeToWrite(const std::string &path, const std::string &role) {
    const fs::path parent = fs::path(path).parent_path();
    const std::string dir = parent.empty() ? in_.gameDir : parent.string();
    if ((dir == in_.gameDir && !gameDirOk_) || (dir == flagDir_ && !flagDirOk_))
      return; // the directory's own finding says it all
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
      problem("The directory of the " + role + ", " + dir + ", does not exist.",
              "mkdir -p " + dir + " && chown " + user_ + ": " + dir +
                  ", or change the setting in the configuration");
      return;
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
      problem("The " + role + " cannot be written in " + dir + " by " + user_ + ownedBy(dir) + ".",
              ownershipFix(dir));
      return;
    }
    if (fs::exists(path, ec) && ::access(path.c_str(), W_OK) != 0) {
      problem("The " + role + " " + path + " cannot be written by " + user_ + ownedBy(path) + ".",
              ownershipFix(path));
    }
  }

  void configuration() {
    std::error_code ec;
    if (!fs::exists(in_.configPath, ec)) {
      note("No configuration file " + in_.configPath + ": every setting has its default.",
           "copy the sample GP3077.CFG (gp3077 -SETUP does) to set the BBS's own values");
      return;
    }
    int lineNumber = 0, problems = 0;
    std::ifstream file(in_.configPath);
    for (std::string line; std::getline(file, line);) {
      ++lineNumber;
      std::string_view rest(line);
      if (const size_t comment = rest.find(';'); comment != std::string_view::npos)
        rest = rest.substr(0, comment);
      const size_t start = rest.find_first_not_of(" \t\r");
      if (start == std::string_view::npos)
        continue;
      rest = rest.substr(start);
      const size_t end = rest.find_first_of(" \t\r");
      const std::string_view keyword = rest.substr(0, end);
      std::string_view value = end == std::string_view::npos ? "" : rest.substr(end);
      const size_t valueStart = value.find_first_not_of(" \t");
      value = valueStart == std::string_view::npos ? "" : value.substr(valueStart);
      while (!value.empty() &&
             (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
        value.remove_suffix(1);
      std::string why;
      const KeywordCheck check = checkGameKeyword(keyword, value, why);
      const std::string where = in_.configPath + " line " + std::to_string(lineNumber) + ": ";
      if (check == KeywordCheck::kProblem) {
        ++problems;
        note(where + why, "correct the value (the sample GP3077.CFG gives every range)");
      } else if (check == KeywordCheck::kNotGame && !isKitKeyword(keyword)) {
        ++problems;
        note(where + "unknown keyword " + std::string(keyword) + ": ignored.",
             "check its spelling against the sample GP3077.CFG");
      }
    }
    if (problems == 0)
      ok("The configuration " + in_.configPath + " holds only known settings in their ranges.");
  }

  void textsAndEnemies() {
    bool all = true;
    for (std::string_view name : {kLinesFileName, kMenusFileName, kInstructionsName}) {
      const std::optional<std::string> found = resolveName(in_.gameDir, name);
      if (!found || ::access(joinPath(in_.gameDir, *found).c_str(), R_OK) != 0) {
        all = false;
        problem(std::string(name) + " is missing from the game directory or cannot be read.",
                "gp3077 -SETUP " + in_.gameDir + " copies the installed texts it lacks");
      }
    }
    if (all)
      ok("The texts (LINES.DAT, MENUS.DAT, GPINSTR.ASC) are there.");

    const std::optional<std::string> index = resolveName(in_.gameDir, kEnemyIndexName);
    const std::optional<std::string> data = resolveName(in_.gameDir, kEnemyDataName);
    const std::string setupFix = "gp3077 -SETUP " + in_.gameDir +
                                 " copies the installed enemy files (move damaged ones away "
                                 "first)";
    if (!index || !data) {
      problem("The enemy files GPENM.IDX and GPENM.DAT are not both in the game directory.",
              setupFix);
      return;
    }
    std::ifstream idx(joinPath(in_.gameDir, *index), std::ios::binary);
    std::array<uint8_t, EnemyIndex::kSize> bytes{};
    idx.read(reinterpret_cast<char *>(bytes.data()), bytes.size());
    std::error_code ec;
    const auto dataSize = fs::file_size(joinPath(in_.gameDir, *data), ec);
    if (idx.gcount() != static_cast<std::streamsize>(bytes.size()) || ec ||
        dataSize % EnemyRecord::kSize != 0) {
      problem("The enemy files are damaged (GPENM.IDX is not 84 bytes or GPENM.DAT not whole "
              "50-byte records).",
              setupFix);
      return;
    }
    const EnemyIndex table = EnemyIndex::decode(bytes);
    const auto records = static_cast<long long>(dataSize / EnemyRecord::kSize);
    for (int level = 0; level < kEnemyLevels; ++level) {
      if (table.first[level] < 0 || table.last[level] < table.first[level] ||
          table.last[level] >= records) {
        problem("GPENM.IDX names enemies of level " + std::to_string(level) +
                    " that GPENM.DAT does not hold.",
                setupFix);
        return;
      }
    }
    ok("The enemy files hold " + std::to_string(records) + " enemies for every level.");
  }

  void dropFile() {
    if (in_.dropPlace.empty()) {
      note("No drop file checked.", "give -P with the BBS's drop-file directory (or file) to check "
                                    "it, e.g. gp3077 -CHECK -P/sbbs/node3/ -N3");
      return;
    }
    std::string error;
    std::error_code ec;
    const std::string place = dosPathToLinux(in_.dropPlace);
    const std::optional<DropFileInfo> info = fs::is_directory(place, ec)
                                                 ? loadDropFile(place, in_.node, error)
                                                 : loadDropFileAt(place, in_.node, error);
    if (!info) {
      problem(error.empty() ? "No drop file (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF) in " + place + "."
                            : "The drop file in " + place + " cannot be used: " + error,
              "check the BBS's placeholder for -P (README, \"Guides per BBS\")");
      return;
    }
    std::string how;
    if (info->kind == DropFileKind::Door32Sys && info->commType == CommType::Telnet) {
      how = "a telnet socket the BBS must hand the door open as descriptor " +
            std::to_string(info->handle);
    } else if (info->kind == DropFileKind::Door32Sys && info->commType == CommType::Serial) {
      how = "comm type 1 (serial), which Linux BBSes do not give: the door uses standard "
            "input/output";
    } else {
      how = "standard input/output (the BBS's pseudo-terminal or pipes)";
    }
    ok(std::string(dropFileKindName(info->kind)) + " " + info->path + ": caller \"" +
       info->userName + "\", node " + std::to_string(info->node) + ", " +
       std::to_string(info->minutesLeft) + " minutes, " + how + ".");
    if (in_.node > 0 && info->node > 0 && info->node != in_.node)
      note("The drop file names node " + std::to_string(info->node) + ", -N says " +
               std::to_string(in_.node) + ".",
           "give -N the BBS's node placeholder");
  }

  void league() {
    if (!in_.settings.interBbs)
      return;
    league::InterBbsConfig config;
    if (!resolveName(in_.gameDir, kLeagueConfigName)) {
      problem("InterBBS is on but INTERBBS.CFG is not in the game directory.",
              "copy the sample INTERBBS.CFG and set SystemAddress, NetmailDir and LinkWith, or "
              "turn InterBBS off");
      return;
    }
    if (league::loadInterBbsConfig(config, in_.settings.interBbsGameNumber, in_.gameDir) !=
        league::ConfigLoad::kOk) {
      problem("The league's NetmailDir " + config.netmailDir + " does not exist.",
              "set NetmailDir in INTERBBS.CFG to the mailer's netmail directory");
      return;
    }
    if (::access(config.netmailDir.c_str(), R_OK | W_OK | X_OK) != 0) {
      problem("The netmail directory " + config.netmailDir + " cannot be written by " + user_ +
                  ownedBy(config.netmailDir) + ".",
              "let " + user_ + " and the mailer share it (a common group with g+rwx)");
    } else {
      ok("The netmail directory " + config.netmailDir + " is writable by " + user_ + ".");
    }
    if (!resolveName(in_.gameDir, kNodeListName)) {
      note("No node list GPNODE.LST yet: the league has no members here.",
           "it arrives from the league operator, or put the operator's GPNODE.LST in the game "
           "directory");
      return;
    }
    bool listed = false;
    for (const league::LinkEntry &link : config.links)
      listed = listed || link.address.view() == config.address;
    if (!listed) {
      problem("This system's address " + config.address + " is not in the node list.",
              "check SystemAddress in INTERBBS.CFG against the league's GPNODE.LST");
    } else {
      ok("The node list names " + std::to_string(config.links.size()) +
         " members, this system among them.");
    }
  }

  const LaunchCheckInput &in_;
  const std::string user_;
  std::vector<LaunchFinding> findings_;
  std::string flagDir_;
  bool gameDirOk_ = false, flagDirOk_ = false;
};

} // namespace

std::string currentUserName() { return userName(::geteuid()); }

std::vector<LaunchFinding> checkLaunch(const LaunchCheckInput &input) {
  return Checker(input).run();
}

bool launchHasProblems(const std::vector<LaunchFinding> &findings) {
  for (const LaunchFinding &f : findings) {
    if (f.kind == Kind::kProblem)
      return true;
  }
  return false;
}

std::string formatLaunchReport(const LaunchCheckInput &input,
                               const std::vector<LaunchFinding> &findings) {
  std::string out =
      "GP3077 launch check of " + input.gameDir + ", as user " + currentUserName() + "\n\n";
  int problems = 0;
  for (const LaunchFinding &f : findings) {
    const char *tag = f.kind == Kind::kOk     ? "  ok       "
                      : f.kind == Kind::kNote ? "  note     "
                                              : "  PROBLEM  ";
    problems += f.kind == Kind::kProblem;
    out += tag + f.what + "\n";
    if (!f.fix.empty())
      out += "           fix: " + f.fix + "\n";
  }
  out += "\n";
  out += problems == 0 ? "Nothing stops the door here.\n"
                       : std::to_string(problems) + (problems == 1 ? " problem" : " problems") +
                             " to mend before callers can play.\n";
  return out;
}

} // namespace gp
