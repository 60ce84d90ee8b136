// Receiving: which messages are taken, erasing or marking them, dropped payloads, sized payloads,
// stuck messages, and the directory scans an import needs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "league/netmail.h"
#include "league/pair_text.h"
#include "tests/league/league_fixture.h"

namespace gp::league {
namespace {

using gp::testing::bytesOf;
using gp::testing::headerOf;
using gp::testing::LeagueDir;
using gp::testing::RawMessage;
using gp::testing::readFile;
using gp::testing::writeFile;

constexpr const char *kTag = "#@GPG#00001 NEWS";

RawMessage news(std::string_view payload) {
  RawMessage m;
  m.body = "\x01PID: x\r$" + encodePairText(bytesOf(payload)) + "$";
  return m;
}

struct Receiver {
  explicit Receiver(const LeagueDir &dir, std::string address = "1:2/3")
      : config(dir.config(std::move(address), kTag)),
        netmail(config, random, {}, [this](std::string_view line) { lines.emplace_back(line); }) {}

  // The payloads taken, until anything but kOk.
  std::vector<std::string> takeAll(size_t size = 2) {
    std::vector<std::string> out;
    for (;;) {
      std::vector<uint8_t> buffer(size);
      last = netmail.receivePayload(buffer);
      if (last != IbbsStatus::kOk)
        return out;
      out.emplace_back(buffer.begin(), buffer.end());
    }
  }

  InterBbsConfig config;
  Random random;
  std::vector<std::string> lines;
  Netmail netmail;
  IbbsStatus last = IbbsStatus::kOk;
};

TEST(Receive, WhichMessagesAreTaken) {
  struct Case {
    const char *what;
    std::function<void(RawMessage &)> change;
    bool taken;
  } cases[] = {
      {"addressed here", [](RawMessage &) {}, true},
      {"from-name in small letters", [](RawMessage &m) { m.from = "#@gpg#00001 news"; }, true},
      {"to-name without zone", [](RawMessage &m) { m.to = "@GP2/3"; }, true},
      {"other zone", [](RawMessage &m) { m.to = "@GP9:2/3"; }, false},
      {"a point of this system", [](RawMessage &m) { m.to = "@GP1:2/3.1"; }, false},
      {"other node", [](RawMessage &m) { m.to = "@GP1:2/4"; }, false},
      {"other type", [](RawMessage &m) { m.from = "#@GPG#00001 MAIL"; }, false},
      {"other league game", [](RawMessage &m) { m.from = "#@GPG#00002 NEWS"; }, false},
      {"Received already", [](RawMessage &m) { m.attribute |= kAttrReceived; }, false},
      {"to-name too short", [](RawMessage &m) { m.to = "@G"; }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LeagueDir dir;
    RawMessage m = news("ok");
    c.change(m);
    writeFile(dir.msg(1), m.bytes());
    Receiver r(dir);
    EXPECT_EQ(r.takeAll().size(), c.taken ? 1u : 0u);
    EXPECT_EQ(r.last, IbbsStatus::kNoMessage);
    EXPECT_EQ(dir.messages().size(), c.taken ? 0u : 1u);
  }
  // A system without zone takes a message with one.
  LeagueDir dir;
  writeFile(dir.msg(1), news("ok").bytes());
  Receiver r(dir, "2/3");
  EXPECT_EQ(r.takeAll(), std::vector<std::string>{"ok"});
}

TEST(Receive, InNumberOrderPassingOverWhatIsNotOurs) {
  LeagueDir dir;
  writeFile(dir.msg(10), news("10").bytes());
  writeFile(dir.msg(9), news("09").bytes());
  writeFile(dir.netmail() + "/2.MSG", news("02").bytes());
  writeFile(dir.msg(5), "short"); // shorter than a header: passed over
  writeFile(dir.netmail() + "/11.txt", news("xx").bytes());
  Receiver r(dir);
  EXPECT_EQ(r.takeAll(), (std::vector<std::string>{"02", "09", "10"}));
  EXPECT_EQ(dir.messages(), std::vector<std::string>{"5.msg"});
}

TEST(Receive, MarkedReceivedWhenKeptAndTakenOnce) {
  LeagueDir dir;
  const std::string original = news("ok").bytes() + "trailing bytes";
  writeFile(dir.msg(1), original);
  {
    Receiver r(dir);
    r.config.eraseOnReceive = false;
    EXPECT_EQ(r.takeAll(), std::vector<std::string>{"ok"});
  }
  const std::string kept = readFile(dir.msg(1));
  const MsgHeader h = headerOf(kept);
  EXPECT_EQ(h.attribute, 0x0101 | kAttrReceived);
  EXPECT_EQ(h.timesRead, 1);
  EXPECT_EQ(kept.substr(MsgHeader::kSize), original.substr(MsgHeader::kSize));
  // A later run takes it no more.
  Receiver again(dir);
  again.config.eraseOnReceive = false;
  EXPECT_TRUE(again.takeAll().empty());
  EXPECT_EQ(again.last, IbbsStatus::kNoMessage);
}

TEST(Receive, ShortPayloadsAreDroppedAndReported) {
  LeagueDir dir;
  writeFile(dir.msg(1), news("a").bytes()); // one byte where two are expected
  RawMessage noDollar = news("ok");
  noDollar.body = "no payload";
  writeFile(dir.msg(2), noDollar.bytes());
  writeFile(dir.msg(3), news("ok").bytes());
  Receiver r(dir);
  EXPECT_EQ(r.takeAll(), std::vector<std::string>{"ok"});
  EXPECT_TRUE(dir.messages().empty());
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0], "League message 1.msg dropped: its payload holds 1 bytes, 2 expected");

  // A smaller least size takes a shorter payload and says how much came; the rest of the
  // buffer keeps its bytes.
  writeFile(dir.msg(4), news("a").bytes());
  std::vector<uint8_t> buffer(4, '-');
  size_t produced = 0;
  EXPECT_EQ(r.netmail.receivePayload(buffer, 1, &produced), IbbsStatus::kOk);
  EXPECT_EQ(produced, 1u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "a---");
}

TEST(Receive, LeagueMail) {
  LeagueDir dir;
  LeagueMail mail;
  mail.senderName.set("Mack");
  mail.senderAddress.set("1:2/4");
  mail.recipientAddress.set("1:2/3");
  mail.firstGroupLines = 1;
  mail.lines[0].set("Hello");
  RawMessage good;
  good.from = "#@GPG#00001 MAIL";
  good.body = "\x01PID: x\r$" + encodeRecordText(mail) + "$";
  RawMessage bad = good;
  bad.body = "$41\n42\n$";
  writeFile(dir.msg(1), bad.bytes());
  writeFile(dir.msg(2), good.bytes());
  Receiver r(dir);
  r.config.tag = "#@GPG#00001 MAIL";
  LeagueMail got;
  got.handled = 7;
  EXPECT_EQ(r.netmail.receiveLeagueMail(got), IbbsStatus::kOk);
  mail.senderBbsName.set("");
  EXPECT_EQ(got, mail);
  EXPECT_EQ(r.netmail.receiveLeagueMail(got), IbbsStatus::kNoMessage);
  EXPECT_EQ(r.lines.size(), 1u);
  EXPECT_TRUE(dir.messages().empty());
}

std::string sized(uint16_t length, std::string_view data) {
  std::string payload = {static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)};
  payload += data;
  return std::string(payload);
}

TEST(Receive, SizedPayloads) {
  LeagueDir dir;
  writeFile(dir.msg(1), news(sized(5, "abc")).bytes()); // says 5, holds 3: dropped
  writeFile(dir.msg(2), news(sized(3, "xyz")).bytes());
  writeFile(dir.msg(3), news(sized(0, "")).bytes());
  Receiver r(dir);
  uint32_t number = 0;
  uint16_t length = 0;
  ASSERT_EQ(r.netmail.findSizedPayload(number, length), IbbsStatus::kOk);
  EXPECT_EQ(number, 2u);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(r.lines.size(), 1u);
  // Finding again without taking gives the same message.
  ASSERT_EQ(r.netmail.findSizedPayload(number, length), IbbsStatus::kOk);
  EXPECT_EQ(number, 2u);
  std::vector<uint8_t> buffer(length);
  ASSERT_TRUE(r.netmail.receiveSizedPayload(buffer, number, length));
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "xyz");
  ASSERT_EQ(r.netmail.findSizedPayload(number, length), IbbsStatus::kOk);
  EXPECT_EQ(number, 3u);
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(r.netmail.receiveSizedPayload({}, number, length));
  EXPECT_EQ(r.netmail.findSizedPayload(number, length), IbbsStatus::kNoMessage);
  EXPECT_FALSE(r.netmail.receiveSizedPayload(buffer, 2, 3)); // taken already
  EXPECT_TRUE(dir.messages().empty());
}

// Runs body in a child process that cannot write into the netmail directory (as an unprivileged
// user when the tests run as root); gives the child's exit status.
int runWithoutWriteAccess(const LeagueDir &dir, const std::function<int()> &body) {
  chmod(dir.path().c_str(), 0755);
  chmod(dir.netmail().c_str(), 0755);
  const pid_t pid = fork();
  if (pid == 0) {
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
      _exit(90);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  chmod(dir.netmail().c_str(), 0700);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST(Receive, MessageThatCanBeNeitherErasedNorMarkedIsTakenOncePerRun) {
  LeagueDir dir;
  writeFile(dir.msg(1), news("s1").bytes());
  writeFile(dir.msg(2), news("ok").bytes());
  RawMessage list = news(sized(2, "s3"));
  list.from = "#@GPG#00001 NAMELIST";
  writeFile(dir.msg(3), list.bytes());
  chmod(dir.msg(1).c_str(), 0444);
  chmod(dir.msg(2).c_str(), 0666);
  chmod(dir.msg(3).c_str(), 0444);
  if (getuid() != 0)
    chmod(dir.netmail().c_str(), 0555);
  const int result = runWithoutWriteAccess(dir, [&] {
    for (int run = 0; run < 2; ++run) {
      Receiver r(dir);
      r.config.eraseOnReceive = run == 0; // either way round
      std::vector<uint8_t> buffer(2);
      // Taken, its effect stored, but it can be neither deleted nor marked.
      if (r.netmail.receivePayload(buffer) != IbbsStatus::kOk || r.netmail.done())
        return 1;
      const IbbsStatus second = r.netmail.receivePayload(buffer);
      if (run == 0 ? second != IbbsStatus::kOk || !r.netmail.done()
                   : second != IbbsStatus::kNoMessage)
        return 2;
      r.config.tag = "#@GPG#00001 NAMELIST";
      uint32_t number = 0;
      uint16_t length = 0;
      if (r.netmail.findSizedPayload(number, length) != IbbsStatus::kOk || number != 3)
        return 3;
      if (!r.netmail.receiveSizedPayload(buffer, number, length) || r.netmail.done())
        return 4;
      if (r.netmail.findSizedPayload(number, length) != IbbsStatus::kNoMessage)
        return 5;
      // Each stuck message is named for the sysop, the one that could be marked is not.
      const std::string skipped = " skipped: it can be neither deleted nor marked received";
      if (r.lines != std::vector<std::string>{"League message " + dir.msg(1) + skipped,
                                              "League message " + dir.msg(3) + skipped})
        return 6;
    }
    return 0;
  });
  EXPECT_EQ(result, 0);
  // Message 2 was marked Received by the first run (it could not be deleted).
  EXPECT_EQ(headerOf(readFile(dir.msg(2))).attribute & kAttrReceived, kAttrReceived);
}

TEST(Receive, OneDirectoryScanForAWholeImport) {
  LeagueDir dir;
  const char *types[] = {"NEWS", "BBSINFO", "LISTREQ"};
  uint32_t number = 1;
  for (int i = 0; i < 60; ++i) {
    RawMessage m = news("ok");
    m.from = std::string("#@GPG#00001 ") + types[i % 3];
    writeFile(dir.msg(number++), m.bytes());
  }
  Receiver r(dir);
  const size_t before = r.netmail.scans();
  size_t taken = 0;
  for (const char *type : types) {
    r.config.tag = std::string("#@GPG#00001 ") + type;
    taken += r.takeAll().size();
    // Answers sent during the import do not cost a scan either.
    ASSERT_EQ(r.netmail.sendToNode("1:2/9", bytesOf("answer")), IbbsStatus::kOk);
  }
  EXPECT_EQ(taken, 60u);
  EXPECT_EQ(r.netmail.scans() - before, 1u);

  // A message arriving from elsewhere is seen by the next call.
  RawMessage late = news("la");
  late.from = "#@GPG#00001 LISTREQ";
  writeFile(dir.msg(500), late.bytes());
  struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
  utimensat(AT_FDCWD, dir.netmail().c_str(), later, 0);
  EXPECT_EQ(r.takeAll(), std::vector<std::string>{"la"});
  EXPECT_EQ(r.netmail.scans() - before, 2u);
}

} // namespace
} // namespace gp::league
