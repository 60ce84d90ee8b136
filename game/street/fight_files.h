// The small per-player files in the flag directory through which player fights are arranged
// between nodes (u%07d.bfa, .bfo, .chl, .fgg, .atk, .kik, .swp, .fgc): written whole so that a
// reader never sees half a file, read with a size check, and the wait of a fighting node that
// wakes the moment one of the two fighters' files appears or goes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gp {

struct DoorContext;

// The name of player number's file with the extension (u%07d.ext).
std::string fightFileName(int number, std::string_view extension);

// True when the file exists in the flag directory.
bool fightFileExists(DoorContext &ctx, int number, std::string_view extension);
// The file's bytes; nothing when it does not exist or cannot be read.
std::optional<std::vector<uint8_t>> readFightFile(DoorContext &ctx, int number,
                                                  std::string_view extension);
// A 16-bit value from a file of exactly 2 bytes; nothing when the file is missing, of another
// size, or holds no valid user number (when asked for one).
std::optional<int16_t> readFightNumber(DoorContext &ctx, int number, std::string_view extension);
// Writes the file whole: the bytes go to a hidden file first, which then takes the name, so that
// the file appears with its content. exclusive: only when no such file exists (false then).
bool writeFightFile(DoorContext &ctx, int number, std::string_view extension,
                    std::span<const uint8_t> bytes, bool exclusive = false);
bool writeFightNumber(DoorContext &ctx, int number, std::string_view extension, int16_t value,
                      bool exclusive = false);
bool removeFightFile(DoorContext &ctx, int number, std::string_view extension);

// True while player number is in the game on a running node: that node holds his online flag
// locked (a flag left by a killed node does not count). Single-node games have no other node.
bool playerOnline(DoorContext &ctx, int number);

// Renames player from's file with the extension to player to's (replacing one there) and wakes
// the waiters on both.
bool moveFightFile(DoorContext &ctx, int from, int to, std::string_view extension);

// A node's wait for the fight files of a few players (its own and its opponent's): wait()
// returns as soon as one of their files is written, renamed or removed through this file's
// functions after the previous wait returned, or after the time given. Other nodes' changes wake
// nobody here. A first wait, or one for other players than the last, returns at once (the caller
// looks again first).
class FlagWatch {
public:
  explicit FlagWatch(DoorContext &ctx) : ctx_(ctx) {}
  FlagWatch(const FlagWatch &) = delete;
  FlagWatch &operator=(const FlagWatch &) = delete;
  void wait(int milliseconds, std::initializer_list<int> players);

private:
  DoorContext &ctx_;
  std::vector<int> players_;
  std::vector<uint32_t> seen_;
};

} // namespace gp
