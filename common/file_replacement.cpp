#include "common/file_replacement.h"

#include <sys/stat.h>
#include <unistd.h>

namespace gp {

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
  File file = openFile(temp, OpenMode::kCreate);
  if (file)
    takeModeAndOwnerOf(target, file.fd());
  return file;
}

bool replaceFileWhole(const std::string &target, std::span<const uint8_t> bytes,
                      const std::string &temp) {
  const std::string path = temp.empty() ? target + ".new" : temp;
  File file = openReplacement(path, target);
  bool ok = file && pwriteAll(file.fd(), bytes.data(), bytes.size(), 0) && ::fsync(file.fd()) == 0;
  file.close();
  ok = ok && ::rename(path.c_str(), target.c_str()) == 0;
  if (!ok)
    ::unlink(path.c_str());
  return ok;
}

} // namespace gp
