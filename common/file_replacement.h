// A file replaced whole: the new content is written beside it, flushed to disk and renamed over
// it, so that a reader finds the old file or the new one and never a part. The new file keeps
// the permissions (and the owner and group, where this process may set them) of the file it
// replaces: a sysop's 0600 user file stays 0600 through every maintenance.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/shared_file.h"

namespace gp {

// Gives the open file fd the permission bits, owner and group of the regular file at path (the
// owner where this process may give it, else the group alone where it may); nothing when path
// names no regular file.
void takeModeAndOwnerOf(const std::string &path, int fd);

// Creates (or truncates) temp, write only, for a replacement of target: it has target's
// permissions and owner from the start. An invalid File when it cannot be created.
File openReplacement(const std::string &temp, const std::string &target);

// Replaces target by bytes through temp (target + ".new" when empty): written whole, flushed,
// renamed into place. False, with temp removed and target as it was, when any step fails.
bool replaceFileWhole(const std::string &target, std::span<const uint8_t> bytes,
                      const std::string &temp = {});
inline bool replaceFileWhole(const std::string &target, std::string_view bytes,
                             const std::string &temp = {}) {
  return replaceFileWhole(
      target,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()),
      temp);
}

} // namespace gp
