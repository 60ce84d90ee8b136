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
#include <ctime>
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
#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kAlpha = "1:2/3";
constexpr std::string_view kBeta = "1:2/4";
// The exit code of a gpibbs run that did its work.
constexpr int kGpibbsDone = 10;

template <typename Record>
std::vector<Record> recordsIn(const GameDir &dir, const std::string &name) {
  std::vector<Record> out;
  const std::optional<std::string> text = dir.read(name);
  if (!text)
    return out;
  const auto *b = reinterpret_cast<const uint8_t *>(text->data());
  for (size_t off = 0; off + Record::kSize <= text->size(); off += Record::kSize)
    out.push_back(Record::decode(std::span<const uint8_t, Record::kSize>(b + off, Record::kSize)));
  return out;
}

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

// GPLAST.MNT holding today, so that no maintenance runs and no day is owed.
std::string todayStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int year = local.tm_year + 1900;
  std::string s;
  s += static_cast<char>(year & 0xFF);
  s += static_cast<char>(year >> 8);
  s += static_cast<char>(local.tm_mday);
  s += static_cast<char>(local.tm_mon + 1);
  return s;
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
    std::array<uint8_t, UserRecord::kSize> ub{};
    player.encode(ub);
    std::array<uint8_t, ScoreRecord::kSize> sb{};
    ScoreRecord::fromPlayer(player, 0, false).encode(sb);
    dir.write("GP3077.USR", std::string(ub.begin(), ub.end()));
    dir.write("GP3077.SCR", std::string(sb.begin(), sb.end()));
    dir.write("GPLAST.MNT", todayStamp());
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

// One caller of one member. Expected texts are looked for in the door's output in order, each
// after the one before.
class Caller {
public:
  Caller(const Member &member, const std::string &bbsName, uint32_t seed)
      : door_(member.dir, setup(member.dir, bbsName, seed)) {}

  static DoorSpec setup(const GameDir &dir, const std::string &bbsName, uint32_t seed) {
    DoorSpec s;
    s.connection = Connection::Socket;
    s.args = {"-P" + dir.dropDir(), "-NAD"};
    s.seed = seed;
    e2e::Caller caller;
    caller.name = bbsName;
    s.door32Caller = caller;
    return s;
  }

  testing::AssertionResult expect(std::string_view text,
                                  std::chrono::milliseconds timeout = kDefaultTimeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const size_t at = door_.output().find(text, mark_);
      if (at != std::string::npos) {
        mark_ = at + text.size();
        return testing::AssertionSuccess();
      }
      if (Clock::now() > deadline)
        return testing::AssertionFailure()
               << "no \"" << text << "\" after: " << door_.output().substr(mark_);
      door_.pumpFor(std::chrono::milliseconds(20));
    }
  }
  // Whichever of the texts comes first after the mark (the mark moves past it); none on timeout.
  std::optional<std::string> expectFirst(const std::vector<std::string> &texts) {
    const auto deadline = Clock::now() + kDefaultTimeout;
    for (;;) {
      size_t best = std::string::npos;
      std::string found;
      for (const std::string &t : texts) {
        const size_t at = door_.output().find(t, mark_);
        if (at < best) {
          best = at;
          found = t;
        }
      }
      if (best != std::string::npos) {
        mark_ = best + found.size();
        return found;
      }
      if (Clock::now() > deadline)
        return std::nullopt;
      door_.pumpFor(std::chrono::milliseconds(20));
    }
  }
  void key(std::string_view keys) { door_.sendKeys(keys); }
  void enter() { door_.send(kEnter); }
  void line(std::string_view text) {
    door_.sendKeys(text);
    door_.send(kEnter);
  }
  Door &door() { return door_; }

  // From the intro (expert mode) to the local mail check, which finds nothing.
  void enterUntilLeagueMail() {
    ASSERT_TRUE(expect("line 269"));
    key("x");
    ASSERT_TRUE(expect("menu ENTRY_2"));
    key("e");
    ASSERT_TRUE(expect("line 1"));
    enter();
    ASSERT_TRUE(expect("line 1"));
    enter();
    ASSERT_TRUE(expect("line 65"));
    enter();
    ASSERT_TRUE(expect("line 3"));
    ASSERT_TRUE(expect("line 316")); // the player mail: none
  }

  // The league menu's choice of the other member (index 1) and its only player.
  void chooseBetaPlayer(std::string_view name) {
    ASSERT_TRUE(expect("line 448"));
    line("1");
    ASSERT_TRUE(expect("line 452"));
    ASSERT_TRUE(expect("Beta"));
    ASSERT_TRUE(expect(name));
    ASSERT_TRUE(expect("line 449"));
    line("0");
  }

  // The pause after a league menu action, back to its prompt.
  void backToLeagueMenu() {
    ASSERT_TRUE(expect("line 1"));
    enter();
    ASSERT_TRUE(expect("line 454"));
  }

  void quit() {
    key("q");
    ASSERT_TRUE(expect("line 57"));
    key("y");
    ASSERT_EQ(door_.waitExit(), 10);
  }

private:
  Door door_;
  size_t mark_ = 0;
};

UserRecord leaguePlayer(std::string_view name, uint8_t sex, uint8_t level, uint32_t points) {
  UserRecord r;
  r.bbsName.set(std::string(name) + " Caller");
  r.name.set(name);
  r.sex = sex;
  r.level = level;
  r.points = points;
  r.hitPoints = 15;
  r.maxHitPoints = 15;
  r.fightsLeft = 3;
  r.money = 1000;
  r.throwing = 10;
  r.punching = 10;
  r.kicking = 20;
  r.strength = 5;
  r.defense = 4;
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
    Caller a(alpha, "Ann Caller", 1);
    ASSERT_NO_FATAL_FAILURE(a.enterUntilLeagueMail());
    ASSERT_TRUE(a.expect("line 342"));
    a.key("*");
    ASSERT_TRUE(a.expect("line 454"));

    a.key("s");
    ASSERT_NO_FATAL_FAILURE(a.chooseBetaPlayer("Bob"));
    ASSERT_TRUE(a.expect("line 328"));
    ASSERT_TRUE(a.expect("Bob"));
    ASSERT_TRUE(a.expect("line 329"));
    a.key("y");
    ASSERT_TRUE(a.expect("line 446"));
    a.line("Hello Bob");
    a.key("/s");
    ASSERT_TRUE(a.expect("line 135"));
    ASSERT_NO_FATAL_FAILURE(a.backToLeagueMenu());

    a.key("m");
    ASSERT_NO_FATAL_FAILURE(a.chooseBetaPlayer("Bob"));
    ASSERT_TRUE(a.expect("line 417"));
    ASSERT_TRUE(a.expect(formatNumber(uint32_t{1000}) + "\x1b"));
    a.line("256");
    ASSERT_TRUE(a.expect("line 135"));
    ASSERT_NO_FATAL_FAILURE(a.backToLeagueMenu());

    // Hitman 3 at level 0: (15 + 15) * 3.
    a.key("h");
    ASSERT_TRUE(a.expect("menu HITMEN"));
    ASSERT_TRUE(a.expect("line 470"));
    a.key("3");
    ASSERT_TRUE(a.expect("line 469"));
    ASSERT_TRUE(a.expect("90"));
    ASSERT_TRUE(a.expect("line 468"));
    a.key("y");
    ASSERT_NO_FATAL_FAILURE(a.chooseBetaPlayer("Bob"));
    ASSERT_TRUE(a.expect("line 135"));
    ASSERT_NO_FATAL_FAILURE(a.backToLeagueMenu());

    a.key("p");
    ASSERT_NO_FATAL_FAILURE(a.chooseBetaPlayer("Bob"));
    ASSERT_TRUE(a.expect("line 456"));
    ASSERT_NO_FATAL_FAILURE(a.backToLeagueMenu());

    a.key("a");
    ASSERT_TRUE(a.expect("line 310"));
    a.line("Party at Alpha tonight");
    ASSERT_TRUE(a.expect("line 311"));
    ASSERT_NO_FATAL_FAILURE(a.backToLeagueMenu());

    a.key("q");
    ASSERT_TRUE(a.expect("line 342"));
    ASSERT_NO_FATAL_FAILURE(a.quit());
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
    Caller b(beta, "Bob Caller", 3);
    ASSERT_NO_FATAL_FAILURE(b.enterUntilLeagueMail());
    ASSERT_TRUE(b.expect("line 316"));
    ASSERT_TRUE(b.expect("Ann"));
    ASSERT_TRUE(b.expect("(Alpha)"));
    ASSERT_TRUE(b.expect("line 318"));
    ASSERT_TRUE(b.expect("Hello Bob"));
    ASSERT_TRUE(b.expect("line 319"));
    ASSERT_TRUE(b.expect("line 320"));
    b.key("o");
    ASSERT_TRUE(b.expect("line 327"));
    ASSERT_TRUE(b.expect("Ann"));

    ASSERT_TRUE(b.expect("line 316"));
    ASSERT_TRUE(b.expect("line 419"));
    ASSERT_TRUE(b.expect("256"));
    ASSERT_TRUE(b.expect("line 420"));
    ASSERT_TRUE(b.expect("line 1"));
    b.enter();

    ASSERT_TRUE(b.expect("line 316"));
    ASSERT_TRUE(b.expect("line 461"));
    ASSERT_TRUE(b.expect("line 462"));
    ASSERT_TRUE(b.expect("line 1"));
    // Marked before the fight starts.
    EXPECT_EQ(leagueMailIn(beta.dir).at(2).handled, 0);
    b.enter();
    ASSERT_TRUE(b.expect("Mafia Guy"));
    EXPECT_EQ(leagueMailIn(beta.dir).at(2).handled, 1);
    // Attacks until the hitman falls.
    bool beaten = false;
    for (int turn = 0; turn < 200 && !beaten; ++turn) {
      const std::optional<std::string> next = b.expectFirst({"line 207", "line 214"});
      ASSERT_TRUE(next.has_value()) << b.door().output();
      beaten = *next == "line 214";
      if (!beaten)
        b.key("a");
    }
    ASSERT_TRUE(beaten);
    ASSERT_TRUE(b.expect("line 215"));
    ASSERT_TRUE(b.expect("line 1"));
    b.enter();
    ASSERT_TRUE(b.expect("line 342"));
    ASSERT_NO_FATAL_FAILURE(b.quit());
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
    Caller a(alpha, "Ann Caller", 5);
    ASSERT_NO_FATAL_FAILURE(a.enterUntilLeagueMail());
    ASSERT_TRUE(a.expect("line 316"));
    ASSERT_TRUE(a.expect("Bob"));
    ASSERT_TRUE(a.expect("(Beta)"));
    ASSERT_TRUE(a.expect("line 322"));
    ASSERT_TRUE(a.expect("line 1"));
    a.enter();
    ASSERT_TRUE(a.expect("line 342"));
    a.key("*");
    ASSERT_TRUE(a.expect("line 454"));
    a.key("d");
    ASSERT_TRUE(a.expect("line 448"));
    a.line("1");
    ASSERT_TRUE(a.expect("line 457"));
    // What Beta's spy answer said of Bob when the request reached it (before his game).
    ASSERT_TRUE(a.door().waitForText("5    Bob                       " + formatNumber(bob.points)));
    ASSERT_TRUE(a.door().waitForText("M  HEADBANGER"));
    ASSERT_NO_FATAL_FAILURE(a.backToLeagueMenu());
    a.key("q");
    ASSERT_TRUE(a.expect("line 342"));
    ASSERT_NO_FATAL_FAILURE(a.quit());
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
    Caller a(alpha, "Ann Caller", 1);
    ASSERT_NO_FATAL_FAILURE(a.enterUntilLeagueMail());
    ASSERT_TRUE(a.expect("line 342"));
    a.key("u");
    ASSERT_TRUE(a.expect("line 59"));
    a.key("y");
    ASSERT_TRUE(a.expect("line 1"));
    a.enter();
    ASSERT_TRUE(a.expect("menu WIN"));
    ASSERT_TRUE(a.expect("line 302"));
    ASSERT_TRUE(a.expect("line 304"));
    ASSERT_TRUE(a.expect("line 1"));
    EXPECT_EQ(a.door().output().find("line 302", a.door().output().find("line 304")),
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
  Caller a(alpha, "Ann Caller", 1);
  ASSERT_TRUE(a.expect("line 269"));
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
  Caller a(alpha, "Ann Caller", 1);
  ASSERT_NO_FATAL_FAILURE(a.enterUntilLeagueMail());
  ASSERT_TRUE(a.expect("line 342"));
  a.key("*");
  ASSERT_TRUE(a.expect("line 454"));
  auto announce = [&a](std::string_view text) {
    a.key("a");
    ASSERT_TRUE(a.expect("line 310"));
    a.line(text);
    ASSERT_TRUE(a.expect("line 311"));
    ASSERT_NO_FATAL_FAILURE(a.backToLeagueMenu());
  };
  ASSERT_NO_FATAL_FAILURE(announce("First news"));
  // A file where the netmail directory was: nothing more can be written there.
  fs::rename(alpha.netmail(), alpha.netmail() + ".away");
  alpha.dir.write("netmail", "");
  ASSERT_NO_FATAL_FAILURE(announce("Second news"));
  a.key("q");
  ASSERT_TRUE(a.expect("line 342"));
  ASSERT_NO_FATAL_FAILURE(a.quit());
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
  Caller a(alpha, "Ann Caller", 1);
  ASSERT_NO_FATAL_FAILURE(a.enterUntilLeagueMail());
  ASSERT_TRUE(a.expect("line 342"));

  {
    league::InterBbsConfig peer = betaSending(alpha, league::kTypeMail);
    Random random;
    league::Netmail netmail(peer, random);
    ASSERT_EQ(netmail.sendLeagueMail(letterToAnn("Far Bob", "Are you there?")),
              league::IbbsStatus::kOk);
  }
  ASSERT_EQ(alpha.gpibbs("-IBBSI"), kGpibbsDone);

  a.key("y");
  ASSERT_TRUE(a.expect("line 1"));
  a.enter();
  ASSERT_TRUE(a.expect("line 316"));
  ASSERT_TRUE(a.expect("Far Bob"));
  ASSERT_TRUE(a.expect("(Beta)"));
  ASSERT_TRUE(a.expect("Are you there?"));
  ASSERT_TRUE(a.expect("line 321"));
  a.key("i");
  ASSERT_TRUE(a.expect("line 342"));
  a.key("y");
  ASSERT_TRUE(a.expect("line 1"));
  a.enter();
  ASSERT_TRUE(a.expect("line 342"));
  EXPECT_EQ(a.door().output().find("Are you there?", a.door().output().find("line 321") + 1),
            std::string::npos);

  a.key("m");
  ASSERT_TRUE(a.expect("line 344"));
  a.key("r");
  ASSERT_TRUE(a.expect("Far Bob"));
  ASSERT_TRUE(a.expect("Are you there?"));
  ASSERT_TRUE(a.expect("line 321"));
  a.key("d");
  ASSERT_TRUE(a.expect("line 325"));
  ASSERT_TRUE(a.expect("line 344"));
  EXPECT_EQ(leagueMailIn(alpha.dir).at(0).handled, 1);
  a.key("q");
  ASSERT_TRUE(a.expect("line 342"));
  ASSERT_NO_FATAL_FAILURE(a.quit());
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

  Caller a(alpha, "Ann Caller", 1);
  ASSERT_NO_FATAL_FAILURE(a.enterUntilLeagueMail());
  ASSERT_TRUE(a.expect("line 342"));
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
  ASSERT_TRUE(a.expect("line 1"));
  a.enter();
  ASSERT_TRUE(a.expect("Far cBob"));
  ASSERT_TRUE(a.expect(clean));
  ASSERT_TRUE(a.expect("line 321"));
  a.key("i");
  ASSERT_TRUE(a.expect("line 342"));
  a.key("n");
  ASSERT_TRUE(a.expect(clean));
  ASSERT_TRUE(a.expect("Old Bob"));
  ASSERT_TRUE(a.expect(clean));
  ASSERT_TRUE(a.expect("Far cBob"));
  ASSERT_TRUE(a.expect("line 65"));
  a.enter();
  ASSERT_TRUE(a.expect("line 342"));
  const std::string &seen = a.door().output();
  EXPECT_EQ(seen.find("\033c"), std::string::npos);
  EXPECT_EQ(seen.find("\x1b[;"), std::string::npos);
  EXPECT_EQ(seen.find("Beta\x1b"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(a.quit());
}

} // namespace
} // namespace gp::e2e
