#include "kitlayer/linux/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace gp {
namespace {

TEST(Cp437, GlyphsBecomeUtf8) {
  struct Case {
    uint8_t byte;
    const char *utf8;
  };
  const Case cases[] = {
      {0xC9, "\u2554"}, // double box corner, top left
      {0xCD, "\u2550"}, // double horizontal
      {0xBB, "\u2557"}, // double box corner, top right
      {0xBA, "\u2551"}, // double vertical
      {0xB0, "\u2591"}, // light shade
      {0xFF, "\u00A0"}, // no-break space
      {0x80, "\u00C7"}, {0xE1, "\u00DF"}, {0xDB, "\u2588"}, {0xFE, "\u25A0"},
      {0x01, "\u263A"}, {0x03, "\u2665"}, {0x10, "\u25BA"}, {0x1F, "\u25BC"},
      {0x7F, "\u2302"}, {'A', "A"},       {'~', "~"},
  };
  for (const Case &c : cases) {
    const std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(cp437ToUtf8(byte), c.utf8) << "byte 0x" << std::hex << int{c.byte};
  }
}

TEST(Cp437, EveryByteHasItsOwnCharacterAndMapsBack) {
  std::set<char32_t> seen;
  for (int c = 0; c < 256; ++c) {
    const char32_t u = cp437ToUnicode(static_cast<uint8_t>(c));
    EXPECT_TRUE(seen.insert(u).second)
        << "byte 0x" << std::hex << c << " shares U+" << static_cast<uint32_t>(u);
    EXPECT_EQ(unicodeToCp437(u), c);
  }
  EXPECT_EQ(unicodeToCp437(0x4E00), -1); // no CJK in code page 437
  EXPECT_EQ(unicodeToCp437(0x110000), -1);
}

TEST(Cp437, ControlsAndEscapeSequencesPassThrough) {
  const std::string controls = "a\r\nb\bc\ad\te\x0c";
  EXPECT_EQ(cp437ToUtf8(controls), controls);
  EXPECT_EQ(cp437ToUtf8("\x1b[1;37mX\x1b[2J\x1b[H\x1b[K\x1b"),
            "\x1b[1;37mX\x1b[2J\x1b[H\x1b[K\x1b");
  // A high byte cannot belong to a sequence: it ends it and is shown.
  EXPECT_EQ(cp437ToUtf8("\x1b[1\xC9"), "\x1b[1\u2554");
  // A glyph byte right after ESC is shown too.
  EXPECT_EQ(cp437ToUtf8("\x1b\x03"), "\x1b\u2665");
}

TEST(Cp437, StreamKeepsSequencesAcrossAnySplit) {
  const std::string text = "\x1b[1;33;44m\xC9\xCD\xBB\x1b[0m \x03\x1b[12;40H\xB0\x1b"
                           "7\xFF\r\n\x1b[?25l\x10";
  const std::string whole = cp437ToUtf8(text);
  for (size_t split = 0; split <= text.size(); ++split) {
    Cp437ToUtf8Stream stream;
    std::string out;
    stream.translate(std::string_view(text).substr(0, split), out);
    stream.translate(std::string_view(text).substr(split), out);
    EXPECT_EQ(out, whole) << "split at " << split;
  }
}

TEST(Cp437, Utf8EncodingOfEveryLength) {
  struct Case {
    char32_t u;
    std::string utf8;
  };
  const Case cases[] = {
      {0x41, "A"},
      {0xE9, "\xC3\xA9"},
      {0x2554, "\xE2\x95\x94"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0xD800, "\xEF\xBF\xBD"},   // a lone surrogate is not a character
      {0x110000, "\xEF\xBF\xBD"}, // beyond Unicode
  };
  for (const Case &c : cases) {
    std::string out;
    appendUtf8(out, c.u);
    EXPECT_EQ(out, c.utf8) << "U+" << std::hex << static_cast<uint32_t>(c.u);
  }
}

} // namespace
} // namespace gp
