// Leaving the door: the player written back, his files gone, the others told, the bulletins.
#include <fcntl.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "common/line_numbers.h"
#include "game/mail/mail.h"
#include "game/session/leave_door.h"
#include "tests/common/online_flag.h"
#include "tests/login/login_world.h"

namespace gp::testing {
namespace {

// True when a fresh open of the file can take an exclusive lock on all of it at once: nobody
// holds a lock there.
bool lockable(const std::string &path) {
  File file = openFile(path, OpenMode::kUpdate);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return file && fcntl(file.fd(), F_OFD_SETLK, &fl) == 0;
}

// Player 0 in the game with players 1 and 2 online on other nodes.
struct Leaving {
  Leaving() : w({veteran("Neo", "`4Neo", 0), veteran("B", "Bob", 1), veteran("C", "Cid", 2)}) {
    w.logIn(0);
    w.ctx.savedCallerName = "Neo";
    w.kit->info().userName = "Neo (Neo)";
    for (const char *name : {"u0000000.on", "u0000000.tmg"})
      touch(w.dir.file(name));
    for (const char *name : {"u0000001.on", "u0000002.on"})
      others.push_back(holdOnlineFlag(w.dir.file(name)));
    w.ctx.store->savePlayer();
  }
  LoginWorld w;
  std::vector<File> others; // the other players' nodes, running
};

TEST(LeaveDoor, WritesThePlayerBackAndTellsEveryoneOnce) {
  Leaving l;
  l.w.player().money = 1234;
  l.w.player().points = 50;
  leaveDoor(l.w.ctx);

  const UserRecord stored = l.w.users()[0];
  EXPECT_EQ(stored.money, 1234u);
  EXPECT_EQ(stored.points, 50u);
  const ScoreRecord entry = l.w.scores()[static_cast<size_t>(stored.scoreSlot)];
  EXPECT_EQ(entry.userNumber, 0);
  EXPECT_EQ(entry.online, 0);
  EXPECT_EQ(entry.points, 50u);
  for (const std::string &name : matchingNames(l.w.dir.path(), "u0000000.*"))
    ADD_FAILURE() << name << " left behind";
  for (const char *other : {"u0000001.omg", "u0000002.omg"}) {
    const auto notes = notesIn(l.w.dir.file(other));
    ASSERT_EQ(notes.size(), 1u) << other;
    EXPECT_EQ(notes[0].noticeCode(), kNoticeLeft);
    EXPECT_EQ(notes[0].senderName.view(), "`4Neo");
    EXPECT_EQ(notes[0].text[0], 0x1B);
    for (size_t i = 2; i < notes[0].text.size(); ++i)
      EXPECT_EQ(notes[0].text[i], 0);
  }
  EXPECT_EQ(l.w.kit->info().userName, "Neo");
  EXPECT_TRUE(l.w.shows("Returning you to Test BBS..."));
  EXPECT_TRUE(l.w.shows(l.w.line(kLineWritingBulletins)));
  EXPECT_TRUE(l.w.shows(l.w.line(kLineBulletinsDone)));
  const auto bulletin = readBytes(l.w.dir.file("GPSCORES.ASC"));
  EXPECT_NE(std::string(bulletin.begin(), bulletin.end()).find("Bob"), std::string::npos);
  EXPECT_TRUE(exists(l.w.dir.file("GPSCORES.ANS")));
}

TEST(LeaveDoor, TakesInWhatOtherNodesLeftForThePlayer) {
  struct Case {
    const char *what;
    int16_t targetLockHolder; // who the target's .bfa names
    bool freed;
  };
  const Case cases[] = {{"our attack", 0, true}, {"someone else's attack", 2, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Leaving l;
    writeInt16(l.w.dir.file("u0000000.bfo"), 1);
    writeInt16(l.w.dir.file("u0000001.bfa"), c.targetLockHolder);
    writeBytes(l.w.dir.file("u0000000.swp"), {7, 2});
    leaveDoor(l.w.ctx);
    EXPECT_EQ(exists(l.w.dir.file("u0000001.bfa")), !c.freed);
    EXPECT_FALSE(exists(l.w.dir.file("u0000000.swp")));
    EXPECT_EQ(l.w.users()[0].weapon, 7);
    EXPECT_EQ(l.w.users()[0].disease, 2);
  }
}

// A weapon exchange's weapon byte is checked at leaving as at the start-up: one that is no
// weapon leaves the weapon alone (the disease byte is brought into range).
TEST(LeaveDoor, AWeaponExchangeThatNamesNoWeaponIsNotStored) {
  Leaving l;
  l.w.player().weapon = 4;
  writeBytes(l.w.dir.file("u0000000.swp"), {200, 9});
  leaveDoor(l.w.ctx);
  EXPECT_FALSE(exists(l.w.dir.file("u0000000.swp")));
  EXPECT_EQ(l.w.users()[0].weapon, 4);
  EXPECT_EQ(l.w.users()[0].disease, 4);
}

TEST(LeaveDoor, AStarvingPlayerDiesAndTheLeavingGoesOn) {
  Leaving l;
  l.w.player().hunger = 100;
  l.w.kit->queueKeys("\r");
  leaveDoor(l.w.ctx);
  EXPECT_EQ(l.w.users()[0].status, 2);
  EXPECT_EQ(l.w.users()[0].hunger, 0);
  EXPECT_EQ(l.w.scores()[0].status, 2);
  EXPECT_EQ(l.w.scores()[0].online, 0);
  EXPECT_EQ(notesIn(l.w.dir.file("u0000001.omg")).size(), 1u);
  EXPECT_FALSE(exists(l.w.dir.file("u0000000.on")));
  EXPECT_EQ(l.w.count(l.w.line(kLineBulletinsDone)), 1);
  const auto news = readBytes(l.w.dir.file("GPNEWS.TOD"));
  EXPECT_NE(std::string(news.begin(), news.end()).find("died of hunger"), std::string::npos);
}

TEST(LeaveDoor, SingleNodeAndNoScoreFiles) {
  Leaving single;
  single.w.ctx.settings.singleNodeOnly = true;
  leaveDoor(single.w.ctx);
  EXPECT_FALSE(exists(single.w.dir.file("u0000001.omg")));
  EXPECT_EQ(single.w.scores()[0].online, 0);

  Leaving quiet;
  quiet.w.ctx.settings.noScoreFiles = true;
  leaveDoor(quiet.w.ctx);
  EXPECT_FALSE(exists(quiet.w.dir.file("GPSCORES.ASC")));
  EXPECT_FALSE(quiet.w.shows(quiet.w.line(kLineWritingBulletins)));
}

TEST(LeaveDoor, AMovedScoreEntryIsFoundNotOverwritten) {
  Leaving l;
  // Another node moved Bob above us after our last save; our slot in memory is stale.
  auto scores = l.w.scores();
  std::swap(scores[0], scores[1]);
  writeScores(l.w.dir.file("GP3077.SCR"), scores);
  l.w.ctx.settings.singleNodeOnly = false;
  leaveDoor(l.w.ctx);
  const auto after = l.w.scores();
  EXPECT_EQ(after[0].userNumber, 1);
  EXPECT_EQ(after[0].name.view(), "Bob");
  EXPECT_EQ(after[1].userNumber, 0);
  EXPECT_EQ(after[1].online, 0);
  EXPECT_EQ(l.w.users()[0].scoreSlot, 1);
}

TEST(LeaveDoor, AFailedWriteBackKeepsTheSnapshotAndHoldsNothingWhileTheCallerReads) {
  Leaving l;
  l.w.player().points = 77;
  // The user file cannot be written: a directory stands in its place.
  const std::string users = l.w.dir.file("GP3077.USR");
  std::filesystem::rename(users, users + ".kept");
  std::filesystem::create_directory(users);
  std::vector<std::string> heldAtWait;
  l.w.kit->hooks().keyWait = [&] {
    if (l.w.ctx.store->holdingFiles())
      heldAtWait.push_back("the node's hold");
    for (const char *name : {"GP3077.SCR", "MAINT.LCK"}) {
      if (!lockable(l.w.dir.file(name)))
        heldAtWait.push_back(name);
    }
  };
  l.w.kit->queueKeys("\r");
  leaveDoor(l.w.ctx);
  EXPECT_TRUE(l.w.shows("Unable to update your user record file."));
  EXPECT_EQ(heldAtWait, std::vector<std::string>{});
  // The visit stays in the snapshot beside the online flag, where the recovery takes it from.
  ASSERT_TRUE(exists(l.w.dir.file("u0000000.sts")));
  EXPECT_TRUE(exists(l.w.dir.file("u0000000.on")));
  EXPECT_EQ(readUsers(l.w.dir.file("u0000000.sts")).at(0).points, 77u);
}

TEST(LeaveDoor, RipCallersGetTheirTerminalBack) {
  LoginWorld w({veteran("Neo", "Neo", 0)}, true);
  w.logIn(0);
  w.ctx.savedTerminal = {Terminal::Ansi, 25};
  w.ctx.screenLengthSaved = true;
  w.kit->info().terminal = Terminal::Rip;
  w.kit->info().screenLength = 35;
  leaveDoor(w.ctx);
  EXPECT_NE(w.kit->output().find("$SBARON$$HKEYON$"), std::string::npos);
  EXPECT_EQ(w.kit->info().terminal, Terminal::Ansi);
  EXPECT_EQ(w.kit->info().screenLength, 25);
}

TEST(LeaveDoor, RunsAsTheKitsExitHook) {
  Leaving l;
  installLeaveDoor(l.w.ctx);
  EXPECT_EQ(l.w.run([&] { l.w.kit->kitExit(10); }), 10);
  EXPECT_FALSE(exists(l.w.dir.file("u0000000.on")));
  EXPECT_EQ(l.w.scores()[0].online, 0);
}

} // namespace
} // namespace gp::testing
