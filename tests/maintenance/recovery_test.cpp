// The recovery (-CR): what it rebuilds from, which snapshots it applies, and its claim.
#include <filesystem>

#include "common/maintenance_claim.h"
#include "tests/maintenance/maint_world.h"

namespace gp::testing {
namespace {

class Recovery : public MaintWorld {
protected:
  void recover() {
    auto n = node();
    recoveryRun(n->ctx);
  }
};

// The recovery rebuilds from the user file when it holds players, else from the backup, which
// it then leaves as it is: a backup is never replaced by less.
TEST_F(Recovery, RebuildsFromTheBackupItHasAndNeverShrinksIt) {
  struct Case {
    const char *name;
    int inUserFile; // -1: no user file
    size_t expected;
  };
  const Case cases[] = {
      {"no user file", -1, 3},
      {"empty user file", 0, 3},
      {"user file with players", 2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<UserRecord> backup = {player(0, 5), player(1, 9), player(2, 7)};
    writeUsers(dir.file("gpbak.usr"), backup);
    std::filesystem::remove(dir.file("GP3077.USR"));
    std::filesystem::remove(dir.file("GP3077.SCR"));
    if (c.inUserFile >= 0)
      writeUsers(dir.file("GP3077.USR"),
                 std::vector<UserRecord>(backup.begin(), backup.begin() + c.inUserFile));
    recover();
    EXPECT_EQ(users().size(), c.expected);
    EXPECT_EQ(readUsers(dir.file("gpbak.usr")).size(), c.inUserFile > 0 ? 2u : 3u);
    expectConsistent();
    EXPECT_FALSE(has("MAINT.RUN"));
  }
}

// A node killed after a maintenance renumbered its player, before it took the new number up,
// leaves his snapshot under the old number. The player comes back, plays and leaves; a later
// recovery must not put the old snapshot over his newer record.
TEST_F(Recovery, OldSnapshotOfAKilledNodeNeverOverwritesNewerProgress) {
  std::vector<UserRecord> p = {player(0, 50), player(1, 10), player(2, 20)};
  p[0].status = 2; // removed by the next run: player 2 becomes number 1
  setPlayers(p);
  writeInt16(dir.file("GPGAME.DAY"), 2);
  {
    auto killed = node();
    killed->logIn(2);
    killed->store().player().points = 200;
    killed->store().savePlayer();
    maintain(true);
    // Killed here: its files stay, its locks go.
  }
  ASSERT_TRUE(has("u0000002.sts"));
  ASSERT_EQ(users().at(1).bbsName.view(), "Caller 2");
  {
    auto back = node();
    back->logIn(1);
    back->store().player().points = 500;
    ASSERT_TRUE(back->store().writeUserRecord(true));
    back->store().savePlayer();
    for (const std::string &name : matchingNames(dir.path(), "u0000001.*"))
      std::filesystem::remove(dir.file(name));
  }
  recover();
  const auto u = users();
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[1].bbsName.view(), "Caller 2");
  EXPECT_EQ(u[1].points, 500u);
  expectConsistent();
}

// A snapshot newer than the last rebuild (a node killed since) is still applied.
TEST_F(Recovery, SnapshotOfANodeKilledSinceTheLastRunIsApplied) {
  setPlayers({player(0, 50), player(1, 10)});
  maintain(true);
  {
    auto killed = node();
    killed->logIn(1);
    killed->store().player().points = 300;
    killed->store().savePlayer();
  }
  recover();
  EXPECT_EQ(users().at(1).points, 300u);
  expectConsistent();
}

// The recovery refuses while a maintenance runs (its claim held), and takes over the claim of
// one that died.
TEST_F(Recovery, LeavesALiveRunAloneAndTakesOverADeadOne) {
  setPlayers({player(0, 5)});
  {
    MaintenanceClaim live;
    ASSERT_TRUE(live.create(dir.path()));
    recover();
    EXPECT_FALSE(has("gpbak.usr"));
    EXPECT_TRUE(has("MAINT.RUN"));
    live.release(); // its run dies
  }
  recover();
  EXPECT_TRUE(has("gpbak.usr"));
  EXPECT_FALSE(has("MAINT.RUN"));
}

} // namespace
} // namespace gp::testing
