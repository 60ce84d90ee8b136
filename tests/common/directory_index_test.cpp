#include "common/directory_index.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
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

// Runs change in a child process and returns once that process has ended.
void inAnotherProcess(const std::function<void()> &change) {
  const pid_t child = fork();
  if (child == 0) {
    change();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Look-ups right after another process changed the directory, once the index has the directory's
// names from a look-up made while it was quiet: the change is seen, in whatever spelling, with the
// exact spelling preferred. In a small directory and in one of many entries (where long names
// are looked for spelling by spelling).
TEST(DirectoryIndexTest, SeesAnotherProcesssChangeMadeJustBefore) {
  struct Case {
    const char *what;
    std::vector<std::string> before;
    std::function<void(const std::string &dir)> change;
    std::string query;
    std::optional<std::string> expected;
  };
  const auto make = [](std::string name) {
    return [name](const std::string &dir) { testing::touch(dir + "/" + name); };
  };
  const auto remove = [](std::string name) {
    return [name](const std::string &dir) { ::unlink((dir + "/" + name).c_str()); };
  };
  const std::vector<Case> cases = {
      {.what = "long name made in a foreign spelling",
       .before = {},
       .change = make("maint.Run"),
       .query = "MAINT.RUN",
       .expected = "maint.Run"},
      {.what = "short name made in a foreign spelling",
       .before = {},
       .change = make("U0000005.CNG"),
       .query = "u0000005.cng",
       .expected = "U0000005.CNG"},
      {.what = "foreign spelling removed",
       .before = {"Maint.Run"},
       .change = remove("Maint.Run"),
       .query = "MAINT.RUN",
       .expected = std::nullopt},
      {.what = "short foreign spelling removed",
       .before = {"U0000005.cng"},
       .change = remove("U0000005.cng"),
       .query = "u0000005.cng",
       .expected = std::nullopt},
      {.what = "renamed to a foreign spelling",
       .before = {"GPBEST.TEN"},
       .change =
           [](const std::string &dir) {
             std::rename((dir + "/GPBEST.TEN").c_str(), (dir + "/gpbest.ten").c_str());
           },
       .query = "GPBEST.TEN",
       .expected = "gpbest.ten"},
      {.what = "exact spelling preferred",
       .before = {"U0000005.cng"},
       .change = make("u0000005.cng"),
       .query = "u0000005.cng",
       .expected = "u0000005.cng"},
      {.what = "else the first in byte order",
       .before = {"u0000005.CNG"},
       .change = make("U0000005.cng"),
       .query = "u0000005.cng",
       .expected = "U0000005.cng"},
      {.what = "long name: else the first in byte order",
       .before = {"maint.run"},
       .change = make("MAINT.run"),
       .query = "Maint.Run",
       .expected = "MAINT.run"},
  };
  for (const int filler : {0, 600}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (filler ? ", many entries" : ""));
      testing::ScratchDir dir;
      for (int i = 0; i < filler; ++i)
        testing::touch(dir.file(userFileName(1000 + i, "on")));
      for (const std::string &name : c.before)
        testing::touch(dir.file(name));
      DirectoryIndex index;
      // Quiet for longer than a clock tick: what is read now is the directory until it changes.
      ::usleep(30 * 1000);
      EXPECT_EQ(index.resolve(dir.path(), c.query), resolveName(dir.path(), c.query));
      EXPECT_EQ(index.resolve(dir.path(), c.query), resolveName(dir.path(), c.query));
      // A long name not there as given, in a small directory: the second look-up was answered
      // from the names read.
      if (filler == 0 && c.query.front() != 'u' && index.counts().exact == 0) {
        EXPECT_EQ(index.counts().remembered, 1);
      }
      inAnotherProcess([&] { c.change(dir.path()); });
      EXPECT_EQ(index.resolve(dir.path(), c.query), c.expected);
    }
  }
}
} // namespace
} // namespace gp
