// The ten-best files: byte layouts, the insertion of a winner, the result lines, the league list
// and the display at start-up.
#include <thread>

#include "common/le.h"
#include "common/line_numbers.h"
#include "game/lists/ten_best.h"
#include "tests/lists/lists_fixture.h"

namespace gp::testing {
namespace {

// Pins the layouts of the two ten-best records, then tests how a winner is inserted and how the
// lists are shown. The insertion tests put a file in the fixture's directory, make the store's
// player the winner, call the entering function, and compare the file's bytes and the result
// lines. The expected files are built with the records' own encoders, so the byte-for-byte test
// underpins the rest. The transcript grows until it is cleared, so a test that checks several
// calls has to clear it in between.
std::string tenBestBytes(std::string_view name, uint32_t points) {
  TenBestEntry e;
  e.name.set(name);
  e.points = points;
  std::array<uint8_t, TenBestEntry::kSize> b{};
  e.encode(b);
  return std::string(b.begin(), b.end());
}

std::string leagueBytes(std::string_view name, uint32_t points, std::string_view address) {
  LeagueTenBestEntry e;
  e.name.set(name);
  e.points = points;
  e.address.set(address);
  std::array<uint8_t, LeagueTenBestEntry::kSize> b{};
  e.encode(b);
  return std::string(b.begin(), b.end());
}

// Names and points of the entries of a ten-best file of size-byte entries.
std::vector<std::pair<std::string, uint32_t>> entries(const std::string &bytes, size_t size) {
  // Reads the raw bytes instead of using decode, so one function serves both files: each record
  // starts with a 25-byte name followed by the points, and only the step differs. An incomplete
  // tail is skipped without notice, so callers who care about it must check the file size too.
  std::vector<std::pair<std::string, uint32_t>> out;
  for (size_t off = 0; off + size <= bytes.size(); off += size) {
    const char *p = bytes.data() + off;
    out.emplace_back(std::string(p, strnlen(p, 25)),
                     le::loadU32(reinterpret_cast<const uint8_t *>(p) + 25));
  }
  return out;
}

TEST(TenBestRecords, EncodeByteForByte) {
  TenBestEntry e;
  e.name.set("`@Ace");
  e.points = 0x01020304;
  std::array<uint8_t, TenBestEntry::kSize> b{};
  e.encode(b);
  // The bytes not listed are zero, so the comparison also proves that nothing stray is written
  // after the name.
  std::array<uint8_t, TenBestEntry::kSize> expected{'`', '@', 'A', 'c', 'e'};
  expected[25] = 0x04;
  expected[26] = 0x03;
  expected[27] = 0x02;
  expected[28] = 0x01;
  EXPECT_EQ(b, expected);
  EXPECT_EQ(TenBestEntry::decode(b), e);

  LeagueTenBestEntry l;
  l.name.set("Ace");
  // Above 2147483647, the signed 32-bit limit, so points handled as signed would show up.
  l.points = 4000000000u;
  l.address.set("1:234/567");
  std::array<uint8_t, LeagueTenBestEntry::kSize> lb{};
  l.encode(lb);
  std::array<uint8_t, LeagueTenBestEntry::kSize> lexpected{'A', 'c', 'e'};
  le::storeU32(lexpected.data() + 25, 4000000000u);
  const std::string_view address = "1:234/567";
  std::copy(address.begin(), address.end(), lexpected.begin() + 29);
  EXPECT_EQ(lb, lexpected);
  EXPECT_EQ(LeagueTenBestEntry::decode(lb), l);

  // A name field without its NUL reads as all 25 characters; a long name is cut to 24.
  std::array<uint8_t, TenBestEntry::kSize> full{};
  full.fill('N');
  EXPECT_EQ(TenBestEntry::decode(full).name.view(), std::string(25, 'N'));
  // Setting keeps the last byte for the NUL, which is why writing allows one character less than
  // reading.
  e.name.set(std::string(30, 'L'));
  EXPECT_EQ(e.name.view(), std::string(24, 'L'));
}

class TenBestTest : public ListsTest {
protected:
  // The entering functions take the name and points from the store's player, so this has to run
  // before them.
  void winner(std::string_view name, uint32_t points) {
    ctx.store->player().name.set(name);
    ctx.store->player().points = points;
  }
  std::string tenBest() const { return readFile(dir.file("GPBEST.TEN")); }
  // Result lines shown, in order.
  std::vector<int> resultLines() {
    // The search goes line by line, so hits come grouped by line number. Keeping the position
    // first in the pair lets the sort restore the order in which they were shown.
    std::vector<std::pair<size_t, int>> found;
    for (int n : {kLineTenBestEntered, kLineTenBestTooFew, kLineTenBestFirst}) {
      const std::string text = line(n);
      for (size_t at = kit->text().find(text); at != std::string::npos;
           at = kit->text().find(text, at + 1))
        found.emplace_back(at, n);
    }
    std::sort(found.begin(), found.end());
    std::vector<int> out;
    for (auto &f : found)
      out.push_back(f.second);
    return out;
  }
};

TEST_F(TenBestTest, WinnerGoesBeforeEqualPointsAndTheTenthDropsOut) {
  using List = std::vector<std::pair<std::string, uint32_t>>;
  // Names follow the starting position (E0, E1 and so on), so an entry that moved can be told from
  // one that was replaced.
  auto listOf = [](std::initializer_list<uint32_t> points) {
    List out;
    int i = 0;
    for (uint32_t p : points)
      out.emplace_back("E" + std::to_string(i++), p);
    return out;
  };
  struct Case {
    const char *what;
    List before;
    uint32_t points;
    List after;
    TenBestResult result;
    std::vector<int> lines;
  };
  const List ten = listOf({100, 90, 80, 70, 60, 50, 40, 30, 20, 10});
  List equalThird = ten;
  // Index 2 is the entry with 80, so the order becomes 100, 90, Winner 80, E2 80, 70. The
  // eleventh, with 10, then falls off.
  equalThird.insert(equalThird.begin() + 2, {"Winner", 80});
  equalThird.pop_back();
  List belowThree = listOf({300, 200, 100});
  // 50 is less than all three entries, but a list with fewer than ten still has room at the end.
  belowThree.emplace_back("Winner", 50);
  List aboveAll = listOf({300, 200, 100});
  aboveAll.insert(aboveAll.begin(), {"Winner", 1000});
  const Case cases[] = {
      {.what = "below the tenth",
       .before = ten,
       .points = 5,
       .after = ten,
       .result = TenBestResult::kTooFew,
       .lines = {kLineTenBestTooFew}},
      {.what = "equal to the third",
       .before = ten,
       .points = 80,
       .after = equalThird,
       .result = TenBestResult::kEntered,
       .lines = {kLineTenBestEntered}},
      {.what = "below three entries",
       .before = listOf({300, 200, 100}),
       .points = 50,
       .after = belowThree,
       .result = TenBestResult::kEntered,
       .lines = {kLineTenBestEntered}},
      {.what = "above all",
       .before = listOf({300, 200, 100}),
       .points = 1000,
       .after = aboveAll,
       .result = TenBestResult::kEntered,
       .lines = {kLineTenBestEntered}},
      {.what = "first ever",
       .before = {},
       .points = 7,
       .after = {{"Winner", 7}},
       .result = TenBestResult::kFirst,
       .lines = {kLineTenBestEntered, kLineTenBestFirst}},
  };
  for (const Case &c : cases) {
    // Each case needs its own start: a file left by the case before would turn "first ever" into
    // an ordinary entry.
    std::filesystem::remove(dir.file("GPBEST.TEN"));
    if (!c.before.empty()) {
      std::string bytes;
      for (const auto &[name, points] : c.before)
        bytes += tenBestBytes(name, points);
      writeFile(dir.file("GPBEST.TEN"), bytes);
    }
    // Made anew for every case, because the call is expected to remove it, even when the winner
    // has too few points and the list stays as it was.
    writeFile(dir.file("SENTBEST.TEN"), "");
    kit->clearOutput();
    winner("Winner", c.points);
    EXPECT_EQ(enterTenBest(ctx), c.result) << c.what;
    EXPECT_EQ(entries(tenBest(), TenBestEntry::kSize), c.after) << c.what;
    // Catches a partial entry at the end, which the comparison above would skip.
    EXPECT_EQ(tenBest().size() % TenBestEntry::kSize, 0u) << c.what;
    EXPECT_EQ(resultLines(), c.lines) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir.file("SENTBEST.TEN"))) << c.what;
  }
}

TEST_F(TenBestTest, EntriesMoveWholeAndAPartialTailIsOverwritten) {
  // Bytes after the name's NUL travel with their entry.
  std::string first = tenBestBytes("Old", 500);
  // Byte 10 lies behind the NUL of "Old" but inside the 25-byte name field, so it is lost if an
  // entry is rebuilt from its text alone.
  first[10] = 'x';
  writeFile(dir.file("GPBEST.TEN"), first + tenBestBytes("Low", 100) + std::string(11, '\x7f'));
  winner("Winner", 300);
  EXPECT_EQ(enterTenBest(ctx), TenBestResult::kEntered);
  // The 11 stray bytes must be gone: Winner takes the second place, and Low moves over the place
  // where they began.
  EXPECT_EQ(tenBest(), first + tenBestBytes("Winner", 300) + tenBestBytes("Low", 100));

  winner("Last", 1);
  EXPECT_EQ(enterTenBest(ctx), TenBestResult::kEntered);
  EXPECT_EQ(tenBest().size(), 4 * TenBestEntry::kSize);
}

TEST_F(TenBestTest, InTheLeagueOnlyTheLeagueListSpeaks) {
  ctx.settings.interBbs = true;
  winner("Winner", 900);
  // The result is still reported to the caller; only the lines on the screen are held back.
  // Otherwise the winner would read them twice, once for each list.
  EXPECT_EQ(enterTenBest(ctx), TenBestResult::kFirst);
  EXPECT_TRUE(resultLines().empty());

  EXPECT_EQ(enterLeagueTenBest(ctx, "1:2/3"), TenBestResult::kFirst);
  EXPECT_EQ(resultLines(), (std::vector<int>{kLineTenBestEntered, kLineTenBestFirst}));
  EXPECT_EQ(readFile(dir.file("GPIBBEST.TEN")), leagueBytes("Winner", 900, "1:2/3"));

  // The same win again changes nothing and says nothing.
  kit->clearOutput();
  // Name, points and address all match an entry in the file, so it is not added again.
  EXPECT_EQ(enterLeagueTenBest(ctx, "1:2/3"), TenBestResult::kAlready);
  EXPECT_TRUE(resultLines().empty());
  EXPECT_EQ(readFile(dir.file("GPIBBEST.TEN")), leagueBytes("Winner", 900, "1:2/3"));

  // The same name and points from another BBS is another win; the address travels along.
  writeFile(dir.file("GPIBBEST.TEN"),
            leagueBytes("Far", 4000000000u, "9:9/9") + leagueBytes("Winner", 900, "1:2/3"));
  // The new 900 goes ahead of the old one, as equal points do in the local list, but stays behind
  // Far's 4000000000.
  EXPECT_EQ(enterLeagueTenBest(ctx, "2:2/2"), TenBestResult::kEntered);
  EXPECT_EQ(readFile(dir.file("GPIBBEST.TEN")), leagueBytes("Far", 4000000000u, "9:9/9") +
                                                    leagueBytes("Winner", 900, "2:2/2") +
                                                    leagueBytes("Winner", 900, "1:2/3"));
  EXPECT_EQ(resultLines(), (std::vector<int>{kLineTenBestEntered}));
}

TEST_F(TenBestTest, WinnersOnTwoNodesAtOnceAreAllEntered) {
  DoorContext other;
  ScriptedKit *otherKit = nullptr;
  build(other, otherKit);
  auto winMany = [](DoorContext &context, uint32_t base) {
    // Two nodes with five winners each fill the ten places exactly, so nobody drops out by rule,
    // and a missing entry means that one node overwrote the other's change.
    for (uint32_t i = 0; i < 5; ++i) {
      context.store->player().name.set("W" + std::to_string(base + i));
      context.store->player().points = base + i;
      enterTenBest(context);
    }
  };
  // Threads copy their arguments, so the contexts are passed by std::ref to reach the function as
  // the references it takes.
  std::thread a(winMany, std::ref(ctx), 100);
  std::thread b(winMany, std::ref(other), 200);
  a.join();
  b.join();
  std::vector<uint32_t> points;
  for (const auto &e : entries(tenBest(), TenBestEntry::kSize))
    points.push_back(e.second);
  // All points differ, so the final order is the same however the two threads interleave.
  EXPECT_EQ(points, (std::vector<uint32_t>{204, 203, 202, 201, 200, 104, 103, 102, 101, 100}));
}

TEST_F(TenBestTest, ShownWithNumbersCodedNamesAndPointsThenEnter) {
  // No file: nothing at all, and no key is waited for.
  showTenBest(ctx);
  EXPECT_TRUE(kit->output().empty());
  EXPECT_TRUE(kit->calls().empty());

  writeFile(dir.file("GPBEST.TEN"),
            tenBestBytes("`@Big`%Boss", 1234567) + tenBestBytes("Second", 999));
  kit->queueKeys("\r");
  showTenBest(ctx);
  // Colour codes take no room in the column: "BigBoss" is padded as 7 characters, not as the 11
  // stored, which keeps the points aligned with the line below.
  EXPECT_TRUE(shows("1        BigBoss                   1,234,567\n\r"));
  EXPECT_TRUE(shows("2        Second                    999\n\r"));
  EXPECT_NE(kit->output().find("\x1b[0;1;31mBig\x1b[0;1;37mBoss"), std::string::npos);
  EXPECT_TRUE(shows(line(kLineRule)));
  EXPECT_TRUE(shows(line(kLinePressEnter)));
  EXPECT_EQ(kit->keysLeft(), 0u);
}

TEST_F(TenBestTest, LeagueListNamesTheWinnersBbs) {
  writeFile(dir.file("GPIBBEST.TEN"),
            leagueBytes("Ace", 123456, "1:2/3") + leagueBytes("Nobody", 10, "7:7/7"));
  kit->queueKeys("\r");
  // The list holds only addresses; this callback supplies the BBS name. For an unknown address the
  // entry is still shown, with the name left empty.
  showLeagueTenBest(ctx, [](std::string_view address) -> std::optional<std::string> {
    if (address == "1:2/3")
      return "Neon Alley BBS";
    return std::nullopt;
  });
  EXPECT_TRUE(shows("Ace                       123,456       Neon Alley BBS\n\r"));
  EXPECT_TRUE(shows("Nobody                    10            \n\r"));
  EXPECT_EQ(kit->keysLeft(), 0u);
}

} // namespace
} // namespace gp::testing
