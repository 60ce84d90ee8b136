// Mail between two nodes through the real door: a letter noticed at the recipient's prompt, a
// reply with quotes, ignoring and deleting letters, and an offer with its acceptance, checked on
// the callers' screens and in the mail and user files.
#include <chrono>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/records.h"
#include "game/mail/mail.h"
#include "kitlayer/display.h"
#include "tests/e2e/caller_driver.h"
#include "tests/e2e/game_files.h"
#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {

using std::chrono::milliseconds;

std::vector<uint8_t> bytesOf(const std::optional<std::string> &text) {
  return text ? std::vector<uint8_t>(text->begin(), text->end()) : std::vector<uint8_t>{};
}

// A player's record as his node publishes it while he is in the game (u%07d.sts).
UserRecord liveRecord(const GameDir &dir, int userNumber) {
  char name[16];
  std::snprintf(name, sizeof name, "u%07d.sts", userNumber);
  const auto records = recordsIn<UserRecord>(dir, name);
  EXPECT_EQ(records.size(), 1u) << name;
  return records.empty() ? UserRecord{} : records[0];
}

std::vector<MailEntry> mailIn(const GameDir &dir) {
  return recordsIn<MailEntry>(dir, "GP3077.MSX");
}

// The text lines of GP3077.MSG.
std::vector<std::string> mailTextIn(const GameDir &dir) {
  std::vector<std::string> out;
  const auto b = bytesOf(dir.read("GP3077.MSG"));
  for (size_t off = 0; off + kMessageLineSize <= b.size(); off += kMessageLineSize) {
    MessageLine line{};
    std::copy(b.begin() + static_cast<std::ptrdiff_t>(off),
              b.begin() + static_cast<std::ptrdiff_t>(off + kMessageLineSize), line.begin());
    out.push_back(messageLineText(line));
  }
  return out;
}

UserRecord storedPlayer(const std::string &name, int slot, uint8_t sex = 0) {
  UserRecord r = returningPlayer(name, name, slot);
  r.sex = sex;
  return r;
}

// From the intro to the main menu's prompt, with no mail waiting.
void enterGameWithNoMail(CallerDriver &c) {
  ASSERT_NO_FATAL_FAILURE(c.enterToMailSearch());
  ASSERT_TRUE(c.expect(kLineMainTitle));
  EXPECT_FALSE(c.seenSince(kLineLetterFrom));
}

TEST(MailBetweenNodes, LetterIsNoticedAtTheNextPromptAndTheReplyCarriesItsQuotes) {
  GameDir dir;
  storePlayers(dir, {storedPlayer("Neo", 0), storedPlayer("Bob", 1)});
  // Node 1 starts first; node 2's door comes up once node 1 is in the game.
  Session a(dir, "Neo", 1, 1);
  ASSERT_NO_FATAL_FAILURE(enterGameWithNoMail(a));
  Session b(dir, "Bob", 2, 2);
  ASSERT_NO_FATAL_FAILURE(enterGameWithNoMail(b));
  ASSERT_NO_FATAL_FAILURE(a.noticeArrival("Bob"));
  ASSERT_TRUE(a.expect(kLineMainTitle));

  ASSERT_NO_FATAL_FAILURE(a.sendLetter("bo", "Bob", {"Hello Bob", "Second line"}));
  {
    const auto mail = mailIn(dir);
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(mail[0].senderName.view(), "Neo");
    EXPECT_EQ(mail[0].senderBbsName.view(), "Neo");
    EXPECT_EQ(mail[0].recipientName.view(), "Bob");
    EXPECT_EQ(mail[0].recipientBbsName.view(), "Bob");
    EXPECT_EQ(mail[0].kind, kMailLetter);
    EXPECT_EQ(mail[0].start, 0);
    EXPECT_EQ(mail[0].lineCount, 2);
    EXPECT_EQ(mail[0].quoted, 0);
    EXPECT_EQ(mail[0].deleted, 0);
    EXPECT_EQ(dir.read("GP3077.MSG")->size(), 2 * kMessageLineSize);
  }

  // Bob, waiting at his prompt, hears of it and reads it at once.
  ASSERT_NO_FATAL_FAILURE(b.mailNotice("Neo", kLineSentYouMail, true));
  ASSERT_NO_FATAL_FAILURE(b.letterFrom("Neo", "Bob"));
  ASSERT_TRUE(b.expect("Hello Bob"));
  ASSERT_TRUE(b.expect("Second line"));
  ASSERT_TRUE(b.expect(kLineLetterKeys));
  b.key("r");
  // Same sex: no offer question; quoting is asked.
  ASSERT_TRUE(b.expect(kLineAskQuote));
  EXPECT_EQ(b.door().output().find(fixtureLine(kLineAskProposal)), std::string::npos);
  b.key("y");
  ASSERT_TRUE(b.expect(kLineTypeLetter));
  ASSERT_TRUE(b.expect("Second line"));
  // The quoted lines stand on the screen with their quote mark while he types.
  ASSERT_TRUE(b.door().waitForText(">Second line"));
  EXPECT_NE(b.rowStarting(">Hello Bob"), 0) << b.door().screenText();
  // The letter he answers is deleted as soon as he starts his reply.
  EXPECT_EQ(mailIn(dir).at(0).deleted, 1);
  b.line("Fine thanks");
  b.key("/s");
  ASSERT_TRUE(b.expect(kLineSent));
  ASSERT_TRUE(b.expect(kLinePressEnter));
  b.enter();
  ASSERT_TRUE(b.expect(kLineMailFrom)); // nothing more waiting: back to the prompt
  ASSERT_TRUE(b.expect(kLineMainTitle));
  EXPECT_FALSE(b.seenSince(kLineLetterFrom));

  {
    const auto mail = mailIn(dir);
    ASSERT_EQ(mail.size(), 2u);
    const MailEntry &reply = mail[1];
    EXPECT_EQ(reply.senderBbsName.view(), "Bob");
    EXPECT_EQ(reply.recipientBbsName.view(), "Neo");
    EXPECT_EQ(reply.recipientName.view(), "Neo");
    EXPECT_EQ(reply.kind, kMailLetter);
    EXPECT_EQ(reply.start, 2);
    EXPECT_EQ(reply.lineCount, 3);
    EXPECT_EQ(reply.quoted, 2);
    EXPECT_EQ(reply.deleted, 0);
    EXPECT_EQ(mailTextIn(dir), (std::vector<std::string>{"Hello Bob", "Second line", "Hello Bob",
                                                         "Second line", "Fine thanks"}));
  }

  // Neo hears of the reply (line 358) and reads it: the quoted lines marked, his own not.
  ASSERT_NO_FATAL_FAILURE(a.mailNotice("Bob", kLineAnsweredYourMail, true));
  ASSERT_NO_FATAL_FAILURE(a.letterFrom("Bob", "Neo"));
  ASSERT_TRUE(a.expect("Fine thanks"));
  ASSERT_TRUE(a.expect(kLineLetterKeys));
  a.door().pumpFor(milliseconds(100));
  const int quote1 = a.rowStarting(">Hello Bob");
  const int quote2 = a.rowStarting(">Second line");
  const int own = a.rowStarting("Fine thanks");
  ASSERT_NE(quote1, 0) << a.door().screenText();
  EXPECT_EQ(quote2, quote1 + 1);
  EXPECT_EQ(own, quote1 + 2);
  EXPECT_EQ(a.door().cellAttribute(quote1, 1), colourCodeAttribute('9'));
  EXPECT_EQ(a.door().cellAttribute(quote1, 2), colourCodeAttribute('2'));
  EXPECT_EQ(a.door().cellAttribute(own, 1), 10);
  // D deletes it (line 325); the reader finds nothing more.
  a.key("d");
  ASSERT_TRUE(a.expect(kLineLetterDeleted));
  ASSERT_TRUE(a.expect(kLineMailFrom));
  ASSERT_TRUE(a.expect(kLineMainTitle));
  EXPECT_FALSE(a.seenSince(kLineLetterFrom));
  EXPECT_EQ(mailIn(dir).at(1).deleted, 1);

  // The mail menu's reader shows neither letter again.
  a.key("m");
  ASSERT_TRUE(a.expect(kLineMailTitle));
  a.key("r");
  ASSERT_TRUE(a.expect(kLineMailFrom));
  ASSERT_TRUE(a.expect(kLineMailTitle));
  EXPECT_FALSE(a.seenSince(kLineLetterFrom));
  a.key("q");
  ASSERT_TRUE(a.expect(kLineMainTitle));

  ASSERT_NO_FATAL_FAILURE(a.quitAndExit());
  ASSERT_NO_FATAL_FAILURE(b.noticeLeaving("Neo"));
  ASSERT_NO_FATAL_FAILURE(b.quitAndExit());
  for (const std::string &name : dir.files()) {
    EXPECT_EQ(name.find(".tmg"), std::string::npos) << name << " left behind";
    EXPECT_EQ(name.find(".omg"), std::string::npos) << name << " left behind";
  }
  EXPECT_EQ(mailIn(dir).size(), 2u);
}

TEST(MailBetweenNodes, IgnoredLetterWaitsAndADeletedOneIsNotShownAgain) {
  GameDir dir;
  storePlayers(dir, {storedPlayer("Neo", 0), storedPlayer("Bob", 1)});
  Session a(dir, "Neo", 1, 3);
  ASSERT_NO_FATAL_FAILURE(enterGameWithNoMail(a));
  Session b(dir, "Bob", 2, 4);
  ASSERT_NO_FATAL_FAILURE(enterGameWithNoMail(b));
  ASSERT_NO_FATAL_FAILURE(a.noticeArrival("Bob"));
  ASSERT_TRUE(a.expect(kLineMainTitle));

  // The first letter: Bob does not read it now, and nothing of it is shown.
  ASSERT_NO_FATAL_FAILURE(a.sendLetter("b", "Bob", {"First letter"}));
  ASSERT_NO_FATAL_FAILURE(b.mailNotice("Neo", kLineSentYouMail, false));
  ASSERT_TRUE(b.expect(kLineMainTitle));
  EXPECT_FALSE(b.seenSince(kLineMailFrom));
  ASSERT_NO_FATAL_FAILURE(a.sendLetter("b", "Bob", {"Second letter"}));

  // At the second notice he reads both: I keeps the first waiting, D deletes the second.
  ASSERT_NO_FATAL_FAILURE(b.mailNotice("Neo", kLineSentYouMail, true));
  ASSERT_NO_FATAL_FAILURE(b.letterFrom("Neo", "Bob"));
  ASSERT_TRUE(b.expect("First letter"));
  ASSERT_TRUE(b.expect(kLineLetterKeys));
  b.key("i");
  ASSERT_NO_FATAL_FAILURE(b.letterFrom("Neo", "Bob"));
  ASSERT_TRUE(b.expect("Second letter"));
  ASSERT_TRUE(b.expect(kLineLetterKeys));
  b.key("d");
  ASSERT_TRUE(b.expect(kLineLetterDeleted));
  ASSERT_TRUE(b.expect(kLineMailFrom));
  ASSERT_TRUE(b.expect(kLineMainTitle));
  EXPECT_FALSE(b.seenSince(kLineLetterFrom));
  {
    const auto mail = mailIn(dir);
    ASSERT_EQ(mail.size(), 2u);
    EXPECT_EQ(mail[0].deleted, 0);
    EXPECT_EQ(mail[1].deleted, 1);
  }

  // The mail menu's reader shows the ignored letter again, and only that one; Enter deletes it.
  b.key("m");
  ASSERT_TRUE(b.expect(kLineMailTitle));
  const size_t menuReaderStart = b.door().output().size();
  b.key("r");
  ASSERT_NO_FATAL_FAILURE(b.letterFrom("Neo", "Bob"));
  ASSERT_TRUE(b.expect("First letter"));
  ASSERT_TRUE(b.expect(kLineLetterKeys));
  b.enter();
  ASSERT_TRUE(b.expect(kLineLetterDeleted));
  ASSERT_TRUE(b.expect(kLineMailFrom));
  ASSERT_TRUE(b.expect(kLineMailTitle));
  EXPECT_FALSE(b.seenSince(kLineLetterFrom));
  EXPECT_EQ(b.door().output().find("Second letter", menuReaderStart), std::string::npos);
  EXPECT_EQ(mailIn(dir).at(0).deleted, 1);

  // Nothing left for a second look.
  b.key("r");
  ASSERT_TRUE(b.expect(kLineMailFrom));
  ASSERT_TRUE(b.expect(kLineMailTitle));
  EXPECT_FALSE(b.seenSince(kLineLetterFrom));
  b.key("q");
  ASSERT_TRUE(b.expect(kLineMainTitle));

  ASSERT_NO_FATAL_FAILURE(b.quitAndExit());
  ASSERT_NO_FATAL_FAILURE(a.noticeLeaving("Bob"));
  ASSERT_NO_FATAL_FAILURE(a.quitAndExit());
  EXPECT_EQ(mailTextIn(dir), (std::vector<std::string>{"First letter", "Second letter"}));
}

TEST(MailBetweenNodes, OfferAndItsAcceptanceChangeBothPlayers) {
  GameDir dir;
  UserRecord neo = storedPlayer("Neo", 0, 0);
  neo.sexTurns = 2;
  neo.daysSinceLaid = 4;
  neo.disease = 2;
  neo.infection = 10;
  UserRecord trinity = storedPlayer("Trinity", 1, 1);
  trinity.sexTurns = 1;
  trinity.daysSinceLaid = 6;
  trinity.level = 1;
  trinity.points = 600;
  storePlayers(dir, {neo, trinity});

  Session a(dir, "Neo", 1, 5);
  ASSERT_NO_FATAL_FAILURE(enterGameWithNoMail(a));
  Session b(dir, "Trinity", 2, 6);
  ASSERT_NO_FATAL_FAILURE(enterGameWithNoMail(b));
  ASSERT_NO_FATAL_FAILURE(a.noticeArrival("Trinity"));
  ASSERT_TRUE(a.expect(kLineMainTitle));

  // Neo's letter to a player of the other sex becomes an offer: it costs him a sex turn.
  ASSERT_NO_FATAL_FAILURE(a.sendLetter("trin", "Trinity", {"Dinner at eight?"}, true));
  {
    const auto mail = mailIn(dir);
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(mail[0].kind, kMailOffer);
    EXPECT_EQ(mail[0].senderSex, 0);
    EXPECT_EQ(mail[0].senderDisease, 2);
    EXPECT_EQ(mail[0].senderInfection, 10);
    EXPECT_EQ(liveRecord(dir, 0).sexTurns, 1);
  }

  // Trinity reads it and accepts with O.
  ASSERT_NO_FATAL_FAILURE(b.mailNotice("Neo", kLineSentYouMail, true));
  ASSERT_NO_FATAL_FAILURE(b.letterFrom("Neo", "Trinity"));
  ASSERT_TRUE(b.expect("Dinner at eight?"));
  ASSERT_TRUE(b.expect(kLineProposes));
  ASSERT_TRUE(b.expect(kLineProposalKeys));
  EXPECT_EQ(b.door().output().find(fixtureLine(kLineLetterKeys)), std::string::npos);
  b.key("o");
  ASSERT_TRUE(b.expect(kLineAccepting));
  ASSERT_TRUE(b.expect("Neo"));
  ASSERT_TRUE(b.expect(" ..."));
  // She catches what he has: his disease, half his infection.
  ASSERT_TRUE(b.expect(kLinePressEnter));
  b.enter();
  ASSERT_TRUE(b.expect(kLineMailFrom));
  ASSERT_TRUE(b.expect(kLineMainTitle));
  EXPECT_FALSE(b.seenSince(kLineLetterFrom));
  {
    const UserRecord her = liveRecord(dir, 1);
    EXPECT_EQ(her.sexTurns, 0);
    EXPECT_EQ(her.daysSinceLaid, 0);
    EXPECT_EQ(her.points, 700u); // (level 1 + 1) x 50
    EXPECT_EQ(her.disease, 2);
    EXPECT_EQ(her.infection, 5);
    const auto mail = mailIn(dir);
    ASSERT_EQ(mail.size(), 2u);
    EXPECT_EQ(mail[0].deleted, 1);
    const MailEntry &accepted = mail[1];
    EXPECT_EQ(accepted.kind, kMailOfferAccepted);
    EXPECT_EQ(accepted.senderBbsName.view(), "Trinity");
    EXPECT_EQ(accepted.senderSex, 1);
    EXPECT_EQ(accepted.senderDisease, 0); // posted before she caught anything
    EXPECT_EQ(accepted.recipientBbsName.view(), "Neo");
    EXPECT_EQ(accepted.lineCount, 0);
    EXPECT_EQ(accepted.start, 0);
    EXPECT_EQ(accepted.deleted, 0);
    EXPECT_EQ(mailTextIn(dir), std::vector<std::string>{"Dinner at eight?"});
  }

  // Neo hears of the acceptance (a reply notice) and reads it: line 322, his points and days.
  ASSERT_NO_FATAL_FAILURE(a.mailNotice("Trinity", kLineAnsweredYourMail, true));
  ASSERT_NO_FATAL_FAILURE(a.letterFrom("Trinity", "Neo"));
  ASSERT_TRUE(a.expect("Trinity"));
  ASSERT_TRUE(a.expect(kLineAccepted));
  EXPECT_FALSE(a.seenSince(kLineLetterKeys));
  ASSERT_TRUE(a.expect(kLinePressEnter));
  EXPECT_EQ(mailIn(dir).at(1).deleted, 1); // marked before its effects are taken
  a.enter();
  ASSERT_TRUE(a.expect(kLineMailFrom));
  ASSERT_TRUE(a.expect(kLineMainTitle));
  EXPECT_FALSE(a.seenSince(kLineLetterFrom));

  // The event is shown once only.
  a.key("m");
  ASSERT_TRUE(a.expect(kLineMailTitle));
  a.key("r");
  ASSERT_TRUE(a.expect(kLineMailFrom));
  ASSERT_TRUE(a.expect(kLineMailTitle));
  EXPECT_FALSE(a.seenSince(kLineAccepted));
  a.key("q");
  ASSERT_TRUE(a.expect(kLineMainTitle));

  ASSERT_NO_FATAL_FAILURE(a.quitAndExit());
  ASSERT_NO_FATAL_FAILURE(b.noticeLeaving("Neo"));
  ASSERT_NO_FATAL_FAILURE(b.quitAndExit());
  const auto users = usersIn(dir);
  ASSERT_EQ(users.size(), 2u);
  const UserRecord &him = users[0];
  EXPECT_EQ(him.sexTurns, 1);
  EXPECT_EQ(him.daysSinceLaid, 0);
  EXPECT_EQ(him.points, 50u); // (level 0 + 1) x 50
  EXPECT_EQ(him.disease, 2);
  EXPECT_EQ(him.infection, 10);
  const UserRecord &her = users[1];
  EXPECT_EQ(her.sexTurns, 0);
  EXPECT_EQ(her.points, 700u);
  EXPECT_EQ(her.infection, 5);
}

TEST(MailBetweenNodes, LetterToAPlayerNotInTheGameWaitsForHisVisits) {
  GameDir dir;
  storePlayers(dir, {storedPlayer("Neo", 0), storedPlayer("Bob", 1)});
  {
    Session a(dir, "Neo", 1, 7);
    ASSERT_NO_FATAL_FAILURE(enterGameWithNoMail(a));
    ASSERT_NO_FATAL_FAILURE(a.sendLetter("bob", "Bob", {"While you were out"}));
    ASSERT_NO_FATAL_FAILURE(a.quitAndExit());
  }
  // Nobody to tell: no note file is left for him.
  EXPECT_FALSE(dir.exists("u0000001.omg"));
  ASSERT_EQ(mailIn(dir).size(), 1u);

  // His entry shows it; I keeps it for the next visit, where D deletes it.
  for (const char answer : {'i', 'd'}) {
    SCOPED_TRACE(answer);
    Session b(dir, "Bob", 2, 8);
    ASSERT_NO_FATAL_FAILURE(b.enterUntilMail());
    ASSERT_NO_FATAL_FAILURE(b.letterFrom("Neo", "Bob"));
    ASSERT_TRUE(b.expect("While you were out"));
    ASSERT_TRUE(b.expect(kLineLetterKeys));
    b.key(std::string(1, answer));
    if (answer == 'd') {
      ASSERT_TRUE(b.expect(kLineLetterDeleted));
    }
    ASSERT_TRUE(b.expect(kLineMailFrom));
    ASSERT_TRUE(b.expect(kLineMainTitle));
    EXPECT_FALSE(b.seenSince(kLineLetterFrom));
    ASSERT_NO_FATAL_FAILURE(b.quitAndExit());
    EXPECT_EQ(mailIn(dir).at(0).deleted, answer == 'd' ? 1 : 0);
  }
  Session again(dir, "Bob", 2, 9);
  ASSERT_NO_FATAL_FAILURE(enterGameWithNoMail(again));
  ASSERT_NO_FATAL_FAILURE(again.quitAndExit());
}

// A caller in the middle of a letter holds nothing the maintenance needs: the nightly run from
// another process completes while he types (well within the 40 seconds after which a run kept
// out by the nodes gives up), and the letter is posted whole afterwards.
TEST(MailBetweenNodes, TheMaintenanceRunsWhileACallerTypesALetter) {
  GameDir dir;
  storePlayers(dir, {storedPlayer("Neo", 0), storedPlayer("Bob", 1)});
  Session a(dir, "Neo", 1, 7);
  ASSERT_NO_FATAL_FAILURE(enterGameWithNoMail(a));
  a.key("m");
  ASSERT_TRUE(a.expect(kLineMailTitle));
  a.key("s");
  ASSERT_TRUE(a.expect(kLineLetterToWhom));
  a.line("bob");
  ASSERT_TRUE(a.expect(kLineQuestionEnd));
  a.key("y");
  ASSERT_TRUE(a.expect(kLineTypeLetter));
  a.line("Before the night");
  a.line("still typing");
  a.door().pumpFor(milliseconds(300));

  const std::optional<std::string> dayBefore = dir.read("GPGAME.DAY");
  {
    DoorSpec setup;
    setup.args = {"-MM"};
    Door maintenance(dir, setup);
    EXPECT_EQ(maintenance.waitExit(std::chrono::seconds(30)), 10);
  }
  EXPECT_FALSE(dir.exists("MAINT.RUN"));
  EXPECT_NE(dir.read("GPGAME.DAY"), dayBefore) << "the maintenance did not run";

  a.line("after the night");
  a.key("/s");
  ASSERT_TRUE(a.expect(kLineSent));
  ASSERT_TRUE(a.expect(kLinePressEnter));
  a.enter();
  ASSERT_TRUE(a.expect(kLineMailTitle));
  const auto mail = mailIn(dir);
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].recipientBbsName.view(), "Bob");
  ASSERT_EQ(mail[0].lineCount, 3);
  const auto text = mailTextIn(dir);
  ASSERT_GE(text.size(), size_t(mail[0].start) + 3);
  EXPECT_EQ(text[size_t(mail[0].start)], "Before the night");
  EXPECT_EQ(text[size_t(mail[0].start) + 1], "still typing");
  EXPECT_EQ(text[size_t(mail[0].start) + 2], "after the night");
  EXPECT_FALSE(dir.exists("u0000000.tmg"));
  a.key("q");
  ASSERT_TRUE(a.expect(kLineMainTitle));
  ASSERT_NO_FATAL_FAILURE(a.quitAndExit());
}

} // namespace
} // namespace gp::e2e
