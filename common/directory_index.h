#pragma once

#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>

namespace gp {

// Case-insensitive look-ups in a busy directory (the flag directory) without reading it each
// time and without a watch on it. Nodes test for their flag files (most of them absent) many
// times a second while other nodes create and delete theirs; a directory watch in every node made
// each of those changes cost its writer kernel work for every node and woke every node for it.
//
// A look-up answers from the file system at the moment it is made, so a change another process
// finished before it starts is always seen:
//  - the name as given, with one lstat (the game creates every file with its canonical spelling);
//  - else, while the directory has not changed since it was last read (its change time, which
//    every entry made, removed or renamed moves on), from the names read then;
//  - else, for a name with few letters (the per-user and per-node files: "u0000012.sts" has
//    four) or a directory of many more entries than the name has spellings, by testing each of
//    its spellings in other cases;
//  - else by reading the directory again.
class DirectoryIndex {
public:
  DirectoryIndex() = default;
  ~DirectoryIndex();
  DirectoryIndex(const DirectoryIndex &) = delete;
  DirectoryIndex &operator=(const DirectoryIndex &) = delete;

  // As resolveName(dir, name): the spelling of an existing name ignoring case (the exact one
  // first, else the first in byte order), none when there is none.
  std::optional<std::string> resolve(const std::string &dir, std::string_view name);

  // How the look-ups so far were answered (for benchmarks).
  struct Counts {
    long exact = 0;      // the name as given was there
    long remembered = 0; // from the names last read, the directory unchanged since
    long spellings = 0;  // by testing the other spellings
    long readings = 0;   // by reading the directory
  };
  const Counts &counts() const { return counts_; }

private:
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
    bool operator==(const Stamp &o) const {
      return device == o.device && inode == o.inode && changed.tv_sec == o.changed.tv_sec &&
             changed.tv_nsec == o.changed.tv_nsec;
    }
  };
  static std::optional<Stamp> stampOf(const std::string &dir);
  bool read(const std::string &dir);
  std::optional<std::string> fromNames(std::string_view name) const;
  // A descriptor of the directory with that stamp, for the spellings' lstat calls (which then
  // walk no path); -1 when it cannot be had.
  int descriptorFor(const std::string &dir, const Stamp &stamp);

  std::string dir_;
  Stamp stamp_;
  int fd_ = -1;
  Stamp fdStamp_; // the directory fd_ is open on (its device and inode)
  // The names read can answer while the stamp stays: the directory's last change was already
  // in the past when it was taken, so any later change gives it a new change time.
  bool settled_ = false;
  size_t entries_ = 0; // in the directory when it was last read
  std::unordered_map<std::string, std::set<std::string>> names_; // lower case -> spellings
  Counts counts_;
};

} // namespace gp
