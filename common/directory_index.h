#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace gp {

// The names in one directory, kept current by the kernel's change notices (inotify), for the
// case-insensitive look-ups of a busy directory. Nodes test for their flag files (most of them
// absent) many times a second while other nodes create and delete theirs; reading the whole
// directory for each test was most of a node's work on a busy BBS.
//
// A notice is queued inside the system call that makes or removes a name, so a change another
// process finished before a look-up starts is always seen by it. When notices cannot be had (no
// inotify, its limits reached) or were lost (queue overflow, the directory removed or moved), the
// index reads the directory again, or looks up the way resolveName does.
class DirectoryIndex {
public:
  DirectoryIndex() = default;
  ~DirectoryIndex();
  DirectoryIndex(const DirectoryIndex &) = delete;
  DirectoryIndex &operator=(const DirectoryIndex &) = delete;

  // As resolveName(dir, name): the spelling of an existing name ignoring case (the exact one
  // first, else the first in byte order), none when there is none.
  std::optional<std::string> resolve(const std::string &dir, std::string_view name);

private:
  bool follow(const std::string &dir);
  bool catchUp();
  void forget();

  int fd_ = -1;
  std::string dir_;
  std::string unwatchable_; // a directory for which no notices could be had
  std::unordered_map<std::string, std::set<std::string>> names_; // lower case -> spellings
};

} // namespace gp
