// Standing in for another node in tests: a running node holds its own online flag locked, which
// is how the maintenance and note senders tell it from a flag a killed node left behind.
#pragma once

#include <fcntl.h>

#include <string>

#include "common/shared_file.h"

namespace gp::testing {

// Makes the online flag at path if needed and holds it as a running node does, while the
// returned file stays open (closed when the lock could not be had).
inline File holdOnlineFlag(const std::string &path) {
  openFile(path, OpenMode::kOpenOrCreate);
  File flag = openFile(path, OpenMode::kRead);
  if (flag && !lockRegion(flag.fd(), F_RDLCK, 0, 0))
    flag.close();
  return flag;
}

} // namespace gp::testing
