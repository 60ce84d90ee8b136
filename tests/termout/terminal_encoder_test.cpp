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
      {"ansi first colour", A, {}, colour(0x1E), "\x1b[0;1;33;44m"},
      {"ansi same colour", A, {colour(0x1E)}, colour(0x1E), ""},
      {"ansi colour after forget", A, {colour(0x1E), forget}, colour(0x1E), "\x1b[0;1;33;44m"},
      {"ansi clear, colour unknown", A, {}, clearScreen, "\x1b[0;37;40m\x1b[2J\x1b[H"},
      {"ansi clear in known colour", A, {colour(0x1F)}, clearScreen, "\x1b[2J\x1b[H"},
      {"ansi colour after clear", A, {colour(0x1F), clearScreen}, colour(0x1F), ""},
      {"ansi eol", A, {}, clearToEol, "\x1b[K"},
      {"ansi cursor", A, {}, cursor(5, 10), "\x1b[5;10H"},
      {"ansi cursor clamped", A, {}, cursor(0, 1000), "\x1b[1;255H"},
      {"ansi repeat", A, {}, repeat('-', 5), "-----"},

      {"avatar colour", V, {}, colour(0x1F), bytes({0x16, 0x01, 0x1F})},
      {"avatar same colour", V, {colour(0x1F)}, colour(0x1F), ""},
      {"avatar blink", V, {}, colour(0x8E), bytes({0x16, 0x01, 0x0E, 0x16, 0x02})},
      {"avatar clear", V, {}, clearScreen, "\x0c"},
      {"avatar colour after clear",
       V,
       {colour(0x1F), clearScreen},
       colour(0x1F),
       bytes({0x16, 0x01, 0x1F})},
      {"avatar colour after forget",
       V,
       {colour(0x1F), forget},
       colour(0x1F),
       bytes({0x16, 0x01, 0x1F})},
      {"avatar eol", V, {}, clearToEol, bytes({0x16, 0x07})},
      {"avatar cursor", V, {}, cursor(5, 10), bytes({0x16, 0x08, 5, 10})},
      {"avatar cursor clamped", V, {}, cursor(-3, 300), bytes({0x16, 0x08, 1, 254})},
      {"avatar repeat", V, {}, repeat('-', 3), bytes({0x19, '-', 3})},
      {"avatar short repeat", V, {}, repeat('x', 2), "xx"},
      {"avatar long repeat",
       V,
       {},
       repeat('=', 600),
       bytes({0x19, '=', 254, 0x19, '=', 254, 0x19, '=', 92})},
      {"avatar repeat, short tail", V, {}, repeat('a', 256), bytes({0x19, 'a', 254}) + "aa"},
      {"avatar repeat of a box line", V, {}, repeat('\xCD', 40), bytes({0x19, 0xCD, 40})},
      {"avatar no repeat", V, {}, repeat('a', -4), ""},

      {"ascii colour", S, {}, colour(0x1F), ""},
      {"ascii clear", S, {}, clearScreen, "\x0c"},
      {"ascii eol", S, {}, clearToEol, ""},
      {"ascii cursor", S, {}, cursor(5, 10), ""},
      {"ascii repeat", S, {}, repeat('*', 4), "****"},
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
