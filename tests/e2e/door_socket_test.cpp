// The real door on a telnet socket handed over with DOOR32.SYS, and on standard input/output.
#include <fstream>
#include <string>

#include "tests/e2e/caller_driver.h"
#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {

constexpr uint8_t kWill = 251, kEcho = 1, kSuppressGoAhead = 3;

TEST(DoorSocket, SpeaksTelnetAndPlaysTheIntro) {
  GameDir dir;
  dir.writeLineFixtures({{267, "line 267 \xff end"}});
  Door door(dir, telnetCaller(dir));
  ASSERT_TRUE(door.waitForText(fixtureLine(kLineIntroKeys)));
  const auto &commands = door.telnetCommands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), std::make_pair(kWill, kEcho)),
            commands.end());
  EXPECT_NE(std::find(commands.begin(), commands.end(), std::make_pair(kWill, kSuppressGoAhead)),
            commands.end());
  // 0xFF is doubled on the wire and arrives as one data byte.
  EXPECT_NE(door.rawOutput().find("line 267 \xff\xff end"), std::string::npos);
  EXPECT_NE(door.output().find("line 267 \xff end"), std::string::npos);

  // The caller's client negotiates in the middle of the keys: the door takes only the key.
  static constexpr char kNegotiation[] = "\xff\xfb\x18\xff\xfd\x03\xff\xfa\x18\x00xterm\xff\xf0";
  door.sendRaw(std::string_view(kNegotiation, sizeof kNegotiation - 1));
  door.send("q"); // not an intro key
  door.send("n");
  ASSERT_TRUE(door.waitForText("intro screen"));
  door.send("\r\n"); // CR LF is one Enter
  ASSERT_TRUE(door.waitForBytes("\n\r\n\rline 2\n\r"));
  door.hangUp();
  EXPECT_EQ(door.waitExit(), 10);
}

TEST(DoorSocket, HangingUpAtAPromptEndsTheDoor) {
  GameDir dir;
  Door door(dir, telnetCaller(dir));
  ASSERT_TRUE(door.waitForText(fixtureLine(kLineIntroKeys)));
  door.hangUp();
  EXPECT_TRUE(door.waitExit(milliseconds{5000}).has_value());
  EXPECT_FALSE(door.processGroupAlive());
}

// The times a process has given up the processor of its own accord (to wait).
long voluntarySwitches(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("voluntary_ctxt_switches:"))
      return std::stol(line.substr(line.find(':') + 1));
  }
  return -1;
}

TEST(DoorSocket, ADoorWaitingForAKeySleepsAndStillAnswersAtOnce) {
  // A door at a prompt wakes a few times a second for its chores, not every few milliseconds:
  // thirty nodes whose callers are reading must leave the processors to the ones who type.
  GameDir dir;
  Door door(dir, telnetCaller(dir));
  ASSERT_TRUE(door.waitForText(fixtureLine(kLineIntroKeys)));
  door.pumpFor(milliseconds{300});
  const long before = voluntarySwitches(door.pid());
  ASSERT_GE(before, 0);
  door.pumpFor(milliseconds{2000});
  const long woke = voluntarySwitches(door.pid()) - before;
  EXPECT_LT(woke, 60) << "the door woke " << woke << " times in 2 s at a prompt";
  door.send("n");
  EXPECT_TRUE(door.waitForText("intro screen", milliseconds{2000}));
  door.hangUp();
  EXPECT_TRUE(door.waitExit(milliseconds{5000}).has_value());
}

TEST(DoorSocket, RandomBytesTypedDoNotCrashTheDoor) {
  GameDir dir;
  Door door(dir, telnetCaller(dir));
  ASSERT_TRUE(door.waitForText(fixtureLine(kLineIntroKeys)));
  // A megabyte of noise at the intro prompt, without the keys that would end the prompt, so that
  // all of it goes through the door's input decoding.
  std::string noise;
  noise.reserve(1 << 20);
  uint32_t state = 12345;
  while (noise.size() < (1u << 20)) {
    state = state * 1103515245u + 12345u;
    char c = static_cast<char>(state >> 24);
    if (std::string_view("XRNxrn\r\n").find(c) == std::string_view::npos)
      noise += c;
  }
  door.sendRaw(noise);
  // End a subnegotiation the noise may have left open; then the door must still answer keys.
  door.sendRaw("\xff\xf0");
  door.pumpFor(milliseconds{300});
  door.sendKeys("xxxxx", milliseconds{50});
  EXPECT_TRUE(door.waitForBytes("\n\r\n\rline 2\n\r", milliseconds{20000}));
  door.hangUp();
  auto code = door.waitExit(milliseconds{10000});
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 10);
}

TEST(DoorStdio, DoorSysOnAPty) {
  GameDir dir;
  dir.writeLineFixtures({{267, "line 267 \xff end"}});
  dir.writeDrop("door.sys", doorSys());
  DoorSpec setup;
  setup.args = {"-P" + dir.dropDir()};
  Door door(dir, setup);
  ASSERT_TRUE(door.waitForText(fixtureLine(kLineIntroKeys)));
  door.send("x");
  ASSERT_TRUE(door.waitForBytes("\n\r\n\rline 2\n\r"));
  // Never 0xFF on standard output: the BBS does not escape it.
  EXPECT_EQ(door.rawOutput().find('\xff'), std::string::npos);
  EXPECT_NE(door.rawOutput().find("line 267   end"), std::string::npos);
  door.hangUp();
  EXPECT_EQ(door.waitExit(), 10);
}

} // namespace
} // namespace gp::e2e
