#include "kitlayer/linux/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gp {
namespace {

using namespace std::string_literals;

struct TelnetCase {
  const char *what;
  std::string input;
  std::string data;
  std::string replies;
};

// IAC and a verb/option pair as bytes.
std::string cmd(int verb, int option) {
  return {static_cast<char>(0xFF), static_cast<char>(verb), static_cast<char>(option)};
}

const std::vector<TelnetCase> &cases() {
  static const std::vector<TelnetCase> table = {
      {"plain text", "hello", "hello", ""},
      {"IAC IAC is one 0xFF",
       "a\xff\xff"
       "b",
       "a\xff"
       "b",
       ""},
      {"two-byte commands dropped",
       "a\xff\xf1"
       "b\xff\xf9"
       "c",
       "abc", ""},
      {"CR NUL is Enter", "a\r\0b"s, "a\rb", ""},
      {"CR LF is Enter", "a\r\nb", "a\rb", ""},
      {"lone LF is Enter", "a\nb", "a\rb", ""},
      {"CR CR is two", "\r\r", "\r\r", ""},
      {"CR LF LF is two", "\r\n\n", "\r\r", ""},
      {"LF after CR across a command", "\r\xff\xf1\n", "\r", ""},
      {"NUL alone dropped", "a\0b"s, "ab", ""},
      {"confirmations of our offers are not answered",
       cmd(253, 1) + cmd(253, 3) + cmd(251, 3) + cmd(251, 0) + "x", "x", ""},
      {"unknown DO refused once", cmd(253, 24) + cmd(253, 24) + "x", "x", cmd(252, 24)},
      {"unknown WILL refused once", cmd(251, 24) + cmd(251, 24), "", cmd(254, 24)},
      {"option code above 63 refused", cmd(253, 200), "", cmd(252, 200)},
      {"client may not echo", cmd(251, 1), "", cmd(254, 1)},
      {"DONT ECHO acknowledged, then DO ECHO agreed again", cmd(254, 1) + cmd(254, 1) + cmd(253, 1),
       "", cmd(252, 1) + cmd(251, 1)},
      {"WONT NAWS acknowledged once", cmd(252, 31) + cmd(252, 31), "", cmd(254, 31)},
      {"subnegotiation stripped",
       "a\xff\xfa\x18\x00VT100\xff\xf0"
       "b"s,
       "ab", ""},
      {"subnegotiation overflow skipped up to IAC SE",
       "a\xff\xfa\x18"s + std::string(1000, 'z') +
           "\xff\xf0"
           "b",
       "ab", ""},
      {"doubled IAC inside a subnegotiation",
       "\xff\xfa\x18\xff\xff\xff\xf0"
       "b",
       "b", ""},
      {"command inside an unterminated subnegotiation ends it",
       "\xff\xfa\x18"
       "abc" +
           cmd(251, 24) + "d",
       "d", cmd(254, 24)},
  };
  return table;
}

struct Result {
  std::string data, replies;
  bool operator==(const Result &) const = default;
};

Result feedPieces(const std::vector<std::string_view> &pieces) {
  TelnetDecoder decoder;
  Result r;
  for (std::string_view p : pieces)
    decoder.feed(p, r.data, r.replies);
  return r;
}

TEST(TelnetDecoder, SameResultAtEverySplitPoint) {
  for (const TelnetCase &c : cases()) {
    SCOPED_TRACE(c.what);
    const Result expected{c.data, c.replies};
    EXPECT_EQ(feedPieces({c.input}), expected);
    for (size_t cut = 0; cut <= c.input.size(); ++cut) {
      std::string_view in(c.input);
      EXPECT_EQ(feedPieces({in.substr(0, cut), in.substr(cut)}), expected) << "cut at " << cut;
    }
    std::vector<std::string_view> bytes;
    for (size_t i = 0; i < c.input.size(); ++i)
      bytes.push_back(std::string_view(c.input).substr(i, 1));
    EXPECT_EQ(feedPieces(bytes), expected) << "byte by byte";
  }
}

TEST(TelnetDecoder, WindowSizeFromNaws) {
  struct {
    std::string input;
    int columns, rows;
  } table[] = {
      {"\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"s, 80, 25},
      {"\xff\xfa\x1f\x00\xff\xff\x00\x30\xff\xf0"s, 255, 48}, // 0xFF doubled inside
      {"\xff\xfa\x1f\x00\x50\x00\xff\xf0"s, 0, 0},            // too short: ignored
  };
  for (const auto &c : table) {
    for (size_t cut = 0; cut <= c.input.size(); ++cut) {
      TelnetDecoder decoder;
      std::string data, replies;
      decoder.feed(std::string_view(c.input).substr(0, cut), data, replies);
      decoder.feed(std::string_view(c.input).substr(cut), data, replies);
      EXPECT_EQ(decoder.windowColumns(), c.columns);
      EXPECT_EQ(decoder.windowRows(), c.rows);
      EXPECT_EQ(data, "");
    }
  }
}

TEST(TelnetEscape, DoublesEveryIac) {
  EXPECT_EQ(telnetEscape("a\xff"
                         "b\xff\xff"),
            "a\xff\xff"
            "b\xff\xff\xff\xff");
  EXPECT_EQ(telnetEscape(""), "");
}

TEST(TelnetNegotiation, PutsTheClientInCharacterMode) {
  const std::string n = TelnetDecoder::negotiation();
  EXPECT_NE(n.find(cmd(251, 1)), std::string::npos); // WILL ECHO
  EXPECT_NE(n.find(cmd(251, 3)), std::string::npos); // WILL SUPPRESS-GO-AHEAD
  EXPECT_NE(n.find(cmd(253, 3)), std::string::npos); // DO SUPPRESS-GO-AHEAD
}

} // namespace
} // namespace gp
