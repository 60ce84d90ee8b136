#include "kitlayer/linux/terminal_replies.h"

#include <gtest/gtest.h>

namespace gp {
namespace {

struct Result {
  std::string keys;
  std::vector<TerminalReply> replies;
};

TerminalReply cpr(int row, int column) {
  TerminalReply r;
  r.kind = TerminalReply::CursorPosition;
  r.row = row;
  r.column = column;
  return r;
}

TerminalReply rip(std::string version) {
  TerminalReply r;
  r.kind = TerminalReply::Rip;
  r.ripVersion = std::move(version);
  return r;
}

std::string describe(const std::vector<TerminalReply> &replies) {
  std::string s;
  for (const TerminalReply &r : replies) {
    s += r.kind == TerminalReply::Rip
             ? "rip(" + r.ripVersion + ")"
             : "cpr(" + std::to_string(r.row) + "," + std::to_string(r.column) + ")";
  }
  return s;
}

// Feeds the pieces one after the other, then flushes (the input has gone quiet).
Result scan(const std::vector<std::string_view> &pieces) {
  ReplyScanner scanner;
  Result result;
  for (std::string_view piece : pieces)
    scanner.feed(piece, result.keys, result.replies);
  scanner.flushPending(result.keys, result.replies);
  EXPECT_FALSE(scanner.pending());
  return result;
}

struct Case {
  const char *name;
  std::string input;
  std::string keys;
  std::vector<TerminalReply> replies;
};

const std::string kLong = "\x1b[" + std::string(100, '1') + "A";

const Case kCases[] = {
    {"plain keys", "abc\r\x7f", "abc\r\x7f", {}},
    {"cursor report among keys", "x\x1b[12;40Ry", "xy", {cpr(12, 40)}},
    {"two reports", "\x1b[1;1R\x1b[25;80R", "", {cpr(1, 1), cpr(25, 80)}},
    {"huge numbers clamped", "\x1b[99999999999999999999;123456789R", "", {cpr(999, 999)}},
    {"numbers that would wrap", "\x1b[4294967297;4294967296R", "", {cpr(999, 999)}},
    {"empty and zero numbers", "\x1b[;5R\x1b[R\x1b[0;0R", "", {cpr(1, 5), cpr(1, 1), cpr(1, 1)}},
    {"three numbers is no report", "\x1b[1;2;3R", "", {}},
    {"private report is no report", "\x1b[?1;2R", "", {}},
    {"rip reply with line end", "RIPSCRIP015400\r\nQ", "Q", {rip("015400")}},
    {"rip reply without line end", "RIPSCRIP015400Q", "Q", {rip("015400")}},
    {"rip reply cut by other byte", "RIPSCRIP01!", "!", {rip("01")}},
    {"rip reply ended by quiet", "RIPSCRIP0154", "", {rip("0154")}},
    {"rip reply then escape key", "RIPSCRIP1\x1b", "\x1b", {rip("1")}},
    {"only one line end belongs to rip", "RIPSCRIP015400\r\n\r\n", "\r\n", {rip("015400")}},
    {"near miss is keys", "RIPSCRAP", "RIPSCRAP", {}},
    {"repeated R", "RRIPSCRIP015400", "R", {rip("015400")}},
    {"R alone is a key", "R", "R", {}},
    {"R then escape", "RI\x1b[A", "RI", {}},
    {"cursor keys dropped", "\x1b[A\x1b[B\x1b[C\x1b[Dz", "z", {}},
    {"keypad and function keys dropped", "\x1bOA\x1bOP\x1b[5~\x1b[15;5~\x1b[1;5C", "", {}},
    {"lone escape", "\x1b", "\x1b", {}},
    {"escape then letter", "\x1bx", "\x1bx", {}},
    {"escape escape", "\x1b\x1b", "\x1b\x1b", {}},
    {"escape before a cursor key", "\x1b\x1b[A", "\x1b", {}},
    {"escape and bracket typed", "\x1b[\r", "\x1b[\r", {}},
    {"escape and O typed", "\x1bO\r", "\x1bO\r", {}},
    {"broken sequence dropped", "\x1b[12\rq", "\rq", {}},
    {"quiet inside a sequence", "\x1b[12;", "", {}},
    {"overlong sequence", kLong, std::string(36, '1') + "A", {}},
    {"high and control bytes",
     std::string("\xff\x00\x9b\x01", 4),
     std::string("\xff\x00\x9b\x01", 4),
     {}},
    {"everything mixed",
     "ab\x1b[5;10Rcd\x1b[AefRIPSCRIP015400\r\ng",
     "abcdefg",
     {cpr(5, 10), rip("015400")}},
};

void expectResult(const Result &got, const Case &c, const std::string &how) {
  EXPECT_EQ(got.keys, c.keys) << c.name << ", " << how;
  EXPECT_EQ(describe(got.replies), describe(c.replies)) << c.name << ", " << how;
}

TEST(ReplyScanner, WholeInput) {
  for (const Case &c : kCases)
    expectResult(scan({c.input}), c, "whole");
}

TEST(ReplyScanner, SplitAtEveryByteBoundary) {
  for (const Case &c : kCases) {
    const std::string_view in = c.input;
    for (size_t split = 0; split <= in.size(); ++split) {
      expectResult(scan({in.substr(0, split), in.substr(split)}), c,
                   "split at " + std::to_string(split));
    }
    std::vector<std::string_view> bytes;
    for (size_t i = 0; i < in.size(); ++i)
      bytes.push_back(in.substr(i, 1));
    expectResult(scan(bytes), c, "byte by byte");
  }
}

TEST(ReplyScanner, HoldsOnlyWhatMayStillBeASequence) {
  ReplyScanner scanner;
  std::string keys;
  std::vector<TerminalReply> replies;
  scanner.feed("ab\x1b", keys, replies);
  EXPECT_EQ(keys, "ab");
  EXPECT_TRUE(scanner.pending());
  scanner.feed("[", keys, replies);
  EXPECT_TRUE(scanner.pending());
  scanner.feed("D", keys, replies);
  EXPECT_FALSE(scanner.pending());
  EXPECT_EQ(keys, "ab");

  scanner.feed("\x1b", keys, replies);
  scanner.flushPending(keys);
  EXPECT_EQ(keys, "ab\x1b");
  EXPECT_FALSE(scanner.pending());
  scanner.feed("[A", keys, replies); // after the quiet, no longer a sequence
  EXPECT_EQ(keys, "ab\x1b[A");

  // The line end of a RIP reply is only swallowed while the reply is fresh.
  scanner.feed("RIPSCRIP015400", keys, replies);
  scanner.flushPending(keys, replies);
  scanner.feed("\r", keys, replies);
  EXPECT_EQ(keys, "ab\x1b[A\r");
  EXPECT_EQ(describe(replies), "rip(015400)");
}

} // namespace
} // namespace gp
