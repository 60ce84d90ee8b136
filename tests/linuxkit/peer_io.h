// The test's end of a socket pair, pipe or pseudo-terminal that a kit under test talks on.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

namespace gp::test {

// Writes the bytes as the peer (a caller's terminal, a telnet client).
inline void send(int fd, std::string_view bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Everything the peer can read within `quiet` of silence.
inline std::string drain(int fd, std::chrono::milliseconds quiet = std::chrono::milliseconds(100)) {
  std::string out;
  char buffer[4096];
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0)
      break;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0)
      break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

} // namespace gp::test
