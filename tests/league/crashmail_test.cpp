// Our message files read by a FidoNet tosser we did not write (Debian's crashmail): messages
// written here are exported into a packet, the packet is tossed on a second system into its
// netmail directory, and the league there takes the payloads back unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "league/netmail.h"
#include "tests/league/fido_stack.h"
#include "tests/league/league_fixture.h"

namespace gp::league {
namespace {

using gp::testing::FidoSystem;
using gp::testing::findProgram;
using gp::testing::headerOf;
using gp::testing::LeagueDir;
using gp::testing::readFile;
using gp::testing::runTool;

TEST(Crashmail, TossesOurMessagesAndWeTakeTheirs) {
  const std::string crashmail = findProgram("crashmail");
  if (crashmail.empty())
    GTEST_SKIP() << "crashmail is not installed (tools/dev.sh installs it)";
  LeagueDir dir;
  const FidoSystem a{dir.file("a"), "21:3077/101", {}}, b{dir.file("b"), "21:3077/102", {}};
  a.makeDirectories();
  b.makeDirectories();
  const std::string prefsA = a.writeTosserConfig({{b.address, 0, ""}});
  const std::string prefsB = b.writeTosserConfig({{a.address, 0, ""}});

  // System A sends a raw payload of every byte value and a league mail to system B.
  InterBbsConfig configA = dir.config("21:3077/101", "#@GPG#00001 NEWS");
  configA.netmailDir = a.netmail();
  Random random;
  Netmail sender(configA, random);
  std::vector<uint8_t> payload(256);
  for (int i = 0; i < 256; ++i)
    payload[i] = static_cast<uint8_t>(255 - i);
  ASSERT_EQ(sender.sendToNode("21:3077/102", payload), IbbsStatus::kOk);
  configA.tag = "#@GPG#00001 MAIL";
  LeagueMail mail;
  mail.senderName.set("Mack\x82");
  mail.senderAddress.set("21:3077/101");
  mail.recipientAddress.set("21:3077/102");
  mail.recipientName.set("Zed");
  mail.firstGroupLines = 2;
  mail.lines[0].set("See you in the park.");
  mail.lines[1].set(std::string(80, 'z'));
  ASSERT_EQ(sender.sendLeagueMail(mail), IbbsStatus::kOk);

  // A's tosser exports both (and marks them Sent) into a packet in its outbound; the "mailer"
  // carries the packet to B's inbound; B's tosser writes them into B's netmail directory.
  ASSERT_EQ(runTool(crashmail, {"SETTINGS", prefsA, "SCAN"}, a.tosserLog()), 0) << a.logs();
  for (uint32_t n : {2u, 3u})
    EXPECT_NE(headerOf(readFile(a.netmail() + "/" + messageFileName(n))).attribute & 0x0008, 0)
        << n << ".msg was not exported";
  size_t packets = 0;
  for (const auto &e : std::filesystem::directory_iterator(a.dir("out"))) {
    if (e.path().extension() != ".out")
      continue;
    std::filesystem::copy_file(e.path(), b.dir("in") + "/" + e.path().stem().string() + ".pkt");
    ++packets;
  }
  ASSERT_GT(packets, 0u) << a.logs();
  ASSERT_EQ(runTool(crashmail, {"SETTINGS", prefsB, "TOSS"}, b.tosserLog()), 0) << b.logs();

  InterBbsConfig configB = dir.config("21:3077/102", "#@GPG#00001 NEWS");
  configB.netmailDir = b.netmail();
  Netmail receiver(configB, random);
  std::vector<uint8_t> got(256);
  ASSERT_EQ(receiver.receivePayload(got), IbbsStatus::kOk);
  EXPECT_EQ(got, payload);
  configB.tag = "#@GPG#00001 MAIL";
  LeagueMail gotMail;
  ASSERT_EQ(receiver.receiveLeagueMail(gotMail), IbbsStatus::kOk);
  EXPECT_EQ(gotMail, mail);
  EXPECT_EQ(receiver.receiveLeagueMail(gotMail), IbbsStatus::kNoMessage);
}

} // namespace
} // namespace gp::league
