// A temporary directory for the Linux kit's tests, removed with its files.
#pragma once

#include <string>
#include <string_view>

namespace gp::test {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  void write(std::string_view name, std::string_view content) const;
  // Sets the file's modification time to `secondsAgo` seconds before now.
  void age(std::string_view name, int secondsAgo) const;

private:
  std::string path_;
};

} // namespace gp::test
