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

// Marks player u logged in as a node at its entry menu does (byte u of GPLOGIN.LCK in the flag
// directory, held shared), while the returned file stays open.
inline File holdLoginMark(const std::string &flagDir, int u) {
  File mark = openFile(flagDir + "/GPLOGIN.LCK", OpenMode::kOpenOrCreate);
  if (mark && !lockRegion(mark.fd(), F_RDLCK, u, 1))
    mark.close();
  return mark;
}

} // namespace gp::testing
