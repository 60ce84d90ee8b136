#include "common/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "common/file_io.h"
#include "common/le.h"
#include "common/shared_file.h"

namespace gp {
namespace {

// A hidden name beside path, unique to this process (no wildcard of the game matches it).
std::string hiddenBeside(const std::string &path, const char *suffix) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + name + "." + std::to_string(static_cast<long>(::getpid())) + suffix;
}

} // namespace

bool writeWholeFile(const std::string &path, std::span<const uint8_t> bytes, bool exclusive) {
  const std::string temporary = hiddenBeside(path, ".new");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0)
    return false;
  const bool written = pwriteAll(fd, bytes.data(), bytes.size(), 0);
  ::close(fd);
  bool placed = false;
  if (written) {
    // link() fails when the name is taken; rename() replaces whatever has the name.
    placed = exclusive ? ::link(temporary.c_str(), path.c_str()) == 0
                       : ::rename(temporary.c_str(), path.c_str()) == 0;
  }
  ::unlink(temporary.c_str());
  return placed;
}

bool writeWholeNumber(const std::string &path, int16_t value, bool exclusive) {
  std::array<uint8_t, 2> bytes{};
  le::storeI16(bytes.data(), value);
  return writeWholeFile(path, bytes, exclusive);
}

TakenFile::TakenFile(const std::string &path) : path_(path), hidden_(hiddenBeside(path, ".taken")) {
  if (::rename(path_.c_str(), hidden_.c_str()) != 0)
    return;
  taken_ = true;
  File file = openFile(hidden_, OpenMode::kRead);
  bytes_ = readSmallFile(file, 4096).value_or(std::vector<uint8_t>());
}

TakenFile::~TakenFile() {
  if (taken_)
    ::unlink(hidden_.c_str());
}

std::optional<int16_t> TakenFile::number() const {
  if (bytes_.size() != 2)
    return std::nullopt;
  return le::loadI16(bytes_.data());
}

void TakenFile::putBack() {
  // link() fails when the name is taken: a newer file keeps it.
  if (taken_ && ::link(hidden_.c_str(), path_.c_str()) == 0) {
    ::unlink(hidden_.c_str());
    taken_ = false;
  }
}

} // namespace gp
