#include "common/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "common/le.h"
#include "common/shared_file.h"

namespace gp {

bool writeWholeFile(const std::string &path, std::span<const uint8_t> bytes, bool exclusive) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string temporary =
      dir + "." + name + "." + std::to_string(static_cast<long>(::getpid())) + ".new";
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

} // namespace gp
