// The editor's field rules and its command line, without a screen.
#include <gtest/gtest.h>

#include "editor/editor_options.h"
#include "editor/record_edits.h"

namespace gp::editor {
namespace {

// The same digits are read in several ways: the wide fields stop at their largest value, while
// lowByte wraps around.
TEST(TypedNumber, TakesEachFieldsRange) {
  struct Case {
    std::string typed;
    uint32_t u32;
    int32_t i32;
    int16_t i16;
    uint8_t lowByte;
    uint8_t upTo100;
  };
  // 300 is 256 + 44, so its low byte is 44 while the limit gives 100. Twenty-five nines are 10^25
  // - 1, one below a multiple of 256, hence 255.
  const Case cases[] = {
      {"0", 0, 0, 0, 0, 0},
      {"150", 150, 150, 150, 150, 100},
      {"300", 300, 300, 300, 44, 100},
      {"32768", 32768, 32768, 32767, 0, 100},
      {"4294967296", 4294967295u, 2147483647, 32767, 0, 100},
      // 25 digits: far beyond any type, the low byte still exact (10^25 mod 256 = 0; + 7).
      {"1000000000000000000000007", 4294967295u, 2147483647, 32767, 7, 100},
      {"9999999999999999999999999", 4294967295u, 2147483647, 32767, static_cast<uint8_t>(0xff),
       100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    const std::optional<TypedNumber> n = TypedNumber::parse(c.typed);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->asUnsigned32(), c.u32);
    EXPECT_EQ(n->asSigned32(), c.i32);
    EXPECT_EQ(n->asSigned16(), c.i16);
    EXPECT_EQ(n->lowByte, c.lowByte);
    EXPECT_EQ(n->limitedTo(100), c.upTo100);
  }
  EXPECT_FALSE(TypedNumber::parse(""));
  EXPECT_FALSE(TypedNumber::parse("-5"));
  // An ability takes the low byte first and the limit second: 300 becomes 44, and 150 still fits a
  // byte and is cut to 100.
  EXPECT_EQ(abilityFrom(*TypedNumber::parse("300")), 44);
  EXPECT_EQ(abilityFrom(*TypedNumber::parse("150")), 100);
}

TEST(RecordEdits, HitPointsStayWithinTheirMaximum) {
  // An empty optional stands for a value that is not given and keeps what the record holds, 10 of
  // 15 here.
  struct Case {
    std::optional<int32_t> hp, max;
    int32_t wantHp, wantMax;
  };
  // A maximum of 0 is raised to 1 and pulls the old 10 down with it; a negative number of hit
  // points becomes 0.
  const Case cases[] = {
      {50, 20, 20, 20}, {std::nullopt, 0, 1, 1}, {5, std::nullopt, 5, 15}, {-3, 10, 0, 10}};
  for (const Case &c : cases) {
    UserRecord r;
    r.hitPoints = 10;
    r.maxHitPoints = 15;
    setHitPoints(r, c.hp, c.max);
    EXPECT_EQ(r.hitPoints, c.wantHp);
    EXPECT_EQ(r.maxHitPoints, c.wantMax);
  }
}

TEST(RecordEdits, PointsSetAgainKeepHitPointsInTheirField) {
  UserRecord r;
  r.identity = 0;
  r.hitPoints = 2147483000;
  // The first step adds 0.7 of 600000, which is 420000. From 2147483000 that would pass
  // 2147483647, the largest signed 32-bit value, so the sum has to stop there.
  r.maxHitPoints = 600000;
  setPoints(r, 144900);
  EXPECT_EQ(r.level, 20);
  EXPECT_EQ(r.hitPoints, 2147483647);
  // An identity outside the table leaves strength and defense alone.
  UserRecord odd;
  // 600 points still bring level 1; only the gains that depend on the identity are left out.
  odd.identity = 9;
  odd.strength = 3;
  setPoints(odd, 600);
  EXPECT_EQ(odd.level, 1);
  EXPECT_EQ(odd.strength, 3);
}

TEST(EditorOptions, MatchesOptionsByTheirStart) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    bool local;
    std::string drop, config;
    std::optional<int> node;
  };
  // 60 characters are refused for -P, while the 59 left by substr(1) are accepted for -C.
  const std::string longPath(60, 'x');
  const Case cases[] = {
      {{"-l"}, true, true, "", "", std::nullopt},
      {{"-Pdrop/dir", "-N7", "-cmy.cfg", "-rdbps", "-dv"}, true, false, "drop/dir", "my.cfg", 7},
      {{"-N"}, false, false, "", "", std::nullopt},
      {{"-N70000"}, false, false, "", "", std::nullopt},
      {{"-P" + longPath}, false, false, "", "", std::nullopt},
      {{"-C" + longPath.substr(1)}, true, false, "", longPath.substr(1), std::nullopt},
      {{"junk", "-Lx"}, true, true, "", "", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.front());
    std::string error;
    const std::optional<EditorOptions> o = parseEditorOptions(c.args, error);
    ASSERT_EQ(o.has_value(), c.ok) << error;
    // After a refusal there are no options to look at.
    if (!o)
      continue;
    EXPECT_EQ(o->local, c.local);
    EXPECT_EQ(o->dropDirectory, c.drop);
    EXPECT_EQ(o->configFile, c.config);
    EXPECT_EQ(o->node, c.node);
  }
}

// NoMultitasker gives a polling value of 0 whether it comes before or after PollingValue, so the
// last line does not simply win. Keywords match in any case.
TEST(EditorOptions, KeywordsOfTheEditor) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> lines;
    int polling;
    bool singleNode;
    std::string flags;
  };
  const Case cases[] = {
      {{}, 1500, false, ""},
      {{{"PollingValue", "900"}}, 900, false, ""},
      {{{"NoMultitasker", ""}, {"PollingValue", "900"}}, 0, false, ""},
      {{{"PollingValue", "900"}, {"NoMultitasker", ""}}, 0, false, ""},
      {{{"singlenodeonly", ""}, {"FLAGDIRECTORY", "C:flags"}}, 1500, true, "flags"},
  };
  for (const Case &c : cases) {
    Settings s;
    for (const auto &[keyword, value] : c.lines)
      EXPECT_TRUE(applyEditorKeyword(s, keyword, value));
    EXPECT_EQ(s.pollingValue, c.polling);
    EXPECT_EQ(s.singleNodeOnly, c.singleNode);
    EXPECT_EQ(s.flagDirectory, c.flags);
  }
  // False tells the caller that the keyword is not one of the editor's.
  Settings s;
  EXPECT_FALSE(applyEditorKeyword(s, "FightsPerDay", "9"));
}

} // namespace
} // namespace gp::editor
