// Several nodes (processes) gaining and losing points for players in neighbouring slots while
// another reads the lists: the score file must come out whole and in order.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "common/dosfs.h"
#include "common/player_store.h"
#include "tests/common/store_fixture.h"

namespace gp {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPlayers = 8;
constexpr int kNodes = 3;     // players 0..2 play on their own nodes; the others are offline
constexpr int kBusyNodes = 6; // players 0..5 on their nodes: more nodes meeting in the file

// One node's play: gains and losses as the game makes them (save, then move the entry).
int playNode(const std::string &dir, int me, bool locked, Clock::time_point until) {
  Settings settings;
  PlayerStore store(settings, dir);
  store.setScoreLockDisabledForTesting(!locked);
  auto users = testing::readUsers(dir + "/GP3077.USR");
  store.player() = users[static_cast<size_t>(me)];
  store.setUserNumber(me);
  store.setBusy(false);
  std::mt19937 rng(static_cast<unsigned>(me * 7919 + 1));
  while (Clock::now() < until) {
    const uint32_t delta = 1 + rng() % 25;
    if (rng() % 2) {
      store.player().points += delta;
      store.savePlayer();
      store.moveUpInScores(me);
    } else {
      store.player().points -= std::min(delta, store.player().points);
      store.savePlayer();
      store.moveDownInScores(me);
    }
  }
  store.savePlayer();
  return 0;
}

// Reads the player list entry by entry, as the list screens do; every entry must be whole.
int readLists(const std::string &dir, Clock::time_point until) {
  Settings settings;
  PlayerStore store(settings, dir);
  while (Clock::now() < until) {
    auto scores = store.openShared("GP3077.SCR", OpenMode::kRead);
    if (!scores) {
      return 3;
    }
    std::array<uint8_t, ScoreRecord::kSize> buf{};
    while (readLocked(buf.data(), buf.size(), 1, *scores) == 1) {
      const ScoreRecord e = ScoreRecord::decode(buf);
      if (e.userNumber < 0 || e.userNumber >= kPlayers ||
          e.name.view() != "P" + std::to_string(e.userNumber)) {
        return 4;
      }
    }
  }
  return 0;
}

std::string faultsIn(const testing::ScratchDir &dir, int nodes, bool killed);

// The players in slot order, three points apart: every move passes a neighbour.
void writeStartingWorld(const testing::ScratchDir &dir) {
  std::vector<uint32_t> points;
  std::vector<int> order;
  for (int u = 0; u < kPlayers; ++u) {
    points.push_back(1000 - static_cast<uint32_t>(u) * 3);
    order.push_back(u);
  }
  testing::writeWorld(dir.path(), points, order);
}

// Runs the race once and describes everything wrong with the files afterwards. With killAfter,
// node 0 is killed that long after the start (at any moment of a save or a move): the file must
// stay whole and in order, and every node still running ends knowing its slot.
std::string race(bool locked, std::chrono::milliseconds length,
                 std::optional<std::chrono::microseconds> killAfter = std::nullopt,
                 int nodes = kNodes) {
  testing::ScratchDir dir;
  writeStartingWorld(dir);
  for (int u = 0; u < nodes; ++u) {
    testing::touch(dir.file(userFileName(u, "on")));
  }

  const auto until = Clock::now() + length;
  std::vector<pid_t> children;
  for (int k = 0; k <= nodes; ++k) {
    const pid_t pid = fork();
    if (pid == 0) {
      _exit(k < nodes ? playNode(dir.path(), k, locked, until) : readLists(dir.path(), until));
    }
    children.push_back(pid);
  }
  if (killAfter) {
    std::this_thread::sleep_for(*killAfter);
    kill(children[0], SIGKILL);
  }
  std::ostringstream problems;
  for (size_t k = 0; k < children.size(); ++k) {
    int status = 0;
    waitpid(children[k], &status, 0);
    const bool killed = killAfter && k == 0 && WIFSIGNALED(status);
    if (!killed && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
      problems << "process ended with " << status << "; ";
    }
  }

  problems << faultsIn(dir, nodes, killAfter.has_value());
  return problems.str();
}

// Everything wrong with the score and user files after a race: entries foreign, repeated, out of
// order or lost, and players (the first `nodes` of them online) wrong about their slot or points.
// After a kill, node 0's player and the offline players may still be told their slots.
std::string faultsIn(const testing::ScratchDir &dir, int nodes, bool killed) {
  std::ostringstream problems;
  const auto scores = testing::readScores(dir.file("GP3077.SCR"));
  const auto users = testing::readUsers(dir.file("GP3077.USR"));
  std::vector<int> seen(kPlayers, 0);
  for (size_t s = 0; s < scores.size(); ++s) {
    const int u = scores[s].userNumber;
    if (u < 0 || u >= kPlayers) {
      problems << "foreign entry at " << s << "; ";
      continue;
    }
    if (++seen[static_cast<size_t>(u)] > 1) {
      problems << "duplicate of player " << u << "; ";
    }
    if (s > 0 && scores[s - 1].points < scores[s].points) {
      problems << "out of order at " << s << "; ";
    }
    if (killed && (u == 0 || u >= nodes)) {
      // The killed node's player, and the players it was telling their slots, learn them from
      // the file at their next save or move.
      continue;
    }
    int slot = users[static_cast<size_t>(u)].scoreSlot;
    uint32_t known = users[static_cast<size_t>(u)].points;
    if (u < nodes) {
      // An online player's slot is the notice waiting for him, else what his node last saved;
      // once his node has ended, the moves of the others write it into his record.
      const auto sts = testing::readUsers(dir.file(userFileName(u, "sts")));
      const std::string rnk = dir.file(userFileName(u, "rnk"));
      if (testing::exists(rnk)) {
        slot = testing::readInt16(rnk);
      } else if (slot != static_cast<int>(s)) {
        slot = sts.empty() ? -1 : sts[0].scoreSlot;
      }
      known = sts.empty() ? 0 : sts[0].points;
    }
    if (slot != static_cast<int>(s)) {
      problems << "player " << u << " believes slot " << slot << " but is at " << s << "; ";
    }
    if (known != scores[s].points) {
      problems << "entry of player " << u << " has stale points; ";
    }
  }
  for (int u = 0; u < kPlayers; ++u) {
    if (seen[static_cast<size_t>(u)] == 0) {
      problems << "player " << u << " lost; ";
    }
  }
  return problems.str();
}

TEST(ScoreRaceTest, NodesRacingOnNeighbouringSlotsKeepTheFileWhole) {
  EXPECT_EQ(race(true, std::chrono::milliseconds(1500)), "");
  EXPECT_EQ(race(true, std::chrono::milliseconds(1000), std::nullopt, kBusyNodes), "")
      << kBusyNodes << " nodes";
}

TEST(ScoreRaceTest, NodeKilledAtAnyMomentLeavesTheFileWhole) {
  std::mt19937 random(3077);
  for (int round = 0; round < 6; ++round) {
    const auto delay = std::chrono::microseconds(20000 + random() % 300000);
    EXPECT_EQ(race(true, std::chrono::milliseconds(400), delay), "")
        << "killed after " << delay.count() << " us";
  }
}

// What an update lost between two nodes leaves behind (the faults the score lock prevents), each
// made by hand: the race's check must see every one, so a clean race means a sound file.
TEST(ScoreRaceTest, TheCheckSeesWhatALostUpdateLeaves) {
  struct Case {
    std::string name;
    std::function<void(std::vector<UserRecord> &, std::vector<ScoreRecord> &)> damage;
    std::string seen;
  };
  const std::vector<Case> cases = {
      {.name = "nothing wrong", .damage = [](auto &, auto &) {}, .seen = ""},
      {.name = "one entry written over another's slot",
       .damage = [](auto &, auto &scores) { scores[3] = scores[2]; },
       .seen = "duplicate of player 2; "},
      {.name = "a move that lost its player",
       .damage = [](auto &, auto &scores) { scores[5] = scores[4]; },
       .seen = "player 5 lost"},
      {.name = "entries out of order",
       .damage = [](auto &users,
                    auto &scores) { users[6].points = scores[6].points = scores[5].points + 10; },
       .seen = "out of order at 6"},
      {.name = "a player told the wrong slot",
       .damage = [](auto &users, auto &) { users[1].scoreSlot = 2; },
       .seen = "player 1 believes slot 2 but is at 1"},
      {.name = "an entry with stale points",
       .damage = [](auto &, auto &scores) { scores[7].points -= 1; },
       .seen = "entry of player 7 has stale points"},
  };
  for (const Case &c : cases) {
    testing::ScratchDir dir;
    writeStartingWorld(dir);
    auto users = testing::readUsers(dir.file("GP3077.USR"));
    auto scores = testing::readScores(dir.file("GP3077.SCR"));
    c.damage(users, scores);
    testing::writeUsers(dir.file("GP3077.USR"), users);
    testing::writeScores(dir.file("GP3077.SCR"), scores);
    const std::string faults = faultsIn(dir, 0, false);
    if (c.seen.empty()) {
      EXPECT_EQ(faults, "") << c.name;
    } else {
      EXPECT_NE(faults.find(c.seen), std::string::npos) << c.name << ": " << faults;
    }
  }
}

} // namespace
} // namespace gp
