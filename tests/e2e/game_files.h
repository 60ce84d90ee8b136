// The game directory's record files as the end-to-end tests set them up and read them back:
// players stored as the door keeps them, today's day stamp, and the records of any file decoded.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "common/records.h"
#include "tests/e2e/harness.h"

namespace gp::e2e {

// A day stamp as GPLAST.MNT holds it: the year (little-endian), the day, the month.
inline std::string dateStamp(int year, int month, int day) {
  std::string s;
  s += static_cast<char>(year & 0xFF);
  s += static_cast<char>(year >> 8);
  s += static_cast<char>(day);
  s += static_cast<char>(month);
  return s;
}

// Today's stamp: in GPLAST.MNT it says today's maintenance ran, so none runs and no day is owed.
inline std::string todayStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return dateStamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// The bytes of a file of records, in order.
template <typename Record> std::string recordBytes(const std::vector<Record> &records) {
  std::string out;
  for (const Record &r : records) {
    std::array<uint8_t, Record::kSize> b{};
    r.encode(b);
    out.append(b.begin(), b.end());
  }
  return out;
}

// The whole records of a file of the game directory (none when it is missing).
template <typename Record>
std::vector<Record> recordsIn(const GameDir &dir, const std::string &name) {
  std::vector<Record> out;
  const std::string b = dir.read(name).value_or("");
  for (size_t off = 0; off + Record::kSize <= b.size(); off += Record::kSize)
    out.push_back(Record::decode(std::span<const uint8_t, Record::kSize>(
        reinterpret_cast<const uint8_t *>(b.data()) + off, Record::kSize)));
  return out;
}

inline std::vector<UserRecord> usersIn(const GameDir &dir) {
  return recordsIn<UserRecord>(dir, "GP3077.USR");
}
inline std::vector<ScoreRecord> scoresIn(const GameDir &dir) {
  return recordsIn<ScoreRecord>(dir, "GP3077.SCR");
}

// The players as the user file, and the score file with entry i for user i; each player's
// scoreSlot is written as it is.
inline void writePlayers(const GameDir &dir, const std::vector<UserRecord> &players) {
  std::vector<ScoreRecord> scores;
  for (size_t i = 0; i < players.size(); ++i)
    scores.push_back(ScoreRecord::fromPlayer(players[i], static_cast<int>(i), false));
  dir.write("GP3077.USR", recordBytes(players));
  dir.write("GP3077.SCR", recordBytes(scores));
}

// The players stored (writePlayers) in a game whose maintenance ran today.
inline void storePlayers(const GameDir &dir, const std::vector<UserRecord> &players) {
  writePlayers(dir, players);
  dir.write("GPLAST.MNT", todayStamp());
}

// A returning player of the tests: full health, a little money, the starting skills.
inline UserRecord returningPlayer(const std::string &bbsName, const std::string &name,
                                  int slot = 0) {
  UserRecord r;
  r.bbsName.set(bbsName);
  r.name.set(name);
  r.scoreSlot = static_cast<int16_t>(slot);
  r.hitPoints = 15;
  r.maxHitPoints = 15;
  r.fightsLeft = 3;
  r.money = 75;
  r.throwing = 10;
  r.punching = 10;
  r.kicking = 20;
  r.strength = 5;
  r.defense = 4;
  return r;
}

// A player of level 1 with the points given: money on hand, a little hurt, fit for a fight.
inline UserRecord levelOnePlayer(const std::string &bbsName, const std::string &name,
                                 uint32_t points, int slot = 0) {
  UserRecord r = returningPlayer(bbsName, name, slot);
  r.level = 1;
  r.points = points;
  r.money = 700;
  r.hitPoints = 30;
  r.maxHitPoints = 40;
  r.fightsLeft = 5;
  r.strength = 8;
  r.defense = 6;
  return r;
}

} // namespace gp::e2e
