#include "common/directory_index.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/dosfs.h"
#include "tests/common/store_fixture.h"

namespace gp {
namespace {

// The index answers every look-up as a fresh read of the directory would, while other hands
// create, rename and remove names in any spelling between the look-ups.
TEST(DirectoryIndexTest, AnswersAsAReadOfTheDirectoryThroughChangesMadeMeanwhile) {
  testing::ScratchDir dir;
  const std::vector<std::string> spellings = {"u0000005.cng", "U0000005.CNG", "U0000005.cng",
                                              "u0000005.CNG", "MAINT.RUN",    "maint.run",
                                              "Gp3077.Usr",   "GP3077.USR",   "u0000012.omg"};
  const std::vector<std::string> queries = {"u0000005.cng", "U0000005.CNG", "maint.run",
                                            "GP3077.USR",   "u0000012.OMG", "u0000099.on"};
  DirectoryIndex index;
  std::mt19937 random(7);
  auto pick = [&](const std::vector<std::string> &from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
  };
  for (int step = 0; step < 600; ++step) {
    const std::string a = pick(spellings);
    const std::string b = pick(spellings);
    switch (step % 4) {
    case 0:
      testing::touch(dir.file(a));
      break;
    case 1:
      ::unlink(dir.file(a).c_str());
      break;
    case 2:
      std::rename(dir.file(a).c_str(), dir.file(b).c_str());
      break;
    default:
      break;
    }
    for (const std::string &q : queries) {
      ASSERT_EQ(index.resolve(dir.path(), q), resolveName(dir.path(), q))
          << "step " << step << ", looking up " << q;
    }
  }
}

// A directory removed and made again under the same path (notices about the old one end) and a
// second directory looked up with the same index.
TEST(DirectoryIndexTest, FollowsADirectoryMadeAgainAndAnotherDirectory) {
  testing::ScratchDir root;
  const std::string flags = root.file("FLAGS");
  const std::string other = root.file("OTHER");
  std::filesystem::create_directory(flags);
  std::filesystem::create_directory(other);
  DirectoryIndex index;
  testing::touch(flags + "/U0000001.ON");
  EXPECT_EQ(index.resolve(flags, "u0000001.on"), "U0000001.ON");

  std::filesystem::remove_all(flags);
  EXPECT_EQ(index.resolve(flags, "u0000001.on"), std::nullopt);
  std::filesystem::create_directory(flags);
  testing::touch(flags + "/u0000001.ON");
  EXPECT_EQ(index.resolve(flags, "U0000001.on"), "u0000001.ON");

  testing::touch(other + "/Maint.Run");
  EXPECT_EQ(index.resolve(other, "MAINT.RUN"), "Maint.Run");
  EXPECT_EQ(index.resolve(flags, "MAINT.RUN"), std::nullopt);
  EXPECT_EQ(index.resolve(root.file("MISSING"), "x"), std::nullopt);
}

} // namespace
} // namespace gp
