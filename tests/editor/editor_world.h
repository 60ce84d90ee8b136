// A game directory for the player editor's tests: players in the user file with a score file in
// order, the real gpedit started on it in local mode, and the files read back.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/records.h"
#include "tests/e2e/game_files.h"
#include "tests/e2e/harness.h"

namespace gp::editor::e2etest {

using e2e::Door;
using e2e::DoorSpec;
using e2e::GameDir;
using e2e::scoresIn;
using e2e::usersIn;

inline std::string gpeditBinary() { return std::string(GP_BINARY_DIR) + "/editor/gpedit"; }

// A player of the fixtures: a Hippie on heroin with a little of everything.
inline UserRecord samplePlayer(std::string_view name, std::string_view bbsName, uint32_t points) {
  UserRecord r;
  r.name.set(name);
  r.bbsName.set(bbsName);
  r.winLine.set("Yeah!");
  r.loseLine.set("Ouch.");
  r.identity = 1;
  r.points = points;
  r.hitPoints = 10;
  r.maxHitPoints = 15;
  r.strength = 4;
  r.defense = 4;
  r.fightsLeft = 20;
  r.hunger = 30;
  r.drug = 5;
  r.addiction = 50;
  r.daysSinceHit = 3;
  r.rocks = 2;
  r.throwing = 7;
  r.kicking = 8;
  r.punching = 9;
  r.money = 100;
  return r;
}

// Writes the players as the user file and their entries, sorted by points, as the score file
// (each player's scoreSlot naming his entry).
inline void writeRankedPlayers(const GameDir &dir, std::vector<UserRecord> players) {
  std::vector<int> order(players.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return players[a].points > players[b].points; });
  std::string scores;
  for (size_t slot = 0; slot < order.size(); ++slot) {
    players[order[slot]].scoreSlot = static_cast<int16_t>(slot);
    std::array<uint8_t, ScoreRecord::kSize> bytes{};
    ScoreRecord::fromPlayer(players[order[slot]], order[slot], false).encode(bytes);
    scores.append(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  }
  std::string users;
  for (const UserRecord &r : players) {
    std::array<uint8_t, UserRecord::kSize> bytes{};
    r.encode(bytes);
    users.append(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  }
  dir.write("GP3077.USR", users);
  dir.write("GP3077.SCR", scores);
}

inline DoorSpec editorSpec(std::vector<std::string> args = {"-L"}) {
  DoorSpec launch;
  launch.program = gpeditBinary();
  launch.args = std::move(args);
  return launch;
}

// gpedit started in local mode by "Sysop", its first record on the screen.
inline std::unique_ptr<Door> startEditor(const GameDir &dir) {
  auto door = std::make_unique<Door>(dir, editorSpec());
  EXPECT_TRUE(door->waitForRow(9, "input your name:"));
  door->send("sysop\r");
  EXPECT_TRUE(door->waitForText("User name:"));
  return door;
}

// Reads the door's output until the user file satisfies the test (or the time is up).
inline ::testing::AssertionResult
waitForUsers(Door &door, const GameDir &dir, const std::function<bool(const std::string &)> &ok,
             std::chrono::milliseconds timeout = std::chrono::milliseconds{5000}) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::string bytes;
  while (std::chrono::steady_clock::now() < end) {
    bytes = dir.read("GP3077.USR").value_or("");
    if (ok(bytes))
      return ::testing::AssertionSuccess();
    door.pumpFor(std::chrono::milliseconds{20});
  }
  return ::testing::AssertionFailure() << "the user file never came to the expected bytes\n"
                                       << door.screenText();
}

} // namespace gp::editor::e2etest
