#include "kitlayer/linux/vterm_shield.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "kitlayer/linux/avatar_decoder.h"
#include "kitlayer/linux/screen_model.h"

namespace gp {
namespace {

std::string shielded(std::string_view in) {
  VtermShield shield;
  std::string out;
  shield.filter(in, out);
  return out;
}

const std::string kSixteenSeparators = "\x1b[" + std::string(16, ';') + "m";
const std::string kTwentySeparators = "\x1b[" + std::string(20, ';') + "m";

TEST(VtermShield, PassesWhatTheGameSendsAndClampsOrDropsTheRest) {
  struct Case {
    std::string in, out;
  } const cases[] = {
      {"plain \xc3\xa9 text\r\n\x07\x08\t", "plain \xc3\xa9 text\r\n\x07\x08\t"},
      {"\x1b[0;1;33;44m\x1b[2J\x1b[H\x1b[12;40H\x1b[K\x1b[s\x1b[u\x1b[?25l",
       "\x1b[0;1;33;44m\x1b[2J\x1b[H\x1b[12;40H\x1b[K\x1b[s\x1b[u\x1b[?25l"},
      {"\x1b[38:2::10:20:30m\x1b[>c\x1b[ q", "\x1b[38:2::10:20:30m\x1b[>c\x1b[ q"},
      {"\033c\0337\0338\033#8", "\033c\0337\0338\033#8"},
      // Character sets and ESC % change how the library decodes text: dropped.
      {"a\033(0b\033)B\033%@c\033%Gd\033#[be\033##8f", "abcdbef"},
      // At most 16 parameters, each at most 9999.
      {kTwentySeparators, "\x1b[" + std::string(15, ';') + "m"},
      {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18H",
       "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16H"},
      {"\x1b[99999999999999999999999;0012C", "\x1b[9999;12C"},
      // The repeat, in every form, is dropped.
      {"x\x1b[b\x1b[5b\x1b[;;b", "x"},
      // Command strings dropped whole, to BEL, ST, CAN or a new sequence.
      {"a\x1b]0;title\x07"
       "b\x1bP1$r\x1b\\c\x1b_x\x18"
       "d\x1b^pm\x1b[1me",
       "abcd\x1b[1me"},
      // Malformed sequences read to their end unsent; a control or a character ends them and
      // is passed on; ESC starts a new one.
      {"\x1b[1 2m\x1b[1?m\x1b[??m\x1b[1!!!m\x1b!!!Fz", "z"},
      {"\x1b[12\rA\x1b[3\xc3\xa9"
       "B\x1b[4\x1b[5mC",
       "\rA\xc3\xa9"
       "B\x1b[5mC"},
      {"\x1b[1\x7f;2H\x1b\x7f"
       "D",
       "\x1b[1;2H\x1b"
       "D"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(shielded(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(VtermShield, SplitAtEveryByteGivesTheSame) {
  const std::string stream = "A\x1b[1;33;44mB" + kTwentySeparators + "\x1b]0;t\x1b\\C\x1b[99999b" +
                             "\x1b(0D\x1b[?1;2;3hE\x1bP\x1b\x1b[3;4HF\xe2\x94\x80\x1b[1 2mG";
  const std::string whole = shielded(stream);
  for (size_t a = 0; a <= stream.size(); ++a) {
    for (size_t b = a; b <= stream.size(); ++b) {
      VtermShield shield;
      std::string out;
      shield.filter(stream.substr(0, a), out);
      shield.filter(stream.substr(a, b - a), out);
      shield.filter(stream.substr(b), out);
      ASSERT_EQ(out, whole) << "split at " << a << " and " << b;
    }
  }
}

// Runs `use` in a child process: true when it ended normally within ten seconds. A crash or a
// hang of the library then fails the test instead of taking the test program with it.
bool survives(const std::function<void()> &use) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    use();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The sequences that crash or hang the library unshielded, each followed by more text, then a
// save, a restore and more text.
TEST(ScreenModelShield, SequencesTheLibraryCannotTakeNeitherCrashNorHang) {
  struct Case {
    const char *what;
    std::string ansi;
  } const cases[] = {
      {"16 separators", "Hi " + kSixteenSeparators + " there"},
      {"league news text", "Hi " + kTwentySeparators + " there"},
      {"private marker", "Hi \x1b[?" + std::string(40, ';') + "h there"},
      {"colons", "Hi \x1b[38" + std::string(30, ':') + "m there"},
      {"repeat after a reset", "\x1b"
                               "c\x1b[b there"},
      {"repeat at the start", "\x1b[999b there"},
      {"ESC # [ read as a control sequence", "x\033#[b there"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(survives([&] {
      ScreenModel model;
      for (int i = 0; i < 3; ++i)
        model.feed(c.ansi);
      ScreenBuffer saved;
      model.save(saved);
      model.restore(saved);
      model.feed(c.ansi + "\r\nmore");
      if (model.rowText(0).find("there") == std::string::npos)
        _exit(2);
    }));
  }
}

TEST(ScreenModelShield, AvatarRepeatBuildsNoFault) {
  // ESC [ and a repeat of 20 semicolons: the AVATAR decoder makes a 20-separator sequence of
  // five bytes, then m ends it.
  const std::string avatar = std::string("Hi \x1b[\x19;\x14m there");
  EXPECT_TRUE(survives([&] {
    AvatarToAnsi decoder;
    std::string ansi;
    decoder.feed(avatar, ansi);
    if (ansi.find(kTwentySeparators) == std::string::npos)
      _exit(3); // the decoder no longer builds the sequence: the test shows nothing
    ScreenModel model;
    model.feed(ansi);
    model.feed("and on");
    model.feedAvatar(avatar);
    model.feedAvatar(std::string("\x0c\x1b[\x19;\x14m\x1b[b"));
    model.feed("end");
    if (model.rowText(0).substr(0, 3) != "end")
      _exit(2);
  }));
}

} // namespace
} // namespace gp
