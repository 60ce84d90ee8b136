// News entries, appending to today's news and the news viewer.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/dosfs.h"
#include "common/line_numbers.h"
#include "game/news/news.h"
#include "tests/points/game_world.h"

namespace gp {
namespace {

using testing::GameWorld;
using testing::readBytes;
using testing::writeBytes;

// Checks the 143-byte news record, appending with addNews, the showNews viewer and rotateNews,
// mostly against real files in a scratch directory. The helpers below turn entries into raw bytes
// and back, so a test can prepare a file, run the code and compare what is left on disk. Viewer
// tests queue their keys before calling showNews, because the whole session runs inside that call,
// and then search the transcript of the scripted kit.
std::vector<uint8_t> encoded(const NewsEntry &entry) {
  std::vector<uint8_t> bytes(NewsEntry::kSize);
  entry.encode(std::span<uint8_t, NewsEntry::kSize>(bytes.data(), NewsEntry::kSize));
  return bytes;
}

// Decodes whole records and leaves out a shorter tail: 203 bytes give one entry and 60 ignored
// bytes. A test that cares about leftovers therefore has to check the file size as well.
std::vector<NewsEntry> entriesOf(const std::string &path) {
  std::vector<NewsEntry> out;
  auto bytes = readBytes(path);
  for (size_t off = 0; off + NewsEntry::kSize <= bytes.size(); off += NewsEntry::kSize)
    out.push_back(NewsEntry::decode(
        std::span<const uint8_t, NewsEntry::kSize>(bytes.data() + off, NewsEntry::kSize)));
  return out;
}

// partialTail adds that many 'Z' bytes after the last record. Keep it below 143, or the tail would
// itself decode as an entry.
void writeNews(const std::string &path, const std::vector<NewsEntry> &entries,
               size_t partialTail = 0) {
  std::vector<uint8_t> bytes;
  for (const NewsEntry &e : entries) {
    auto one = encoded(e);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  bytes.insert(bytes.end(), partialTail, 'Z');
  writeBytes(path, bytes);
}

TEST(NewsEntry, ByteExactLayout) {
  const NewsEntry entry = NewsEntry::make("`4Hi", "Bob", "A Cop", 0x0105);
  // Starting from zeros means the unused bytes behind every string must be zero too, not just the
  // terminator.
  std::vector<uint8_t> expected(143, 0);
  const std::string text = "`4Hi", name = "Bob", other = "A Cop";
  std::copy(text.begin(), text.end(), expected.begin());
  std::copy(name.begin(), name.end(), expected.begin() + 80);
  std::copy(other.begin(), other.end(), expected.begin() + 105);
  // The kind is stored low byte first: 0x0105 becomes 05 at 141 and 01 at 142.
  expected[141] = 0x05;
  expected[142] = 0x01;
  EXPECT_EQ(encoded(entry), expected);

  // The kind is signed: -2 is 0xFFFE in two's complement, so FE comes first and FF second.
  EXPECT_EQ(encoded(NewsEntry::make("", "", "", -2))[141], 0xFE);
  EXPECT_EQ(encoded(NewsEntry::make("", "", "", -2))[142], 0xFF);
  EXPECT_EQ(NewsEntry::decode(std::span<const uint8_t, 143>(expected.data(), 143)), entry);
}

TEST(NewsEntry, LongStringsAreCutAndTerminated) {
  const NewsEntry entry =
      NewsEntry::make(std::string(200, 't'), std::string(40, 'n'), std::string(50, 'o'), 3);
  const auto bytes = encoded(entry);
  // Each field gives up one byte to its terminator: 80 bytes hold 79 characters, 25 hold 24 and 36
  // hold 35.
  EXPECT_EQ(entry.text.view(), std::string(79, 't'));
  EXPECT_EQ(entry.name.view(), std::string(24, 'n'));
  EXPECT_EQ(entry.otherName.view(), std::string(35, 'o'));
  EXPECT_EQ(bytes[79], 0);
  EXPECT_EQ(bytes[80 + 24], 0);
  EXPECT_EQ(bytes[105 + 35], 0);
  // The bytes after the names still hold the kind, so an overlong name did not spill into it.
  EXPECT_EQ(bytes[141], 3);
}

TEST(AddNews, AppendsWholeRecordsToTodaysFileInTheGameDirectory) {
  GameWorld world({3000, 2000}, 0, false, "flags");
  PlayerStore &store = *world.ctx.store;
  // Starting in the flag directory shows that addNews finds the game directory by itself, and the
  // checks after the calls show that it leaves the current directory as it was.
  store.enterFlagDir();
  addNews(world.ctx, "stealing food", "Bob", "", kNewsArrest);
  addNews(world.ctx, "Take that!", "Bob", "A Cop", kNewsFightLost);
  EXPECT_TRUE(store.inFlagDir());
  EXPECT_FALSE(nameExists(store.flagDir(), "GPNEWS.TOD"));

  auto bytes = readBytes(world.dir.file("GPNEWS.TOD"));
  // The kinds are written as the numbers 2 and 5 here, which pins the stored values of kNewsArrest
  // and kNewsFightLost.
  auto first = encoded(NewsEntry::make("stealing food", "Bob", "", 2));
  auto second = encoded(NewsEntry::make("Take that!", "Bob", "A Cop", 5));
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_EQ(bytes, first);
}

TEST(AddNews, CutsAPartialEntryBeforeAppending) {
  GameWorld world;
  const auto a = NewsEntry::make("first", "A", "", 3);
  // The file starts at 143 + 60 = 203 bytes. Appending at 203 would put the new entry off the
  // 143-byte grid, and a reader would decode the 60 'Z' bytes and the first 83 bytes of the new
  // entry as one record.
  writeNews(world.dir.file("gpnews.tod"), {a}, 60); // lower-case name of an older install
  addNews(world.ctx, "second", "B", "", 3);
  // The size is checked separately because entriesOf would hide a remaining tail.
  EXPECT_EQ(readBytes(world.dir.file("gpnews.tod")).size(), 2 * NewsEntry::kSize);
  EXPECT_EQ(entriesOf(world.dir.file("gpnews.tod")),
            (std::vector<NewsEntry>{a, NewsEntry::make("second", "B", "", 3)}));
}

TEST(AddNews, AnUnwritableFileDropsTheItem) {
  GameWorld world;
  // A directory under the file's name cannot be opened for writing, whatever rights the test runs
  // with.
  std::filesystem::create_directory(world.dir.file("GPNEWS.TOD"));
  addNews(world.ctx, "nobody reads this", "A", "", 3); // no crash, nothing thrown
  EXPECT_TRUE(std::filesystem::is_directory(world.dir.file("GPNEWS.TOD")));
}

// Two nodes append in a tight loop: every entry must come out whole.
TEST(AddNews, TwoProcessesAppendingNeverInterleave) {
  testing::ScratchDir dir;
  constexpr int kWriters = 2;
  constexpr int kEach = 1500;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Settings settings;
      // Each child builds its own store after the fork, so the writers share nothing but the file,
      // as separate nodes would.
      PlayerStore store(settings, dir.path());
      store.setBusy(false);
      const std::string who(1, static_cast<char>('a' + w));
      for (int i = 0; i < kEach; ++i) {
        // The kind carries the writer's number and the letter fills both names to their limits, so
        // bytes of the other writer inside a record would show. The longest text, "a 1499" plus 70
        // letters, is 76 characters and is not cut.
        addNews(store, NewsEntry::make(who + " " + std::to_string(i) + std::string(70, who[0]),
                                       std::string(24, who[0]), std::string(35, who[0]),
                                       static_cast<int16_t>(w)));
      }
      // _exit skips destructors, so the child does not destroy its inherited copy of dir while the
      // others still use the directory, and it does not run on into the parent's checks.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  EXPECT_EQ(readBytes(dir.file("GPNEWS.TOD")).size(), kWriters * kEach * NewsEntry::kSize);
  // next[w] is the number expected in writer w's next entry. The two writers may alternate in any
  // pattern, but the entries of one must keep their order with none lost or doubled.
  std::vector<int> next(kWriters, 0);
  for (const NewsEntry &e : entriesOf(dir.file("GPNEWS.TOD"))) {
    // The kind is used as an index into next below, so a damaged one has to stop the test here.
    ASSERT_TRUE(e.kind >= 0 && e.kind < kWriters);
    const char c = static_cast<char>('a' + e.kind);
    const std::string expected =
        std::string(1, c) + " " + std::to_string(next[e.kind]) + std::string(70, c);
    ASSERT_EQ(e.text.view(), expected.substr(0, 79));
    ASSERT_EQ(e.name.view(), std::string(24, c));
    ASSERT_EQ(e.otherName.view(), std::string(35, c));
    ++next[e.kind];
  }
  EXPECT_EQ(next, std::vector<int>(kWriters, kEach));
}

TEST(NewsView, EachKindIsLaidOutWithItsLineCount) {
  struct Case {
    int16_t kind;
    std::string shown; // plain text
    int lines;
  };
  const std::string pad53(53, ' '), pad12(12, ' ');
  // For kinds 0 to 6 the count equals the number of line ends shown. Kinds outside that range
  // print nothing but still count as 2 lines, which matters to the screen counting in showNews.
  const Case cases[] = {
      {0, "\n\rT`\n\r", 2},
      {1, "\n\rT`\n\r" + pad53 + "Ann\n\r", 3},
      {2, "\n\rAnn got BUSTED today for T`\n\r", 2},
      {3, "\n\rAnn T`\n\r", 2},
      {4, "\n\rAnn beat up Ben\n\r\"T`\" Screams Ann\n\r", 3},
      {5, "\n\rAnn was beat up by Ben\n\r\"T`\" Whispers Ann In Pain\n\r", 3},
      {6, "\n\rT`\n\r" + pad12 + "Ann from Ben\n\r", 3},
      {7, "", 2},
      {-1, "", 2},
  };
  for (const Case &c : cases) {
    GameWorld world;
    // A backquote ending the text must not swallow the code of the piece after it.
    const int lines =
        showNewsEntry(*world.ctx.display, NewsEntry::make("T``", "`!Ann", "Ben", c.kind));
    EXPECT_EQ(lines, c.lines) << c.kind;
    EXPECT_EQ(world.kit->text(), c.shown) << c.kind;
  }
}

// The full stop keeps a search for "event 1." from matching "event 10.". Kind 3 takes two lines,
// the figure the More tests count with.
NewsEntry numbered(int i) {
  return NewsEntry::make("event " + std::to_string(i) + ".", "P", "", 3);
}

std::vector<NewsEntry> numberedEntries(int from, int count) {
  std::vector<NewsEntry> out;
  for (int i = from; i < from + count; ++i)
    out.push_back(numbered(i));
  return out;
}

TEST(ShowNews, MissingFilesAreCreatedEmpty) {
  GameWorld world;
  world.kit->queueKeys("YQ");
  showNews(world.ctx);
  for (const char *name : {"GPNEWS.TOD", "GPNEWS.YES"}) {
    // This has to be an ASSERT because file_size throws when the file is missing.
    ASSERT_TRUE(std::filesystem::exists(world.dir.file(name))) << name;
    EXPECT_EQ(std::filesystem::file_size(world.dir.file(name)), 0u) << name;
  }
  EXPECT_TRUE(world.inOrder({world.line(kLineTodayEmpty), world.line(kLineNewsChoice) + "Y",
                             world.line(kLineYesterdayEmpty), world.line(kLineNewsChoice) + "Q"}));
  EXPECT_EQ(world.kit->keysLeft(), 0u);
}

TEST(ShowNews, ShortFilesCountAsEmptyAndAreEmptied) {
  struct Case {
    size_t bytes;
    bool empty;
  };
  // 142 bytes is one short of a record and 143 is exactly one, so the pair fixes the boundary.
  for (const Case c : {Case{142, true}, Case{1, true}, Case{143, false}}) {
    GameWorld world;
    const auto one = encoded(numbered(1));
    writeBytes(world.dir.file("GPNEWS.TOD"),
               std::vector<uint8_t>(one.begin(), one.begin() + static_cast<long>(c.bytes)));
    world.kit->queueKeys("\r");
    showNews(world.ctx);
    EXPECT_EQ(world.count(world.line(kLineTodayEmpty)), c.empty ? 1 : 0) << c.bytes;
    EXPECT_EQ(world.count("event 1."), c.empty ? 0 : 1) << c.bytes;
    EXPECT_EQ(std::filesystem::file_size(world.dir.file("GPNEWS.TOD")), c.empty ? 0u : 143u);
  }
}

TEST(ShowNews, PartialLastEntryIsNotShown) {
  GameWorld world;
  writeNews(world.dir.file("GPNEWS.TOD"), numberedEntries(1, 2), 100);
  world.kit->queueKeys("Q");
  showNews(world.ctx);
  EXPECT_TRUE(world.inOrder({"P event 1.", "P event 2.", world.line(kLineNewsChoice) + "Q"}));
  EXPECT_EQ(world.count("ZZZ"), 0);
  EXPECT_EQ(world.count(world.line(kLineTodayEmpty)), 0);
}

TEST(ShowNews, MorePromptAfterTheEntryThatFillsTheScreen) {
  GameWorld world;
  world.kit->info().screenLength = 24;
  writeNews(world.dir.file("GPNEWS.TOD"), numberedEntries(1, 30));
  // Enter answers the first More and Y the second, so both are checked as a yes; Q is left for the
  // choice line.
  world.kit->queueKeys("\rYQ");
  showNews(world.ctx);
  // From 4, two lines an entry: the 10th reaches 24; from 0, the 12th after that reaches 24.
  EXPECT_TRUE(world.inOrder({"event 10.", "More (Y/n/=)", "event 11.", "event 22.", "More (Y/n/=)",
                             "event 23.", "event 30.", world.line(kLineNewsChoice)}));
  EXPECT_EQ(world.count("More (Y/n/=)"), 2);
  // The prompt is 12 characters long and is wiped by 12 spaces between two carriage returns.
  EXPECT_EQ(world.count("\r            \r"), 2);
}

TEST(ShowNews, NoAtMoreLeavesAtOnce) {
  GameWorld world;
  writeNews(world.dir.file("GPNEWS.TOD"), numberedEntries(1, 30));
  // N ends the viewer itself and not just the listing: the choice line is not shown afterwards.
  world.kit->queueKeys("N");
  showNews(world.ctx);
  EXPECT_EQ(world.count("event 11."), 0);
  EXPECT_EQ(world.count(world.line(kLineNewsChoice)), 0);
  EXPECT_EQ(world.kit->keysLeft(), 0u);
}

TEST(ShowNews, NonStopHoldsForTheOtherFileToo) {
  GameWorld world;
  writeNews(world.dir.file("GPNEWS.TOD"), numberedEntries(1, 30));
  writeNews(world.dir.file("GPNEWS.YES"), numberedEntries(101, 30));
  world.kit->queueKeys("=YQ");
  showNews(world.ctx);
  // Both files are long enough to need the prompt, so a count of one shows that = outlives the
  // switch to yesterday.
  EXPECT_EQ(world.count("More (Y/n/=)"), 1);
  EXPECT_TRUE(
      world.inOrder({"event 30.", "event 101.", "event 130.", world.line(kLineNewsChoice) + "Q"}));
}

// Counts the descriptors of this process open on a file.
int openDescriptors(const std::string &path) {
  int n = 0;
  std::error_code ec;
  // The entries here are links to the open files. The iterator's own descriptor points at the
  // directory and does not match. path must be spelled as the link target is, or the count stays
  // 0.
  for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(fd.path(), ignored) == path)
      ++n;
  }
  return n;
}

TEST(ShowNews, ClosedDuringMoreAndGoesOnWithEntriesAddedMeanwhile) {
  GameWorld world;
  const std::string path = world.dir.file("GPNEWS.TOD");
  writeNews(path, numberedEntries(1, 12));
  // -1 means the prompt has not been seen yet. It also keeps the hook from adding the entry twice.
  int openAtPrompt = -1;
  world.ctx.display->hooks().checkNotices = [&] {
    if (openAtPrompt == -1 && world.count("More (Y/n/=)") == 1) {
      openAtPrompt = openDescriptors(path);
      addNews(world.ctx, "event 13.", "P", "", kNewsEvent); // another node, meanwhile
    }
  };
  world.kit->queueKeys("\rQ");
  showNews(world.ctx);
  // 0 proves two things: the hook did run at the prompt, and the file was closed while waiting.
  EXPECT_EQ(openAtPrompt, 0);
  EXPECT_TRUE(world.inOrder(
      {"event 10.", "More (Y/n/=)", "event 11.", "event 13.", world.line(kLineNewsChoice)}));
  EXPECT_EQ(world.count("event 13."), 1);
}

TEST(ShowNews, RipFrames) {
  for (bool entering : {false, true}) {
    GameWorld world({3000, 2000}, 0, /*rip=*/true);
    world.ctx.entering = entering;
    world.kit->queueKeys("Q");
    showNews(world.ctx);
    const auto &calls = world.kit->calls();
    auto has = [&](const std::string &call) {
      return std::find(calls.begin(), calls.end(), call) != calls.end();
    };
    // FRAME.RIP is sent unless the player is just entering; the other two frames are sent in both
    // cases.
    EXPECT_EQ(has("file FRAME.RIP"), !entering);
    EXPECT_TRUE(has("file FRAME3.RIP"));
    EXPECT_TRUE(has("file FRAME2.RIP"));
    EXPECT_FALSE(has("clear"));
  }
}

TEST(RotateNews, YesterdayBecomesTodayAndTodayStartsEmpty) {
  GameWorld world;
  writeNews(world.dir.file("GPNEWS.TOD"), numberedEntries(1, 3));
  // The lower-case name checks that the old file is replaced: on a case-sensitive file system a
  // second one could otherwise remain beside it.
  writeNews(world.dir.file("gpnews.yes"), numberedEntries(50, 7));
  ASSERT_TRUE(rotateNews(*world.ctx.store));
  EXPECT_EQ(std::filesystem::file_size(world.dir.file("GPNEWS.TOD")), 0u);
  EXPECT_EQ(entriesOf(world.ctx.store->gamePath("GPNEWS.YES")), numberedEntries(1, 3));
  EXPECT_EQ(matchingNames(world.dir.path(), "GPNEWS.YES").size(), 1u);
}

} // namespace
} // namespace gp
