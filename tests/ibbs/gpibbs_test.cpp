// The league utility run as the sysop's scheduler runs it: the real gpibbs in a scratch game
// directory of the test league (us 1:2/3, members 1:2/4 and 1:2/5), standard input closed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/le.h"
#include "common/news_record.h"
#include "common/shared_file.h"
#include "ibbs/gpibbs.h"
#include "league/league_messages.h"
#include "tests/ibbs/failing_new.h"
#include "tests/ibbs/run_gpibbs.h"
#include "tests/league/exchange_fixture.h"

namespace gp::ibbs {
namespace {

using namespace gp::testing;
using namespace gp::league;

constexpr std::string_view kOperator = "1:2/9";

// The "##>" headings of a run's output, in order.
std::vector<std::string> headings(const std::string &out) {
  std::vector<std::string> found;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("##> "))
      found.push_back(line.substr(4));
  return found;
}

const std::string kMail = "Getting InterBBS Mail";
const std::string kNodes = "Sending Node List";
const std::string kBest = "Refreshing Local Best List (if there is one)";
const std::string kIncoming = "Processing Incoming Information";
const std::string kOutgoing = "Processing Outgoing Information";

// A member's game directory: the league on in GP3077.CFG, INTERBBS.CFG with its address, the
// operator and the netmail directory, GPNODE.LST with the three members, two players.
struct Game : Member {
  explicit Game(std::string_view gameConfig = "InterBBS\nInterBBSGameNumber 7\n") {
    writeFile(file("GP3077.CFG"), gameConfig);
    writeFile(file("INTERBBS.CFG"), "SystemAddress 1:2/3\nNetmailDir netmail\n"
                                    "OperatorAddress 1:2/9\n");
    writeFile(file("GPNODE.LST"), "LinkWith 1:2/3\nLinkName Us\nLinkWith 1:2/4\nLinkName A\n"
                                  "LinkWith 1:2/5\nLinkName B\n");
    writeRecords<UserRecord>(file("GP3077.USR"),
                             {user("Joe", "Joe J", 500), user("Ann", "Ann A", 900, 1)});
  }
  Result gpibbs(const std::vector<std::string> &args, int terminateAfterMs = -1) {
    return runGpibbs(dir.path(), args, terminateAfterMs);
  }
  size_t count(std::string_view type, std::string_view to) const { return sent(type, to).size(); }
};

TEST(Gpibbs, OptionsAndRunOrder) {
  struct Case {
    const char *name;
    std::string gameConfig;
    std::string extraConfig; // my.cfg
    std::vector<std::string> args;
    std::vector<std::string> expected;
  };
  const std::string on = "InterBBS\nInterBBSGameNumber 7\n";
  const std::string onOperator = on + "InterBBSOperator\n";
  const Case cases[] = {
      {.name = "nothing asked", .gameConfig = on, .extraConfig = "", .args = {}, .expected = {}},
      {.name = "other arguments ignored",
       .gameConfig = on,
       .extraConfig = "",
       .args = {"IBBSI", "-X", "/IBBSO"},
       .expected = {}},
      {.name = "league off",
       .gameConfig = "InterBBSGameNumber 7\n",
       .extraConfig = "",
       .args = {"-IBBSI", "-IBBSO"},
       .expected = {}},
      {.name = "import, any case",
       .gameConfig = on,
       .extraConfig = "",
       .args = {"-ibbsi"},
       .expected = {kMail, kBest, kIncoming}},
      {.name = "option at the start of the argument",
       .gameConfig = on,
       .extraConfig = "",
       .args = {"-IBBSIX"},
       .expected = {kMail, kBest, kIncoming}},
      {.name = "export",
       .gameConfig = on,
       .extraConfig = "",
       .args = {"-IbbsO"},
       .expected = {kOutgoing}},
      {.name = "import before export",
       .gameConfig = on,
       .extraConfig = "",
       .args = {"-IBBSO", "-IBBSI"},
       .expected = {kMail, kBest, kIncoming, kOutgoing}},
      {.name = "node list by a member does nothing",
       .gameConfig = on,
       .extraConfig = "",
       .args = {"-SENDNODELIST"},
       .expected = {}},
      {.name = "node list by the operator",
       .gameConfig = onOperator,
       .extraConfig = "",
       .args = {"-sendnodelist"},
       .expected = {kNodes}},
      {.name = "node list between mail and the rest",
       .gameConfig = onOperator,
       .extraConfig = "",
       .args = {"-IBBSO", "-SENDNODELIST", "-IBBSI"},
       .expected = {kMail, kNodes, kBest, kIncoming, kOutgoing}},
      {.name = "-C turns the league on",
       .gameConfig = "",
       .extraConfig = "InterBBS\nInterBBSGameNumber 7\n",
       .args = {"-Cmy.cfg", "-IBBSO"},
       .expected = {kOutgoing}},
      {.name = "-C ignoring case",
       .gameConfig = "",
       .extraConfig = "InterBBS\n",
       .args = {"-cMY.CFG", "-IBBSO"},
       .expected = {kOutgoing}},
      {.name = "-C makes an operator",
       .gameConfig = on,
       .extraConfig = "InterBBSOperator\n",
       .args = {"-SENDNODELIST", "-Cmy.cfg"},
       .expected = {kNodes}},
      {.name = "missing -C file",
       .gameConfig = "",
       .extraConfig = "",
       .args = {"-Cnone.cfg", "-IBBSO"},
       .expected = {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Game game(c.gameConfig);
    if (!c.extraConfig.empty())
      writeFile(game.file("my.cfg"), c.extraConfig);
    const Result r = game.gpibbs(c.args);
    EXPECT_EQ(r.code, kExitDone);
    EXPECT_EQ(headings(r.out), c.expected);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Gpibbs, ExportSendsToEveryMemberAndTheListOnce) {
  Game game;
  writeRecords<TenBestEntry>(game.file("GPBEST.TEN"), {});
  ASSERT_EQ(game.gpibbs({"-IBBSO"}).code, kExitDone);
  for (std::string_view peer : {kPeerA, kPeerB}) {
    SCOPED_TRACE(peer);
    const auto info = game.sent(kTypeBbsInfo, peer);
    ASSERT_EQ(info.size(), 1u);
    ASSERT_EQ(info[0].size(), BbsInfo::kSize);
    const BbsInfo decoded = BbsInfo::decode(std::span<const uint8_t, BbsInfo::kSize>(info[0]));
    EXPECT_EQ(decoded.address.view(), kUs);
    EXPECT_EQ(decoded.points, 900u);
    const auto lists = game.sent(kTypeNameList, peer);
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_GT(lists[0].size(), 2u);
    EXPECT_EQ(le::loadU16(lists[0].data()), lists[0].size() - 2); // the length prefix
    const auto list = NameList::decode(std::span<const uint8_t>(lists[0]).subspan(2));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->players.size(), 2u);
    EXPECT_EQ(list->players[1].bbsName.view(), "Ann");
    // Nobody has sent a player list yet: every member is asked for one.
    EXPECT_EQ(game.count(kTypeListRequest, peer), 1u);
    EXPECT_EQ(game.count(kTypeTenBest, peer), 1u);
  }
  EXPECT_EQ(game.count(kTypeBbsInfo, kUs), 0u);
  EXPECT_TRUE(std::filesystem::exists(game.file("SENTLIST.PL")));
  EXPECT_TRUE(std::filesystem::exists(game.file("SENTBEST.TEN")));

  // The next export sends the BBS information again, the player and ten-best lists not.
  ASSERT_EQ(game.gpibbs({"-IBBSO"}).code, kExitDone);
  EXPECT_EQ(game.count(kTypeBbsInfo, kPeerA), 2u);
  EXPECT_EQ(game.count(kTypeNameList, kPeerA), 1u);
  EXPECT_EQ(game.count(kTypeTenBest, kPeerA), 1u);
}

TEST(Gpibbs, ImportTakesWaitingTraffic) {
  Game game;
  LeagueMail mail;
  mail.senderName.set("Far Joe");
  mail.senderAddress.set(kPeerA);
  mail.recipientAddress.set(kUs);
  mail.recipientName.set("Ann A");
  mail.firstGroupLines = 1;
  mail.lines[0].set("Hello");
  {
    InterBbsConfig peer = game.dir.config(std::string(kPeerA), leagueTag(kGame, kTypeMail));
    Random r;
    Netmail sender(peer, r);
    ASSERT_EQ(sender.sendLeagueMail(mail), IbbsStatus::kOk);
  }
  std::array<uint8_t, NewsEntry::kSize> news{};
  NewsEntry::make("Big day", "Joe", "Far BBS", kNewsLeagueAnnouncement).encode(news);
  game.receive(kTypeNews, kPeerA, news);
  std::array<uint8_t, BbsInfo::kSize> info{};
  BbsInfo fromB;
  fromB.address.set(kPeerB);
  fromB.points = 1234;
  fromB.encode(info);
  game.receive(kTypeBbsInfo, kPeerB, info);

  const Result r = game.gpibbs({"-IBBSI"});
  EXPECT_EQ(r.code, kExitDone);
  EXPECT_TRUE(game.dir.messages().empty()) << r.out;
  std::array<uint8_t, LeagueMail::kSize> expected{};
  mail.encode(expected.data());
  EXPECT_EQ(readFile(game.file("GPIBBS.MIN")), std::string(expected.begin(), expected.end()));
  EXPECT_EQ(readFile(game.file("GPNEWS.TOD")), std::string(news.begin(), news.end()));
  const auto spies = readRecords<SpyIndexRecord>(game.file("GPIBBS.SPY"));
  ASSERT_EQ(spies.size(), 1u);
  EXPECT_EQ(spies[0].address.view(), kPeerB);
  EXPECT_EQ(spies[0].points, 1234u);
}

// A node list that arrives replaces the member list before the same run's export uses it; the
// operator itself never takes one and leaves it waiting.
TEST(Gpibbs, NodeListArrivesBeforeTheExport) {
  const std::vector<LinkEntry> links = {link(kUs, "Us"), link(kPeerA, "A"), link("1:2/6", "New")};
  const std::vector<uint8_t> nodeList = encodeNodeList(links);
  struct Case {
    const char *name;
    std::string gameConfig;
    std::vector<std::string> args;
    size_t toNewMember;
    size_t nodeListsLeft;
  };
  const Case cases[] = {
      {.name = "import and export",
       .gameConfig = "InterBBS\nInterBBSGameNumber 7\n",
       .args = {"-IBBSO", "-IBBSI"},
       .toNewMember = 1,
       .nodeListsLeft = 0},
      {.name = "export alone",
       .gameConfig = "InterBBS\nInterBBSGameNumber 7\n",
       .args = {"-IBBSO"},
       .toNewMember = 0,
       .nodeListsLeft = 1},
      {.name = "the operator keeps its list",
       .gameConfig = "InterBBS\nInterBBSGameNumber 7\nInterBBSOperator\n",
       .args = {"-IBBSI", "-IBBSO"},
       .toNewMember = 0,
       .nodeListsLeft = 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Game game(c.gameConfig);
    game.receive(kTypeNodeList, kOperator, nodeList);
    ASSERT_EQ(game.gpibbs(c.args).code, kExitDone);
    EXPECT_EQ(game.count(kTypeBbsInfo, "1:2/6"), c.toNewMember);
    EXPECT_EQ(game.count(kTypeNodeList, kUs), c.nodeListsLeft);
  }
}

// The lines of the sysop's log in dir (file name as given), without their date and time.
std::vector<std::string> logLines(const std::string &path) {
  std::vector<std::string> lines;
  std::istringstream in(readFile(path));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line.size() > 20 ? line.substr(20) : line); // "YYYY-MM-DD HH:MM:SS "
  return lines;
}

// A league mail from A to the player Ann at `to`.
void sendMail(Game &game, std::string_view to) {
  LeagueMail mail;
  mail.senderName.set("Far Joe");
  mail.senderAddress.set(kPeerA);
  mail.recipientAddress.set(to);
  mail.recipientName.set("Ann A");
  InterBbsConfig peer = game.dir.config(std::string(kPeerA), leagueTag(kGame, kTypeMail));
  Random r;
  Netmail sender(peer, r);
  ASSERT_EQ(sender.sendLeagueMail(mail), IbbsStatus::kOk);
}

std::array<uint8_t, BbsInfo::kSize> bbsInfoOf(std::string_view address, uint32_t points) {
  std::array<uint8_t, BbsInfo::kSize> bytes{};
  BbsInfo info;
  info.address.set(address);
  info.points = points;
  info.encode(bytes);
  return bytes;
}

// An import and an export: the run's start, what it took from and sent to each member, its end;
// in the file the configuration names, or nowhere with NoLogFile.
TEST(GpibbsLog, ImportAndExportTraffic) {
  const std::string on = "InterBBS\nInterBBSGameNumber 7\n";
  const struct {
    const char *name;
    std::string gameConfig;
    std::string logName; // empty: no log expected
  } cases[] = {
      {"the door's log", on, "GP3077.LOG"},
      {"LogFile names it", on + "LogFile league.log\n", "league.log"},
      {"NoLogFile", on + "NoLogFile\n", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Game game(c.gameConfig);
    sendMail(game, kUs);
    game.receive(kTypeNews, kPeerA, std::array<uint8_t, NewsEntry::kSize>{});
    game.receive(kTypeBbsInfo, kPeerB, bbsInfoOf(kPeerB, 1234));
    ASSERT_EQ(game.gpibbs({"-IBBSI", "-IBBSO"}).code, kExitDone);
    if (c.logName.empty()) {
      EXPECT_FALSE(std::filesystem::exists(game.file("GP3077.LOG")));
      continue;
    }
    const std::vector<std::string> expected = {
        "gpibbs: start: -IBBSI -IBBSO (import, export), game 7",
        "gpibbs: imported: league mail 1, news 1, BBS information 1",
        "gpibbs: received from 1:2/4: 2 messages (MAIL 1, NEWS 1)",
        "gpibbs: received from 1:2/5: 1 message (BBSINFO 1)",
        "gpibbs: sent to 1:2/4: 3 messages (BBSINFO 1, LISTREQ 1, NAMELIST 1)",
        "gpibbs: sent to 1:2/5: 3 messages (BBSINFO 1, LISTREQ 1, NAMELIST 1)",
        "gpibbs: end: errorlevel 10; received 3, sent 6, refused 0, errors 0",
    };
    EXPECT_EQ(logLines(game.file(c.logName)), expected);
  }
}

// Messages refused and runs that cannot work leave a line with the reason, counted at the end.
TEST(GpibbsLog, RefusalsAndErrorsWithTheirReason) {
  const struct {
    const char *name;
    std::function<void(Game &)> arrange;
    std::string line;
    std::string end;
  } cases[] = {
      {.name = "a payload naming another sender",
       .arrange = [](Game &g) { g.receive(kTypeBbsInfo, kPeerA, bbsInfoOf(kPeerB, 99)); },
       .line = "gpibbs: refused: BBSINFO naming sender \"1:2/5\" came from 1:2/4.0; dropped",
       .end = "received 1, sent 0, refused 1, errors 0"},
      {.name = "a damaged payload",
       .arrange =
           [](Game &g) {
             g.receive(kTypeBbsInfo, kPeerA, std::array<uint8_t, 3>{1, 2, 3});
           },
       .line = "gpibbs: refused: League message 2.msg dropped: its payload holds 3 bytes, " +
               std::to_string(BbsInfo::kSize) + " expected",
       .end = "received 0, sent 0, refused 1, errors 0"},
      {.name = "a player list from a member not known yet",
       .arrange =
           [](Game &g) {
             NameList list;
             list.address.set(kPeerA);
             list.players.resize(1);
             list.players[0].name.set("Far Joe");
             g.receive(kTypeNameList, kPeerA, list.encode());
           },
       .line =
           "gpibbs: refused: NAMELIST from 1:2/4, a member not known in GPIBBS.SPY yet; dropped",
       .end = "received 1, sent 0, refused 1, errors 0"},
      {.name = "no netmail directory",
       .arrange =
           [](Game &g) {
             writeFile(g.file("INTERBBS.CFG"), "SystemAddress 1:2/3\nNetmailDir nowhere\n");
           },
       .line =
           "gpibbs: error: the netmail directory \"nowhere\" (NetmailDir of INTERBBS.CFG) is not "
           "there; nothing done",
       .end = "received 0, sent 0, refused 0, errors 1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Game game;
    c.arrange(game);
    ASSERT_EQ(game.gpibbs({"-IBBSI"}).code, kExitDone);
    const std::vector<std::string> lines = logLines(game.file("GP3077.LOG"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "gpibbs: start: -IBBSI (import), game 7");
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end())
        << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), "gpibbs: end: errorlevel 10; " + c.end);
  }
}

// A message the run can neither delete nor mark received would come back in every run: each run
// reports it as an error, on standard error and in the log. Its effect is stored once: the next
// run knows it as applied and refuses it.
TEST(GpibbsLog, AMessageThatCannotBeDeletedOrMarkedIsAnErrorEveryRun) {
  Game game;
  game.receive(kTypeNews, kPeerA, std::array<uint8_t, NewsEntry::kSize>{});
  const std::vector<std::string> waiting = game.dir.messages();
  ASSERT_EQ(waiting.size(), 1u);
  const std::string message = game.dir.netmail() + "/" + waiting[0];
  // The game directory is open to the user the run has (nobody when the tests run as root); the
  // netmail directory and the message are read-only.
  for (const auto &entry : std::filesystem::recursive_directory_iterator(game.dir.path()))
    ::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
  ::chmod(game.dir.path().c_str(), 0777);
  ::chmod(message.c_str(), 0444);
  ::chmod(game.dir.netmail().c_str(), 0555);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const Result r = runGpibbs(game.dir.path(), {"-IBBSI"}, -1, true);
    ASSERT_EQ(r.code, kExitDone) << r.err;
    const std::string skipped = " skipped: it can be neither deleted nor marked received";
    EXPECT_NE(r.err.find(waiting[0] + skipped), std::string::npos) << r.err;
    const std::vector<std::string> lines = logLines(game.file("GP3077.LOG"));
    const auto errors = std::count_if(lines.begin(), lines.end(), [&](const std::string &l) {
      return l.starts_with("gpibbs: error: League message ") && l.ends_with(waiting[0] + skipped);
    });
    EXPECT_EQ(errors, run) << ::testing::PrintToString(lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "gpibbs: end: errorlevel 10; received 1, sent 0, refused " +
                                std::to_string(run - 1) + ", errors 1");
    EXPECT_EQ(readFile(game.file("GPNEWS.TOD")).size(), NewsEntry::kSize);
  }
  EXPECT_EQ(game.dir.messages(), waiting);
  ::chmod(game.dir.netmail().c_str(), 0700);
}

TEST(Gpibbs, NoNetmailDirectory) {
  Game game;
  writeFile(game.file("INTERBBS.CFG"), "SystemAddress 1:2/3\nNetmailDir nowhere\n");
  game.receive(kTypeNews, kPeerA, std::array<uint8_t, NewsEntry::kSize>{});
  const Result r = game.gpibbs({"-IBBSI", "-IBBSO"});
  EXPECT_EQ(r.code, kExitDone);
  EXPECT_EQ(r.err, "\n\nNETMAIL DIR NOT FOUND\n\n");
  EXPECT_EQ(headings(r.out), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(game.file("GPNEWS.TOD")));
}

// Two runs never work at once: while another process holds the run lock, a run waits for it and
// then gives up; a lock file nobody holds (left by an earlier run) does not stop a run.
TEST(Gpibbs, OneRunAtATime) {
  struct Case {
    const char *name;
    bool held;
    int releaseAfterMs; // -1: never let go
    bool works;
  };
  const Case cases[] = {
      {.name = "lock file left, nobody holds it",
       .held = false,
       .releaseAfterMs = -1,
       .works = true},
      {.name = "the other run ends while this one waits",
       .held = true,
       .releaseAfterMs = 1000,
       .works = true},
      {.name = "the other run goes on", .held = true, .releaseAfterMs = -1, .works = false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Game game;
    File lock = openFile(game.file(kLeagueRunLockName), OpenMode::kOpenOrCreate);
    ASSERT_TRUE(lock);
    if (c.held) {
      ASSERT_TRUE(lock.lockWhole(true));
    }
    std::thread releaser;
    if (c.releaseAfterMs >= 0)
      releaser = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.releaseAfterMs));
        lock.close();
      });
    const Result r = game.gpibbs({"-IBBSO"});
    if (releaser.joinable())
      releaser.join();
    EXPECT_EQ(r.code, kExitDone);
    EXPECT_EQ(game.count(kTypeBbsInfo, kPeerA), c.works ? 1u : 0u);
    EXPECT_EQ(headings(r.out).size(), c.works ? 1u : 0u);
    EXPECT_EQ(r.err.find("Another gpibbs run") != std::string::npos, !c.works) << r.err;
  }
}

// SIGTERM ends a run that waits for the run lock at once, not after the wait.
TEST(Gpibbs, TerminatedWhileWaitingForTheRunLock) {
  Game game;
  File lock = openFile(game.file(kLeagueRunLockName), OpenMode::kOpenOrCreate);
  ASSERT_TRUE(lock.lockWhole(true));
  const Result r = game.gpibbs({"-IBBSO"}, 500);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(game.count(kTypeBbsInfo, kPeerA), 0u);
}

// Without memory for the node list buffer the run ends with errorlevel 12 after a pause: the
// league mail taken before it stays taken, nothing after it is done.
TEST(Gpibbs, NoMemoryForTheNodeList) {
  Game game;
  LeagueMail mail;
  mail.senderAddress.set(kPeerA);
  mail.recipientAddress.set(kUs);
  {
    InterBbsConfig peer = game.dir.config(std::string(kPeerA), leagueTag(kGame, kTypeMail));
    Random r;
    Netmail sender(peer, r);
    ASSERT_EQ(sender.sendLeagueMail(mail), IbbsStatus::kOk);
  }
  game.receive(kTypeNews, kPeerA, std::array<uint8_t, NewsEntry::kSize>{});

  std::ostringstream out, err;
  std::vector<int> pauses;
  IbbsEnvironment env;
  env.gameDir = game.dir.path();
  env.out = &out;
  env.err = &err;
  env.pause = [&](int seconds) { pauses.push_back(seconds); };
  failAllocationsOf(kNodeListMaxSize);
  const int code = runIbbs({"-IBBSI", "-IBBSO"}, env);
  failAllocationsOf(0);

  EXPECT_EQ(code, kExitNoMemory);
  EXPECT_EQ(err.str(), "\n\nINTERBBS ERROR:Not Enough Memory to process!\n");
  EXPECT_EQ(pauses, std::vector<int>{4});
  EXPECT_EQ(headings(out.str()), (std::vector<std::string>{kMail, kBest, kIncoming}));
  EXPECT_EQ(readFile(game.file("GPIBBS.MIN")).size(), LeagueMail::kSize);
  EXPECT_EQ(game.dir.messages().size(), 1u); // the news is still waiting
  EXPECT_EQ(game.count(kTypeBbsInfo, kPeerA), 0u);
}

} // namespace
} // namespace gp::ibbs
