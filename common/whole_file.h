// Small files that other processes read without a lock (the flag files of fights, attacks and
// renumberings): written whole or not at all, so a reader finds the old content, the new one or
// no file, never an empty or half-written one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gp {

// Writes the file at path whole: the bytes go to a hidden name beside it, unique to this process
// (no wildcard of the game matches it), which then takes the name. exclusive: the file is placed
// only when no file of that exact name exists (false then), so that of two writers one wins.
bool writeWholeFile(const std::string &path, std::span<const uint8_t> bytes,
                    bool exclusive = false);
// The same for a file holding one 16-bit little-endian number.
bool writeWholeNumber(const std::string &path, int16_t value, bool exclusive = false);

// A small file taken away from its name (renamed to a hidden name of this process) to be looked
// at before it is removed or put back: meanwhile nobody else can take, change or remove it, and a
// file that takes its name is a new one. Removed when this goes, unless put back.
class TakenFile {
public:
  explicit TakenFile(const std::string &path);
  ~TakenFile();
  TakenFile(const TakenFile &) = delete;
  TakenFile &operator=(const TakenFile &) = delete;

  bool taken() const { return taken_; }
  const std::vector<uint8_t> &bytes() const { return bytes_; }
  // The number a file of exactly 2 bytes holds.
  std::optional<int16_t> number() const;
  // Under its name again, unless another file has taken the name meanwhile.
  void putBack();

private:
  std::string path_;
  std::string hidden_;
  bool taken_ = false;
  std::vector<uint8_t> bytes_;
};

} // namespace gp
