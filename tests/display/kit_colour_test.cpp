// Colour names of the kit's formatted output.
#include <gtest/gtest.h>

#include "kitlayer/kit.h"
#include "kitlayer/scripted_kit.h"

namespace gp {
namespace {

TEST(KitColourNames, Attributes) {
  struct Case {
    const char *name;
    int attribute;
  } cases[] = {
      {"bright green", 0x0A},  {"green", 0x02},        {"dark green", 0x02},
      {"bright", 0x0F},        {"bright white", 0x0F}, {"white", 0x07},
      {"red", 0x04},           {"bright red", 0x0C},   {"black white", 0x70},
      {"blue white", 0x71},    {"red white", 0x74},    {"black black", 0x00},
      {"blue on white", 0x71}, {"Bright Cyan", 0x0B},  {"flashing red", 0x84},
      {"yellow", 0x0E},        {"nonsense", -1},       {"", -1},
      {"green red blue", -1},  {"on red", -1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(kitColourAttribute(c.name), c.attribute) << c.name;
}

TEST(KitColourNames, PrintfSwitchesColoursAndKeepsUnknownBackquotes) {
  ScriptedKit kit;
  kit.kitPrintf("`bright`1. `bright green`N`green`owhere `x` %d", 5);
  EXPECT_EQ(kit.text(), "1. Nowhere `x` 5");
  ASSERT_GE(kit.colours().size(), 3u);
  EXPECT_EQ(kit.colours()[0], 0x0F);
  EXPECT_EQ(kit.colours()[1], 0x0A);
  EXPECT_EQ(kit.colours()[2], 0x02);
}

} // namespace
} // namespace gp
