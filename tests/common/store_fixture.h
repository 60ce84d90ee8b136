// Helpers for the tests of the player files: a scratch game directory and direct file access
// that does not go through the code under test.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/records.h"

namespace gp::testing {

// A fresh directory under the system's temporary directory, removed with its contents.
class ScratchDir {
public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "gpcommon.XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

inline std::vector<uint8_t> readBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline bool exists(const std::string &path) { return std::filesystem::exists(path); }

inline void touch(const std::string &path) {
  std::ofstream(path, std::ios::binary | std::ios::app);
}

inline void writeInt16(const std::string &path, int16_t v) {
  writeBytes(path, {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)});
}

inline int16_t readInt16(const std::string &path) {
  auto b = readBytes(path);
  return b.size() < 2 ? int16_t{-999} : static_cast<int16_t>(b[0] | (b[1] << 8));
}

inline UserRecord makePlayer(int number, uint32_t points, int slot) {
  UserRecord r;
  r.bbsName.set("Caller " + std::to_string(number));
  r.name.set("P" + std::to_string(number));
  r.points = points;
  r.scoreSlot = static_cast<int16_t>(slot);
  r.identity = static_cast<uint8_t>(number % 5);
  r.level = 1;
  return r;
}

inline std::vector<UserRecord> readUsers(const std::string &path) {
  std::vector<UserRecord> out;
  auto b = readBytes(path);
  for (size_t off = 0; off + UserRecord::kSize <= b.size(); off += UserRecord::kSize) {
    out.push_back(UserRecord::decode(
        std::span<const uint8_t, UserRecord::kSize>(b.data() + off, UserRecord::kSize)));
  }
  return out;
}

inline std::vector<ScoreRecord> readScores(const std::string &path) {
  std::vector<ScoreRecord> out;
  auto b = readBytes(path);
  for (size_t off = 0; off + ScoreRecord::kSize <= b.size(); off += ScoreRecord::kSize) {
    out.push_back(ScoreRecord::decode(
        std::span<const uint8_t, ScoreRecord::kSize>(b.data() + off, ScoreRecord::kSize)));
  }
  return out;
}

inline void writeUsers(const std::string &path, const std::vector<UserRecord> &users) {
  std::vector<uint8_t> b(users.size() * UserRecord::kSize);
  for (size_t i = 0; i < users.size(); ++i) {
    users[i].encode(
        std::span<uint8_t, UserRecord::kSize>(b.data() + i * UserRecord::kSize, UserRecord::kSize));
  }
  writeBytes(path, b);
}

inline void writeScores(const std::string &path, const std::vector<ScoreRecord> &scores) {
  std::vector<uint8_t> b(scores.size() * ScoreRecord::kSize);
  for (size_t i = 0; i < scores.size(); ++i) {
    scores[i].encode(std::span<uint8_t, ScoreRecord::kSize>(b.data() + i * ScoreRecord::kSize,
                                                            ScoreRecord::kSize));
  }
  writeBytes(path, b);
}

// Writes a user file and a score file for the given points: player i has points[i]; the score
// file lists the players in the given slot order (slotOrder[s] is the player at slot s) and
// every scoreSlot matches it.
inline void writeWorld(const std::string &dir, const std::vector<uint32_t> &points,
                       const std::vector<int> &slotOrder) {
  std::vector<UserRecord> users;
  for (size_t i = 0; i < points.size(); ++i) {
    users.push_back(makePlayer(static_cast<int>(i), points[i], 0));
  }
  std::vector<ScoreRecord> scores;
  for (size_t s = 0; s < slotOrder.size(); ++s) {
    const int u = slotOrder[s];
    users[static_cast<size_t>(u)].scoreSlot = static_cast<int16_t>(s);
    scores.push_back(ScoreRecord::fromPlayer(users[static_cast<size_t>(u)], u, false));
  }
  writeUsers(dir + "/GP3077.USR", users);
  writeScores(dir + "/GP3077.SCR", scores);
}

} // namespace gp::testing
