#include "common/directory_index.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/dosfs.h"

namespace gp {
namespace {

constexpr uint32_t kWatched = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                              IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Notices after which the names known are no longer those of the directory.
constexpr uint32_t kLost = IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

bool present(const std::string &dir, std::string_view name) {
  struct stat st {};
  return lstat(joinPath(dir, name).c_str(), &st) == 0;
}

struct DirCloser {
  void operator()(DIR *d) const { closedir(d); }
};

} // namespace

DirectoryIndex::~DirectoryIndex() { forget(); }

void DirectoryIndex::forget() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  fd_ = -1;
  dir_.clear();
  names_.clear();
}

bool DirectoryIndex::follow(const std::string &dir) {
  forget();
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    return false;
  }
  // Watched before it is read: a change made during the reading is applied after it again,
  // which leaves the same names.
  if (inotify_add_watch(fd_, dir.empty() ? "." : dir.c_str(), kWatched) < 0) {
    forget();
    return false;
  }
  std::unique_ptr<DIR, DirCloser> d(opendir(dir.empty() ? "." : dir.c_str()));
  if (!d) {
    forget();
    return false;
  }
  while (dirent *e = readdir(d.get())) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names_[lowerCaseName(e->d_name)].insert(e->d_name);
    }
  }
  dir_ = dir;
  return true;
}

bool DirectoryIndex::catchUp() {
  alignas(struct inotify_event) char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno == EAGAIN;
    }
    if (n == 0) {
      return true;
    }
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      inotify_event ev;
      std::memcpy(&ev, buf + at, sizeof ev);
      const char *nameAt = buf + at + sizeof(inotify_event);
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev.len);
      if (ev.mask & kLost) {
        return false;
      }
      if (ev.len == 0 || at > n) {
        continue;
      }
      const std::string name(nameAt, strnlen(nameAt, ev.len));
      if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
        names_[lowerCaseName(name)].insert(name);
      } else if (ev.mask & (IN_DELETE | IN_MOVED_FROM)) {
        auto it = names_.find(lowerCaseName(name));
        if (it != names_.end()) {
          it->second.erase(name);
          if (it->second.empty()) {
            names_.erase(it);
          }
        }
      }
    }
  }
}

std::optional<std::string> DirectoryIndex::resolve(const std::string &dir, std::string_view name) {
  if (name.empty()) {
    return std::nullopt;
  }
  if (present(dir, name)) {
    return std::string(name);
  }
  if (dir == unwatchable_) {
    return resolveName(dir, name);
  }
  if (fd_ < 0 || dir != dir_ || !catchUp()) {
    if (!follow(dir)) {
      unwatchable_ = dir;
      return resolveName(dir, name);
    }
  }
  const auto it = names_.find(lowerCaseName(name));
  if (it == names_.end()) {
    return std::nullopt;
  }
  for (const std::string &spelling : it->second) {
    if (present(dir, spelling)) {
      return spelling;
    }
  }
  return std::nullopt;
}

} // namespace gp
