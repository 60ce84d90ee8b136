// The editor's field rules and its command line, without a screen.
#include <gtest/gtest.h>

#include "editor/editor_options.h"
#include "editor/record_edits.h"

namespace gp::editor {
namespace {

TEST(TypedNumber, TakesEachFieldsRange) {
  struct Case {
    std::string typed;
    uint32_t u32;
    int32_t i32;
    int16_t i16;
    uint8_t lowByte;
    uint8_t upTo100;
  };
  const Case cases[] = {
      {.typed = "0", .u32 = 0, .i32 = 0, .i16 = 0, .lowByte = 0, .upTo100 = 0},
      {.typed = "150", .u32 = 150, .i32 = 150, .i16 = 150, .lowByte = 150, .upTo100 = 100},
      {.typed = "300", .u32 = 300, .i32 = 300, .i16 = 300, .lowByte = 44, .upTo100 = 100},
      {.typed = "32768", .u32 = 32768, .i32 = 32768, .i16 = 32767, .lowByte = 0, .upTo100 = 100},
      {.typed = "4294967296",
       .u32 = 4294967295u,
       .i32 = 2147483647,
       .i16 = 32767,
       .lowByte = 0,
       .upTo100 = 100},
      // 25 digits: far beyond any type, the low byte still exact (10^25 mod 256 = 0; + 7).
      {.typed = "1000000000000000000000007",
       .u32 = 4294967295u,
       .i32 = 2147483647,
       .i16 = 32767,
       .lowByte = 7,
       .upTo100 = 100},
      {.typed = "9999999999999999999999999",
       .u32 = 4294967295u,
       .i32 = 2147483647,
       .i16 = 32767,
       .lowByte = static_cast<uint8_t>(0xff),
       .upTo100 = 100},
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
  EXPECT_EQ(abilityFrom(*TypedNumber::parse("300")), 44);
  EXPECT_EQ(abilityFrom(*TypedNumber::parse("150")), 100);
}

TEST(RecordEdits, HitPointsStayWithinTheirMaximum) {
  struct Case {
    std::optional<int32_t> hp, max;
    int32_t wantHp, wantMax;
  };
  const Case cases[] = {{.hp = 50, .max = 20, .wantHp = 20, .wantMax = 20},
                        {.hp = std::nullopt, .max = 0, .wantHp = 1, .wantMax = 1},
                        {.hp = 5, .max = std::nullopt, .wantHp = 5, .wantMax = 15},
                        {.hp = -3, .max = 10, .wantHp = 0, .wantMax = 10}};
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
  const std::string longPath(60, 'x');
  const Case cases[] = {
      {.args = {"-l"}, .ok = true, .local = true, .drop = "", .config = "", .node = std::nullopt},
      {.args = {"-Pdrop/dir", "-N7", "-cmy.cfg", "-rdbps", "-dv"},
       .ok = true,
       .local = false,
       .drop = "drop/dir",
       .config = "my.cfg",
       .node = 7},
      {.args = {"-N"}, .ok = false, .local = false, .drop = "", .config = "", .node = std::nullopt},
      {.args = {"-N70000"},
       .ok = false,
       .local = false,
       .drop = "",
       .config = "",
       .node = std::nullopt},
      {.args = {"-P" + longPath},
       .ok = false,
       .local = false,
       .drop = "",
       .config = "",
       .node = std::nullopt},
      {.args = {"-C" + longPath.substr(1)},
       .ok = true,
       .local = false,
       .drop = "",
       .config = longPath.substr(1),
       .node = std::nullopt},
      {.args = {"junk", "-Lx"},
       .ok = true,
       .local = true,
       .drop = "",
       .config = "",
       .node = std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.front());
    std::string error;
    const std::optional<EditorOptions> o = parseEditorOptions(c.args, error);
    ASSERT_EQ(o.has_value(), c.ok) << error;
    if (!o)
      continue;
    EXPECT_EQ(o->local, c.local);
    EXPECT_EQ(o->dropDirectory, c.drop);
    EXPECT_EQ(o->configFile, c.config);
    EXPECT_EQ(o->node, c.node);
  }
}

TEST(EditorOptions, KeywordsOfTheEditor) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> lines;
    int polling;
    bool singleNode;
    std::string flags;
  };
  const Case cases[] = {
      {.lines = {}, .polling = 1500, .singleNode = false, .flags = ""},
      {.lines = {{"PollingValue", "900"}}, .polling = 900, .singleNode = false, .flags = ""},
      {.lines = {{"NoMultitasker", ""}, {"PollingValue", "900"}},
       .polling = 0,
       .singleNode = false,
       .flags = ""},
      {.lines = {{"PollingValue", "900"}, {"NoMultitasker", ""}},
       .polling = 0,
       .singleNode = false,
       .flags = ""},
      {.lines = {{"singlenodeonly", ""}, {"FLAGDIRECTORY", "C:flags"}},
       .polling = 1500,
       .singleNode = true,
       .flags = "flags"},
  };
  for (const Case &c : cases) {
    Settings s;
    for (const auto &[keyword, value] : c.lines)
      EXPECT_TRUE(applyEditorKeyword(s, keyword, value));
    EXPECT_EQ(s.pollingValue, c.polling);
    EXPECT_EQ(s.singleNodeOnly, c.singleNode);
    EXPECT_EQ(s.flagDirectory, c.flags);
  }
  Settings s;
  EXPECT_FALSE(applyEditorKeyword(s, "FightsPerDay", "9"));
}

} // namespace
} // namespace gp::editor
