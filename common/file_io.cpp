/*
 * Moves bytes between buffers and files and replaces whole files by way of a temporary one. The
 * fixed-length transfers wrap one system call in a lambda and leave the repeating to
 * transferMoved; most callers keep just its count, while readWholeFile also needs to know why it
 * stopped. A replacement goes through openReplacement, pwriteAll, flushReplacement and
 * commitReplacement in that order, and target's content stays untouched until the final rename.
 * Failures travel back as a FileStatus built from errno.
 */
#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/le.h"

namespace gp {
namespace {

struct Moved {
  size_t bytes = 0;
  bool failed = false; // stopped by an error rather than the end of the file
};

// Moves up to n bytes with op(offset into the buffer, bytes left), going on after interruptions
// and partial transfers; stops at the end of the file or an error.
template <typename Op> Moved transferMoved(Op op, size_t n) {
  // With n = 100, a call that moves 60, one interrupted and one that moves 40 are asked for (0,
  // 100), (60, 40) and (60, 40). With n = 0, op is not called and nothing has failed.
  Moved moved;
  while (moved.bytes < n) {
    const ssize_t r = op(moved.bytes, n - moved.bytes);
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0) {
      moved.failed = r < 0;
      break;
    }
    moved.bytes += static_cast<size_t>(r);
  }
  return moved;
}

// The count transferMoved moved.
template <typename Op> size_t transfer(Op op, size_t n) { return transferMoved(op, n).bytes; }

} // namespace

std::string FileStatus::message() const {
  if (ok())
    return {};
  std::string text = "cannot " + std::string(failedStep) + " " + path;
  text += error != 0 ? ": " + std::string(std::strerror(error)) : ": the file ended early";
  return text;
}

FileStatus fileFailure(std::string_view step, std::string path, int error) {
  // The step is kept as a view, so its text must outlive the status; the callers here pass string
  // literals.
  return FileStatus{step, std::move(path), error};
}

// A short count alone does not tell the end of the file from an error.
size_t readUpTo(int fd, void *buffer, size_t n) {
  auto *bytes = static_cast<uint8_t *>(buffer);
  return transfer([&](size_t at, size_t left) { return ::read(fd, bytes + at, left); }, n);
}

size_t writeUpTo(int fd, const void *buffer, size_t n) {
  const auto *bytes = static_cast<const uint8_t *>(buffer);
  return transfer([&](size_t at, size_t left) { return ::write(fd, bytes + at, left); }, n);
}

bool writeAll(int fd, const void *buffer, size_t n) { return writeUpTo(fd, buffer, n) == n; }

bool preadAll(int fd, void *buffer, size_t n, off_t offset) {
  auto *bytes = static_cast<uint8_t *>(buffer);
  return transfer(
             [&](size_t at, size_t left) {
               // Each retry shifts the file offset and the buffer by the same amount; the
               // descriptor's own position does not move.
               return ::pread(fd, bytes + at, left, offset + static_cast<off_t>(at));
             },
             n) == n;
}

bool pwriteAll(int fd, const void *buffer, size_t n, off_t offset) {
  const auto *bytes = static_cast<const uint8_t *>(buffer);
  return transfer(
             [&](size_t at, size_t left) {
               return ::pwrite(fd, bytes + at, left, offset + static_cast<off_t>(at));
             },
             n) == n;
}

std::optional<std::string> readToEnd(int fd, off_t from) {
  std::string out;
  char buffer[65536];
  for (;;) {
    // The end is found by reading, not from a size: 70000 bytes in a regular file typically come
    // as 65536, 4464 and then 0.
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, from);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return std::nullopt;
    if (n == 0)
      return out;
    out.append(buffer, static_cast<size_t>(n));
    from += n;
  }
}

std::optional<int16_t> readNumber16(File &file) {
  uint8_t bytes[2];
  if (!file || readLocked(bytes, sizeof bytes, 1, file) != 1)
    return std::nullopt;
  return le::loadI16(bytes);
}

std::optional<std::vector<uint8_t>> readSmallFile(File &file, size_t most) {
  // An unopened file gets -1, so the check below refuses it together with a negative size.
  const int64_t size = file ? file.size() : -1;
  if (size < 0 || static_cast<uint64_t>(size) > most)
    return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // An empty file skips the read and gives an empty vector, not none.
  if (!bytes.empty() && readLocked(bytes.data(), bytes.size(), 1, file) != 1)
    return std::nullopt;
  return bytes;
}

std::optional<std::vector<uint8_t>> readWholeFile(const std::string &path) {
  File f = openFile(path, OpenMode::kRead);
  if (!f)
    return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(f.size(), 0)));
  // The size taken above is the limit, so bytes appended later are left out.
  const Moved moved = transferMoved(
      [&](size_t at, size_t left) {
        return ::pread(f.fd(), bytes.data() + at, left, static_cast<off_t>(at));
      },
      bytes.size());
  if (moved.failed)
    return std::nullopt;
  // A file that shrank while it was read is what was there.
  bytes.resize(moved.bytes);
  return bytes;
}

void takeModeAndOwnerOf(const std::string &path, int fd) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return;
  // The owner first: a change of owner clears the set-id bits the mode then puts back.
  if (::fchown(fd, st.st_uid, st.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Neither may be given: the new file stays this process's.
  }
  (void)::fchmod(fd, st.st_mode & 07777);
}

File openReplacement(const std::string &temp, const std::string &target) {
  // A link planted under the temporary name is not followed: the file it names would be
  // overwritten, and a program of the sysop's may be what writes it.
  File file = openFile(temp, OpenMode::kReplacement);
  if (file)
    takeModeAndOwnerOf(target, file.fd());
  return file;
}

FileStatus flushReplacement(File &out, const std::string &temp) {
  FileStatus status;
  // Flushing must come before the rename, or a crash could leave target's name on content that
  // never reached the disk.
  if (::fsync(out.fd()) != 0)
    status = fileFailure("flush", temp, errno);
  out.close();
  if (!status.ok())
    ::unlink(temp.c_str());
  return status;
}

FileStatus writeReplacement(const std::string &temp, const std::string &target,
                            std::span<const uint8_t> bytes) {
  File out = openReplacement(temp, target);
  if (!out)
    return fileFailure("create", temp, errno);
  if (!pwriteAll(out.fd(), bytes.data(), bytes.size(), 0)) {
    // Saved first, since close and unlink may overwrite errno.
    const int error = errno;
    out.close();
    ::unlink(temp.c_str());
    return fileFailure("write", temp, error);
  }
  return flushReplacement(out, temp);
}

FileStatus commitReplacement(const std::string &temp, const std::string &target) {
  // Both names must lie on one file system, because rename does not copy across them.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return fileFailure("rename", temp + " to " + target, error);
  }
  return {};
}

void syncDirectory(const std::string &dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

std::string processTemporaryFor(const std::string &path) {
  // For process 412, "GP3077.USR" gives "GP3077.USR.412.new"; two threads of one process would
  // share the name.
  return path + "." + std::to_string(static_cast<long>(::getpid())) + ".new";
}

FileStatus replaceFileWhole(const std::string &target, std::span<const uint8_t> bytes,
                            const std::string &temp) {
  const std::string path = temp.empty() ? target + ".new" : temp;
  FileStatus status = writeReplacement(path, target, bytes);
  // A failed write has already removed its temporary, so its status is passed on unchanged.
  return status.ok() ? commitReplacement(path, target) : status;
}

} // namespace gp
