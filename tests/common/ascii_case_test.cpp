#include "common/ascii_case.h"

#include <gtest/gtest.h>

namespace gp {
namespace {

// Only A-Z and a-z fold: code page 437 letters such as 0x84 and 0x8E (a and A with umlaut) are
// different names, as they were on DOS.
TEST(AsciiCaseTest, FoldsOnlyAsciiLetters) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
    bool prefix; // b starts a
  };
  const Case cases[] = {
      {"MAINT.RUN", "maint.run", true, true},
      {"-IBBSI", "-ibbs", false, true},
      {"-C", "-CONFIG", false, false}, // a prefix longer than the text
      {"", "", true, true},
      {"\x84", "\x8e", false, false},
      {"[@]", "{`}", false, false}, // the bytes beside the letters stay apart
  };
  for (const Case &c : cases) {
    EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(startsWithIgnoringCase(c.a, c.b), c.prefix) << c.a << " / " << c.b;
  }
  EXPECT_EQ(asciiLowerCase("GPSPYDB.\x8E"), "gpspydb.\x8E");
  EXPECT_EQ(asciiUpperCase("u0000012.on"), "U0000012.ON");
}

} // namespace
} // namespace gp
