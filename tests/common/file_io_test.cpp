/*
 * Exercises whole-file replacement and reading against real files in a scratch directory. The
 * replacement tests check the success path first, then force failures while creating the temporary
 * or renaming it, and look at the reported status as well as at what is left on disk. The reading
 * test covers a start at an offset and the difference between an empty file and one that can't be
 * read.
 */
#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tests/common/store_fixture.h"

namespace gp {
namespace {

TEST(FileIo, AReplacementTakesTheOldFilesModeAndLeavesNoTemporary) {
  testing::ScratchDir dir;
  const std::string target = dir.file("GP3077.USR");
  testing::writeBytes(target, {1, 2, 3});
  // An owner-only mode, unlike the 0644 a new file gets under the common umask 022, shows that the
  // mode was carried over.
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  const FileStatus status = replaceFileWhole(target, std::string_view("new"));
  EXPECT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(testing::readBytes(target), (std::vector<uint8_t>{'n', 'e', 'w'}));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(target + ".new"));
}

// Each failing step names itself, its path and the system's reason; the old file stays as it
// was and no temporary is left behind.
TEST(FileIo, AFailedReplacementSaysWhatFailedWhereAndWhy) {
  struct Case {
    const char *name;
    std::string target; // relative to the scratch directory
    std::string temp;   // empty: beside the target
    std::string_view step;
    // Only a part of the reported path, since the scratch directory comes before it. A failed
    // rename reports both names, joined by " to ".
    std::string failedPath;
    int error;
    bool tempIsLink = false; // a link to GP3077.SCR planted under the temporary's name
  };
  const Case cases[] = {
      {.name = "directory missing",
       .target = "gone/GP3077.SCR",
       .temp = "",
       .step = "create",
       .failedPath = "gone/GP3077.SCR.new",
       .error = ENOENT},
      {.name = "temporary's directory missing",
       .target = "GP3077.SCR",
       .temp = "gone/GP3077.SCR.new",
       .step = "create",
       .failedPath = "gone/GP3077.SCR.new",
       .error = ENOENT},
      {.name = "a directory in the way",
       .target = "GPBEST.TEN",
       .temp = "",
       .step = "rename",
       .failedPath = "GPBEST.TEN.new to ",
       .error = EISDIR},
      {.name = "a link under the temporary's name",
       .target = "GPBEST.TEN",
       .temp = "GPBEST.TEN.new",
       .step = "create",
       .failedPath = "GPBEST.TEN.new",
       .error = ELOOP,
       .tempIsLink = true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir dir;
    testing::writeBytes(dir.file("GP3077.SCR"), {7, 7});
    // A plain file can't be renamed over a directory, which gives EISDIR. In the link case the
    // create step fails first, so the rename is not reached.
    std::filesystem::create_directory(dir.file("GPBEST.TEN"));
    const std::string target = dir.file(c.target);
    const std::string temp = c.temp.empty() ? std::string() : dir.file(c.temp);
    if (c.tempIsLink)
      std::filesystem::create_symlink(dir.file("GP3077.SCR"), temp);
    const FileStatus status = replaceFileWhole(target, std::string_view("new"), temp);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.failedStep, c.step);
    EXPECT_EQ(status.error, c.error);
    EXPECT_NE(status.path.find(c.failedPath), std::string::npos) << status.path;
    EXPECT_NE(status.message().find(std::strerror(c.error)), std::string::npos) << status.message();
    // This file is also the target of the planted link, so writing through the link would change
    // its two bytes.
    EXPECT_EQ(testing::readBytes(dir.file("GP3077.SCR")), (std::vector<uint8_t>{7, 7}));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("GPBEST.TEN")));
    const std::string left = temp.empty() ? target + ".new" : temp;
    // Both checks are needed: exists() follows a link and is_symlink() doesn't. The planted link
    // must survive, still leading to GP3077.SCR; in the other cases neither may find anything.
    EXPECT_EQ(std::filesystem::is_symlink(left), c.tempIsLink);
    EXPECT_EQ(std::filesystem::exists(left), c.tempIsLink);
  }
}

TEST(FileIo, ReadsToTheEndFromAnOffset) {
  testing::ScratchDir dir;
  const std::string path = dir.file("GP3077.LOG");
  // Larger than one read's buffer, so that the read goes on.
  std::vector<uint8_t> bytes(200000);
  // The pattern shows a wrong start: byte 0 is 0, while byte 1000 is 7000 mod 256 = 88.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 7);
  testing::writeBytes(path, bytes);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::optional<std::string> tail = readToEnd(fd, 1000);
  ::close(fd);
  ASSERT_TRUE(tail);
  // With both ends given, the lengths must match too: 199000 bytes. The cast is needed because
  // char may be signed, and bytes from 128 up would then compare unequal.
  EXPECT_TRUE(std::equal(tail->begin(), tail->end(), bytes.begin() + 1000, bytes.end(),
                         [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
  EXPECT_EQ(readWholeFile(path), bytes);
  EXPECT_FALSE(readWholeFile(dir.file("missing")));
  // A read that fails (a directory opens, but reads give EISDIR) is no empty file.
  EXPECT_FALSE(readWholeFile(dir.path()));
}

} // namespace
} // namespace gp
