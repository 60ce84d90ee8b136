/*
 * Checks that cleaning turns each control byte into one space and keeps the length, and that a
 * fixed field is also zeroed behind its first NUL.
 */
#include "common/typable_text.h"

#include <gtest/gtest.h>

namespace gp {
namespace {

TEST(TypableText, ControlsBecomeSpacesColourCodesAndHighBytesStay) {
  // "\x1b" and "c" are separate literals because the hex escape would otherwise take in the c; the
  // NUL case passes length 3, or the view would end at x.
  struct Case {
    std::string_view in, out;
  } const cases[] = {
      {"plain `4red`` text", "plain `4red`` text"},
      {"Hi \x1b[;;;;;;;;;;;;;;;;;;;;m there", "Hi  [;;;;;;;;;;;;;;;;;;;;m there"},
      {"\x1b"
       "c",
       " c"},
      {"Bob\rX\r255", "Bob X 255"},
      {"a\nb\x07\x08\x09\x0c\x7f", "a b     "},
      {std::string_view("x\0y", 3), "x y"},
      {"\x80\x9b\xb0\xff", "\x80\x9b\xb0\xff"}, // code page 437 glyphs, not C1 controls here
  };
  for (const Case &c : cases) {
    EXPECT_EQ(typableText(c.in), c.out) << c.in;
    // The check must be true exactly when cleaning changes nothing, so no case needs its own flag.
    EXPECT_EQ(allTypable(c.in), c.in == c.out) << c.in;
  }
}

TEST(TypableText, FixedFieldCleanedAndClearedBehindItsEnd) {
  FixedText<8> field;
  // The NUL at index 4 ends the text, so even the printable Z at 6 must become zero.
  const char bytes[8] = {'A', '\x1b', '[', 'm', '\0', '\x1b', 'Z', '\r'};
  std::copy(std::begin(bytes), std::end(bytes), field.bytes.begin());
  makeTypable(field);
  const char expected[8] = {'A', ' ', '[', 'm', '\0', '\0', '\0', '\0'};
  // Compares all 8 bytes, as a string comparison would stop at the NUL and miss leftovers.
  EXPECT_TRUE(std::equal(field.bytes.begin(), field.bytes.end(), std::begin(expected)));
}

} // namespace
} // namespace gp
