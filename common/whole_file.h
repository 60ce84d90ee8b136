// Small files that other processes read without a lock (the flag files of fights, attacks and
// renumberings): written whole or not at all, so a reader finds the old content, the new one or
// no file, never an empty or half-written one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace gp {

// Writes the file at path whole: the bytes go to a hidden name beside it, unique to this process
// (no wildcard of the game matches it), which then takes the name. exclusive: the file is placed
// only when no file of that exact name exists (false then), so that of two writers one wins.
bool writeWholeFile(const std::string &path, std::span<const uint8_t> bytes,
                    bool exclusive = false);
// The same for a file holding one 16-bit little-endian number.
bool writeWholeNumber(const std::string &path, int16_t value, bool exclusive = false);

} // namespace gp
