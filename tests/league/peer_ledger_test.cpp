// GPPEERS.DAT: two runs of one day that overlap both keep what they counted; a new day starts
// the counts again and keeps who signs.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "league/peer_ledger.h"
#include "tests/league/league_fixture.h"

namespace gp::league {
namespace {

using namespace gp::testing;

TEST(PeerLedger, OverlappingRunsAddUpAndANewDayStartsAgain) {
  LeagueDir dir;
  const std::time_t today = kFixedTime, tomorrow = kFixedTime + 24 * 3600;
  PeerLedger first(dir.path(), today), second(dir.path(), today);
  EXPECT_TRUE(first.admit("1:2/4", "NEWS", 3, 5));
  EXPECT_TRUE(second.admit("1:2/4", "NEWS", 2, 5));
  second.noteSigns("1:2/5");
  EXPECT_FALSE(second.admit("1:2/4", "NEWS", 4, 5)); // 2 + 4 would pass 5: nothing counted
  ASSERT_TRUE(first.save().ok());
  ASSERT_TRUE(second.save().ok());

  PeerLedger later(dir.path(), today);
  EXPECT_EQ(later.today("1:2/4", "NEWS"), 5u);
  EXPECT_FALSE(later.admit("1:2/4", "NEWS", 1, 5));
  EXPECT_TRUE(later.signs("1:2/5"));
  EXPECT_FALSE(later.signs("1:2/4"));

  PeerLedger next(dir.path(), tomorrow);
  EXPECT_EQ(next.today("1:2/4", "NEWS"), 0u);
  EXPECT_TRUE(next.admit("1:2/4", "NEWS", 5, 5));
  EXPECT_TRUE(next.signs("1:2/5"));
  ASSERT_TRUE(next.save().ok());
  EXPECT_EQ(PeerLedger(dir.path(), tomorrow).today("1:2/4", "NEWS"), 5u);
}

// A save that fails says where and why, and keeps the run's counts for a save that works.
TEST(PeerLedger, AFailedSaveSaysWhyAndKeepsTheCounts) {
  LeagueDir dir;
  PeerLedger ledger(dir.path(), kFixedTime);
  EXPECT_TRUE(ledger.admit("1:2/4", "NEWS", 3, 5));
  const std::string blocker = dir.path() + "/GPPEERS.NEW";
  std::filesystem::create_directory(blocker); // where the new file would be written
  const FileStatus failed = ledger.save();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "cannot create " + blocker + ": " + std::strerror(EISDIR));
  std::filesystem::remove(blocker);
  ASSERT_TRUE(ledger.save().ok());
  EXPECT_EQ(PeerLedger(dir.path(), kFixedTime).today("1:2/4", "NEWS"), 3u);
}

} // namespace
} // namespace gp::league
