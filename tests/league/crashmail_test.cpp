// Our message files read by a FidoNet tosser we did not write (Debian's crashmail): messages
// written here are exported into a packet, the packet is tossed on a second system into its
// netmail directory, and the league there takes the payloads back unchanged.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "league/netmail.h"
#include "tests/league/league_fixture.h"

namespace gp::league {
namespace {

using gp::testing::headerOf;
using gp::testing::LeagueDir;
using gp::testing::readFile;
using gp::testing::writeFile;

// Runs crashmail with the arguments, output dropped; its exit status, 127 when it cannot run.
int crashmail(const std::vector<std::string> &args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char *> argv;
    std::string program = "crashmail";
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string &a : copies)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0)
      dup2(null, STDOUT_FILENO);
    execvp("crashmail", argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// One system's tosser set-up under root: netmail directory, inbound, packets, its prefs file.
std::string tosserSystem(const std::string &root, const std::string &aka,
                         const std::string &other) {
  for (const char *d : {"netmail", "in", "out", "tmp", "pkt", "bad"})
    std::filesystem::create_directories(root + "/" + d);
  const std::string prefs = root + "/crashmail.prefs";
  writeFile(prefs, "SYSOP \"Sysop\"\n"
                   "LOGFILE \"" +
                       root +
                       "/log\"\n"
                       "LOGLEVEL 3\n"
                       "DUPEFILE \"" +
                       root +
                       "/dupes\" 200\n"
                       "DEFAULTZONE 21\n"
                       "INBOUND \"" +
                       root +
                       "/in\"\n"
                       "OUTBOUND \"" +
                       root +
                       "/out\"\n"
                       "TEMPDIR \"" +
                       root +
                       "/tmp\"\n"
                       "CREATEPKTDIR \"" +
                       root +
                       "/tmp\"\n"
                       "PACKETDIR \"" +
                       root +
                       "/pkt\"\n"
                       "STATSFILE \"" +
                       root +
                       "/stats\"\n"
                       "AKA " +
                       aka +
                       "\n"
                       "DOMAIN \"FidoNet\"\n"
                       "NODE " +
                       other +
                       " \"\" \"\" PACKNETMAIL\n"
                       "ROUTE \"*:*/*.*\" \"" +
                       other + "\" " + aka +
                       "\n"
                       "NETMAIL \"NETMAIL\" " +
                       aka + " MSG \"" + root +
                       "/netmail\"\n"
                       "AREA \"BAD\" " +
                       aka + " MSG \"" + root + "/bad\"\n");
  return prefs;
}

TEST(Crashmail, TossesOurMessagesAndWeTakeTheirs) {
  LeagueDir dir;
  const std::string a = dir.file("a"), b = dir.file("b");
  const std::string prefsA = tosserSystem(a, "21:3077/101.0", "21:3077/102.0");
  const std::string prefsB = tosserSystem(b, "21:3077/102.0", "21:3077/101.0");
  if (crashmail({"VERSION"}) == 127)
    GTEST_SKIP() << "crashmail is not installed (tools/dev.sh installs it)";

  // System A sends a raw payload of every byte value and a league mail to system B.
  InterBbsConfig configA = dir.config("21:3077/101", "#@GPG#00001 NEWS");
  configA.netmailDir = a + "/netmail";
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

  // A's tosser exports both (and marks them Sent); the "mailer" carries the packet to B's
  // inbound; B's tosser writes them into B's netmail directory.
  ASSERT_EQ(crashmail({"SETTINGS", prefsA, "SCAN"}), 0);
  for (uint32_t n : {2u, 3u})
    EXPECT_NE(headerOf(readFile(a + "/netmail/" + messageFileName(n))).attribute & 0x0008, 0)
        << n << ".msg was not exported";
  size_t packets = 0;
  for (const auto &e : std::filesystem::directory_iterator(a + "/pkt")) {
    std::filesystem::copy_file(e.path(), b + "/in/" + e.path().filename().string());
    ++packets;
  }
  ASSERT_GT(packets, 0u);
  ASSERT_EQ(crashmail({"SETTINGS", prefsB, "TOSS"}), 0);

  InterBbsConfig configB = dir.config("21:3077/102", "#@GPG#00001 NEWS");
  configB.netmailDir = b + "/netmail";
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
