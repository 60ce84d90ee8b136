// Processes sending and receiving in one netmail directory at the same moment.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "league/netmail.h"
#include "league/pair_text.h"
#include "tests/league/league_fixture.h"

namespace gp::league {
namespace {

using gp::testing::bytesOf;
using gp::testing::LeagueDir;
using gp::testing::readFile;

constexpr int kSenders = 2;
constexpr int kPerSender = 150;

// Starts n children running body(i) and waits for all; true when every child exited 0.
bool runChildren(int n, const std::function<int(int)> &body) {
  std::vector<pid_t> children;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = fork();
    if (pid == 0)
      _exit(body(i));
    children.push_back(pid);
  }
  bool ok = true;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok;
}

std::string payloadOf(int sender, int i) {
  return "sender " + std::to_string(sender) + " message " + std::to_string(i);
}

TEST(Race, TwoSendersNeverOverwriteEachOther) {
  LeagueDir dir;
  ASSERT_TRUE(runChildren(kSenders, [&](int sender) {
    InterBbsConfig config = dir.config("1:2/" + std::to_string(10 + sender), "#@GPG#00001 NEWS");
    Random random(static_cast<uint32_t>(sender + 1));
    Netmail netmail(config, random);
    for (int i = 0; i < kPerSender; ++i) {
      if (netmail.sendToNode("1:2/3", bytesOf(payloadOf(sender, i))) != IbbsStatus::kOk)
        return 1;
    }
    return 0;
  }));

  // Every message is there once, whole, under its own number.
  const std::vector<std::string> names = dir.messages();
  EXPECT_EQ(names.size(), static_cast<size_t>(kSenders * kPerSender));
  std::set<std::string> payloads;
  for (const std::string &name : names) {
    const std::string bytes = readFile(dir.netmail() + "/" + name);
    ASSERT_GT(bytes.size(), MsgHeader::kSize);
    EXPECT_EQ(bytes.back(), '\0');
    std::vector<uint8_t> out(64);
    out.resize(decodePairText(bytes.substr(MsgHeader::kSize), out));
    payloads.emplace(out.begin(), out.end());
  }
  EXPECT_EQ(payloads.size(), static_cast<size_t>(kSenders * kPerSender));
  for (int s = 0; s < kSenders; ++s)
    for (int i = 0; i < kPerSender; ++i)
      EXPECT_EQ(payloads.count(payloadOf(s, i)), 1u);
}

TEST(Race, TwoReceiversTakeEachMessageOnce) {
  for (bool erase : {true, false}) {
    SCOPED_TRACE(erase ? "erased" : "marked");
    LeagueDir dir;
    {
      InterBbsConfig config = dir.config("1:2/9", "#@GPG#00001 NEWS");
      Random random;
      Netmail netmail(config, random);
      for (int i = 0; i < kPerSender; ++i)
        ASSERT_EQ(netmail.sendToNode("1:2/3", bytesOf(payloadOf(0, i))), IbbsStatus::kOk);
    }
    // Each receiver writes what it took to its own file.
    ASSERT_TRUE(runChildren(2, [&](int receiver) {
      InterBbsConfig config = dir.config("1:2/3", "#@GPG#00001 NEWS");
      config.eraseOnReceive = erase;
      Random random;
      Netmail netmail(config, random);
      std::string taken;
      for (;;) {
        std::vector<uint8_t> buffer(64);
        size_t produced = 0;
        const IbbsStatus status = netmail.receivePayload(buffer, 1, &produced);
        if (status == IbbsStatus::kNoMessage)
          break;
        if (status != IbbsStatus::kOk)
          return 1;
        taken.append(buffer.begin(), buffer.begin() + static_cast<long>(produced));
        taken.push_back('\n');
      }
      gp::testing::writeFile(dir.file("taken" + std::to_string(receiver)), taken);
      return 0;
    }));
    std::map<std::string, int> count;
    for (int receiver = 0; receiver < 2; ++receiver) {
      const std::string taken = readFile(dir.file("taken" + std::to_string(receiver)));
      size_t start = 0;
      for (size_t end; (end = taken.find('\n', start)) != std::string::npos; start = end + 1)
        ++count[taken.substr(start, end - start)];
    }
    EXPECT_EQ(count.size(), static_cast<size_t>(kPerSender));
    for (const auto &[payload, n] : count)
      EXPECT_EQ(n, 1) << payload;
  }
}

} // namespace
} // namespace gp::league
