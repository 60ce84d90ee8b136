// The Debian package made by CPack, installed into a scratch root with dpkg, a game directory
// made from it with -SETUP, a local game started from it, and the package removed again.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/maintenance_claim.h"
#include "tests/e2e/bbs_launch.h"
#include "tests/e2e/caller_driver.h"
#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {
namespace fs = std::filesystem;

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a program with its arguments (no shell) in dir, standard input at its end.
ProgramRun runProgram(const std::vector<std::string> &argv, const std::string &dir,
                      const std::string &scratch) {
  const std::string outPath = scratch + "/run.out";
  const std::string errPath = scratch + "/run.err";
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0)
      _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char *> args;
    for (const std::string &a : argv)
      args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  ProgramRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    run.exitCode = WEXITSTATUS(status);
  run.out = slurp(outPath);
  run.err = slurp(errPath);
  return run;
}

bool onPath(const std::string &program) {
  const char *path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
      return true;
  }
  return false;
}

std::vector<std::string> filesUnder(const std::string &dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_directory(ec))
      out.push_back(fs::relative(it->path(), dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

constexpr std::string_view kMaintainer = "Pat Packager <pat@example.org>";

// One package for the whole suite, installed once into a scratch root.
class PackageTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!onPath("cpack") || !onPath("dpkg") || !onPath("dpkg-deb"))
      return;
    char pattern[] = "/tmp/gp3077-package-XXXXXX";
    if (!mkdtemp(pattern))
      return;
    scratch_ = new std::string(pattern);
    root_ = new std::string(*scratch_ + "/root");
    fs::create_directories(*root_ + "/var/lib/dpkg/info");
    fs::create_directories(*root_ + "/var/lib/dpkg/updates");
    std::ofstream(*root_ + "/var/lib/dpkg/status").flush();

    const ProgramRun pack =
        runProgram({"cpack", "-G", "DEB", "-B", *scratch_ + "/out", "-D",
                    "CPACK_PACKAGE_CONTACT=" + std::string(kMaintainer), "--config",
                    std::string(GP_BINARY_DIR) + "/CPackConfig.cmake"},
                   GP_BINARY_DIR, *scratch_);
    packOutput_ = new std::string(pack.out + pack.err);
    for (const std::string &name : filesUnder(*scratch_ + "/out")) {
      if (name.ends_with(".deb") && name.find('/') == std::string::npos)
        package_ = new std::string(*scratch_ + "/out/" + name);
    }
    if (!package_)
      return;
    // The package's dependencies are the running system's; the scratch root has no database
    // of them.
    const ProgramRun install =
        runProgram({"dpkg", "--root=" + *root_, "--force-depends", "--force-not-root",
                    "--force-script-chrootless", "-i", *package_},
                   *scratch_, *scratch_);
    installOutput_ = new std::string(install.out + install.err);
    installed_ = install.exitCode == 0;
  }

  static void TearDownTestSuite() {
    if (scratch_) {
      std::error_code ec;
      fs::remove_all(*scratch_, ec);
    }
    for (std::string *s : {scratch_, root_, package_, packOutput_, installOutput_})
      delete s;
    scratch_ = root_ = package_ = packOutput_ = installOutput_ = nullptr;
  }

  void SetUp() override {
    if (!scratch_)
      GTEST_SKIP() << "cpack or dpkg is not installed";
    ASSERT_NE(package_, nullptr) << "cpack made no package:\n" << *packOutput_;
    ASSERT_TRUE(installed_) << "dpkg -i failed:\n" << *installOutput_;
  }

  static std::string door() { return *root_ + "/usr/bin/gp3077"; }
  // -SETUP of the installed door, run from the scratch directory.
  static ProgramRun setup(const std::string &target) {
    return runProgram({door(), "-SETUP", target}, *scratch_, *scratch_);
  }

  static std::string *scratch_;
  static std::string *root_;
  static std::string *package_;
  static std::string *packOutput_;
  static std::string *installOutput_;
  static bool installed_;
};

std::string *PackageTest::scratch_ = nullptr;
std::string *PackageTest::root_ = nullptr;
std::string *PackageTest::package_ = nullptr;
std::string *PackageTest::packOutput_ = nullptr;
std::string *PackageTest::installOutput_ = nullptr;
bool PackageTest::installed_ = false;

TEST_F(PackageTest, InstallsLikeALinuxProgramAndALocalGameStartsFromIt) {
  const std::vector<std::string> files = filesUnder(*root_ + "/usr");
  for (const char *expected :
       {"bin/gp3077", "bin/gpedit", "bin/gpibbs", "libexec/gp3077/gpexample",
        "share/gp3077/LINES.DAT", "share/gp3077/MENUS.DAT", "share/gp3077/GPENM.DAT",
        "share/gp3077/GPENM.IDX", "share/gp3077/GP3077.CFG", "share/man/man6/gp3077.6.gz",
        "share/man/man6/gpedit.6.gz", "share/man/man6/gpibbs.6.gz", "share/doc/gp3077/README.md",
        "share/doc/gp3077/copyright", "share/doc/gp3077/examples/GP3077.CFG",
        "share/doc/gp3077/examples/INTERBBS.CFG"}) {
    EXPECT_NE(std::find(files.begin(), files.end(), expected), files.end()) << expected;
  }

  // A game directory from the installed files, then a local game in it up to the intro.
  GameDir dir;
  for (const std::string &name : dir.files())
    fs::remove(fs::path(dir.path()) / name);
  const ProgramRun made = setup(dir.path());
  ASSERT_EQ(made.exitCode, 10) << made.out << made.err;
  EXPECT_NE(made.out.find("copied      LINES.DAT"), std::string::npos) << made.out;
  EXPECT_EQ(slurp(dir.path() + "/GP3077.CFG"), slurp(*root_ + "/usr/share/gp3077/GP3077.CFG"));
  EXPECT_TRUE(dir.exists("GPENM.DAT"));

  DoorSpec doorSpec;
  doorSpec.program = door();
  doorSpec.args = {"-L"};
  Door game(dir, doorSpec);
  ASSERT_TRUE(game.waitForRow(9, "Starting in local mode input your name:"));
  game.sendKeys("package tester");
  game.send(kEnter);
  ASSERT_TRUE(game.waitForText("Welcome to the streets of Grimport 3077."));
  ASSERT_TRUE(game.waitForText("Display mode: N)ovice, R)egular or eX)pert"));
  game.hangUp();
  EXPECT_EQ(game.waitExit(), 10);
}

// The Maintainer field is whoever made the package; without one named, no package is made.
TEST_F(PackageTest, NamesTheMaintainerItWasMadeByAndRefusesWithoutOne) {
  const ProgramRun field =
      runProgram({"dpkg-deb", "-f", *package_, "Maintainer"}, *scratch_, *scratch_);
  EXPECT_EQ(field.out, std::string(kMaintainer) + "\n");

  const ProgramRun refused = runProgram({"env", "-u", "DEBEMAIL", "-u", "DEBFULLNAME", "cpack",
                                         "-G", "DEB", "-B", *scratch_ + "/unnamed", "--config",
                                         std::string(GP_BINARY_DIR) + "/CPackConfig.cmake"},
                                        GP_BINARY_DIR, *scratch_);
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE((refused.out + refused.err).find("No maintainer for the package"), std::string::npos)
      << refused.out << refused.err;
  for (const std::string &name : filesUnder(*scratch_ + "/unnamed"))
    EXPECT_FALSE(name.ends_with(".deb")) << name;
}

// Each shipped systemd service, run as systemd would run it: its ExecStart in its working
// directory (a game directory made with -SETUP) with standard input closed, the installed
// programs in the scratch root; its exit code is one the unit counts as success.
TEST_F(PackageTest, TheShippedSystemdServicesRunTheirJobs) {
  const std::string units = *root_ + "/usr/share/doc/gp3077/examples/systemd";
  int services = 0;
  for (const std::string &name : filesUnder(units)) {
    if (!name.ends_with(".service"))
      continue;
    SCOPED_TRACE(name);
    ++services;
    const std::string timer = name.substr(0, name.size() - 8) + ".timer";
    EXPECT_TRUE(fs::exists(units + "/" + timer)) << "no " << timer;
    std::istringstream unit(slurp(units + "/" + name));
    std::vector<std::string> exec;
    std::vector<int> success{0};
    for (std::string line; std::getline(unit, line);) {
      if (line.starts_with("ExecStart=")) {
        std::istringstream words(line.substr(10));
        for (std::string w; words >> w;)
          exec.push_back(exec.empty() ? *root_ + w : w);
      } else if (line.starts_with("SuccessExitStatus=")) {
        success.push_back(std::stoi(line.substr(18)));
      }
    }
    ASSERT_FALSE(exec.empty());
    GameDir dir;
    for (const std::string &f : dir.files())
      fs::remove(fs::path(dir.path()) / f);
    ASSERT_EQ(setup(dir.path()).exitCode, 10);
    const ProgramRun run = runProgram(exec, dir.path(), *scratch_);
    EXPECT_NE(std::find(success.begin(), success.end(), run.exitCode), success.end())
        << run.exitCode << "\n"
        << run.out << run.err;
  }
  EXPECT_EQ(services, 3);
}

// Each per-BBS guide's command line of the README, exactly as printed (placeholders filled the
// BBS's way), starts the packaged door for a returning caller, to the main menu and back.
TEST_F(PackageTest, EachGuidesCommandLineStartsThePackagedDoor) {
  for (const launch::Launch &l : launch::kLaunches) {
    SCOPED_TRACE(l.bbs);
    GameDir dir;
    launch::storePlayer(dir, "Mary Smith");
    std::string problem;
    Door door(dir, launch::launchSpec(dir, l, *root_ + "/usr/bin", &problem));
    ASSERT_EQ(problem, "");
    CallerDriver r(door, Numbers::Whole);
    ASSERT_NO_FATAL_FAILURE(r.enterGame());
    door.sendKeys("q");
    ASSERT_TRUE(r.expect(kLineQuitQuestion));
    door.sendKeys("y");
    EXPECT_EQ(door.waitExit(), 10);
  }
}

TEST_F(PackageTest, SetupKeepsTheSysopsFilesAndStaysOutOfARunningGame) {
  GameDir dir;
  for (const std::string &name : dir.files())
    fs::remove(fs::path(dir.path()) / name);
  dir.write("GP3077.cfg", "FightsPerDay 40\n"); // the sysop's, in his own spelling
  dir.write("lines.dat", "my own lines\n");

  // A node holding its online flag, a live maintenance claim: refused, nothing copied.
  {
    const int flag = open((dir.path() + "/u0000003.on").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(flag, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(flag, F_OFD_SETLK, &lock), 0);
    const ProgramRun refused = setup(dir.path());
    close(flag);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("a player is online"), std::string::npos) << refused.err;
    EXPECT_FALSE(dir.exists("MENUS.DAT"));
  }
  // A node with a player still at the entry menu (its login mark held): refused too.
  {
    const int mark = open((dir.path() + "/GPLOGIN.LCK").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(mark, 0);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 3;
    lock.l_len = 1;
    ASSERT_EQ(fcntl(mark, F_OFD_SETLK, &lock), 0);
    const ProgramRun refused = setup(dir.path());
    close(mark);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("a player is logged in"), std::string::npos) << refused.err;
    EXPECT_FALSE(dir.exists("MENUS.DAT"));
  }
  {
    MaintenanceClaim claim;
    ASSERT_TRUE(claim.create(dir.path()));
    const ProgramRun refused = setup(dir.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("MAINT.RUN"), std::string::npos) << refused.err;
    EXPECT_FALSE(dir.exists("MENUS.DAT"));
    claim.remove();
  }
  // The flag a killed node left (nobody holds it) is no running game.
  ASSERT_TRUE(dir.exists("u0000003.on"));
  const ProgramRun made = setup(dir.path());
  ASSERT_EQ(made.exitCode, 10) << made.out << made.err;
  EXPECT_NE(made.out.find("kept        GP3077.cfg"), std::string::npos) << made.out;
  EXPECT_NE(made.out.find("kept        lines.dat"), std::string::npos) << made.out;
  EXPECT_EQ(dir.read("GP3077.cfg"), "FightsPerDay 40\n");
  EXPECT_EQ(dir.read("lines.dat"), "my own lines\n");
  EXPECT_FALSE(dir.exists("GP3077.CFG"));
  EXPECT_FALSE(dir.exists("LINES.DAT"));
  EXPECT_TRUE(dir.exists("MENUS.DAT"));

  // ProgramRun again: everything is there, nothing changes.
  const ProgramRun again = setup(dir.path());
  EXPECT_EQ(again.exitCode, 10);
  EXPECT_NE(again.out.find("0 file(s) copied"), std::string::npos) << again.out;

  // A target that is a file is an error, not a crash.
  dir.write("plain", "x");
  const ProgramRun notDir = setup(dir.path() + "/plain");
  EXPECT_EQ(notDir.exitCode, 1);
  EXPECT_NE(notDir.err.find("is not a directory"), std::string::npos) << notDir.err;
}

// -SETUP says who must own the directory; as root, -OWNER gives it to the BBS's user.
TEST_F(PackageTest, SetupSaysWhoMustOwnTheDirectoryAndCanGiveItAway) {
  GameDir dir;
  for (const std::string &name : dir.files())
    fs::remove(fs::path(dir.path()) / name);
  if (getuid() != 0) {
    const ProgramRun made = setup(dir.path());
    EXPECT_NE(made.out.find("the BBS must run it as"), std::string::npos) << made.out;
    GTEST_SKIP() << "-OWNER needs root";
  }
  const ProgramRun made =
      runProgram({door(), "-SETUP", dir.path(), "-OWNER", "nobody"}, *scratch_, *scratch_);
  ASSERT_EQ(made.exitCode, 10) << made.out << made.err;
  EXPECT_NE(made.out.find("the BBS must run it as nobody"), std::string::npos) << made.out;
  struct stat st {};
  ASSERT_EQ(stat((dir.path() + "/GP3077.CFG").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  ASSERT_EQ(stat(dir.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  const ProgramRun unknown =
      runProgram({door(), "-SETUP", dir.path(), "-OWNER", "no-such-user"}, *scratch_, *scratch_);
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.err.find("names no user"), std::string::npos) << unknown.err;
}

TEST_F(PackageTest, RemovesCleanlyAndLeavesTheGameDirectories) {
  GameDir dir;
  for (const std::string &name : dir.files())
    fs::remove(fs::path(dir.path()) / name);
  ASSERT_EQ(setup(dir.path()).exitCode, 10);

  const ProgramRun removed = runProgram(
      {"dpkg", "--root=" + *root_, "--force-not-root", "--force-script-chrootless", "-r", "gp3077"},
      *scratch_, *scratch_);
  EXPECT_EQ(removed.exitCode, 0) << removed.out << removed.err;
  EXPECT_TRUE(filesUnder(*root_ + "/usr").empty());
  EXPECT_TRUE(dir.exists("LINES.DAT"));
  EXPECT_TRUE(dir.exists("GP3077.CFG"));

  // Installed again for whatever runs after this test.
  const ProgramRun install =
      runProgram({"dpkg", "--root=" + *root_, "--force-depends", "--force-not-root",
                  "--force-script-chrootless", "-i", *package_},
                 *scratch_, *scratch_);
  EXPECT_EQ(install.exitCode, 0) << install.out << install.err;
}

} // namespace
} // namespace gp::e2e
