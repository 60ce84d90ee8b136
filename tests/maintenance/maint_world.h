// A game directory with the real text files and any number of door contexts ("nodes") over it,
// each with its own scripted kit and player store, as separate nodes of one BBS would have.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/dosfs.h"
#include "common/player_store.h"
#include "common/records.h"
#include "game/door/door_context.h"
#include "game/maintenance/maintenance.h"
#include "game/session/entry.h"
#include "kitlayer/display.h"
#include "kitlayer/scripted_kit.h"
#include "tests/common/online_flag.h"
#include "tests/common/store_fixture.h"

namespace gp::testing {

struct Node {
  explicit Node(const std::string &dir, const Settings &settings) {
    ctx.settings = settings;
    auto scripted = std::make_unique<ScriptedKit>();
    kit = scripted.get();
    ctx.kit = std::move(scripted);
    ctx.gameDirectory = dir;
    ctx.display = std::make_unique<Display>(*ctx.kit, ctx.settings, ctx.random, kit->clock());
    ctx.store = std::make_unique<PlayerStore>(ctx.settings, dir);
    ctx.store->setUserNumber(kNobody);
    ctx.store->setBusy(true);
    ctx.texts = std::make_unique<Texts>(*ctx.display, dir);
    ctx.texts->connectDisplay();
    ctx.texts->buildLineIndex();
  }
  PlayerStore &store() { return *ctx.store; }
  // Logs player u in as the start-up leaves him online: record from the user file, the online
  // flag and the snapshot.
  void logIn(int u) {
    ctx.store->player() = readUsers(ctx.store->gamePath("GP3077.USR")).at(size_t(u));
    ctx.store->setUserNumber(u);
    touch(ctx.store->flagPath(userFileName(u, "on")));
    ctx.store->setBusy(false);
    ctx.store->savePlayer();
  }

  DoorContext ctx;
  ScriptedKit *kit = nullptr;
};

// A player i named "Caller i" / "Pi" with the given points.
inline UserRecord player(int i, uint32_t points = 0) { return makePlayer(i, points, i); }

class MaintWorld : public ::testing::Test {
protected:
  MaintWorld() {
    for (const char *name : {"LINES.DAT", "MENUS.DAT"})
      std::filesystem::copy_file(std::string(GP_SOURCE_DIR) + "/data/" + name, dir.file(name));
    settings.deleteAfter = 15;
    settings.bankInterest = 10;
  }

  std::unique_ptr<Node> node() { return std::make_unique<Node>(dir.path(), settings); }

  // Players in record order, each in the score slot of his number, sorted or not.
  void setPlayers(std::vector<UserRecord> players) {
    std::vector<ScoreRecord> scores;
    for (size_t i = 0; i < players.size(); ++i) {
      players[i].scoreSlot = int16_t(i);
      scores.push_back(ScoreRecord::fromPlayer(players[i], int(i), false));
    }
    writeUsers(dir.file("GP3077.USR"), players);
    writeScores(dir.file("GP3077.SCR"), scores);
  }

  // Everything but the text files goes: a fresh game for the next round of a test.
  void clearGame() {
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name != "LINES.DAT" && name != "MENUS.DAT")
        std::filesystem::remove(entry.path());
    }
  }

  void maintain(bool forced = true) {
    auto n = node();
    dailyMaintenance(n->ctx, forced);
  }

  // Player u's node running: it holds his online flag, as a live node does.
  File nodeRunning(int u) {
    File f = holdOnlineFlag(dir.file(userFileName(u, "on")));
    EXPECT_TRUE(f);
    return f;
  }

  // The user file as last written a while ago: a snapshot a node writes now is newer than it.
  void ageUserFile() {
    std::filesystem::last_write_time(dir.file("GP3077.USR"),
                                     std::filesystem::file_time_type::clock::now() -
                                         std::chrono::seconds(10));
  }

  std::vector<UserRecord> users() { return readUsers(dir.file("GP3077.USR")); }
  std::vector<ScoreRecord> scores() { return readScores(dir.file("GP3077.SCR")); }
  std::string flag(const std::string &name) { return dir.file(name); }
  bool has(const std::string &name) { return nameExists(dir.path(), name); }
  int16_t gameDay() { return readInt16(dir.file("GPGAME.DAY")); }

  // The invariants of a consistent game: names unique, the score file sorted by points with one
  // entry per player, each entry naming its player and his scoreSlot naming the entry.
  void expectConsistent(const std::string &context = "") {
    SCOPED_TRACE(context);
    const auto u = users();
    const auto s = scores();
    std::set<std::string> names;
    for (const auto &r : u)
      EXPECT_TRUE(names.insert(std::string(r.bbsName.view())).second) << r.bbsName.view();
    ASSERT_EQ(s.size(), u.size());
    std::vector<int> seen(u.size(), 0);
    for (size_t slot = 0; slot < s.size(); ++slot) {
      if (slot > 0) {
        EXPECT_GE(s[slot - 1].points, s[slot].points) << "slot " << slot;
      }
      const int n = s[slot].userNumber;
      ASSERT_TRUE(n >= 0 && size_t(n) < u.size()) << "slot " << slot;
      ++seen[size_t(n)];
      EXPECT_EQ(u[size_t(n)].scoreSlot, int(slot)) << "player " << n;
      EXPECT_EQ(s[slot].name.view(), u[size_t(n)].name.view());
    }
    for (size_t i = 0; i < seen.size(); ++i)
      EXPECT_EQ(seen[i], 1) << "player " << i;
  }

  // A node set to kill itself at its step-th crash point, naming the step in a note beside the
  // game directory first.
  void crashAt(Node &n, int step) {
    n.ctx.crashAtStepForTesting = step;
    n.ctx.crashNoteForTesting = notes.file("crash-point");
  }
  // Where the node last set by crashAt died ("killed at step 7: GP3077.USR renamed in"), or that
  // it ran to its end; the note is gone afterwards.
  std::string crashedAt(int step) {
    const std::string note = notes.file("crash-point");
    std::string what;
    if (FILE *f = std::fopen(note.c_str(), "r")) {
      char buf[256];
      what.assign(buf, std::fread(buf, 1, sizeof buf, f));
      std::fclose(f);
      std::remove(note.c_str());
      return "killed at step " + std::to_string(step) + ": " + what;
    }
    return "step " + std::to_string(step) + " not reached: the run went through";
  }

  Settings settings;
  ScratchDir dir;
  ScratchDir notes;
};

// What finds the notes a killed node left: the player's next login, the daily maintenance or
// the sysop's recovery.
enum class Settle { kLogin, kMaintenance, kRecovery };

inline const char *settleName(Settle how) {
  switch (how) {
  case Settle::kLogin:
    return "login";
  case Settle::kMaintenance:
    return "maintenance";
  case Settle::kRecovery:
    return "recovery";
  }
  return "";
}

// Runs fn in a child process; returns its wait status.
inline int inChild(const std::function<void()> &fn) {
  const pid_t pid = fork();
  if (pid == 0) {
    fn();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

} // namespace gp::testing
