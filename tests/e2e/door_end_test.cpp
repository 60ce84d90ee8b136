// The door's end at a safe point, through the real door on a socket: the caller hangs up, a
// SIGHUP or SIGTERM arrives, or the sysop hangs up on him (Alt-H at the sysop console) while an
// add-on module runs; the module's take-back completes before the door leaves. The game keeps its
// flag files in a directory of their own, so that the exit hook's removal of the player's flag
// files does not hide a door information file left in the game directory.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/records.h"
#include "tests/e2e/caller_driver.h"
#include "tests/e2e/game_files.h"
#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The caller (user 0, 1,000 points) below another player (user 1, 1,200 points) in the score
// file, a module list and flag files kept in FLAGS.
void setUpGame(const GameDir &dir, const std::string &modules) {
  const std::vector<UserRecord> users = {levelOnePlayer("Test Caller", "Zed", 1000, 1),
                                         levelOnePlayer("Other Caller", "Ann", 1200, 0)};
  dir.write("GP3077.USR", recordBytes(users));
  dir.write("GP3077.SCR",
            recordBytes(std::vector<ScoreRecord>{ScoreRecord::fromPlayer(users[1], 1, false),
                                                 ScoreRecord::fromPlayer(users[0], 0, false)}));
  dir.write("GPLAST.MNT", todayStamp());
  dir.write("3RDPARTY.DAT", modules);
  dir.write("GP3077.CFG", "FlagDirectory FLAGS\r\n");
  std::filesystem::create_directory(dir.path() + "/FLAGS");
}

// Another node's hold on the whole score file (an open-file-description lock, as the door takes).
class ScoreFileLock {
public:
  explicit ScoreFileLock(const GameDir &dir)
      : fd_(open((dir.path() + "/GP3077.SCR").c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    EXPECT_EQ(fcntl(fd_, F_OFD_SETLK, &whole), 0);
  }
  ~ScoreFileLock() { close(fd_); }
  ScoreFileLock(const ScoreFileLock &) = delete;
  ScoreFileLock &operator=(const ScoreFileLock &) = delete;

private:
  int fd_;
};

// The module's part of points.sh: 500 more points, handed back in the text file or in the record.
constexpr const char *kPointsInText =
    "rm -f n0000001.sts\n"
    "awk 'NR==15{printf \"%d\\r\\n\", $0+500; next} {print}' n0000001.stt > t.tmp\n"
    "mv t.tmp n0000001.stt\n";
constexpr const char *kPointsInRecord = // 1,500 at offset 167
    "printf '\\334\\005\\000\\000' | dd of=n0000001.sts bs=1 seek=167 conv=notrunc "
    "2>/dev/null\n";

// A hang-up, a signal or the sysop's hang-up key while a module runs that hands back 500 more
// points: the module is ended, and the take-back completes before the door leaves: the exchange
// files and the door information are gone (else the player would count as in a module, safe from
// attacks in his sleep, until his next login), the points went through the rules (level 2, the
// training question answered as without a caller) and the caller's entry moved up the score file.
// With the record handed back, another node holds the score file meanwhile: the take-back's save
// waits for it, polling the kit, which finds the end there.
TEST(DoorEnd, AnEndDuringAModuleLetsItsTakeBackComplete) {
  enum class End { HangUp, Sighup, Sigterm, SysopKey };
  const struct {
    End end;
    const char *what;
  } cases[] = {
      {End::HangUp, "hang-up"},
      {End::Sighup, "SIGHUP"},
      {End::Sigterm, "SIGTERM"},
      {End::SysopKey, "the sysop's Alt-H"},
  };
  for (const auto &c : cases) {
    for (bool inRecord : {false, true}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(inRecord ? "record handed back, score file held" : "text file handed back");
      GameDir dir;
      setUpGame(dir, "Points\r\nsh points.sh\r\n");
      // Hands back 500 more points, then runs until told to end (by the file "go"), deaf to SIGHUP
      // and SIGTERM: the door kills it when the caller is gone.
      dir.write("points.sh", std::string(inRecord ? kPointsInRecord : kPointsInText) +
                                 "trap '' HUP TERM\necho $$ > module.pid\n"
                                 "while [ ! -e go ]; do sleep 0.1; done\n");
      Door door(dir, socketCaller(dir, "Test Caller", 1, 7));
      CallerDriver caller(door);
      std::optional<Door> console;
      if (c.end == End::SysopKey) {
        ASSERT_TRUE(door.waitForText(fixtureLine(kLineIntroKeys)));
        console.emplace(dir, sysopConsole());
        ASSERT_TRUE(console->waitForText(fixtureLine(kLineIntroKeys)));
      }
      ASSERT_NO_FATAL_FAILURE(caller.enterGame());
      ASSERT_NO_FATAL_FAILURE(caller.otherPlaces());
      caller.key("1\r");
      const auto deadline = Clock::now() + milliseconds(5000);
      while (!dir.exists("module.pid") && Clock::now() < deadline)
        door.pumpFor(milliseconds(50));
      ASSERT_TRUE(dir.exists("module.pid"));
      ASSERT_TRUE(dir.exists("u0000000.inf"));
      std::optional<ScoreFileLock> otherNode;
      if (inRecord)
        otherNode.emplace(dir);
      switch (c.end) {
      case End::HangUp:
        door.hangUp();
        break;
      case End::Sighup:
      case End::Sigterm:
        kill(door.pid(), c.end == End::Sighup ? SIGHUP : SIGTERM);
        break;
      case End::SysopKey:
        console->send("\x1b"
                      "h");
        console->pumpFor(milliseconds(300));
        dir.write("go", "");
        break;
      }
      if (otherNode) {
        // Held until a second after the module has gone.
        const int pid = std::stoi(dir.read("module.pid").value_or("0"));
        const auto limit = Clock::now() + milliseconds(10000);
        while (pid > 0 && processGroupHasLiveMembers(pid) && Clock::now() < limit)
          door.pumpFor(milliseconds(50));
        door.pumpFor(milliseconds(1000));
        otherNode.reset();
      }
      EXPECT_EQ(door.waitExit(milliseconds(15000)), 10);

      for (const char *name :
           {"n0000001.sts", "n0000001.stt", "u0000000.inf", "FLAGS/node1/DOOR32.SYS"})
        EXPECT_FALSE(dir.exists(name)) << name;
      const std::vector<UserRecord> users = usersIn(dir);
      const std::vector<ScoreRecord> scores = scoresIn(dir);
      ASSERT_EQ(users.size(), 2u);
      ASSERT_EQ(scores.size(), 2u);
      EXPECT_EQ(users[0].points, 1500u);
      EXPECT_EQ(users[0].level, 2);
      EXPECT_EQ(scores[0].userNumber, 0);
      EXPECT_EQ(scores[0].points, 1500u);
      EXPECT_EQ(scores[1].userNumber, 1);
      EXPECT_EQ(users[0].scoreSlot, 0);
      EXPECT_EQ(users[1].scoreSlot, 1);
    }
  }
}

} // namespace
} // namespace gp::e2e
