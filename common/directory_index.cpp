#include "common/directory_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/dosfs.h"

namespace gp {
namespace {

// Names with at most this many letters are always looked for spelling by spelling (2^5 = 32
// lstat calls at most, a few microseconds) rather than by reading the directory. Longer ones are
// too while the directory keeps changing and their spellings are fewer than half its entries (an
// entry read costs about half a failed lstat), so that no look-up costs more than a bounded
// number of calls however many files the nodes keep there.
constexpr size_t kMostLettersToSpell = 5;

bool present(const std::string &dir, std::string_view name) {
  struct stat st {};
  return lstat(joinPath(dir, name).c_str(), &st) == 0;
}

// The same through a descriptor of dir, when there is one.
bool present(int fd, const std::string &dir, const std::string &name) {
  struct stat st {};
  return fd >= 0 ? fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 : present(dir, name);
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char otherCase(char c) { return static_cast<char>(c ^ 0x20); }

struct DirCloser {
  void operator()(DIR *d) const { closedir(d); }
};

bool before(const timespec &a, const timespec &b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

} // namespace

DirectoryIndex::~DirectoryIndex() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

int DirectoryIndex::descriptorFor(const std::string &dir, const Stamp &stamp) {
  if (fd_ >= 0 && fdStamp_.device == stamp.device && fdStamp_.inode == stamp.inode) {
    return fd_;
  }
  if (fd_ >= 0) {
    close(fd_);
  }
  fd_ = open(dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (fd_ >= 0 && (fstat(fd_, &st) != 0 || st.st_dev != stamp.device || st.st_ino != stamp.inode)) {
    close(fd_);
    fd_ = -1;
  }
  fdStamp_ = stamp;
  return fd_;
}

std::optional<DirectoryIndex::Stamp> DirectoryIndex::stampOf(const std::string &dir) {
  struct stat st {};
  if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  return Stamp{st.st_dev, st.st_ino, st.st_ctim};
}

bool DirectoryIndex::read(const std::string &dir) {
  names_.clear();
  dir_.clear();
  settled_ = false;
  // The clock first: a change time older than this is a change no later one can share, since
  // file systems stamp changes from this clock (or more finely).
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  const std::optional<Stamp> stamp = stampOf(dir);
  if (!stamp) {
    return false;
  }
  std::unique_ptr<DIR, DirCloser> d(opendir(dir.empty() ? "." : dir.c_str()));
  if (!d) {
    return false;
  }
  entries_ = 0;
  while (dirent *e = readdir(d.get())) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names_[lowerCaseName(e->d_name)].insert(e->d_name);
      ++entries_;
    }
  }
  dir_ = dir;
  stamp_ = *stamp;
  settled_ = before(stamp->changed, now);
  ++counts_.readings;
  return true;
}

std::optional<std::string> DirectoryIndex::fromNames(std::string_view name) const {
  const auto it = names_.find(lowerCaseName(name));
  if (it == names_.end()) {
    return std::nullopt;
  }
  // The exact spelling first (it may have come since it was tested), else the first in byte
  // order.
  if (it->second.count(std::string(name)) != 0) {
    return std::string(name);
  }
  return *it->second.begin();
}

std::optional<std::string> DirectoryIndex::resolve(const std::string &dir, std::string_view name) {
  if (name.empty()) {
    return std::nullopt;
  }
  if (present(dir, name)) {
    ++counts_.exact;
    return std::string(name);
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  const std::optional<Stamp> stamp = stampOf(dir);
  if (!stamp) {
    return std::nullopt;
  }
  if (settled_ && dir == dir_ && *stamp == stamp_) {
    ++counts_.remembered;
    return fromNames(name);
  }
  std::vector<size_t> letters;
  for (size_t i = 0; i < name.size(); ++i) {
    if (isLetter(name[i])) {
      letters.push_back(i);
    }
  }
  // A directory that has not changed in this clock tick is read: what is read then answers
  // until it changes.
  const bool busy = !before(stamp->changed, now);
  const bool spell = letters.size() <= kMostLettersToSpell ||
                     (busy && letters.size() < 20 && (size_t{2} << letters.size()) <= entries_);
  if (spell) {
    ++counts_.spellings;
    std::optional<std::string> found;
    const int fd = descriptorFor(dir, *stamp);
    std::string spelling(name);
    for (unsigned mask = 1; mask < (1u << letters.size()); ++mask) {
      for (size_t bit = 0; bit < letters.size(); ++bit) {
        const char given = name[letters[bit]];
        spelling[letters[bit]] = (mask & (1u << bit)) ? otherCase(given) : given;
      }
      if ((!found || spelling < *found) && present(fd, dir, spelling)) {
        found = spelling;
      }
    }
    return found;
  }
  if (!read(dir)) {
    return std::nullopt;
  }
  return fromNames(name);
}

} // namespace gp
