#include "game/session/game_setup.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "common/config_file.h"
#include "common/dosfs.h"
#include "common/file_io.h"
#include "common/file_names.h"
#include "common/maintenance_claim.h"
#include "common/player_store.h"

namespace gp {
namespace {
namespace fs = std::filesystem;

// A file every installation holds: a directory without it is no installation.

std::optional<std::string> readAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    return std::nullopt;
  return bytes;
}

// Puts bytes in place as dir/name, complete or not at all, and never over a file that appeared
// meanwhile: written beside it, then linked to its name (which fails if the name is taken).
// Returns 0, or the errno of the failure.
int createWhole(const std::string &dir, const std::string &name, const std::string &bytes) {
  const std::string temp = joinPath(dir, "." + name + ".setup");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0)
    return errno;
  int error = 0;
  if (!writeAll(fd, bytes) || ::fsync(fd) != 0)
    error = errno != 0 ? errno : EIO;
  if (::close(fd) != 0 && error == 0)
    error = errno;
  if (error == 0 && ::link(temp.c_str(), joinPath(dir, name).c_str()) != 0)
    error = errno;
  ::unlink(temp.c_str());
  return error;
}

// The flag directory the game in target is configured with (the game directory itself unless
// its configuration names another).
std::string flagDirectoryOf(const std::string &target) {
  Settings settings;
  if (std::optional<std::string> config = resolveName(target, kConfigFileName))
    readGameConfig(joinPath(target, *config), settings);
  if (settings.flagDirectory.empty())
    return target;
  return joinPath(target, settings.flagDirectory);
}

// What keeps a game in target running, or nothing.
std::optional<std::string> runningGame(const std::string &target) {
  std::vector<std::string> dirs{target};
  const std::string flags = flagDirectoryOf(target);
  std::error_code ec;
  if (flags != target && fs::is_directory(flags, ec))
    dirs.push_back(flags);
  for (const std::string &dir : dirs) {
    if (maintenanceClaimLive(dir))
      return "a daily maintenance or recovery holds MAINT.RUN in " + dir;
    for (const std::string &flag : matchingNames(dir, "u???????.on")) {
      if (onlineFlagInUse(joinPath(dir, flag)))
        return "a player is online (" + flag + " in " + dir + " is held by a running node)";
    }
    // A player at the entry menu is his node's too.
    if (!playersLoggedIn(dir).empty())
      return "a player is logged in (GPLOGIN.LCK in " + dir + " is held by a running node)";
  }
  return std::nullopt;
}

// Gives the game directory and everything in it to the user (and his group).
bool giveTo(const std::string &target, const std::string &owner, int err) {
  const passwd *pw = ::getpwnam(owner.c_str());
  if (!pw)
    return false;
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  std::error_code ec;
  bool ok = ::chown(target.c_str(), uid, gid) == 0;
  for (auto it = fs::recursive_directory_iterator(target, ec);
       ok && it != fs::recursive_directory_iterator(); it.increment(ec))
    ok = ::lchown(it->path().c_str(), uid, gid) == 0;
  if (!ok || ec) {
    writeAll(err,
             "gp3077: cannot give " + target + " to " + owner + ": " + std::strerror(errno) + "\n");
    return false;
  }
  return true;
}

// Who must own the game directory: the door writes its player files there, so the BBS must run
// it as the directory's owner (or a user with write access).
std::string ownerAdvice(const std::string &target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0)
    return {};
  const passwd *pw = ::getpwuid(st.st_uid);
  const std::string owner = pw ? pw->pw_name : "uid " + std::to_string(st.st_uid);
  std::string text = "The door writes its player files here: the BBS must run it as " + owner +
                     ", the owner of " + target + ".";
  if (st.st_uid == 0)
    text += " If the BBS runs doors as another user (bbs, say), give it the directory: chown -R "
            "bbs: " +
            target + " (or -SETUP " + target + " -OWNER bbs).";
  return text + "\n";
}

} // namespace

std::string installedFilesDirectory() {
  std::vector<std::string> candidates;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec)
    candidates.push_back((exe.parent_path().parent_path() / "share" / "gp3077").string());
#ifdef GP_INSTALL_DATADIR
  candidates.push_back(GP_INSTALL_DATADIR);
#endif
  for (const std::string &dir : candidates) {
    if (nameExists(dir, kLinesFileName))
      return dir;
  }
  return {};
}

int setupGameDirectory(const std::string &installDir, const std::string &target, int out, int err,
                       const std::optional<std::string> &owner) {
  if (owner && !::getpwnam(owner->c_str())) {
    writeAll(err, "gp3077: -OWNER names no user of this system: " + *owner + "\n");
    return 1;
  }
  if (owner && ::geteuid() != 0) {
    writeAll(err, "gp3077: -OWNER gives the directory to " + *owner +
                      ", which only root may do: run -SETUP as root, or as " + *owner +
                      " without -OWNER\n");
    return 1;
  }
  if (installDir.empty() || !nameExists(installDir, kLinesFileName)) {
    writeAll(err, "gp3077: the installed game files were not found (looked for share/gp3077 beside "
                  "the program" +
                      std::string(installDir.empty() ? "" : " and in " + installDir) + ")\n");
    return 1;
  }
  std::error_code ec;
  if (fs::exists(target, ec) && !fs::is_directory(target, ec)) {
    writeAll(err, "gp3077: " + target + " exists and is not a directory\n");
    return 1;
  }
  fs::create_directories(target, ec);
  if (ec) {
    writeAll(err, "gp3077: cannot make the game directory " + target + ": " + ec.message() + "\n");
    return 1;
  }
  if (std::optional<std::string> running = runningGame(target)) {
    writeAll(err, "gp3077: a game is running in " + target + ": " + *running +
                      ". Nothing was changed; run -SETUP again when it has ended.\n");
    return 1;
  }

  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(installDir, ec)) {
    if (entry.is_regular_file(ec))
      names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());

  int copied = 0;
  int kept = 0;
  int failed = 0;
  for (const std::string &name : names) {
    const std::optional<std::string> bytes = readAll(joinPath(installDir, name));
    if (!bytes) {
      writeAll(err, "gp3077: cannot read the installed file " + joinPath(installDir, name) + "\n");
      ++failed;
      continue;
    }
    if (std::optional<std::string> present = resolveName(target, name)) {
      const std::optional<std::string> have = readAll(joinPath(target, *present));
      if (have && *have == *bytes) {
        writeAll(out, "up to date  " + *present + "\n");
      } else {
        writeAll(out, "kept        " + *present + " (yours differs from the installed one)\n");
        ++kept;
      }
      continue;
    }
    const int error = createWhole(target, name, *bytes);
    if (error == EEXIST) {
      writeAll(out, "kept        " + name + " (made by someone else meanwhile)\n");
      ++kept;
    } else if (error != 0) {
      writeAll(err, "gp3077: cannot write " + joinPath(target, name) + ": " + std::strerror(error) +
                        "\n");
      ++failed;
    } else {
      writeAll(out, "copied      " + name + "\n");
      ++copied;
    }
  }
  if (failed > 0) {
    writeAll(err, "gp3077: the game directory " + target + " is incomplete: " +
                      std::to_string(failed) + " file(s) could not be copied\n");
    return 1;
  }
  if (owner && !giveTo(target, *owner, err))
    return 1;
  writeAll(out, "Game directory " + target + " ready: " + std::to_string(copied) +
                    " file(s) copied, " + std::to_string(kept) + " of yours kept as they were.\n");
  writeAll(out, ownerAdvice(target));
  writeAll(out, "Play a local game: cd " + target +
                    " && gp3077 -L\nCheck it as the BBS will run it: cd " + target +
                    " && gp3077 -CHECK\n");
  return 10;
}

} // namespace gp
