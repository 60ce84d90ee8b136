#include "kitlayer/linux/avatar_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace gp {
namespace {

using namespace std::string_literals;

std::string decode(std::string_view avatar) {
  AvatarToAnsi decoder;
  std::string ansi;
  decoder.feed(avatar, ansi);
  return ansi;
}

TEST(AvatarToAnsi, EveryAvt0Command) {
  const struct {
    std::string avatar;
    std::string ansi;
  } cases[] = {
      {"plain text\r\n", "plain text\r\n"},
      {"\x0c", "\x1b[0;36;40m\x1b[2J\x1b[H"}, // a clear sets cyan
      {"\x16\x01\x0e", "\x1b[0;1;33;40m"},
      {"\x16\x01\x8e", "\x1b[0;1;33;40m"}, // the attribute's blink bit is not taken
      {"\x16\x01\x0e\x16\x02", "\x1b[0;1;33;40m\x1b[5m"},
      {"\x16\x03\x16\x04\x16\x05\x16\x06", "\x1b[A\x1b[B\x1b[D\x1b[C"},
      {"\x16\x07", "\x1b[K"},
      {"\x16\x08\x05\x0a", "\x1b[5;10H"},
      {"\x16\x08\x00\x00"s, "\x1b[1;1H"},
      {"\x19-\x05", "-----"},
      {"\x19=\x00x"s, "x"},
      // AVT/0+ commands with arguments are consumed whole.
      {"\x16\x0a\x01\x02\x03\x04\x05"
       "a",
       "a"},
      {"\x16\x0c\x07\x02\x03"
       "b",
       "b"},
      {"\x16\x0d\x07*\x02\x03"
       "c",
       "c"},
      {"\x16\x19\x02"
       "ab\x03"
       "d",
       "d"},
      {"\x16\x09\x16\x0e"
       "e",
       "e"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(decode(c.avatar), c.ansi) << testing::PrintToString(c.avatar);
  }
}

TEST(AvatarToAnsi, SplitAtEveryByteGivesTheSame) {
  const std::string stream = "\x0c\x16\x01\x1fTitle\x16\x08\x03\x04\x19*\x0a\x16\x07"
                             "\x16\x19\x03"
                             "xyz\x02!\x16\x02\x16\x0a\x01\x02\x03\x04\x05end";
  const std::string whole = decode(stream);
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    AvatarToAnsi decoder;
    std::string ansi;
    decoder.feed(std::string_view(stream).substr(0, cut), ansi);
    decoder.feed(std::string_view(stream).substr(cut), ansi);
    EXPECT_EQ(ansi, whole) << "cut at " << cut;
  }
}

} // namespace
} // namespace gp
