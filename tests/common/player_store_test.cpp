#include "common/player_store.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "common/dosfs.h"
#include "tests/common/online_flag.h"
#include "tests/common/store_fixture.h"

namespace gp {
namespace {

using testing::readInt16;
using testing::readScores;
using testing::readUsers;

struct RecordingHooks : StoreHooks {
  std::vector<std::string> events;
  void maintenanceWait(MaintenanceWait step) override {
    events.push_back(step == MaintenanceWait::kBegins ? "wait begins"
                     : step == MaintenanceWait::kEnds ? "wait ends"
                                                      : "taken up");
  }
  void hotelStayEnded() override { events.push_back("hotel ended"); }
  void recordNotWritten(RecordTrouble trouble) override {
    events.push_back(trouble == RecordTrouble::kNoAccess ? "no access" : "not updated");
  }
};

class StoreTest : public ::testing::Test {
protected:
  StoreTest() {
    settings.flagDirectory = "FLAGS";
    std::filesystem::create_directory(dir.file("FLAGS"));
  }
  std::string game(const std::string &name) const { return dir.file(name); }
  std::string flag(const std::string &name) const { return dir.file("FLAGS/" + name); }
  std::set<std::string> flagFiles() const {
    std::set<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir.file("FLAGS"))) {
      out.insert(e.path().filename().string());
    }
    return out;
  }
  // Logs player u in as the current player of store, as the day start does.
  void logIn(PlayerStore &store, int u, bool online = true) {
    store.player() = readUsers(game("GP3077.USR"))[static_cast<size_t>(u)];
    store.setUserNumber(u);
    store.setBusy(false);
    if (online) {
      testing::touch(flag(userFileName(u, "on")));
    }
  }
  // What a completed maintenance run leaves for the waiting nodes: the game day counter moved on,
  // MAINT.RUN gone. (A claim that is only withdrawn removes MAINT.RUN and nothing else.)
  void completeRun() const {
    const int16_t day = std::filesystem::exists(game("GPGAME.DAY"))
                            ? testing::readInt16(game("GPGAME.DAY"))
                            : int16_t{0};
    testing::writeInt16(game("GPGAME.DAY"), static_cast<int16_t>(day + 1));
    std::filesystem::remove(flag("MAINT.RUN"));
  }
  std::vector<int> slotOrder() const {
    std::vector<int> out;
    for (const ScoreRecord &s : readScores(game("GP3077.SCR"))) {
      out.push_back(s.userNumber);
    }
    return out;
  }

  testing::ScratchDir dir;
  Settings settings;
  RecordingHooks hooks;
};

struct MoveCase {
  const char *what;
  std::vector<uint32_t> points; // per user number
  std::vector<int> order;       // user at each slot, before
  int current;                  // logged-in user
  uint32_t currentPoints;       // his points after the change (for the current user's moves)
  std::set<int> online;         // other players online elsewhere
  bool up;
  int moved;                  // whose entry moves
  std::vector<int> expected;  // user at each slot, after
  std::map<int, int> notices; // expected .rnk files: user -> slot
  std::set<int> deadFlags{};  // online flags a killed node left behind (nobody holds them)
  bool bySave = false;        // the current player's save alone, without the game's move
};

TEST_F(StoreTest, ScoreMoves) {
  const MoveCase cases[] = {
      {.what = "gain past two",
       .points = {100, 200, 300, 250},
       .order = {2, 3, 1, 0},
       .current = 0,
       .currentPoints = 260,
       .online = {},
       .up = true,
       .moved = 0,
       .expected = {2, 0, 3, 1},
       .notices = {}},
      {.what = "equal points stay behind",
       .points = {100, 200, 300, 250},
       .order = {2, 3, 1, 0},
       .current = 0,
       .currentPoints = 250,
       .online = {},
       .up = true,
       .moved = 0,
       .expected = {2, 3, 0, 1},
       .notices = {}},
      {.what = "top slot stays",
       .points = {400, 200, 300},
       .order = {0, 2, 1},
       .current = 0,
       .currentPoints = 900,
       .online = {},
       .up = true,
       .moved = 0,
       .expected = {0, 2, 1},
       .notices = {}},
      {.what = "gain to the top",
       .points = {100, 200, 300},
       .order = {2, 1, 0},
       .current = 0,
       .currentPoints = 301,
       .online = {},
       .up = true,
       .moved = 0,
       .expected = {0, 2, 1},
       .notices = {}},
      {.what = "loss to the bottom",
       .points = {400, 200, 300},
       .order = {0, 2, 1},
       .current = 0,
       .currentPoints = 0,
       .online = {},
       .up = false,
       .moved = 0,
       .expected = {2, 1, 0},
       .notices = {}},
      {.what = "loss to an equal stays ahead",
       .points = {400, 200, 300},
       .order = {0, 2, 1},
       .current = 0,
       .currentPoints = 300,
       .online = {},
       .up = false,
       .moved = 0,
       .expected = {0, 2, 1},
       .notices = {}},
      {.what = "bottom slot stays",
       .points = {100, 200, 300},
       .order = {2, 1, 0},
       .current = 0,
       .currentPoints = 0,
       .online = {},
       .up = false,
       .moved = 0,
       .expected = {2, 1, 0},
       .notices = {}},
      {.what = "online neighbours get notices",
       .points = {100, 200, 300, 250},
       .order = {2, 3, 1, 0},
       .current = 0,
       .currentPoints = 260,
       .online = {1, 3},
       .up = true,
       .moved = 0,
       .expected = {2, 0, 3, 1},
       .notices = {{3, 2}, {1, 3}}},
      {.what = "flags of killed nodes are nobody's: the records get their slots",
       .points = {100, 200, 300, 250},
       .order = {2, 3, 1, 0},
       .current = 0,
       .currentPoints = 260,
       .online = {},
       .up = true,
       .moved = 0,
       .expected = {2, 0, 3, 1},
       .notices = {},
       .deadFlags = {1, 3}},
      {.what = "a save places a gain at once, telling the players passed",
       .points = {100, 200, 300, 250},
       .order = {2, 3, 1, 0},
       .current = 0,
       .currentPoints = 260,
       .online = {1, 3},
       .up = true,
       .moved = 0,
       .expected = {2, 0, 3, 1},
       .notices = {{3, 2}, {1, 3}},
       .bySave = true},
      {.what = "a save places a loss at once",
       .points = {400, 200, 300},
       .order = {0, 2, 1},
       .current = 0,
       .currentPoints = 0,
       .online = {},
       .up = false,
       .moved = 0,
       .expected = {2, 1, 0},
       .notices = {},
       .bySave = true},
      {.what = "another player moves down past the current one",
       .points = {300, 200, 50, 400},
       .order = {3, 2, 0, 1},
       .current = 1,
       .currentPoints = 200,
       .online = {},
       .up = false,
       .moved = 2,
       .expected = {3, 0, 1, 2},
       .notices = {}},
  };
  for (const MoveCase &c : cases) {
    SCOPED_TRACE(c.what);
    testing::writeWorld(dir.path(), c.points, c.order);
    for (const auto &e : std::filesystem::directory_iterator(dir.file("FLAGS"))) {
      std::filesystem::remove(e.path());
    }
    std::vector<File> held;
    for (int u : c.online) {
      held.push_back(testing::holdOnlineFlag(flag(userFileName(u, "on"))));
    }
    for (int u : c.deadFlags) {
      testing::touch(flag(userFileName(u, "on")));
    }
    const auto usersBefore = readUsers(game("GP3077.USR"));
    PlayerStore store(settings, dir.path());
    logIn(store, c.current);
    store.player().points = c.currentPoints;
    if (c.bySave) {
      store.savePlayer();
    } else if (c.up) {
      store.moveUpInScores(c.moved);
    } else {
      store.moveDownInScores(c.moved);
    }

    EXPECT_EQ(slotOrder(), c.expected);
    const auto scores = readScores(game("GP3077.SCR"));
    const auto users = readUsers(game("GP3077.USR"));
    for (int s = 0; s < static_cast<int>(c.expected.size()); ++s) {
      const int u = c.expected[static_cast<size_t>(s)];
      if (u == c.current) {
        EXPECT_EQ(store.player().scoreSlot, s) << "current player's slot in memory";
        EXPECT_EQ(scores[static_cast<size_t>(s)].points, c.currentPoints);
        EXPECT_EQ(scores[static_cast<size_t>(s)].online, 1);
        // The current player's record is his node's to write, not the move's.
        EXPECT_EQ(users[static_cast<size_t>(u)].scoreSlot,
                  usersBefore[static_cast<size_t>(u)].scoreSlot);
      } else if (c.online.count(u)) {
        EXPECT_EQ(users[static_cast<size_t>(u)].scoreSlot,
                  usersBefore[static_cast<size_t>(u)].scoreSlot)
            << "online player " << u << " keeps his record";
      } else {
        EXPECT_EQ(users[static_cast<size_t>(u)].scoreSlot, s) << "offline player " << u;
      }
    }
    for (int u = 0; u < static_cast<int>(c.points.size()); ++u) {
      const std::string rnk = flag(userFileName(u, "rnk"));
      if (c.notices.count(u)) {
        EXPECT_EQ(readInt16(rnk), c.notices.at(u)) << u;
      } else {
        EXPECT_FALSE(testing::exists(rnk)) << u;
      }
    }
  }
}

// The pass-by-pass exchange sort exactly as the daily maintenance describes it, on records in
// memory: passes over slots 1..n-1, swapping when the later entry has strictly more points and
// writing both players' new slots; the pass length shrinks by one; a pass without a swap ends it.
void referenceSort(std::vector<ScoreRecord> &scores, std::vector<UserRecord> &users, int n) {
  bool swapped = true;
  while (swapped && n > 1) {
    swapped = false;
    for (int i = 1; i < n; ++i) {
      auto &a = scores[static_cast<size_t>(i - 1)];
      auto &b = scores[static_cast<size_t>(i)];
      if (b.points > a.points) {
        std::swap(a, b);
        users[static_cast<size_t>(a.userNumber)].scoreSlot = static_cast<int16_t>(i - 1);
        users[static_cast<size_t>(b.userNumber)].scoreSlot = static_cast<int16_t>(i);
        swapped = true;
      }
    }
    --n;
  }
}

// n players in random slots with points from a small range (many ties); every scoreSlot
// matches the unsorted file, as the maintenance leaves it.
void makeShuffledWorld(const std::string &dir, int n, uint32_t pointRange, unsigned seed,
                       std::vector<UserRecord> &users, std::vector<ScoreRecord> &scores) {
  std::mt19937 rng(seed);
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    order[static_cast<size_t>(i)] = i;
  }
  std::shuffle(order.begin(), order.end(), rng);
  users.clear();
  scores.clear();
  for (int u = 0; u < n; ++u) {
    users.push_back(testing::makePlayer(u, static_cast<uint32_t>(rng() % pointRange), 0));
  }
  for (int s = 0; s < n; ++s) {
    auto &player = users[static_cast<size_t>(order[static_cast<size_t>(s)])];
    player.scoreSlot = static_cast<int16_t>(s);
    scores.push_back(ScoreRecord::fromPlayer(player, order[static_cast<size_t>(s)], false));
  }
  testing::writeUsers(dir + "/GP3077.USR", users);
  testing::writeScores(dir + "/GP3077.SCR", scores);
}

TEST_F(StoreTest, SortGivesExactlyThePassByPassResult) {
  for (int count : {2000, 5000}) { // 5000: a count larger than the file sorts what is there
    SCOPED_TRACE(count);
    std::vector<UserRecord> users;
    std::vector<ScoreRecord> scores;
    makeShuffledWorld(dir.path(), 2000, 25, 7, users, scores);
    referenceSort(scores, users, 2000);

    PlayerStore store(settings, dir.path());
    ASSERT_TRUE(store.sortScoreFile(count));
    EXPECT_EQ(readScores(game("GP3077.SCR")), scores);
    EXPECT_EQ(readUsers(game("GP3077.USR")), users);
  }
}

TEST_F(StoreTest, SortsThirtyThousandPlayers) {
  std::vector<UserRecord> users;
  std::vector<ScoreRecord> before;
  makeShuffledWorld(dir.path(), 30000, 1000, 11, users, before);
  PlayerStore store(settings, dir.path());
  ASSERT_TRUE(store.sortScoreFile(30000));
  const auto after = readScores(game("GP3077.SCR"));
  const auto records = readUsers(game("GP3077.USR"));
  ASSERT_EQ(after.size(), 30000u);
  std::vector<int> seen(30000, 0);
  for (size_t s = 0; s < after.size(); ++s) {
    const int u = after[s].userNumber;
    ++seen[static_cast<size_t>(u)];
    EXPECT_EQ(records[static_cast<size_t>(u)].scoreSlot, static_cast<int>(s));
    if (s > 0) {
      ASSERT_GE(after[s - 1].points, after[s].points);
      // Equal points keep the order they had before the sort.
      if (after[s - 1].points == after[s].points) {
        ASSERT_LT(users[static_cast<size_t>(after[s - 1].userNumber)].scoreSlot,
                  users[static_cast<size_t>(u)].scoreSlot);
      }
    }
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 30000);
}

TEST_F(StoreTest, SortStopsAtAShortLastEntry) {
  testing::writeWorld(dir.path(), {10, 30, 20}, {0, 1, 2});
  auto bytes = testing::readBytes(game("GP3077.SCR"));
  bytes.insert(bytes.end(), 20, 0xFF); // a torn fourth entry with "huge" points
  testing::writeBytes(game("GP3077.SCR"), bytes);
  PlayerStore store(settings, dir.path());
  ASSERT_TRUE(store.sortScoreFile(4));
  EXPECT_EQ(slotOrder(), (std::vector<int>{1, 2, 0}));
  auto after = testing::readBytes(game("GP3077.SCR"));
  ASSERT_EQ(after.size(), 3 * ScoreRecord::kSize + 20);
  EXPECT_EQ(after.back(), 0xFF);
}

TEST_F(StoreTest, RankNoticeIsTakenUpOnTheNextSaveAndWins) {
  // Another node moved player 1 from slot 0 to slot 2 while he was online.
  testing::writeWorld(dir.path(), {300, 100, 200}, {0, 2, 1});
  PlayerStore store(settings, dir.path());
  logIn(store, 1);
  store.player().scoreSlot = 0; // what his node still believes
  testing::writeInt16(flag("U0000001.RNK"), 2);
  store.player().points = 150;
  store.savePlayer();
  EXPECT_EQ(store.player().scoreSlot, 2);
  EXPECT_FALSE(nameExists(dir.file("FLAGS"), "u0000001.rnk"));
  const auto scores = readScores(game("GP3077.SCR"));
  EXPECT_EQ(scores[2].userNumber, 1);
  EXPECT_EQ(scores[2].points, 150u);
  EXPECT_EQ(scores[0].userNumber, 0); // slot 0 untouched
  EXPECT_EQ(scores[0].points, 300u);
  const auto sts = readUsers(flag("u0000001.sts"));
  ASSERT_EQ(sts.size(), 1u);
  EXPECT_EQ(sts[0].scoreSlot, 2);
  EXPECT_EQ(sts[0].points, 150u);

  // An open of any shared file takes a notice up too, and publishes the player.
  testing::writeWorld(dir.path(), {300, 100, 200}, {1, 0, 2});
  testing::writeInt16(flag("u0000001.rnk"), 0);
  ASSERT_TRUE(store.openShared("GPNEWS.TOD", OpenMode::kAppend));
  EXPECT_EQ(store.player().scoreSlot, 0);
  EXPECT_FALSE(testing::exists(flag("u0000001.rnk")));
  EXPECT_EQ(readScores(game("GP3077.SCR"))[0].points, 150u);
}

TEST_F(StoreTest, SavedRecordIsClamped) {
  struct Case {
    uint8_t disease, status, extra1;
    uint8_t savedDisease, savedExtra1;
  };
  const Case cases[] = {
      {.disease = 7, .status = 0, .extra1 = 2, .savedDisease = 4, .savedExtra1 = 2},
      {.disease = 255, .status = 0, .extra1 = 0, .savedDisease = 4, .savedExtra1 = 0},
      {.disease = 4, .status = 0, .extra1 = 0, .savedDisease = 4, .savedExtra1 = 0},
      {.disease = 2, .status = 1, .extra1 = 2, .savedDisease = 2, .savedExtra1 = 0},
      {.disease = 0, .status = 2, .extra1 = 1, .savedDisease = 0, .savedExtra1 = 1},
  };
  testing::writeWorld(dir.path(), {5, 6}, {1, 0});
  for (const Case &c : cases) {
    PlayerStore store(settings, dir.path());
    logIn(store, 0);
    store.player().disease = c.disease;
    store.player().status = c.status;
    store.player().extra1 = c.extra1;
    store.savePlayer();
    const auto sts = readUsers(flag("u0000000.sts"));
    ASSERT_EQ(sts.size(), 1u);
    EXPECT_EQ(sts[0].disease, c.savedDisease) << int(c.disease);
    EXPECT_EQ(sts[0].extra1, c.savedExtra1) << int(c.status);
  }
}

TEST_F(StoreTest, SingleNodeWritesNoFlagFiles) {
  settings.singleNodeOnly = true;
  testing::writeWorld(dir.path(), {100, 200, 300, 250}, {2, 3, 1, 0});
  testing::touch(flag("u0000003.on")); // left over: single-node mode ignores it
  testing::touch(flag("MAINT.RUN"));   // no maintenance wait either
  const auto flagsBefore = flagFiles();
  PlayerStore store(settings, dir.path());
  logIn(store, 0, false);
  store.player().points = 260;
  store.savePlayer();
  store.moveUpInScores(0);
  store.player().points = 10;
  store.moveDownInScores(0);
  store.savePlayer();
  ASSERT_TRUE(store.openShared("GP3077.USR", OpenMode::kRead));

  EXPECT_EQ(flagFiles(), flagsBefore);
  for (const auto &e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    EXPECT_FALSE(wildcardMatch("u???????.*", name)) << name;
  }
  EXPECT_EQ(slotOrder(), (std::vector<int>{2, 3, 1, 0}));
  // The player goes straight to the user file; player 3 moved and got his slot there.
  const auto users = readUsers(game("GP3077.USR"));
  EXPECT_EQ(users[0].points, 10u);
  EXPECT_EQ(users[0].scoreSlot, 3);
  EXPECT_EQ(users[3].scoreSlot, 1);
  // The flag left over holds nobody: the one node there is has player 0, so player 3 is
  // offline and his record may be changed (a player beaten in his sleep).
  EXPECT_EQ(store.holderOf(3), Holder::kDeadNode);
  EXPECT_EQ(store.changeStoredPlayer(3, users[3], [](UserRecord &r) { r.money = 7; }),
            PlayerStore::StoredChange::kWritten);
  EXPECT_EQ(readUsers(game("GP3077.USR"))[3].money, 7u);
}

TEST_F(StoreTest, PresenceSurveyGivesTheSameAnswerAsEachLookUp) {
  testing::writeWorld(dir.path(), {10, 20, 30, 40, 50, 60, 70}, {0, 1, 2, 3, 4, 5, 6});
  std::vector<File> held;
  held.push_back(testing::holdOnlineFlag(flag("u0000000.on"))); // in the game
  held.push_back(testing::holdOnlineFlag(flag("u0000001.on"))); // in a fight
  testing::touch(flag("u0000001.fgg"));
  held.push_back(testing::holdLoginMark(dir.file("FLAGS"), 2)); // at the entry menu
  testing::touch(flag("u0000003.on"));                          // left by a dead node
  testing::touch(flag("U0000004.STS"));                         // a dead node's snapshot
  held.push_back(testing::holdOnlineFlag(flag("u0000005.on"))); // in a module
  testing::touch(game("u0000005.inf"));
  const Holder expected[] = {Holder::kInGame,   Holder::kInFight,  Holder::kEntryMenu,
                             Holder::kDeadNode, Holder::kDeadNode, Holder::kInModule,
                             Holder::kOffline};
  PlayerStore store(settings, dir.path());
  const PresenceSurvey survey = store.presenceSurvey();
  for (int u = 0; u < 7; ++u) {
    EXPECT_EQ(store.holderOf(u), expected[u]) << u;
    EXPECT_EQ(survey.holderOf(u), expected[u]) << u;
  }
  EXPECT_EQ(survey.holderOf(-1), Holder::kOffline);
}

TEST_F(StoreTest, UserFileErrorsAreShownAndPaused) {
  settings.singleNodeOnly = true;
  PlayerStore store(settings, dir.path(), &hooks);
  store.setUserNumber(0);
  EXPECT_FALSE(store.writeUserRecord());
  std::filesystem::create_symlink("/dev/full", game("GP3077.USR"));
  EXPECT_FALSE(store.writeUserRecord());
  EXPECT_EQ(hooks.events, (std::vector<std::string>{"no access", "not updated"}));
}

TEST_F(StoreTest, MaintenanceWaitRenumbersThePlayer) {
  // Players 0..5; the maintenance removed two, so player 5 is now number 2 at slot 1.
  testing::writeWorld(dir.path(), {10, 20, 30, 40, 50, 60}, {5, 4, 3, 2, 1, 0});
  PlayerStore store(settings, dir.path(), &hooks);
  logIn(store, 5);
  store.holdOffMaintenance(); // the node has held the files before (the day it has seen)
  store.player().hotel = 2;
  store.player().hotelDays = 0;
  store.player().newDays = 0;
  testing::writeScores(game("GP3077.SCR"),
                       {ScoreRecord::fromPlayer(testing::makePlayer(0, 99, 0), 0, false),
                        ScoreRecord::fromPlayer(store.player(), 2, true)});
  for (const char *ext : {"sts", "tdp", "atk", "chl", "kik", "omg"}) {
    testing::touch(flag(userFileName(5, ext)));
  }
  testing::writeInt16(flag("U0000005.FGG"), 9); // fighting player 9
  testing::writeInt16(flag("u0000005.cng"), 2);
  {
    // The rebuilt user file: his record is number 2 now.
    auto users = readUsers(game("GP3077.USR"));
    users[2] = users[5];
    users[2].scoreSlot = 1;
    users.resize(4);
    testing::writeUsers(game("GP3077.USR"), users);
  }
  testing::writeInt16(flag("u0000005.bfo"), 7); // he attacked sleeping player 7
  testing::touch(flag("MAINT.RUN"));
  // The run hands the new numbers over after it moved the game day counter on.
  testing::writeInt16(game("GPGAME.DAY"), 1);
  std::thread maintenance([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::filesystem::remove(flag("MAINT.RUN"));
  });
  store.waitForMaintenance();
  maintenance.join();

  EXPECT_EQ(store.userNumber(), 2);
  EXPECT_FALSE(store.busy());
  EXPECT_EQ(store.maintenanceGeneration(), 1u);
  EXPECT_EQ(store.player().newDays, 1);
  EXPECT_EQ(store.player().hotel, 0);
  EXPECT_EQ(store.player().scoreSlot, 1); // found under the score-file lock
  // The renumbering is taken up while the wait goes on (the node moving into number 5 may be
  // waiting for it).
  EXPECT_EQ(hooks.events,
            (std::vector<std::string>{"wait begins", "hotel ended", "wait ends", "taken up"}));
  EXPECT_EQ(flagFiles(),
            (std::set<std::string>{"GPLOGIN.LCK", "MAINT.LCK", "u0000005.fgc", "u0000002.on",
                                   "u0000002.sts", "u0000002.fgg", "u0000002.atk", "u0000002.chl",
                                   "u0000002.kik", "u0000002.bfo", "u0000007.bfa"}));
  EXPECT_EQ(readInt16(flag("u0000005.fgc")), 2);
  EXPECT_EQ(readInt16(flag("u0000002.bfo")), 7);
  EXPECT_EQ(readInt16(flag("u0000007.bfa")), 2);
  EXPECT_EQ(readInt16(flag("u0000002.fgg")), 9); // carried whole
  const auto sts = readUsers(flag("u0000002.sts"));
  ASSERT_EQ(sts.size(), 1u);
  EXPECT_EQ(sts[0].name.view(), "P5");
  EXPECT_EQ(sts[0].scoreSlot, 1);
  EXPECT_EQ(readScores(game("GP3077.SCR"))[1].userNumber, 2);
}

TEST_F(StoreTest, AfterLeavingNothingIsWrittenForThePlayer) {
  // Player 5 has left: record written back, online flag gone, login mark given up. A maintenance
  // that completes before his node has ended renumbered him, as an offline player, to 2; his old
  // number went to someone else. The leaving node's last file work (notes to the others, the
  // bulletins, the exit hooks) must neither follow him nor write anything under any number.
  testing::writeWorld(dir.path(), {10, 20, 30, 40, 50, 60}, {5, 4, 3, 2, 1, 0});
  PlayerStore store(settings, dir.path(), &hooks);
  logIn(store, 5);
  store.holdOffMaintenance();
  store.setBusy(true); // as the leave does
  std::filesystem::remove(flag("u0000005.on"));
  store.releaseLogin();
  ASSERT_TRUE(store.hasLeft());

  auto users = readUsers(game("GP3077.USR"));
  std::swap(users[2], users[5]);
  testing::writeUsers(game("GP3077.USR"), users);
  testing::touch(flag("u0000005.on")); // the player who holds number 5 now
  completeRun();
  const auto before = testing::readBytes(game("GP3077.USR"));

  for (const bool busy : {true, false}) {
    store.setBusy(busy);
    store.holdOffMaintenance();
    store.savePlayer();
    EXPECT_FALSE(store.writeUserRecord(true));
    store.idleTick();
  }
  EXPECT_EQ(store.userNumber(), 5);
  EXPECT_EQ(testing::readBytes(game("GP3077.USR")), before);
  EXPECT_EQ(flagFiles(), (std::set<std::string>{"GPLOGIN.LCK", "MAINT.LCK", "u0000005.on"}));
  EXPECT_FALSE(onlineFlagInUse(flag("u0000005.on")));
}

TEST_F(StoreTest, MaintenanceWaitCountsDownAHotelStay) {
  struct Case {
    uint8_t hotel, days;
    uint8_t hotelAfter, daysAfter;
    bool kickedOut;
  };
  const Case cases[] = {
      {.hotel = 1, .days = 3, .hotelAfter = 1, .daysAfter = 2, .kickedOut = false},
      {.hotel = 3, .days = 1, .hotelAfter = 3, .daysAfter = 0, .kickedOut = false},
      {.hotel = 2, .days = 0, .hotelAfter = 0, .daysAfter = 0, .kickedOut = true},
      {.hotel = 0, .days = 5, .hotelAfter = 0, .daysAfter = 5, .kickedOut = false}};
  testing::writeWorld(dir.path(), {10}, {0});
  for (const Case &c : cases) {
    RecordingHooks h;
    PlayerStore store(settings, dir.path(), &h);
    logIn(store, 0);
    store.player().hotel = c.hotel;
    store.player().hotelDays = c.days;
    store.holdOffMaintenance(); // the node has held the files before (the day it has seen)
    testing::touch(flag("MAINT.RUN"));
    std::thread maintenance([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      completeRun();
    });
    store.waitForMaintenance();
    maintenance.join();
    EXPECT_EQ(store.player().hotel, c.hotelAfter);
    EXPECT_EQ(store.player().hotelDays, c.daysAfter);
    EXPECT_EQ(std::count(h.events.begin(), h.events.end(), "hotel ended"), c.kickedOut ? 1 : 0);
  }
}

TEST_F(StoreTest, NoWaitWithoutMaintenanceOrWhileBusy) {
  testing::writeWorld(dir.path(), {10}, {0});
  PlayerStore store(settings, dir.path(), &hooks);
  logIn(store, 0);
  store.waitForMaintenance(); // no MAINT.RUN
  store.setBusy(true);
  testing::touch(flag("MAINT.RUN"));
  store.waitForMaintenance(); // busy: returns at once
  EXPECT_TRUE(store.openShared("GP3077.USR", OpenMode::kRead).has_value());
  EXPECT_TRUE(hooks.events.empty());
  EXPECT_EQ(store.maintenanceGeneration(), 0u);
}

} // namespace
} // namespace gp

namespace gp {
namespace {

TEST_F(StoreTest, HeldScoreLockKeepsOtherNodesOutButNotItsOwnSaves) {
  testing::writeWorld(dir.path(), {300, 200, 100}, {0, 1, 2});
  PlayerStore store(settings, dir.path());
  logIn(store, 1);
  {
    auto lock = store.lockScoreFile();
    ASSERT_TRUE(lock.held());
    // Another node cannot take the file lock meanwhile.
    File other = openFile(game("GP3077.SCR"), OpenMode::kUpdate);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    EXPECT_NE(fcntl(other.fd(), F_OFD_SETLK, &fl), 0);
    // This node's own save works under the held lock without waiting for it.
    const auto start = std::chrono::steady_clock::now();
    store.player().points = 250;
    store.savePlayer();
    store.moveUpInScores(1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(readScores(game("GP3077.SCR"))[1].points, 250u);
  }
  File other = openFile(game("GP3077.SCR"), OpenMode::kUpdate);
  EXPECT_TRUE(other.lockWhole(true));
}

// A save that leaves the player's score entry as it is takes no score-file lock: while another
// node holds the file, only the saves that change the entry wait for it.
TEST_F(StoreTest, SaveWithAnUnchangedEntryDoesNotWaitForTheScoreLock) {
  struct CountingHooks : StoreHooks {
    int polls = 0;
    std::function<void()> atPoll;
    void poll() override {
      ++polls;
      if (atPoll)
        atPoll();
    }
  };
  testing::writeWorld(dir.path(), {300, 200, 100}, {0, 1, 2});
  CountingHooks counting;
  PlayerStore store(settings, dir.path(), &counting);
  logIn(store, 1);
  store.savePlayer(); // his entry as he is now
  counting.polls = 0;
  store.player().money += 50;
  store.savePlayer();
  const int unlockedPolls = counting.polls;

  for (const bool pointsChange : {false, true}) {
    SCOPED_TRACE(pointsChange ? "points change" : "only the money changes");
    File holder = openFile(game("GP3077.SCR"), OpenMode::kUpdate);
    ASSERT_TRUE(holder.lockWhole(true));
    // A wait for the lock polls the door; the first poll beyond those of a save without a wait
    // lets the other node go on.
    counting.polls = 0;
    counting.atPoll = [&] {
      if (counting.polls > unlockedPolls)
        holder.close();
    };
    store.player().money += 50;
    if (pointsChange)
      store.player().points += 10;
    store.savePlayer();
    counting.atPoll = nullptr;
    if (pointsChange) {
      EXPECT_GT(counting.polls, unlockedPolls);
      EXPECT_EQ(readScores(game("GP3077.SCR"))[1].points, 210u);
    } else {
      EXPECT_EQ(counting.polls, unlockedPolls);
    }
    EXPECT_EQ(readUsers(flag("u0000001.sts"))[0].money, store.player().money);
  }
}

TEST_F(StoreTest, SaveNeverOverwritesAnotherPlayersEntry) {
  // Player 1's entry is missing (a damaged file) and his slot names player 2.
  testing::writeWorld(dir.path(), {300, 200, 100}, {0, 2, 1});
  auto scores = readScores(game("GP3077.SCR"));
  scores.pop_back();
  testing::writeScores(game("GP3077.SCR"), scores);
  PlayerStore store(settings, dir.path());
  logIn(store, 1);
  store.player().scoreSlot = 1;
  store.savePlayer();
  EXPECT_EQ(slotOrder(), (std::vector<int>{0, 2}));
  // A slot at the end of the file is the first save of a new entry: it is written.
  store.player().scoreSlot = 2;
  store.savePlayer();
  EXPECT_EQ(slotOrder(), (std::vector<int>{0, 2, 1}));
}

} // namespace
} // namespace gp

namespace gp {
namespace {

TEST_F(StoreTest, FlagDirectoryFollowsTheSettingsReadLater) {
  testing::writeWorld(dir.path(), {10}, {0});
  Settings late; // the store is made before the configuration is read
  PlayerStore store(late, dir.path());
  EXPECT_EQ(store.flagDir(), dir.path());
  late.flagDirectory = dosPathToLinux("F:FLAGS");
  logIn(store, 0);
  store.savePlayer();
  EXPECT_EQ(store.flagDir(), dir.file("FLAGS"));
  EXPECT_TRUE(testing::exists(flag("u0000000.sts")));
  EXPECT_FALSE(testing::exists(game("u0000000.sts")));
}

} // namespace
} // namespace gp

namespace gp {
namespace {

// Hooks of a node that is slow to notice the end of the maintenance.
struct SlowHooks : StoreHooks {
  void maintenanceWait(MaintenanceWait step) override {
    if (step == MaintenanceWait::kEnds) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
  }
};

// Two online players renumbered by one maintenance, the new number of one being the old number
// of the other: the node that moves into the number waits until the other node has moved out, so
// neither loses its online flag or status file to the other's clean-up.
TEST_F(StoreTest, RenumberedNodesDoNotDeleteEachOthersFiles) {
  testing::writeWorld(dir.path(), {10, 20, 30, 40, 50, 60}, {5, 4, 3, 2, 1, 0});
  // The maintenance wrote the entries with the new numbers: player 5 is now 4, player 4 is now 3.
  auto scores = readScores(game("GP3077.SCR"));
  scores[0].userNumber = 4;
  scores[1].userNumber = 3;
  testing::writeScores(game("GP3077.SCR"), scores);
  PlayerStore nodeA(settings, dir.path()); // player 5 -> 4, quick
  SlowHooks slow;
  PlayerStore nodeB(settings, dir.path(), &slow); // player 4 -> 3, slow
  logIn(nodeA, 5);
  logIn(nodeB, 4);
  // Each node has worked on the files once: it holds its online flag as a running node does.
  nodeA.holdOffMaintenance();
  nodeB.holdOffMaintenance();
  testing::writeInt16(flag("u0000005.cng"), 4);
  testing::writeInt16(flag("u0000004.cng"), 3);
  {
    // The rebuilt user file: player 5 is number 4, player 4 number 3.
    auto users = readUsers(game("GP3077.USR"));
    const UserRecord p4 = users[4], p5 = users[5];
    users[4] = p5;
    users[4].scoreSlot = 0;
    users[3] = p4;
    users[3].scoreSlot = 1;
    users.resize(5);
    testing::writeUsers(game("GP3077.USR"), users);
  }
  testing::touch(flag("MAINT.RUN"));
  std::thread a([&] { nodeA.waitForMaintenance(); });
  std::thread b([&] { nodeB.waitForMaintenance(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::filesystem::remove(flag("MAINT.RUN"));
  a.join();
  b.join();

  EXPECT_EQ(nodeA.userNumber(), 4);
  EXPECT_EQ(nodeB.userNumber(), 3);
  for (int u : {3, 4}) {
    EXPECT_TRUE(testing::exists(flag(userFileName(u, "on")))) << u;
    const auto sts = readUsers(flag(userFileName(u, "sts")));
    ASSERT_EQ(sts.size(), 1u) << u;
    EXPECT_EQ(sts[0].name.view(), u == 4 ? "P5" : "P4");
  }
  EXPECT_FALSE(testing::exists(flag("u0000005.on")));
  // Neither was fighting or challenged: nobody follows them, so no forwarding note is left.
  EXPECT_FALSE(testing::exists(flag("u0000005.fgc")));
  EXPECT_FALSE(testing::exists(flag("u0000004.fgc")));
  EXPECT_EQ(nodeA.player().scoreSlot, 0);
  EXPECT_EQ(nodeB.player().scoreSlot, 1);
}

} // namespace
} // namespace gp
