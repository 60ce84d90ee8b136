#include "kitlayer/linux/console_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gp {
namespace {

using K = SysopKey;

struct Decoded {
  std::string passOn;
  std::vector<SysopKey> keys;
  bool operator==(const Decoded &) const = default;
};

Decoded decode(const std::vector<std::string_view> &pieces) {
  ConsoleKeyDecoder decoder;
  Decoded d;
  for (std::string_view p : pieces)
    decoder.feed(p, d.passOn, d.keys);
  decoder.flush(d.passOn);
  return d;
}

TEST(ConsoleKeyDecoder, FunctionKeysAtEverySplitPoint) {
  const struct {
    const char *what;
    std::string input;
    Decoded expected;
  } table[] = {
      {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {"", {K::F1, K::F2, K::F3, K::F4}}},
      {"xterm F5-F10",
       "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {"", {K::F5, K::F6, K::F7, K::F8, K::F9, K::F10}}},
      {"rxvt F1-F4", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {"", {K::F1, K::F2, K::F3, K::F4}}},
      {"Linux console F1-F5", "\x1b[[A\x1b[[E", {"", {K::F1, K::F5}}},
      {"Alt-F1 forms", "\x1b[1;3P\x1b[11;3~\x1b[23~", {"", {K::AltF1, K::AltF1, K::AltF1}}},
      {"Alt letters",
       "a\x1b"
       "cb\x1bJ\x1bh",
       {"ab\x1bh", {K::AltC, K::AltJ}}},
      {"cursor keys and position reports pass on",
       "\x1b[A\x1b[12;40R\x1bOA",
       {"\x1b[A\x1b[12;40R\x1bOA", {}}},
      {"other Alt letter passes on", "\x1bx", {"\x1bx", {}}},
      {"Escape twice", "\x1b\x1b", {"\x1b\x1b", {}}},
      {"Escape then a control", "\x1b\r", {"\x1b\r", {}}},
      {"broken sequence passes on", "\x1b[1\rz", {"\x1b[1\rz", {}}},
      {"over-long sequence passes on",
       "\x1b[" + std::string(30, '1') + "~",
       {"\x1b[" + std::string(30, '1') + "~", {}}},
      {"modified F2 is not a sysop key", "\x1b[12;5~", {"\x1b[12;5~", {}}},
  };
  for (const auto &c : table) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decode({c.input}), c.expected);
    for (size_t cut = 1; cut < c.input.size(); ++cut) {
      std::string_view in(c.input);
      EXPECT_EQ(decode({in.substr(0, cut), in.substr(cut)}), c.expected) << "cut at " << cut;
    }
  }
}

TEST(ConsoleKeyDecoder, HoldsALoneEscapeUntilFlushed) {
  ConsoleKeyDecoder decoder;
  std::string passOn;
  std::vector<SysopKey> keys;
  decoder.feed("q\x1b", passOn, keys);
  EXPECT_EQ(passOn, "q");
  EXPECT_TRUE(decoder.pending());
  decoder.flush(passOn);
  EXPECT_EQ(passOn, "q\x1b");
  EXPECT_FALSE(decoder.pending());
}

TEST(Utf8InputDecoder, MapsToCodePage437AtEverySplitPoint) {
  const struct {
    std::string input, output;
  } table[] = {
      {"abc", "abc"},
      {"\xc3\xa9\xc3\xbc", "\x82\x81"}, // é ü
      {"\xe2\x95\x94", "\xc9"},         // box corner
      {"\xe2\x82\xac"
       "x",
       "x"}, // € has no code page 437 form
      {"\xc0\x80"
       "y",
       "y"}, // overlong NUL
      {"\xc3"
       "z",
       "z"}, // broken sequence
      {"\x80\xff"
       "w",
       "w"}, // stray bytes
      {"\xf0\x9f\x98\x80"
       "v",
       "v"}, // emoji
  };
  for (const auto &c : table) {
    for (size_t cut = 0; cut <= c.input.size(); ++cut) {
      Utf8InputDecoder decoder;
      std::string out;
      decoder.feed(std::string_view(c.input).substr(0, cut), out);
      decoder.feed(std::string_view(c.input).substr(cut), out);
      EXPECT_EQ(out, c.output) << "cut at " << cut;
    }
  }
}

} // namespace
} // namespace gp
