// A node and the daily maintenance meeting at the wrong moment.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "game/session/login.h"
#include "tests/maintenance/maint_world.h"

namespace gp::testing {
namespace {

class NodeRace : public MaintWorld {
protected:
  // The node's next operation on a shared file.
  void touchFiles(Node &n) {
    n.store().enterGameDir();
    auto f = n.store().openShared("GP3077.USR", OpenMode::kRead);
    EXPECT_TRUE(f.has_value());
  }
};

TEST_F(NodeRace, QuickMaintenanceBetweenTwoOpensIsTakenUp) {
  std::vector<UserRecord> p = {player(0, 50), player(1, 10), player(2, 20), player(3, 30)};
  p[0].status = 2;
  p[2].hotel = 1;
  p[2].hotelDays = 2;
  setPlayers(p);
  auto a = node();
  a->logIn(2);
  touchFiles(*a);
  a->store().player().points = 25;

  maintain(true); // completes between two opens of node a: no MAINT.RUN for a to see

  touchFiles(*a);
  EXPECT_EQ(a->store().userNumber(), 1);
  EXPECT_EQ(a->store().player().newDays, 1);
  EXPECT_EQ(a->store().player().hotelDays, 1);
  EXPECT_EQ(a->store().maintenanceGeneration(), 1u);
  // The slot of his new number, and his entry there once he saves.
  a->store().savePlayer();
  const auto s = scores();
  const int slot = a->store().player().scoreSlot;
  ASSERT_TRUE(slot >= 0 && size_t(slot) < s.size());
  EXPECT_EQ(s[size_t(slot)].userNumber, 1);
  EXPECT_EQ(s[size_t(slot)].points, 25u);
  EXPECT_EQ(readUsers(flag("u0000001.sts")).at(0).points, 25u);
  EXPECT_TRUE(has("u0000001.on"));
  EXPECT_FALSE(has("u0000002.on"));
  EXPECT_FALSE(has("u0000002.sts"));
  EXPECT_FALSE(has("u0000002.fgc")); // no fight or challenge to forward
  expectConsistent();

  // Nothing is taken up twice.
  touchFiles(*a);
  EXPECT_EQ(a->store().player().hotelDays, 1);
  EXPECT_EQ(a->store().maintenanceGeneration(), 1u);
}

TEST_F(NodeRace, TwoMaintenancesBeforeTheNodeLooksAgain) {
  // The first run removes player 0, the second player 1 (one day over the limit by then).
  std::vector<UserRecord> p = {player(0, 50), player(1, 10), player(2, 20), player(3, 30)};
  p[0].status = 2;
  p[1].newDays = 14;
  setPlayers(p);
  auto a = node();
  a->logIn(2);
  maintain(true);
  maintain(true);
  EXPECT_EQ(users().size(), 2u);
  EXPECT_EQ(readInt16(flag("u0000002.cng")), 0);

  touchFiles(*a);
  EXPECT_EQ(a->store().userNumber(), 0);
  EXPECT_EQ(users()[0].name.view(), "P2");
  const auto s = scores();
  EXPECT_EQ(s.at(size_t(a->store().player().scoreSlot)).userNumber, 0);
  a->store().savePlayer();
  expectConsistent();
}

// A node busy with something that leaves the new day for later (a login, the notice check)
// still writes under the number the run gave its player, never over another player's record.
TEST_F(NodeRace, BusyNodeWritesUnderItsNewNumber) {
  std::vector<UserRecord> p = {player(0, 50), player(1, 10), player(2, 20), player(3, 30)};
  p[0].status = 2;
  setPlayers(p);
  writeInt16(dir.file("GPGAME.DAY"), 1);
  auto a = node();
  a->logIn(2);
  maintain(true);

  a->store().setBusy(true);
  a->store().player().money = 77;
  EXPECT_TRUE(a->store().writeUserRecord(true));
  EXPECT_EQ(a->store().userNumber(), 1);
  const auto u = users();
  ASSERT_EQ(u.size(), 3u);
  EXPECT_EQ(u[1].name.view(), "P2");
  EXPECT_EQ(u[1].money, 77u);
  EXPECT_EQ(u[2].name.view(), "P3");
  // The new day itself waits until the node is no longer busy.
  EXPECT_EQ(a->store().player().newDays, 0);
  a->store().setBusy(false);
  touchFiles(*a);
  EXPECT_EQ(a->store().player().newDays, 1);
}

// A run renumbers a player whose node sits at a prompt of the notice check (busy) and has not
// looked yet: a caller logging in to the number it still goes by, or a new player appended
// there, waits until that node has moved out; the number is never two nodes' at once.
class NumberBeingLeft : public NodeRace {
protected:
  // Node a idles at its prompt for a moment (its idle tick comes), while login runs here.
  void whileNodeIdles(Node &a, const std::function<void()> &login) {
    a.store().setBusy(true);
    std::atomic<bool> ticked{false};
    std::thread prompt([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ticked = true;
      a.store().idleTick();
    });
    login();
    const bool waited = ticked;
    prompt.join();
    EXPECT_TRUE(waited) << "the login took the number before the node had moved out";
  }
};

TEST_F(NumberBeingLeft, LoginWaitsForTheNodeToMoveOut) {
  std::vector<UserRecord> p = {player(0, 50), player(1, 10), player(2, 20), player(3, 30)};
  p[0].status = 2;
  setPlayers(p);
  auto a = node();
  a->logIn(1);
  maintain(true); // P1 0 (his node still at 1), P2 1, P3 2
  ASSERT_EQ(readInt16(flag("u0000001.cng")), 0);

  auto b = node();
  b->kit->info().userName = "Caller 2";
  whileNodeIdles(*a, [&] { EXPECT_TRUE(findOrCreatePlayer(b->ctx)); });
  EXPECT_EQ(a->store().userNumber(), 0);
  EXPECT_EQ(b->store().userNumber(), 1);
  EXPECT_EQ(b->store().player().name.view(), "P2");
  EXPECT_FALSE(has("u0000001.cng"));
  EXPECT_TRUE(playerLoggedIn(dir.path(), 0));
  // The new day waits until a is no longer busy.
  EXPECT_EQ(a->store().player().newDays, 0);
}

TEST_F(NumberBeingLeft, NewPlayerWaitsForTheNodeToMoveOut) {
  std::vector<UserRecord> p = {player(0, 50), player(1, 10), player(2, 20)};
  p[0].status = 2;
  setPlayers(p);
  auto a = node();
  a->logIn(2);
  maintain(true); // P1 0, P2 1 (his node still at 2): the next player appended gets 2
  ASSERT_EQ(readInt16(flag("u0000002.cng")), 1);

  auto b = node();
  UserRecord fresh = player(7, 0);
  whileNodeIdles(*a, [&] { EXPECT_EQ(addNewPlayer(b->ctx, fresh), AddResult::kAdded); });
  EXPECT_EQ(a->store().userNumber(), 1);
  EXPECT_EQ(b->store().userNumber(), 2);
  ASSERT_EQ(users().size(), 3u);
  EXPECT_EQ(users()[2].name.view(), "P7");
}

TEST_F(NodeRace, MaintenanceWaitsForTheNodeOperationUnderWay) {
  setPlayers({player(0, 10), player(1, 20)});
  writeInt16(dir.file("GPGAME.DAY"), 4);
  auto a = node();
  a->logIn(1);
  // The maintenance's process is started first, so that it inherits no descriptor of the hold.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(go[1]);
    char c;
    (void)!read(go[0], &c, 1);
    auto m = node();
    dailyMaintenance(m->ctx, true);
    _exit(0);
  }
  close(go[0]);
  auto hold = a->store().holdOffMaintenance(); // a save is under way
  ASSERT_TRUE(hold);
  close(go[1]);
  for (int i = 0; i < 500 && !has("MAINT.RUN"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Claimed, but nothing touched while the node works.
  EXPECT_TRUE(has("MAINT.RUN"));
  EXPECT_EQ(gameDay(), 4);
  EXPECT_FALSE(has("gpbak.usr"));
  // The node finishes its work: the save does not wait for MAINT.RUN (the maintenance waits for
  // it), and its entry goes into the score file, at its place.
  a->store().player().points = 35;
  a->store().savePlayer();
  EXPECT_EQ(scores()[0].userNumber, 1);
  EXPECT_EQ(scores()[0].points, 35u);
  hold.reset();

  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(gameDay(), 5);
  // The rebuilt score file has the saved entry (from the node's snapshot) in its sorted place.
  EXPECT_EQ(scores()[0].userNumber, 1);
  EXPECT_EQ(scores()[0].points, 35u);
  touchFiles(*a);
  EXPECT_EQ(a->store().player().scoreSlot, 0);
  EXPECT_EQ(a->store().maintenanceGeneration(), 1u);
}

TEST_F(NodeRace, ReaderOfTheSnapshotNeverSeesAPart) {
  setPlayers({player(0, 10)});
  auto a = node();
  a->logIn(0);
  const pid_t writer = fork();
  if (writer == 0) {
    for (uint32_t i = 0;; ++i) {
      a->store().player().points = i % 2 ? 1111111 : 2222222;
      a->store().player().name.set(i % 2 ? "Odd" : "Even");
      a->store().savePlayer();
    }
  }
  struct StopWriter {
    pid_t pid;
    ~StopWriter() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } stopWriter{writer};
  int seen = 0;
  for (int i = 0; i < 3000; ++i) {
    const auto bytes = readBytes(flag("u0000000.sts"));
    ASSERT_EQ(bytes.size(), UserRecord::kSize) << "read " << i;
    const auto r =
        UserRecord::decode(std::span<const uint8_t, UserRecord::kSize>(bytes.data(), bytes.size()));
    const bool whole = (r.points == 1111111 && r.name.view() == "Odd") ||
                       (r.points == 2222222 && r.name.view() == "Even") || r.points == 10;
    ASSERT_TRUE(whole) << "read " << i << ": " << r.points << " " << r.name.view();
    seen += r.points != 10;
  }
  EXPECT_GT(seen, 0);
}

} // namespace
} // namespace gp::testing
