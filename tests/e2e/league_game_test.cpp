// The league played through the real door and the real gpibbs in two game directories that share
// one league: message files are carried from one netmail directory to the other as a mailer
// would. A proposal sent, accepted with O and the acceptance read back; money sent and received
// whole; a hired hitman fought by the recipient; a spy request answered and shown in the spy
// view; an announcement in both systems' news.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "common/league_records.h"
#include "common/news_record.h"
#include "common/random.h"
#include "common/records.h"
#include "kitlayer/display.h"
#include "league/ibbs_config.h"
#include "league/league_mail.h"
#include "league/league_messages.h"
#include "league/netmail.h"
#include "tests/e2e/caller_driver.h"
#include "tests/e2e/game_files.h"
#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAlpha = "1:2/3";
constexpr std::string_view kBeta = "1:2/4";
// The exit code of a gpibbs run that did its work.
constexpr int kGpibbsDone = 10;

std::vector<league::LeagueMail> leagueMailIn(const GameDir &dir) {
  std::vector<league::LeagueMail> out;
  const std::optional<std::string> text = dir.read("GPIBBS.MIN");
  if (!text)
    return out;
  for (size_t off = 0; off + league::LeagueMail::kSize <= text->size();
       off += league::LeagueMail::kSize)
    out.push_back(
        league::LeagueMail::decode(reinterpret_cast<const uint8_t *>(text->data()) + off));
  return out;
}

// The league traffic and error lines that nodes wrote in the sysop's log, without date, time and
// node.
std::vector<std::string> nodeTrafficLines(const GameDir &dir) {
  std::vector<std::string> lines;
  std::istringstream in(dir.read("GP3077.LOG").value_or(""));
  for (std::string line; std::getline(in, line);) {
    // "YYYY-MM-DD HH:MM:SS node N: text"
    const size_t colon = line.find(": ", 20);
    if (line.size() < 25 || line.compare(20, 5, "node ") != 0 || colon == std::string::npos)
      continue;
    const std::string text = line.substr(colon + 2);
    for (std::string_view start : {"sent to ", "received from ", "refused: ", "error: "})
      if (text.starts_with(start))
        lines.push_back(text);
  }
  return lines;
}

UserRecord userIn(const GameDir &dir) {
  const auto users = recordsIn<UserRecord>(dir, "GP3077.USR");
  EXPECT_EQ(users.size(), 1u);
  return users.empty() ? UserRecord{} : users[0];
}

// One member of the league: its game directory with one player, the league on, and its netmail
// directory. The league signs: once a member has seen the other's signed traffic it refuses
// anything unsigned in its name, so what the doors send must be signed too.
struct Member {
  Member(std::string_view address, const UserRecord &player) {
    dir.write("GP3077.CFG", "InterBBS\nInterBBSGameNumber 7\n");
    dir.write("INTERBBS.CFG", "SystemAddress " + std::string(address) +
                                  "\nNetmailDir netmail\nLeagueKey e2e-league-key\n");
    dir.write("GPNODE.LST", "LinkWith 1:2/3\nLinkName Alpha\nLinkLocation Here\n"
                            "LinkWith 1:2/4\nLinkName Beta\nLinkLocation There\n");
    fs::create_directory(netmail());
    storePlayers(dir, {player});
  }

  std::string netmail() const { return dir.path() + "/netmail"; }

  // Runs gpibbs here with standard input at /dev/null; its exit code.
  int gpibbs(const std::string &option) const {
    const std::string program = std::string(GP_BINARY_DIR) + "/ibbs/gpibbs";
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int out =
          ::open((dir.root() + "/gpibbs.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (in < 0 || out < 0 || ::chdir(dir.path().c_str()) != 0)
        ::_exit(127);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execl(program.c_str(), program.c_str(), option.c_str(), static_cast<char *>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
      return -1;
    return WEXITSTATUS(status);
  }

  GameDir dir;
};

uint32_t messageNumber(const fs::path &p) {
  try {
    return static_cast<uint32_t>(std::stoul(p.stem().string()));
  } catch (...) {
    return 0;
  }
}

std::vector<fs::path> waitingIn(const Member &member) {
  std::vector<fs::path> waiting;
  for (const auto &e : fs::directory_iterator(member.netmail()))
    if (e.path().extension() == ".msg" || e.path().extension() == ".MSG")
      waiting.push_back(e.path());
  std::sort(waiting.begin(), waiting.end(), [](const fs::path &a, const fs::path &b) {
    return messageNumber(a) < messageNumber(b);
  });
  return waiting;
}

// Moves the message files to the netmail directory of to, numbered after the messages there, as
// the mailers of the two systems would deliver them.
size_t deliver(const std::vector<fs::path> &messages, const Member &to) {
  uint32_t next = 1;
  for (const auto &e : fs::directory_iterator(to.netmail()))
    next = std::max(next, messageNumber(e.path()) + 1);
  for (const fs::path &p : messages)
    fs::rename(p, fs::path(to.netmail()) / (std::to_string(next++) + ".msg"));
  return messages.size();
}

// Every message waiting in from's netmail directory goes to to's.
size_t carry(const Member &from, const Member &to) { return deliver(waitingIn(from), to); }

// One caller of one member.
Session visit(const Member &member, const std::string &bbsName, uint32_t seed) {
  return Session(member.dir, bbsName, 1, seed);
}

// The league menu's choice of the other member (index 1) and its only player.
void chooseBetaPlayer(CallerDriver &c, std::string_view name) {
  ASSERT_TRUE(c.expect(kLineWhichBbs));
  c.line("1");
  ASSERT_TRUE(c.expect(kLinePlayersAt));
  ASSERT_TRUE(c.expect("Beta"));
  ASSERT_TRUE(c.expect(name));
  ASSERT_TRUE(c.expect(kLineWhichPlayer));
  c.line("0");
}

// The pause after a league menu action, back to its prompt.
void backToLeagueMenu(CallerDriver &c) {
  ASSERT_TRUE(c.expect(kLinePressEnter));
  c.enter();
  ASSERT_TRUE(c.expect(kLineLeagueMenuTitle));
}

UserRecord leaguePlayer(std::string_view name, uint8_t sex, uint8_t level, uint32_t points) {
  UserRecord r = returningPlayer(std::string(name) + " Caller", std::string(name));
  r.sex = sex;
  r.level = level;
  r.points = points;
  r.money = 1000;
  r.sexTurns = 2;
  r.ibbsTurnsLeft = 5;
  r.daysSinceLaid = 9;
  return r;
}

TEST(LeagueGame, ProposalMoneyHitmanSpyAndAnnouncementBetweenTwoMembers) {
  UserRecord ann = leaguePlayer("Ann", 1, 0, 10);
  Member alpha(kAlpha, ann);
  UserRecord bob = leaguePlayer("Bob", 0, 5, 6200);
  // Strong enough to beat any hitman of his level.
  bob.hitPoints = bob.maxHitPoints = 30000;
  bob.strength = 250;
  bob.defense = 250;
  bob.weapon = 10;
  bob.money = 75;
  Member beta(kBeta, bob);

  // The two members learn each other's players.
  ASSERT_EQ(alpha.gpibbs("-IBBSO"), kGpibbsDone);
  ASSERT_EQ(beta.gpibbs("-IBBSO"), kGpibbsDone);
  const std::vector<fs::path> fromAlpha = waitingIn(alpha);
  const std::vector<fs::path> fromBeta = waitingIn(beta);
  deliver(fromAlpha, beta);
  deliver(fromBeta, alpha);
  ASSERT_EQ(alpha.gpibbs("-IBBSI"), kGpibbsDone);
  ASSERT_EQ(beta.gpibbs("-IBBSI"), kGpibbsDone);
  ASSERT_TRUE(alpha.dir.exists("GPSPYDB.001"));
  ASSERT_TRUE(beta.dir.exists("GPSPYDB.001"));

  {
    // Ann proposes to Bob, sends him money, hires a hitman, spies on him and announces.
    Session a = visit(alpha, "Ann Caller", 1);
    ASSERT_NO_FATAL_FAILURE(a.enterToMailSearch());
    ASSERT_TRUE(a.expect(kLineMainTitle));
    a.key("*");
    ASSERT_TRUE(a.expect(kLineLeagueMenuTitle));

    a.key("s");
    ASSERT_NO_FATAL_FAILURE(chooseBetaPlayer(a, "Bob"));
    ASSERT_TRUE(a.expect(kLineAskProposal));
    ASSERT_TRUE(a.expect("Bob"));
    ASSERT_TRUE(a.expect(kLineAskProposalEnd));
    a.key("y");
    ASSERT_TRUE(a.expect(kLineWriteLetter));
    a.line("Hello Bob");
    a.key("/s");
    ASSERT_TRUE(a.expect(kLineSent));
    ASSERT_NO_FATAL_FAILURE(backToLeagueMenu(a));

    a.key("m");
    ASSERT_NO_FATAL_FAILURE(chooseBetaPlayer(a, "Bob"));
    ASSERT_TRUE(a.expect(kLineSendHowMuch));
    ASSERT_TRUE(a.expect(formatNumber(uint32_t{1000}) + "\x1b"));
    a.line("256");
    ASSERT_TRUE(a.expect(kLineSent));
    ASSERT_NO_FATAL_FAILURE(backToLeagueMenu(a));

    // Hitman 3 at level 0: (15 + 15) * 3.
    a.key("h");
    ASSERT_TRUE(a.expect("menu HITMEN"));
    ASSERT_TRUE(a.expect(kLineWhichHitman));
    a.key("3");
    ASSERT_TRUE(a.expect(kLineHitmanPrice));
    ASSERT_TRUE(a.expect("90"));
    ASSERT_TRUE(a.expect(kLinePriceEnd));
    a.key("y");
    ASSERT_NO_FATAL_FAILURE(chooseBetaPlayer(a, "Bob"));
    ASSERT_TRUE(a.expect(kLineSent));
    ASSERT_NO_FATAL_FAILURE(backToLeagueMenu(a));

    a.key("p");
    ASSERT_NO_FATAL_FAILURE(chooseBetaPlayer(a, "Bob"));
    ASSERT_TRUE(a.expect(kLineSpySent));
    ASSERT_NO_FATAL_FAILURE(backToLeagueMenu(a));

    a.key("a");
    ASSERT_TRUE(a.expect(kLineAnnounce2));
    a.line("Party at Alpha tonight");
    ASSERT_TRUE(a.expect(kLineAnnounced));
    ASSERT_NO_FATAL_FAILURE(backToLeagueMenu(a));

    a.key("q");
    ASSERT_TRUE(a.expect(kLineMainTitle));
    ASSERT_NO_FATAL_FAILURE(a.quitAndExit());
  }
  const UserRecord annAfter = userIn(alpha.dir);
  EXPECT_EQ(annAfter.money, 1000u - 256u - 90u);
  EXPECT_EQ(annAfter.ibbsTurnsLeft, 2); // money, hitman, spy
  EXPECT_EQ(annAfter.sexTurns, 1);
  // Each message Ann's node sent is in the sysop's log, in the league utility's words.
  const std::vector<std::string> annSent = {
      "sent to 1:2/4: 1 message (MAIL 1)",    // the proposal
      "sent to 1:2/4: 1 message (MAIL 1)",    // the money
      "sent to 1:2/4: 1 message (MAIL 1)",    // the hitman
      "sent to 1:2/4: 1 message (ACTIONS 1)", // the spy request
      "sent to 1:2/4: 1 message (NEWS 1)",    // the announcement
  };
  EXPECT_EQ(nodeTrafficLines(alpha.dir), annSent);
  // The door signs what it sends with the league key.
  for (const fs::path &message : waitingIn(alpha))
    EXPECT_NE(alpha.dir.read("netmail/" + message.filename().string())
                  .value_or("")
                  .find("\x01GPSIG: HMAC-SHA256 "),
              std::string::npos)
        << message;

  ASSERT_GT(carry(alpha, beta), 0u);
  ASSERT_EQ(beta.gpibbs("-IBBSI"), kGpibbsDone);
  const std::vector<league::LeagueMail> arrived = leagueMailIn(beta.dir);
  ASSERT_EQ(arrived.size(), 3u);
  EXPECT_EQ(arrived[0].kind, league::kLeagueProposal);
  EXPECT_EQ(arrived[1].kind, league::kLeagueMoney);
  EXPECT_EQ(league::lineNumber(arrived[1]), 256u); // whole, though its low byte is zero
  EXPECT_EQ(arrived[2].kind, league::kLeagueHitman);
  EXPECT_EQ(league::lineNumber(arrived[2]), 2u);
  EXPECT_EQ(arrived[2].lines[1].view(), "Mafia Guy");

  {
    // Bob reads it all at login: accepts, takes the money, fights the hitman.
    Session b = visit(beta, "Bob Caller", 3);
    ASSERT_NO_FATAL_FAILURE(b.enterToMailSearch());
    ASSERT_TRUE(b.expect(kLineMailFrom));
    ASSERT_TRUE(b.expect("Ann"));
    ASSERT_TRUE(b.expect("(Alpha)"));
    ASSERT_TRUE(b.expect(kLineMailTo));
    ASSERT_TRUE(b.expect("Hello Bob"));
    ASSERT_TRUE(b.expect(kLineProposes));
    ASSERT_TRUE(b.expect(kLineProposalKeys));
    b.key("o");
    ASSERT_TRUE(b.expect(kLineAccepting));
    ASSERT_TRUE(b.expect("Ann"));

    ASSERT_TRUE(b.expect(kLineMailFrom));
    ASSERT_TRUE(b.expect(kLineMoneyReceived));
    ASSERT_TRUE(b.expect("256"));
    ASSERT_TRUE(b.expect(kLineMoneyReceivedEnd));
    ASSERT_TRUE(b.expect(kLinePressEnter));
    b.enter();

    ASSERT_TRUE(b.expect(kLineMailFrom));
    ASSERT_TRUE(b.expect(kLineHitmanHired));
    ASSERT_TRUE(b.expect(kLineHitmanBehind));
    ASSERT_TRUE(b.expect(kLinePressEnter));
    // Marked before the fight starts.
    EXPECT_EQ(leagueMailIn(beta.dir).at(2).handled, 0);
    b.enter();
    ASSERT_TRUE(b.expect("Mafia Guy"));
    EXPECT_EQ(leagueMailIn(beta.dir).at(2).handled, 1);
    // Attacks until the hitman falls.
    bool beaten = false;
    for (int turn = 0; turn < 200 && !beaten; ++turn) {
      const std::optional<std::string> next =
          b.expectFirst({fixtureLine(kLineYourMove), fixtureLine(kLineYouBeat)});
      ASSERT_TRUE(next.has_value()) << b.door().output();
      beaten = *next == fixtureLine(kLineYouBeat);
      if (!beaten)
        b.key("a");
    }
    ASSERT_TRUE(beaten);
    ASSERT_TRUE(b.expect(kLineIntoPavement));
    ASSERT_TRUE(b.expect(kLinePressEnter));
    b.enter();
    ASSERT_TRUE(b.expect(kLineMainTitle));
    ASSERT_NO_FATAL_FAILURE(b.quitAndExit());
  }
  const UserRecord bobAfter = userIn(beta.dir);
  EXPECT_EQ(bobAfter.money, 75u + 256u);
  EXPECT_EQ(bobAfter.sexTurns, 1);
  EXPECT_EQ(bobAfter.daysSinceLaid, 0);
  EXPECT_GT(bobAfter.points, bob.points);
  for (const league::LeagueMail &mail : leagueMailIn(beta.dir))
    EXPECT_EQ(mail.handled, 1);

  // The announcement is in both systems' news.
  const auto alphaNews = recordsIn<NewsEntry>(alpha.dir, "GPNEWS.TOD");
  const auto betaNews = recordsIn<NewsEntry>(beta.dir, "GPNEWS.TOD");
  auto announced = [](const std::vector<NewsEntry> &news, int16_t kind, std::string_view bbs) {
    return std::any_of(news.begin(), news.end(), [&](const NewsEntry &e) {
      return e.kind == kind && e.text.view() == "Party at Alpha tonight" &&
             e.name.view() == "Ann" && e.otherName.view() == bbs;
    });
  };
  EXPECT_TRUE(announced(alphaNews, kNewsAnnouncement, ""));
  EXPECT_TRUE(announced(betaNews, kNewsLeagueAnnouncement, "Alpha"));

  // Back at Alpha: the acceptance and the spy's answer.
  ASSERT_GT(carry(beta, alpha), 0u);
  ASSERT_EQ(alpha.gpibbs("-IBBSI"), kGpibbsDone);
  {
    Session a = visit(alpha, "Ann Caller", 5);
    ASSERT_NO_FATAL_FAILURE(a.enterToMailSearch());
    ASSERT_TRUE(a.expect(kLineMailFrom));
    ASSERT_TRUE(a.expect("Bob"));
    ASSERT_TRUE(a.expect("(Beta)"));
    ASSERT_TRUE(a.expect(kLineAccepted));
    ASSERT_TRUE(a.expect(kLinePressEnter));
    a.enter();
    ASSERT_TRUE(a.expect(kLineMainTitle));
    a.key("*");
    ASSERT_TRUE(a.expect(kLineLeagueMenuTitle));
    a.key("d");
    ASSERT_TRUE(a.expect(kLineWhichBbs));
    a.line("1");
    ASSERT_TRUE(a.expect(kLineSpyViewHead));
    // What Beta's spy answer said of Bob when the request reached it (before his game).
    ASSERT_TRUE(a.door().waitForText("5    Bob                       " + formatNumber(bob.points)));
    ASSERT_TRUE(a.door().waitForText("M  HEADBANGER"));
    ASSERT_NO_FATAL_FAILURE(backToLeagueMenu(a));
    a.key("q");
    ASSERT_TRUE(a.expect(kLineMainTitle));
    ASSERT_NO_FATAL_FAILURE(a.quitAndExit());
  }
  const UserRecord annLast = userIn(alpha.dir);
  EXPECT_EQ(annLast.daysSinceLaid, 0);
  EXPECT_GT(annLast.points, ann.points);
}

// A winner on a league BBS enters the league's ten-best list with this BBS's address and sees
// its result line (the local list, which the league list speaks for, shows none).
TEST(LeagueGame, WinnerEntersTheLeagueTenBest) {
  UserRecord ann = leaguePlayer("Ann", 1, 3, 3000);
  ann.weapon = 11; // the atomic bomb
  Member alpha(kAlpha, ann);
  {
    Session a = visit(alpha, "Ann Caller", 1);
    ASSERT_NO_FATAL_FAILURE(a.enterToMailSearch());
    ASSERT_TRUE(a.expect(kLineMainTitle));
    a.key("u");
    ASSERT_TRUE(a.expect(kLineWinQuestion));
    a.key("y");
    ASSERT_TRUE(a.expect(kLinePressEnter));
    a.enter();
    ASSERT_TRUE(a.expect("menu WIN"));
    ASSERT_TRUE(a.expect(kLineTenBestEntered));
    ASSERT_TRUE(a.expect(kLineTenBestFirst));
    ASSERT_TRUE(a.expect(kLinePressEnter));
    EXPECT_EQ(a.door().output().find(fixtureLine(kLineTenBestEntered),
                                     a.door().output().find(fixtureLine(kLineTenBestFirst))),
              std::string::npos);
    a.enter();
    ASSERT_EQ(a.door().waitExit(), 10);
  }
  const auto best = recordsIn<LeagueTenBestEntry>(alpha.dir, "GPIBBEST.TEN");
  ASSERT_EQ(best.size(), 1u);
  EXPECT_EQ(best[0].name.view(), "Ann");
  EXPECT_EQ(best[0].points, 3000u);
  EXPECT_EQ(best[0].address.view(), kAlpha);
  EXPECT_EQ(recordsIn<TenBestEntry>(alpha.dir, "GPBEST.TEN").size(), 1u);
}

// The league's ten-best list shown at the start names the BBS of each entry from the node list.
TEST(LeagueGame, TheStartsTenBestNamesEachEntrysBbs) {
  Member alpha(kAlpha, leaguePlayer("Ann", 1, 0, 10));
  LeagueTenBestEntry zed;
  zed.name.set("Zed");
  zed.points = 4321;
  zed.address.set(kBeta);
  std::array<uint8_t, LeagueTenBestEntry::kSize> bytes{};
  zed.encode(bytes);
  alpha.dir.write("GPIBBEST.TEN", std::string(bytes.begin(), bytes.end()));
  Session a = visit(alpha, "Ann Caller", 1);
  ASSERT_TRUE(a.expect(kLineIntroKeys));
  a.key("x");
  ASSERT_TRUE(a.expect("menu TEN_BEST_IBBS"));
  ASSERT_TRUE(a.expect("Zed"));
  ASSERT_TRUE(a.expect("4321"));
  ASSERT_TRUE(a.expect("Beta"));
}

// A league message that cannot be written is an error line in the sysop's log; the player is told
// as ever and plays on.
TEST(LeagueGame, AMessageThatCannotBeWrittenIsLoggedAndPlayGoesOn) {
  Member alpha(kAlpha, leaguePlayer("Ann", 1, 0, 10));
  Session a = visit(alpha, "Ann Caller", 1);
  ASSERT_NO_FATAL_FAILURE(a.enterToMailSearch());
  ASSERT_TRUE(a.expect(kLineMainTitle));
  a.key("*");
  ASSERT_TRUE(a.expect(kLineLeagueMenuTitle));
  auto announce = [&a](std::string_view text) {
    a.key("a");
    ASSERT_TRUE(a.expect(kLineAnnounce2));
    a.line(text);
    ASSERT_TRUE(a.expect(kLineAnnounced));
    ASSERT_NO_FATAL_FAILURE(backToLeagueMenu(a));
  };
  ASSERT_NO_FATAL_FAILURE(announce("First news"));
  // A file where the netmail directory was: nothing more can be written there.
  fs::rename(alpha.netmail(), alpha.netmail() + ".away");
  alpha.dir.write("netmail", "");
  ASSERT_NO_FATAL_FAILURE(announce("Second news"));
  a.key("q");
  ASSERT_TRUE(a.expect(kLineMainTitle));
  ASSERT_NO_FATAL_FAILURE(a.quitAndExit());
  const std::vector<std::string> expected = {
      "sent to 1:2/4: 1 message (NEWS 1)",
      "error: the NEWS message to every member was not sent: it could not be written in the "
      "netmail directory \"" +
          alpha.netmail() + "\"",
  };
  EXPECT_EQ(nodeTrafficLines(alpha.dir), expected);
}

// Beta's league configuration for sending messages of one type straight into to's netmail
// directory.
league::InterBbsConfig betaSending(const Member &to, std::string_view type) {
  league::InterBbsConfig peer;
  peer.address = std::string(kBeta);
  peer.netmailDir = to.netmail();
  peer.tag = league::leagueTag(7, type);
  return peer;
}

// A one-line letter from a player of Beta to Ann of Alpha.
league::LeagueMail letterToAnn(std::string_view sender, std::string_view text) {
  league::LeagueMail letter;
  letter.senderName.set(sender);
  letter.senderBbsName.set("Bob Caller");
  letter.senderAddress.set(kBeta);
  letter.recipientAddress.set(kAlpha);
  letter.recipientName.set("Ann");
  letter.recipientBbsName.set("Ann Caller");
  letter.secondGroupLines = 1;
  letter.lines[0].set(text);
  return letter;
}

// League mail that gpibbs takes in while the player is in the game is read at his next prompt;
// a letter he lets wait (I) is not shown again until he reads his mail (the mail menu's R).
TEST(LeagueGame, MailArrivingDuringPlayIsReadAtTheNextPromptAndFromTheMailMenu) {
  Member alpha(kAlpha, leaguePlayer("Ann", 1, 0, 10));
  Session a = visit(alpha, "Ann Caller", 1);
  ASSERT_NO_FATAL_FAILURE(a.enterToMailSearch());
  ASSERT_TRUE(a.expect(kLineMainTitle));

  {
    league::InterBbsConfig peer = betaSending(alpha, league::kTypeMail);
    Random random;
    league::Netmail netmail(peer, random);
    ASSERT_EQ(netmail.sendLeagueMail(letterToAnn("Far Bob", "Are you there?")),
              league::IbbsStatus::kOk);
  }
  ASSERT_EQ(alpha.gpibbs("-IBBSI"), kGpibbsDone);

  a.key("y");
  ASSERT_TRUE(a.expect(kLinePressEnter));
  a.enter();
  ASSERT_TRUE(a.expect(kLineMailFrom));
  ASSERT_TRUE(a.expect("Far Bob"));
  ASSERT_TRUE(a.expect("(Beta)"));
  ASSERT_TRUE(a.expect("Are you there?"));
  ASSERT_TRUE(a.expect(kLineLetterKeys));
  a.key("i");
  ASSERT_TRUE(a.expect(kLineMainTitle));
  a.key("y");
  ASSERT_TRUE(a.expect(kLinePressEnter));
  a.enter();
  ASSERT_TRUE(a.expect(kLineMainTitle));
  EXPECT_EQ(a.door().output().find("Are you there?",
                                   a.door().output().find(fixtureLine(kLineLetterKeys)) + 1),
            std::string::npos);

  a.key("m");
  ASSERT_TRUE(a.expect(kLineMailTitle));
  a.key("r");
  ASSERT_TRUE(a.expect("Far Bob"));
  ASSERT_TRUE(a.expect("Are you there?"));
  ASSERT_TRUE(a.expect(kLineLetterKeys));
  a.key("d");
  ASSERT_TRUE(a.expect(kLineLetterDeleted));
  ASSERT_TRUE(a.expect(kLineMailTitle));
  EXPECT_EQ(leagueMailIn(alpha.dir).at(0).handled, 1);
  a.key("q");
  ASSERT_TRUE(a.expect(kLineMainTitle));
  ASSERT_NO_FATAL_FAILURE(a.quitAndExit());
}

// Texts from a peer with terminal controls in them: a 20-separator control sequence (which took
// libvterm under the door's screen model into a crash) and a terminal reset. The import stores
// them as a player could have typed them, and an entry stored before the import cleaned it is
// shown so too; the caller's door and terminal see neither sequence.
TEST(LeagueGame, PeerTextsReachNeitherTheStoreNorTheCallerWithControls) {
  const std::string hostile = "Hi \x1b[" + std::string(20, ';') + "m there \033c!";
  Member alpha(kAlpha, leaguePlayer("Ann", 1, 0, 10));
  // An entry of an earlier import, stored as the peer sent it.
  NewsEntry stored = NewsEntry::make(hostile, "Old\rBob", "Beta\x1b[2J", kNewsLeagueAnnouncement);
  std::array<uint8_t, NewsEntry::kSize> raw{};
  stored.encode(raw);
  alpha.dir.write("GPNEWS.TOD", std::string(raw.begin(), raw.end()));

  Session a = visit(alpha, "Ann Caller", 1);
  ASSERT_NO_FATAL_FAILURE(a.enterToMailSearch());
  ASSERT_TRUE(a.expect(kLineMainTitle));
  {
    league::InterBbsConfig peer = betaSending(alpha, league::kTypeNews);
    Random random;
    league::Netmail news(peer, random);
    const NewsEntry entry =
        NewsEntry::make(hostile, "Far\033cBob", "Beta\r\n", kNewsLeagueAnnouncement);
    entry.encode(raw);
    ASSERT_EQ(news.sendToNode(kAlpha, raw), league::IbbsStatus::kOk);
    league::InterBbsConfig mailPeer = betaSending(alpha, league::kTypeMail);
    league::Netmail mail(mailPeer, random);
    ASSERT_EQ(mail.sendLeagueMail(letterToAnn("Far\033cBob", hostile)), league::IbbsStatus::kOk);
  }
  ASSERT_EQ(alpha.gpibbs("-IBBSI"), kGpibbsDone);

  const std::string clean = "Hi  [" + std::string(20, ';') + "m there  c!";
  const auto news = recordsIn<NewsEntry>(alpha.dir, "GPNEWS.TOD");
  ASSERT_EQ(news.size(), 2u);
  EXPECT_EQ(news[1].text.view(), clean);
  EXPECT_EQ(news[1].name.view(), "Far cBob");
  EXPECT_EQ(news[1].otherName.view(), "Beta  ");
  const auto letters = leagueMailIn(alpha.dir);
  ASSERT_EQ(letters.size(), 1u);
  EXPECT_EQ(letters[0].senderName.view(), "Far cBob");
  EXPECT_EQ(letters[0].lines[0].view(), clean);

  // The letter at the next prompt, then the news with both entries.
  a.key("y");
  ASSERT_TRUE(a.expect(kLinePressEnter));
  a.enter();
  ASSERT_TRUE(a.expect("Far cBob"));
  ASSERT_TRUE(a.expect(clean));
  ASSERT_TRUE(a.expect(kLineLetterKeys));
  a.key("i");
  ASSERT_TRUE(a.expect(kLineMainTitle));
  a.key("n");
  ASSERT_TRUE(a.expect(clean));
  ASSERT_TRUE(a.expect("Old Bob"));
  ASSERT_TRUE(a.expect(clean));
  ASSERT_TRUE(a.expect("Far cBob"));
  ASSERT_TRUE(a.expect(kLineNewsChoice));
  a.enter();
  ASSERT_TRUE(a.expect(kLineMainTitle));
  const std::string &seen = a.door().output();
  EXPECT_EQ(seen.find("\033c"), std::string::npos);
  EXPECT_EQ(seen.find("\x1b[;"), std::string::npos);
  EXPECT_EQ(seen.find("Beta\x1b"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(a.quitAndExit());
}

} // namespace
} // namespace gp::e2e
