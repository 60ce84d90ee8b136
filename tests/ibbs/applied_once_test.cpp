// League messages reach this member at least once and take effect exactly once: the real gpibbs
// against the daily maintenance's hold, killed at every step of its import, and given the same
// message twice.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/news_record.h"
#include "common/shared_file.h"
#include "ibbs/gpibbs.h"
#include "league/league_mail.h"
#include "league/message_ledger.h"
#include "tests/ibbs/run_gpibbs.h"
#include "tests/league/exchange_fixture.h"

namespace gp::ibbs {
namespace {

using namespace gp::testing;
using namespace gp::league;
namespace fs = std::filesystem;

// A member with the league on, and peers that send it money letters and news.
struct League : Member {
  League() {
    writeFile(file("GP3077.CFG"), "InterBBS\nInterBBSGameNumber 7\n");
    writeFile(file("INTERBBS.CFG"), "SystemAddress 1:2/3\nNetmailDir netmail\n");
    writeFile(file("GPNODE.LST"), "LinkWith 1:2/3\nLinkName Us\nLinkWith 1:2/4\nLinkName A\n"
                                  "LinkWith 1:2/5\nLinkName B\n");
    writeRecords<UserRecord>(file("GP3077.USR"), {user("Joe", "Joe J", 500)});
  }

  static LeagueMail money(uint32_t amount, std::string_view from = kPeerA) {
    LeagueMail mail;
    mail.senderAddress.set(from);
    mail.senderName.set("Rich");
    mail.senderBbsName.set("Rich R");
    mail.recipientAddress.set(kUs);
    mail.recipientName.set("Joe J");
    mail.recipientBbsName.set("Joe");
    mail.kind = kLeagueMoney;
    setLineNumber(mail, amount);
    mail.secondGroupLines = 1;
    return mail;
  }

  void sendMoney(std::string_view from, uint32_t amount) {
    InterBbsConfig peer = dir.config(std::string(from), leagueTag(kGame, kTypeMail));
    Netmail sender(peer, peerRandom, [] { return kFixedTime; });
    ASSERT_EQ(sender.sendLeagueMail(money(amount, from)), IbbsStatus::kOk);
  }

  // The money of every letter in GPIBBS.MIN, by amount: how often each is there.
  std::map<uint32_t, int> lettersWaiting() const {
    std::map<uint32_t, int> found;
    const std::string bytes = readFile(file("GPIBBS.MIN"));
    for (size_t at = 0; at + LeagueMail::kSize <= bytes.size(); at += LeagueMail::kSize)
      ++found[lineNumber(LeagueMail::decode(reinterpret_cast<const uint8_t *>(bytes.data()) + at))];
    return found;
  }
  Result gpibbsResult(const std::vector<std::string> &args) { return runGpibbs(dir.path(), args); }
  size_t newsEntries() const { return readFile(file("GPNEWS.TOD")).size() / NewsEntry::kSize; }
};

// The maintenance holds MAINT.LCK exclusively while it works on the files; the league mail purge
// reads GPIBBS.MIN and replaces it whole with what it keeps. A letter appended in between would
// be in neither the new file nor the backup.
TEST(LeagueOnce, TheImportWaitsWhileTheMaintenancePurgesTheLeagueMail) {
  League league;
  std::array<uint8_t, LeagueMail::kSize> earlier{};
  League::money(50).encode(earlier.data());
  writeFile(league.file("GPIBBS.MIN"), std::string(earlier.begin(), earlier.end()));
  league.sendMoney(kPeerA, 5000);

  File maintenance = openFile(league.file("MAINT.LCK"), OpenMode::kOpenOrCreate);
  ASSERT_TRUE(maintenance.lockWhole(true));
  const std::string read = readFile(league.file("GPIBBS.MIN"));
  Result r;
  std::thread importing([&] { r = league.gpibbsResult({"-IBBSI"}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // The purge puts back what it read (the letter of 50 is not handled yet).
  writeFile(league.file("GPIBBS.BAK"), read);
  writeFile(league.file("GPIBBS.MIN.new"), read);
  fs::rename(league.file("GPIBBS.MIN.new"), league.file("GPIBBS.MIN"));
  maintenance.close();
  importing.join();

  EXPECT_EQ(r.code, kExitDone) << r.err;
  EXPECT_EQ(league.lettersWaiting(), (std::map<uint32_t, int>{{50, 1}, {5000, 1}}));
  EXPECT_TRUE(league.dir.messages().empty());
}

// One gpibbs -IBBSI run in a child, killed at its k-th step of applying messages; false when the
// run got to its end before that.
bool importKilledAt(const std::string &dir, int step) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    IbbsEnvironment env;
    env.gameDir = dir;
    env.crashAtStepForTesting = step;
    ::_exit(runIbbs({"-IBBSI"}, env));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Letters of money and news, one letter sent twice (a resend after a broken mailer session):
// whichever step the import is killed at, the next run (after a daily maintenance's settlement,
// or without one) leaves every letter exactly once in GPIBBS.MIN, the news once, and no league
// message in the netmail directory.
TEST(LeagueOnce, KilledAtEveryStepOfTheImportEveryMessageTakesEffectOnce) {
  for (const bool maintenanceBetween : {false, true}) {
    SCOPED_TRACE(maintenanceBetween ? "a maintenance settles before the next run"
                                    : "the next run settles");
    bool reachedTheEnd = false;
    for (int step = 1; step < 200 && !reachedTheEnd; ++step) {
      SCOPED_TRACE("killed at step " + std::to_string(step));
      League league;
      league.sendMoney(kPeerA, 100);
      league.sendMoney(kPeerA, 200);
      league.sendMoney(kPeerB, 300);
      const std::vector<std::string> sent = league.dir.messages();
      fs::copy_file(league.dir.netmail() + "/" + sent[0], league.dir.msg(90)); // the resend
      std::array<uint8_t, NewsEntry::kSize> news{};
      NewsEntry::make("Big day", "Joe", "Far BBS", kNewsLeagueAnnouncement).encode(news);
      league.receive(kTypeNews, kPeerB, news);

      reachedTheEnd = !importKilledAt(league.dir.path(), step);
      if (maintenanceBetween)
        MessageLedger(league.dir.path()).settleAndPrune();
      const Result r = league.gpibbsResult({"-IBBSI"});
      ASSERT_EQ(r.code, kExitDone) << r.err;
      EXPECT_EQ(league.lettersWaiting(), (std::map<uint32_t, int>{{100, 1}, {200, 1}, {300, 1}}));
      EXPECT_EQ(league.newsEntries(), 1u);
      EXPECT_TRUE(league.dir.messages().empty());
      if (::testing::Test::HasFailure())
        return;
    }
    EXPECT_TRUE(reachedTheEnd);
  }
}

// The same message delivered again in a later run is known by its origin and MSGID and refused
// with a line in the sysop's log; a new message of the same sender with the same text is not.
TEST(LeagueOnce, AMessageDeliveredAgainIsAppliedOnce) {
  League league;
  writeFile(league.file("GP3077.CFG"), "InterBBS\nInterBBSGameNumber 7\nLogFile GP3077.LOG\n");
  league.sendMoney(kPeerA, 700);
  const std::string first = readFile(league.dir.netmail() + "/" + league.dir.messages()[0]);
  ASSERT_EQ(league.gpibbsResult({"-IBBSI"}).code, kExitDone);
  ASSERT_EQ(league.lettersWaiting(), (std::map<uint32_t, int>{{700, 1}}));

  writeFile(league.dir.msg(40), first); // resent, as it was
  league.sendMoney(kPeerA, 700);        // sent anew
  const Result r = league.gpibbsResult({"-IBBSI"});
  ASSERT_EQ(r.code, kExitDone) << r.err;
  EXPECT_EQ(league.lettersWaiting(), (std::map<uint32_t, int>{{700, 2}}));
  EXPECT_TRUE(league.dir.messages().empty());
  const std::string log = readFile(league.file("GP3077.LOG"));
  EXPECT_NE(log.find("refused: MAIL message from 1:2/4.0 with MSGID 1:2/4 "), std::string::npos)
      << log;
  EXPECT_NE(log.find("came again; it was applied before and is dropped"), std::string::npos);
}

} // namespace
} // namespace gp::ibbs
