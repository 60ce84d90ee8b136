#include "kitlayer/linux/terminal_encoder.h"

#include <gtest/gtest.h>

#include <functional>

namespace gp {
namespace {

TEST(AnsiColour, SgrForEveryKindOfChange) {
  struct Case {
    int from;
    uint8_t to;
    const char *codes;
  };
  const Case cases[] = {
      {-1, 0x07, "\x1b[0;37;40m"},     // unknown: everything
      {0x07, 0x07, ""},                // unchanged: nothing
      {0x07, 0x0F, "\x1b[1m"},         // bright on
      {0x0F, 0x07, "\x1b[0;37;40m"},   // bright off needs a reset
      {0x07, 0x87, "\x1b[5m"},         // blink on
      {0x87, 0x07, "\x1b[0;37;40m"},   // blink off needs a reset
      {0x07, 0x1F, "\x1b[1;44m"},      // bright and a blue background
      {0x0A, 0x0C, "\x1b[31m"},        // bright green to bright red
      {0x01, 0x04, "\x1b[31m"},        // PC blue 1 / red 4 swap places in ANSI
      {0x06, 0x03, "\x1b[36m"},        // brown to cyan
      {0x4E, 0x2E, "\x1b[42m"},        // background only
      {-1, 0xCE, "\x1b[0;1;5;33;41m"}, // everything at once
      {0x8F, 0x0F, "\x1b[0;1;37;40m"}, // blink off keeps bright
      {0x00, 0x70, "\x1b[47m"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ansiColourCodes(c.from, c.to), c.codes) << std::hex << c.from << " -> " << int{c.to};
  }
}

using Op = std::function<std::string(TerminalEncoder &)>;

struct EncoderCase {
  const char *name;
  Terminal type;
  std::vector<Op> before; // run first, output ignored
  Op op;
  std::string expected;
};

Op colour(uint8_t a) {
  return [a](TerminalEncoder &e) { return e.setColour(a); };
}
Op cursor(int row, int column) {
  return [row, column](TerminalEncoder &e) { return e.setCursor(row, column); };
}
Op repeat(char c, int n) {
  return [c, n](TerminalEncoder &e) { return e.repeat(c, n); };
}
const Op clearScreen = [](TerminalEncoder &e) { return e.clearScreen(); };
const Op clearToEol = [](TerminalEncoder &e) { return e.clearToEol(); };
const Op forget = [](TerminalEncoder &e) {
  e.forgetColour();
  return std::string();
};

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list)
    s += static_cast<char>(b);
  return s;
}

TEST(TerminalEncoder, CodesPerTerminalType) {
  const auto A = Terminal::Ansi, V = Terminal::Avatar, S = Terminal::Ascii;
  const EncoderCase cases[] = {
      {.name = "ansi first colour",
       .type = A,
       .before = {},
       .op = colour(0x1E),
       .expected = "\x1b[0;1;33;44m"},
      {.name = "ansi same colour",
       .type = A,
       .before = {colour(0x1E)},
       .op = colour(0x1E),
       .expected = ""},
      {.name = "ansi colour after forget",
       .type = A,
       .before = {colour(0x1E), forget},
       .op = colour(0x1E),
       .expected = "\x1b[0;1;33;44m"},
      {.name = "ansi clear, colour unknown",
       .type = A,
       .before = {},
       .op = clearScreen,
       .expected = "\x1b[0;37;40m\x1b[2J\x1b[H"},
      {.name = "ansi clear in known colour",
       .type = A,
       .before = {colour(0x1F)},
       .op = clearScreen,
       .expected = "\x1b[2J\x1b[H"},
      {.name = "ansi colour after clear",
       .type = A,
       .before = {colour(0x1F), clearScreen},
       .op = colour(0x1F),
       .expected = ""},
      {.name = "ansi eol", .type = A, .before = {}, .op = clearToEol, .expected = "\x1b[K"},
      {.name = "ansi cursor",
       .type = A,
       .before = {},
       .op = cursor(5, 10),
       .expected = "\x1b[5;10H"},
      {.name = "ansi cursor clamped",
       .type = A,
       .before = {},
       .op = cursor(0, 1000),
       .expected = "\x1b[1;255H"},
      {.name = "ansi repeat", .type = A, .before = {}, .op = repeat('-', 5), .expected = "-----"},

      {.name = "avatar colour",
       .type = V,
       .before = {},
       .op = colour(0x1F),
       .expected = bytes({0x16, 0x01, 0x1F})},
      {.name = "avatar same colour",
       .type = V,
       .before = {colour(0x1F)},
       .op = colour(0x1F),
       .expected = ""},
      {.name = "avatar blink",
       .type = V,
       .before = {},
       .op = colour(0x8E),
       .expected = bytes({0x16, 0x01, 0x0E, 0x16, 0x02})},
      {.name = "avatar clear", .type = V, .before = {}, .op = clearScreen, .expected = "\x0c"},
      {.name = "avatar colour after clear",
       .type = V,
       .before = {colour(0x1F), clearScreen},
       .op = colour(0x1F),
       .expected = bytes({0x16, 0x01, 0x1F})},
      {.name = "avatar colour after forget",
       .type = V,
       .before = {colour(0x1F), forget},
       .op = colour(0x1F),
       .expected = bytes({0x16, 0x01, 0x1F})},
      {.name = "avatar eol",
       .type = V,
       .before = {},
       .op = clearToEol,
       .expected = bytes({0x16, 0x07})},
      {.name = "avatar cursor",
       .type = V,
       .before = {},
       .op = cursor(5, 10),
       .expected = bytes({0x16, 0x08, 5, 10})},
      {.name = "avatar cursor clamped",
       .type = V,
       .before = {},
       .op = cursor(-3, 300),
       .expected = bytes({0x16, 0x08, 1, 254})},
      {.name = "avatar repeat",
       .type = V,
       .before = {},
       .op = repeat('-', 3),
       .expected = bytes({0x19, '-', 3})},
      {.name = "avatar short repeat",
       .type = V,
       .before = {},
       .op = repeat('x', 2),
       .expected = "xx"},
      {.name = "avatar long repeat",
       .type = V,
       .before = {},
       .op = repeat('=', 600),
       .expected = bytes({0x19, '=', 254, 0x19, '=', 254, 0x19, '=', 92})},
      {.name = "avatar repeat, short tail",
       .type = V,
       .before = {},
       .op = repeat('a', 256),
       .expected = bytes({0x19, 'a', 254}) + "aa"},
      {.name = "avatar repeat of a box line",
       .type = V,
       .before = {},
       .op = repeat('\xCD', 40),
       .expected = bytes({0x19, 0xCD, 40})},
      {.name = "avatar no repeat", .type = V, .before = {}, .op = repeat('a', -4), .expected = ""},

      {.name = "ascii colour", .type = S, .before = {}, .op = colour(0x1F), .expected = ""},
      {.name = "ascii clear", .type = S, .before = {}, .op = clearScreen, .expected = "\x0c"},
      {.name = "ascii eol", .type = S, .before = {}, .op = clearToEol, .expected = ""},
      {.name = "ascii cursor", .type = S, .before = {}, .op = cursor(5, 10), .expected = ""},
      {.name = "ascii repeat", .type = S, .before = {}, .op = repeat('*', 4), .expected = "****"},
  };
  for (const EncoderCase &c : cases) {
    auto encoder = makeEncoder(c.type);
    ASSERT_EQ(encoder->type(), c.type);
    for (const Op &op : c.before)
      op(*encoder);
    EXPECT_EQ(c.op(*encoder), c.expected) << c.name;
  }
}

TEST(TerminalEncoder, TracksTheColourItSent) {
  auto ansi = makeEncoder(Terminal::Ansi);
  EXPECT_EQ(ansi->currentColour(), -1);
  std::string out;
  for (uint8_t a : {0x07, 0x07, 0x0F, 0x0F, 0x07, 0x07})
    out += ansi->setColour(a);
  EXPECT_EQ(out, "\x1b[0;37;40m\x1b[1m\x1b[0;37;40m");
  EXPECT_EQ(ansi->currentColour(), 0x07);
  ansi->forgetColour();
  EXPECT_EQ(ansi->currentColour(), -1);
  EXPECT_EQ(makeEncoder(Terminal::Ascii)->currentColour(), -1);
}

} // namespace
} // namespace gp
