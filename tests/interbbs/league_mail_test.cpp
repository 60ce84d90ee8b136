// The league mail reader of the door, run on a scripted caller over a member's game directory:
// mail arrives as a real message file from another member, is taken into GPIBBS.MIN as -IBBSM
// does, and is read as at login. Answers go out as message files that the other member reads.
#include <signal.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/line_numbers.h"
#include "common/news_record.h"
#include "game/interbbs/league_game.h"
#include "game/mail/transfers.h"
#include "game/maintenance/sysop_runs.h"
#include "league/league_exchange.h"
#include "league/league_mail.h"
#include "league/league_messages.h"
#include "league/netmail.h"
#include "tests/maintenance/maint_world.h"

namespace gp::testing {
namespace {

using league::LeagueMail;

constexpr int kGame = 7;
constexpr std::string_view kUs = "1:2/3";
constexpr std::string_view kPeer = "1:2/4";
constexpr uint32_t kMaxMoney = 4294967295u;

// What line N of this world's LINES.DAT reads.
std::string lineText(int n) { return "line " + std::to_string(n); }

class LeagueMailWorld : public ::testing::Test {
protected:
  LeagueMailWorld() {
    std::string lines;
    for (int n = 1; n <= 500; ++n)
      lines += lineText(n) + "\r\n";
    writeText("LINES.DAT", lines);
    writeText("INTERBBS.CFG", "SystemAddress 1:2/3\nNetmailDir netmail\n");
    writeText("GPNODE.LST", "LinkWith 1:2/3\nLinkName Alpha\nLinkWith 1:2/4\nLinkName Beta\n");
    std::filesystem::create_directory(dir.file("netmail"));
    settings.interBbs = true;
    settings.interBbsGameNumber = kGame;
    UserRecord me = makePlayer(0, 6200, 0);
    me.level = 5;
    me.sex = 0;
    me.money = 75;
    me.hitPoints = me.maxHitPoints = 30000;
    me.strength = 250;
    me.defense = 250;
    me.weapon = 10;
    me.sexTurns = 2;
    writeUsers(dir.file("GP3077.USR"), {me});
    writeScores(dir.file("GP3077.SCR"), {ScoreRecord::fromPlayer(me, 0, false)});
  }

  void writeText(const std::string &name, const std::string &text) {
    writeBytes(dir.file(name), std::vector<uint8_t>(text.begin(), text.end()));
  }

  // The peer's end of the league: sends to us and reads what we sent.
  league::InterBbsConfig peerConfig() {
    league::InterBbsConfig config;
    config.address = std::string(kPeer);
    config.netmailDir = dir.file("netmail");
    config.tag = league::leagueTag(kGame, league::kTypeMail);
    return config;
  }

  // Mail from "Far Ann" (female) of the peer to player 0.
  static LeagueMail mailFromPeer(uint16_t kind) {
    LeagueMail mail;
    mail.senderName.set("Far Ann");
    mail.senderBbsName.set("Ann Caller");
    mail.senderSex = 1;
    mail.senderAddress.set(kPeer);
    mail.recipientAddress.set(kUs);
    mail.recipientName.set("P0");
    mail.recipientBbsName.set("Caller 0");
    mail.kind = kind;
    return mail;
  }

  // Sends the mail as a message file and takes it into GPIBBS.MIN as the door's -IBBSM does.
  void arrive(const std::vector<LeagueMail> &mails) {
    league::InterBbsConfig config = peerConfig();
    // Each message sent gets a serial of its own, as from a real sender.
    league::Netmail netmail(config, peerRandom_);
    for (const LeagueMail &mail : mails)
      ASSERT_EQ(netmail.sendLeagueMail(mail), league::IbbsStatus::kOk);
    auto n = node();
    importInterBbsMail(n->ctx);
  }

  // What our door sent to the peer.
  std::vector<LeagueMail> sentToPeer() {
    league::InterBbsConfig config = peerConfig();
    Random random;
    league::Netmail netmail(config, random);
    std::vector<LeagueMail> out;
    LeagueMail mail;
    while (netmail.receiveLeagueMail(mail) == league::IbbsStatus::kOk)
      out.push_back(mail);
    return out;
  }

  std::vector<LeagueMail> waiting() {
    std::vector<LeagueMail> out;
    const std::vector<uint8_t> bytes = readBytes(dir.file("GPIBBS.MIN"));
    for (size_t at = 0; at + LeagueMail::kSize <= bytes.size(); at += LeagueMail::kSize)
      out.push_back(LeagueMail::decode(bytes.data() + at));
    return out;
  }

  std::unique_ptr<Node> node() { return std::make_unique<Node>(dir.path(), settings); }

  // Player 0 logs in and reads his league mail with the keys given; the transcript.
  std::string readWith(std::string_view keys) {
    auto n = node();
    n->logIn(0);
    n->kit->queueKeys(keys);
    try {
      readLeagueMail(n->ctx);
    } catch (const DoorExit &) {
      ADD_FAILURE() << "the reader wanted more keys: " << n->kit->text();
    }
    EXPECT_EQ(n->kit->keysLeft(), 0u) << n->kit->text();
    reader_ = n->ctx.store->player();
    return n->kit->text();
  }

  // The player as the last reader left him.
  const UserRecord &me() const { return reader_; }

  UserRecord reader_;
  Random peerRandom_{777};

  Settings settings;
  ScratchDir dir;
};

TEST_F(LeagueMailWorld, MoneyArrivesWholeThroughAMessageFileAndStopsAtTheLimit) {
  struct Case {
    uint32_t before, amount, after;
  };
  const Case cases[] = {
      {75, 256, 75 + 256},
      {75, 65536, 75 + 65536},
      {75, 16777216, 75 + 16777216},
      {kMaxMoney - 100, 1000, kMaxMoney},
  };
  // Whole amounts of every width travel: the league's bound on a letter's money is set high.
  writeText("INTERBBS.CFG", "SystemAddress 1:2/3\nNetmailDir netmail\nMaxLetterMoney 4294967295\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.amount);
    std::filesystem::remove(dir.file("GPIBBS.MIN"));
    std::vector<UserRecord> users = readUsers(dir.file("GP3077.USR"));
    users[0].money = c.before;
    writeUsers(dir.file("GP3077.USR"), users);
    LeagueMail mail = mailFromPeer(league::kLeagueMoney);
    league::setLineNumber(mail, c.amount);
    mail.secondGroupLines = 1;
    arrive({mail});
    ASSERT_EQ(waiting().size(), 1u);
    EXPECT_EQ(league::lineNumber(waiting()[0]), c.amount);

    const std::string text = readWith("\r");
    EXPECT_NE(text.find(lineText(kLineMoneyReceived) + formatNumber(c.amount) +
                        lineText(kLineMoneyReceivedEnd)),
              std::string::npos)
        << text;
    EXPECT_EQ(me().money, c.after);
    EXPECT_EQ(waiting().at(0).handled, 1);
    // Read once: the next call finds nothing.
    EXPECT_EQ(readWith(""), "");
  }
}

// Letters answered with R: the slash rules and the ten-line end of the writing.
TEST_F(LeagueMailWorld, ReplyLinesEndAsTheSlashRulesSay) {
  struct Case {
    const char *name;
    std::string typed;
    bool sent;
    std::vector<std::string> lines;
  };
  std::string tenLines;
  std::vector<std::string> ten;
  for (int i = 1; i <= 10; ++i) {
    tenLines += "l" + std::to_string(i) + "\r";
    ten.push_back("l" + std::to_string(i));
  }
  const Case cases[] = {
      {"/S saves without its line", "Hi\r/S", true, {"Hi"}},
      {"/s saves too", "Hi\rthere\r/s", true, {"Hi", "there"}},
      {"S or A not after a slash is text", "Sa\rAb\r/s", true, {"Sa", "Ab"}},
      {"/A abandons", "Hi\r/A", false, {}},
      {"/a abandons", "Hi\r/a", false, {}},
      {"/C goes on with the line", "Hi\r/Cyes\r/s", true, {"Hi", "yes"}},
      {"ten lines without a slash are saved", tenLines, true, ten},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.file("GPIBBS.MIN"));
    sentToPeer();
    LeagueMail letter = mailFromPeer(league::kLeagueLetter);
    letter.senderSex = 0; // the same sex: no proposal question
    letter.secondGroupLines = 1;
    letter.lines[0].set("How are you?");
    arrive({letter});
    // R, no quotes, the lines.
    const std::string text = readWith("RN" + c.typed);
    EXPECT_NE(text.find("How are you?"), std::string::npos);
    const std::vector<LeagueMail> sent = sentToPeer();
    if (!c.sent) {
      EXPECT_TRUE(sent.empty());
      EXPECT_NE(text.find(lineText(kLineSendAborted)), std::string::npos);
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, league::kLeagueLetter);
    EXPECT_EQ(sent[0].recipientBbsName.view(), "Ann Caller");
    EXPECT_EQ(sent[0].recipientAddress.view(), kPeer);
    EXPECT_EQ(sent[0].senderAddress.view(), kUs);
    EXPECT_EQ(sent[0].firstGroupLines, 0);
    ASSERT_EQ(sent[0].secondGroupLines, c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i)
      EXPECT_EQ(sent[0].lines[i].view(), c.lines[i]);
    EXPECT_EQ(waiting().at(0).handled, 1);
  }
}

TEST_F(LeagueMailWorld, AReplyIsFollowedByTheHitmanFightNotByAnotherAnswer) {
  LeagueMail letter = mailFromPeer(league::kLeagueLetter);
  letter.senderSex = 0;
  letter.secondGroupLines = 1;
  letter.lines[0].set("Watch out");
  LeagueMail hitman = mailFromPeer(league::kLeagueHitman);
  league::setLineNumber(hitman, 4);
  hitman.lines[1].set("Deacon Vorst");
  hitman.secondGroupLines = 2;
  arrive({letter, hitman});

  auto n = node();
  n->logIn(0);
  // R, no quotes, one line; then the hitman's pause and attacks until he falls.
  n->kit->queueKeys("RNok\r/s\r" + std::string(200, 'A') + "\r");
  try {
    readLeagueMail(n->ctx);
  } catch (const DoorExit &) {
  }
  const std::string text = n->kit->text();
  EXPECT_NE(text.find("Hired Hitman Fight"), std::string::npos) << text;
  EXPECT_NE(text.find("Deacon Vorst"), std::string::npos);
  EXPECT_NE(text.find(lineText(kLineYouBeat)), std::string::npos) << text; // beaten
  EXPECT_EQ(text.find(lineText(kLineLetterKeys), text.find(lineText(kLineHitmanHired))),
            std::string::npos);
  const std::vector<LeagueMail> sent = sentToPeer();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].lines[0].view(), "ok");
  for (const LeagueMail &mail : waiting())
    EXPECT_EQ(mail.handled, 1);
}

TEST_F(LeagueMailWorld, AcceptingWithoutSexTurnsKeepsTheProposal) {
  std::vector<UserRecord> users = readUsers(dir.file("GP3077.USR"));
  users[0].sexTurns = 0;
  writeUsers(dir.file("GP3077.USR"), users);
  LeagueMail proposal = mailFromPeer(league::kLeagueProposal);
  proposal.secondGroupLines = 1;
  proposal.lines[0].set("Dinner?");
  arrive({proposal});

  const std::string text = readWith("O");
  EXPECT_NE(text.find(lineText(kLineNoSexTurns)), std::string::npos) << text;
  EXPECT_NE(text.find(lineText(kLineKeepsProposal)), std::string::npos);
  EXPECT_EQ(waiting().at(0).handled, 0);
  EXPECT_TRUE(sentToPeer().empty());
  // I leaves it too; it comes again.
  readWith("I");
  EXPECT_EQ(waiting().at(0).handled, 0);
}

TEST_F(LeagueMailWorld, AcceptedProposalAnswersWith999AndClampsTheSendersDisease) {
  LeagueMail proposal = mailFromPeer(league::kLeagueProposal);
  proposal.secondGroupLines = 1;
  proposal.lines[0].set("Dinner?");
  proposal.parameter1 = 200;   // no such disease
  proposal.parameter2 = 60000; // no such infection
  arrive({proposal});

  readWith("O");
  const UserRecord after = me();
  EXPECT_EQ(after.sexTurns, 1);
  EXPECT_EQ(after.daysSinceLaid, 0);
  EXPECT_LE(after.disease, 4);
  EXPECT_EQ(waiting().at(0).handled, 1);
  const std::vector<LeagueMail> sent = sentToPeer();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, league::kLeagueAccepted);
  EXPECT_EQ(sent[0].recipientBbsName.view(), "Ann Caller");
  EXPECT_EQ(sent[0].senderBbsName.view(), "Caller 0");
}

TEST_F(LeagueMailWorld, RecordsOutOfRangeAreClampedAndUnknownKindsWait) {
  LeagueMail unknown = mailFromPeer(1500);
  LeagueMail hitman = mailFromPeer(league::kLeagueHitman);
  league::setLineNumber(hitman, 65535); // no such hitman
  hitman.secondGroupLines = 2;
  LeagueMail disease = mailFromPeer(league::kLeagueDisease);
  disease.parameter1 = 255;
  disease.parameter2 = 65535;
  arrive({unknown, hitman, disease});

  auto n = node();
  n->logIn(0);
  // The hitman's pause, the attacks, the pause after the fight, the disease's pause.
  n->kit->queueKeys("\r" + std::string(200, 'A') + "\r\r");
  try {
    readLeagueMail(n->ctx);
  } catch (const DoorExit &) {
  }
  const std::vector<LeagueMail> after = waiting();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].handled, 0); // unknown: it waits
  EXPECT_EQ(after[1].handled, 1);
  EXPECT_LE(n->ctx.store->player().disease, 4);
}

TEST_F(LeagueMailWorld, TornTailOfTheMailFileIsIgnoredAndNewMailKeepsTheGrid) {
  LeagueMail other = mailFromPeer(league::kLeagueLetter);
  other.recipientBbsName.set("Someone Else");
  arrive({other});
  {
    std::vector<uint8_t> bytes = readBytes(dir.file("GPIBBS.MIN"));
    bytes.resize(bytes.size() + 700, 0x55); // a record cut short
    writeBytes(dir.file("GPIBBS.MIN"), bytes);
  }
  LeagueMail mail = mailFromPeer(league::kLeagueMoney);
  league::setLineNumber(mail, 500);
  mail.secondGroupLines = 1;
  arrive({mail});
  EXPECT_EQ(readBytes(dir.file("GPIBBS.MIN")).size(), 2 * LeagueMail::kSize);
  readWith("\r");
  EXPECT_EQ(me().money, 75u + 500u);
}

// A money letter is taken as a transfer is: whichever step of taking it the node is killed at,
// the settlement (the player's next login, the maintenance) and his next reading leave the
// money with him exactly once.
TEST_F(LeagueMailWorld, MoneyIsTakenOnceWhicheverStepTheNodeDiesAt) {
  const std::vector<uint8_t> users = readBytes(dir.file("GP3077.USR"));
  const std::vector<uint8_t> scores = readBytes(dir.file("GP3077.SCR"));
  bool reachedTheEnd = false;
  for (int step = 1; step < 20 && !reachedTheEnd; ++step) {
    SCOPED_TRACE("killed at step " + std::to_string(step));
    for (const char *name :
         {"GPIBBS.MIN", "GPIBBS.IDS", "u0000000.sts", "u0000000.on", "t0000000.mny"})
      std::filesystem::remove(dir.file(name));
    writeBytes(dir.file("GP3077.USR"), users);
    writeBytes(dir.file("GP3077.SCR"), scores);
    LeagueMail mail = mailFromPeer(league::kLeagueMoney);
    league::setLineNumber(mail, 300);
    mail.secondGroupLines = 1;
    arrive({mail});

    const int status = inChild([&] {
      auto n = node();
      n->logIn(0);
      n->ctx.crashAtStepForTesting = step;
      n->kit->queueKeys("\r");
      readLeagueMail(n->ctx);
    });
    reachedTheEnd = !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    settleTransfers(node()->store());
    readWith(waiting().at(0).handled == 1 ? "" : "\r");
    EXPECT_EQ(me().money, 75u + 300u);
    EXPECT_EQ(waiting().at(0).handled, 1);
    if (HasFailure())
      return;
  }
  EXPECT_TRUE(reachedTheEnd);
}

// Money a player sends to another BBS (or pays for a hitman or an attack) leaves him and goes out
// as one transfer: whichever step the node is killed at, the settlement leaves the money with him
// or in one letter. A letter the settlement sends again carries the MSGID of the first, which
// the receiving member applies once.
TEST_F(LeagueMailWorld, PaidLeagueMailIsNeverLostWhicheverStepTheNodeDiesAt) {
  const std::vector<uint8_t> users = readBytes(dir.file("GP3077.USR"));
  bool reachedTheEnd = false;
  for (int step = 1; step < 20 && !reachedTheEnd; ++step) {
    SCOPED_TRACE("killed at step " + std::to_string(step));
    for (const char *name : {"u0000000.sts", "u0000000.on", "t0000000.mny"})
      std::filesystem::remove(dir.file(name));
    writeBytes(dir.file("GP3077.USR"), users);
    const int status = inChild([&] {
      auto n = node();
      n->logIn(0);
      n->ctx.crashAtStepForTesting = step;
      LeagueMail mail;
      mail.senderBbsName = n->ctx.store->player().bbsName;
      mail.recipientAddress.set(kPeer);
      mail.recipientBbsName.set("Ann Caller");
      mail.kind = league::kLeagueMoney;
      league::setLineNumber(mail, 50);
      mail.secondGroupLines = 1;
      payForLeagueMail(n->ctx, 50, mail, [&](uint32_t serial) {
        league::InterBbsConfig config;
        league::loadInterBbsConfig(config, kGame, dir.path());
        config.tag = league::leagueTag(kGame, league::kTypeMail);
        league::Netmail netmail(config, n->ctx.random);
        return netmail.sendLeagueMail(mail, serial) == league::IbbsStatus::kOk;
      });
    });
    reachedTheEnd = !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    settleTransfers(node()->store());

    // What the peer takes: each letter once, by its identity.
    league::InterBbsConfig config = peerConfig();
    Random random;
    league::Netmail netmail(config, random);
    std::set<std::string> letters;
    LeagueMail got;
    while (netmail.receiveLeagueMail(got) == league::IbbsStatus::kOk) {
      EXPECT_EQ(league::lineNumber(got), 50u);
      letters.insert(netmail.lastMessageKey());
    }
    netmail.done();
    EXPECT_LE(letters.size(), 1u);
    EXPECT_EQ(readUsers(dir.file("GP3077.USR")).at(0).money + 50u * letters.size(), 75u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("t0000000.mny")));
    if (HasFailure())
      return;
  }
  EXPECT_TRUE(reachedTheEnd);
}

TEST(LeaguePrices, PaidActionsAndHitmen) {
  struct Case {
    int level, hitman;
    uint32_t action, price;
  };
  const Case cases[] = {
      {0, 0, 30, 30},  {0, 2, 30, 90}, // key 3 at level 0
      {1, 5, 40, 243}, {10, 0, 3038, 3038}, {60, 5, kMaxMoney, kMaxMoney},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(leagueActionPrice(c.level), c.action);
    EXPECT_EQ(hitmanPrice(c.level, c.hitman), c.price);
  }
}

TEST_F(LeagueMailWorld, NameChangeGoesToEveryMemberAsAnAction) {
  auto n = node();
  n->logIn(0);
  announceNameChangeToLeague(n->ctx, "P0", "New Name");

  league::InterBbsConfig config = peerConfig();
  config.tag = league::leagueTag(kGame, league::kTypeActions);
  Random random;
  league::Netmail netmail(config, random);
  std::array<uint8_t, league::LeagueAction::kSize> bytes{};
  ASSERT_EQ(netmail.receivePayload(bytes), league::IbbsStatus::kOk);
  const league::LeagueAction action = league::LeagueAction::decode(bytes);
  EXPECT_EQ(action.action, league::LeagueAction::kNameChange);
  EXPECT_EQ(action.newName.view(), "New Name");
  EXPECT_EQ(action.actorBbsName.view(), "Caller 0");
  EXPECT_EQ(action.address.view(), kUs);
  // Only the other member gets it.
  EXPECT_NE(netmail.receivePayload(bytes), league::IbbsStatus::kOk);
}

} // namespace
} // namespace gp::testing
