// The system calls that move a file's bytes, each loop written once: whole-buffer reads and
// writes that go on after interruptions and partial transfers, a file read to its end, and a file
// replaced whole. A file operation that fails says which step failed, on which path, with which
// errno (FileStatus).
//
// A replaced file is written beside its place, flushed to disk and renamed over it, so that a
// reader finds the old file or the new one and never a part. The new file keeps the permissions
// (and the owner and group, where this process may set them) of the file it replaces: a sysop's
// 0600 user file stays 0600 through every maintenance.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/shared_file.h"

namespace gp {

// The outcome of a file operation: nothing failed, or the step that failed ("create", "read",
// "write", "flush", "rename"), the path it failed on and the errno it failed with (0 where the
// file ended before the bytes asked for).
struct FileStatus {
  std::string_view failedStep;
  std::string path;
  int error = 0;

  bool ok() const { return failedStep.empty(); }
  // "cannot write /games/gp/GP3077.USR.new: No space left on device"; empty when ok.
  std::string message() const;
};
// A failure of step on path with error (an errno, or 0 for a file that ended early).
FileStatus fileFailure(std::string_view step, std::string path, int error);

// Moves n bytes at the descriptor's position; the count moved, fewer only at the end of the
// file (reads) or on an error.
size_t readUpTo(int fd, void *buffer, size_t n);
size_t writeUpTo(int fd, const void *buffer, size_t n);
// All n bytes written at the descriptor's position (or the end, for O_APPEND); false on an error.
bool writeAll(int fd, const void *buffer, size_t n);
inline bool writeAll(int fd, std::string_view text) {
  return writeAll(fd, text.data(), text.size());
}

// Whole-buffer positional transfers without locks (the caller holds what it needs); false on an
// error or a short transfer (the end of the file).
bool preadAll(int fd, void *buffer, size_t n, off_t offset);
bool pwriteAll(int fd, const void *buffer, size_t n, off_t offset);

// The bytes of fd from offset `from` to its end; none on a read error.
std::optional<std::string> readToEnd(int fd, off_t from = 0);
// The 16-bit little-endian number at the file's position (a day counter, a two-byte flag file),
// read under a record lock; none when the file holds fewer bytes or the read fails.
std::optional<int16_t> readNumber16(File &file);
// The whole of a small file just opened (read from its position, the start), at most `most`
// bytes, under a record lock; none when it is larger or the read fails.
std::optional<std::vector<uint8_t>> readSmallFile(File &file, size_t most);
// The whole file at path as it is when read; none when it cannot be opened or a read fails (a
// part of a file is never taken for the whole).
std::optional<std::vector<uint8_t>> readWholeFile(const std::string &path);

// Gives the open file fd the permission bits, owner and group of the regular file at path (the
// owner where this process may give it, else the group alone where it may); nothing when path
// names no regular file.
void takeModeAndOwnerOf(const std::string &path, int fd);

// Creates (or truncates) temp, write only, for a replacement of target: it has target's
// permissions and owner from the start. An invalid File when it cannot be created (also when
// temp is a symbolic link, which is never followed).
File openReplacement(const std::string &temp, const std::string &target);
// The replacement written so far flushed to disk and closed; temp removed when that fails.
FileStatus flushReplacement(File &out, const std::string &temp);
// temp written with bytes for a replacement of target, flushed and closed, not yet in place;
// nothing of temp is left when a step fails.
FileStatus writeReplacement(const std::string &temp, const std::string &target,
                            std::span<const uint8_t> bytes);
// temp renamed over target; temp removed when the rename fails.
FileStatus commitReplacement(const std::string &temp, const std::string &target);
// Flushes the directory itself to disk (a rename into it survives a crash).
void syncDirectory(const std::string &dir);

// The temporary name beside path of a replacement that several processes may write at once:
// path + "." + this process's id + ".new".
std::string processTemporaryFor(const std::string &path);

// Replaces target by bytes through temp (target + ".new" when empty): written whole, flushed,
// renamed into place. On a failure temp is removed and target is as it was.
FileStatus replaceFileWhole(const std::string &target, std::span<const uint8_t> bytes,
                            const std::string &temp = {});
inline FileStatus replaceFileWhole(const std::string &target, std::string_view bytes,
                                   const std::string &temp = {}) {
  return replaceFileWhole(
      target,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()),
      temp);
}

} // namespace gp
