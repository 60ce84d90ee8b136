// The real door on a telnet socket handed over with DOOR32.SYS, and on standard input/output.
#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {

constexpr uint8_t kWill = 251, kEcho = 1, kSuppressGoAhead = 3;

DoorSpec socketDoor(const GameDir &dir) {
  DoorSpec spec;
  spec.connection = Connection::Socket;
  spec.args = {"-P" + dir.dropDir()};
  spec.door32Caller = Caller{};
  return spec;
}

TEST(DoorSocket, SpeaksTelnetAndPlaysTheIntro) {
  GameDir dir;
  dir.writeLineFixtures({{267, "line 267 \xff end"}});
  Door door(dir, socketDoor(dir));
  ASSERT_TRUE(door.waitForText("line 269"));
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
  ASSERT_TRUE(door.waitForText("Play is not available"));
  door.send("\r");
  EXPECT_EQ(door.waitExit(), 10);
}

TEST(DoorSocket, HangingUpAtAPromptEndsTheDoor) {
  GameDir dir;
  Door door(dir, socketDoor(dir));
  ASSERT_TRUE(door.waitForText("line 269"));
  door.hangUp();
  EXPECT_TRUE(door.waitExit(milliseconds{5000}).has_value());
  EXPECT_FALSE(door.processGroupAlive());
}

TEST(DoorSocket, RandomBytesTypedDoNotCrashTheDoor) {
  GameDir dir;
  Door door(dir, socketDoor(dir));
  ASSERT_TRUE(door.waitForText("line 269"));
  std::string noise(1 << 20, '\0');
  uint32_t state = 12345;
  for (char &c : noise) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  door.sendRaw(noise);
  door.hangUp();
  auto code = door.waitExit(milliseconds{10000});
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 10);
}

TEST(DoorStdio, DoorSysOnAPty) {
  GameDir dir;
  dir.writeDrop("door.sys", doorSys());
  DoorSpec spec;
  spec.args = {"-P" + dir.dropDir()};
  Door door(dir, spec);
  ASSERT_TRUE(door.waitForText("line 269"));
  door.send("x");
  ASSERT_TRUE(door.waitForText("Play is not available"));
  // Never 0xFF on standard output: the BBS does not escape it.
  EXPECT_EQ(door.rawOutput().find('\xff'), std::string::npos);
  door.send(kEnter);
  EXPECT_EQ(door.waitExit(), 10);
}

} // namespace
} // namespace gp::e2e
