// The mail menu and the reader between two nodes: letters, replies with quotes, offers and their
// acceptance, event entries, damaged index entries and the More prompt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/maintenance/maintenance.h"
#include "tests/mail/mail_fixture.h"

namespace gp::testing {
namespace {

class ReadTest : public MailTest {
protected:
  ReadTest() {
    mike = addPlayer({"Big `4Mike", "Mike Miller", 0});
    lola = addPlayer({"Lola", "Lola Lane", 1});
    setOnline(mike, true);
    setOnline(lola, true);
  }

  // Posts a letter from Mike to Lola with the given lines directly.
  void letterToLola(Node &from, std::vector<std::string> texts, int16_t quoted = 0,
                    int16_t kind = kMailLetter) {
    std::vector<MessageLine> lines;
    for (const std::string &t : texts)
      lines.push_back(messageLine(t));
    MailEntry e = MailEntry::between(from.player(), from.player(), kind);
    e.recipientName.set("Lola");
    e.recipientBbsName.set("Lola Lane");
    e.quoted = quoted;
    ASSERT_TRUE(postMail(from.ctx, e, lines, lola));
  }

  int mike = 0;
  int lola = 0;
};

// A prompt on the node: the notice check runs at its start.
void prompt(Node &node) { node.ctx.display->getAnswer("X"); }

TEST_F(ReadTest, LetterAndReplyWithQuotesBetweenTwoNodes) {
  Node a(dir.path(), mike);
  Node b(dir.path(), lola);

  // Mike sends a plain letter (no offer) with two lines.
  a.kit->queueKeys("Slola\rYN"
                   "hello lola\rsecond line\r/S"
                   "\rQ");
  mailMenu(a.ctx);
  std::vector<MailEntry> all = entries();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].kind, kMailLetter);
  EXPECT_EQ(all[0].lineCount, 2);
  EXPECT_EQ(all[0].recipientBbsName.view(), "Lola Lane");
  EXPECT_EQ(a.player().sexTurns, 3);
  EXPECT_FALSE(exists(userFileName(mike, "tmg")));
  ASSERT_EQ(notes(lola).size(), 1u);
  EXPECT_EQ(notes(lola)[0].noticeCode(), kNoticeNewMail);

  // Lola's next prompt shows the notice; she reads now, replies, declines the offer question,
  // quotes, and adds one line.
  b.kit->queueKeys("Y"
                   "R"
                   "NY"
                   "thanks\r/S"
                   "\r"
                   "X");
  prompt(b);
  EXPECT_NE(b.text().find("Big Mike sent you mail!"), std::string::npos);
  EXPECT_NE(b.text().find("hello lola"), std::string::npos);
  EXPECT_FALSE(exists(userFileName(lola, "omg")));
  all = entries();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].deleted, 1);
  EXPECT_EQ(all[1].kind, kMailLetter);
  EXPECT_EQ(all[1].quoted, 2);
  EXPECT_EQ(all[1].lineCount, 3);
  EXPECT_EQ(all[1].recipientBbsName.view(), "Mike Miller");
  EXPECT_EQ(all[1].senderName.view(), "Lola");
  EXPECT_EQ(textLines(), (std::vector<std::string>{"hello lola", "second line", "hello lola",
                                                   "second line", "thanks"}));
  ASSERT_EQ(notes(mike).size(), 1u);
  EXPECT_EQ(notes(mike)[0].noticeCode(), kNoticeReply);

  // Mike's next prompt: the answer, quoted lines marked, then deleted.
  a.kit->clearOutput();
  a.kit->queueKeys("YD\rX");
  prompt(a);
  EXPECT_NE(a.text().find("Lola answered your mail!"), std::string::npos);
  EXPECT_NE(a.text().find(">hello lola\n\r>second line\n\rthanks"), std::string::npos);
  EXPECT_NE(a.text().find("Letter deleted."), std::string::npos);
  EXPECT_EQ(entries()[1].deleted, 1);
}

TEST_F(ReadTest, OfferAcceptedAndTheAcceptanceDelivered) {
  Node a(dir.path(), mike);
  Node b(dir.path(), lola);
  a.kit->queueKeys("Slola\rYY"
                   "/S" // an offer is sent even without a line
                   "\rQ");
  mailMenu(a.ctx);
  EXPECT_EQ(a.player().sexTurns, 2);
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].kind, kMailOffer);
  EXPECT_EQ(entries()[0].lineCount, 0);

  // The notice of the offer comes up at the reader's first prompt; not now.
  b.kit->queueKeys("NO\r");
  readMail(b.ctx);
  EXPECT_NE(b.text().find("wants to get it on with you!"), std::string::npos);
  EXPECT_NE(b.text().find("You meet up with Big Mike ..."), std::string::npos);
  EXPECT_EQ(b.player().sexTurns, 2);
  EXPECT_EQ(b.player().daysSinceLaid, 0);
  EXPECT_EQ(b.player().points, 150u); // (level 2 + 1) * 50
  std::vector<MailEntry> all = entries();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].deleted, 1);
  EXPECT_EQ(all[1].kind, kMailOfferAccepted);
  EXPECT_EQ(all[1].recipientBbsName.view(), "Mike Miller");
  EXPECT_EQ(all[1].senderSex, 1);
  ASSERT_EQ(notes(mike).size(), 1u);
  EXPECT_EQ(notes(mike)[0].noticeCode(), kNoticeReply);

  a.kit->clearOutput();
  a.kit->queueKeys("N\r"); // not through the notice: straight from the reader
  readMail(a.ctx);
  EXPECT_NE(a.text().find("Lola took you up on your offer."), std::string::npos);
  EXPECT_EQ(a.player().daysSinceLaid, 0);
  EXPECT_EQ(a.player().points, 150u);
  EXPECT_EQ(entries()[1].deleted, 1);
}

// The mail heading never stands alone: an empty box says so, and so does the end of the mail.
TEST_F(ReadTest, TheHeadingSaysWhenThereIsNothingOrNothingMore) {
  Node b(dir.path(), lola);
  readMail(b.ctx);
  EXPECT_NE(b.text().find("Mail call: nothing for you."), std::string::npos) << b.text();

  Node a(dir.path(), mike);
  letterToLola(a, {"hi"});
  fs::remove(dir.file(userFileName(lola, "omg"))); // read straight from the reader
  b.kit->clearOutput();
  b.kit->queueKeys("D");
  readMail(b.ctx);
  EXPECT_NE(b.text().find("hi"), std::string::npos) << b.text();
  EXPECT_NE(b.text().find("Mail call: that's all."), std::string::npos) << b.text();
  EXPECT_EQ(b.text().find("nothing for you"), std::string::npos) << b.text();
}

TEST_F(ReadTest, OfferWithoutSexTurnsKeepsWaiting) {
  Node a(dir.path(), mike);
  letterToLola(a, {"come over"}, 0, kMailOffer);
  Node b(dir.path(), lola);
  b.player().sexTurns = 0;
  b.kit->queueKeys("O\r");
  readMail(b.ctx);
  EXPECT_NE(b.text().find("no sex turns left"), std::string::npos);
  EXPECT_EQ(entries()[0].deleted, 0);
  EXPECT_EQ(entries().size(), 1u);
}

TEST_F(ReadTest, AbandonedAndEmptyLettersAreNotSent) {
  Node a(dir.path(), mike);
  struct Case {
    const char *keys;
    int sexTurnsAfter;
  };
  const Case cases[] = {
      {"Slola\rYN/S\rQ", 3},            // no line typed
      {"Slola\rYNsome text\r/A\rQ", 3}, // aborted
      {"Slola\rYYsome text\r/A\rQ", 3}, // aborted offer: the sex turn comes back
  };
  for (const Case &c : cases) {
    a.kit->clearOutput();
    a.kit->queueKeys(c.keys);
    mailMenu(a.ctx);
    EXPECT_NE(a.text().find("Aborted. Nothing was sent."), std::string::npos) << c.keys;
    EXPECT_EQ(a.player().sexTurns, c.sexTurnsAfter) << c.keys;
    EXPECT_FALSE(exists(userFileName(mike, "tmg"))) << c.keys;
  }
  EXPECT_TRUE(entries().empty());
}

TEST_F(ReadTest, ReplyQuotesOnlyTheAnsweredMessagesOwnLines) {
  Node a(dir.path(), mike);
  letterToLola(a, {"q1", "q2", "q3", "own1", "own2"}, 3);
  Node b(dir.path(), lola);
  b.kit->queueKeys("RNY/S\r");
  readMail(b.ctx);
  const std::vector<MailEntry> all = entries();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].quoted, 2);
  EXPECT_EQ(all[1].lineCount, 2); // a reply of quotes alone is posted
  EXPECT_EQ(textLines().back(), "own2");
}

// Entries that point at no text, or at too little: shown without text, still answerable.
TEST_F(ReadTest, DamagedIndexEntriesShowWhatThereIs) {
  struct Case {
    const char *name;
    int32_t start;
    int16_t lineCount;
    const char *shown; // expected in the output, or "" for no text line
  };
  const Case cases[] = {
      {"no lines", 0, 0, ""},
      {"start past the end", 1000, 2, ""},
      {"negative start", -5, 2, ""},
      {"more lines than the file", 0, 30, "only line"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir.file("GP3077.MSX"));
    fs::remove(dir.file("GP3077.MSG"));
    Node a(dir.path(), mike);
    letterToLola(a, {"only line"});
    std::string index = readBytes(dir.file("GP3077.MSX"));
    std::array<uint8_t, MailEntry::kSize> bytes{};
    std::memcpy(bytes.data(), index.data(), bytes.size());
    MailEntry e = MailEntry::decode(bytes);
    e.start = c.start;
    e.lineCount = c.lineCount;
    e.encode(bytes);
    writeBytes(dir.file("GP3077.MSX"), std::string(bytes.begin(), bytes.end()));

    fs::remove(dir.file(userFileName(lola, "omg")));
    Node b(dir.path(), lola);
    b.kit->queueKeys("D");
    readMail(b.ctx);
    EXPECT_NE(b.text().find("Letter from Big Mike to Lola"), std::string::npos);
    EXPECT_EQ(b.text().find("only line") != std::string::npos, *c.shown != '\0');
    EXPECT_NE(b.text().find("Letter deleted."), std::string::npos);
    EXPECT_EQ(entries()[0].deleted, 1);
  }
}

TEST_F(ReadTest, MorePromptAfter22LinesThenEvery23AndNStops) {
  Node a(dir.path(), mike);
  std::vector<std::string> lines;
  for (int i = 1; i <= 60; ++i)
    lines.push_back("L" + std::to_string(i));
  letterToLola(a, lines);
  letterToLola(a, {"second letter"});

  // First letter: More after L22 and after L45; the letter is ignored; the second is shown.
  Node c(dir.path(), lola);
  c.kit->queueKeys("\r\rII");
  readMail(c.ctx);
  const std::string &t = c.text();
  const std::string more = "More (Y/n/=)";
  const size_t first = t.find(more);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(t.rfind("L22\n\r", first), std::string::npos);
  EXPECT_EQ(t.find("L23", 0), t.find("L23\n\r", first));
  const size_t second = t.find(more, first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(t.substr(second - 5, 5), "L45\n\r");
  EXPECT_EQ(t.find(more, second + 1), std::string::npos);
  EXPECT_NE(t.find("second letter"), std::string::npos);
  EXPECT_EQ(entries()[0].deleted, 0);

  // N at the More prompt ends the reading: the second letter is not shown.
  Node d(dir.path(), lola);
  d.kit->queueKeys("N");
  readMail(d.ctx);
  EXPECT_EQ(d.text().find("second letter"), std::string::npos);
}

TEST_F(ReadTest, EventEntriesApplyOnceAndMoneySaturates) {
  Node a(dir.path(), mike);
  MailEntry money = MailEntry::between(a.player(), a.player(), kMailMoney);
  money.recipientBbsName.set("Lola Lane");
  const MessageLine amount = moneyLine(1000);
  ASSERT_TRUE(postMail(a.ctx, money, std::span(&amount, 1), lola));
  MailEntry attack = money;
  attack.kind = kMailSleepAttack;
  ASSERT_TRUE(postMail(a.ctx, attack, {}, lola));
  MailEntry unknown = money;
  unknown.kind = 2000;
  ASSERT_TRUE(postMail(a.ctx, unknown, {}, lola));
  MailEntry sex = money;
  sex.kind = kMailHadSex;
  sex.senderDisease = 2;
  sex.senderInfection = 10;
  ASSERT_TRUE(postMail(a.ctx, sex, {}, lola));

  Node b(dir.path(), lola);
  b.player().money = 4294967000u;
  b.kit->queueKeys("\r\r\r");
  readMail(b.ctx);
  EXPECT_EQ(b.player().money, 4294967295u);
  EXPECT_EQ(b.player().disease, 2);
  EXPECT_EQ(b.player().infection, 5); // half the sender's infection, without a condom
  EXPECT_NE(b.text().find("Big Mike sent you $295. Lucky you!"), std::string::npos);
  EXPECT_NE(b.text().find("beat you up in your sleep!"), std::string::npos);
  const std::vector<MailEntry> all = entries();
  EXPECT_EQ(all[0].deleted, 1);
  EXPECT_EQ(all[1].deleted, 1);
  EXPECT_EQ(all[2].deleted, 0); // unknown kinds are passed over
  EXPECT_EQ(all[3].deleted, 1);

  // Read again: nothing is applied twice.
  Node c(dir.path(), lola);
  c.player().money = 0;
  c.player().disease = 0;
  readMail(c.ctx);
  EXPECT_EQ(c.player().money, 0u);
  EXPECT_EQ(c.player().disease, 0);
}

// The index is compacted (as the daily maintenance does) while the reader looks at a letter:
// the deletion mark goes to the letter at its new place, not to whatever now lies at the old.
TEST_F(ReadTest, DeletionAfterTheIndexWasCompactedHitsTheRightEntry) {
  Node a(dir.path(), mike);
  letterToLola(a, {"old, read"});
  letterToLola(a, {"for lola"});
  std::string index = readBytes(dir.file("GP3077.MSX"));
  index[MailEntry::kDeletedOffset] = 1; // the first letter is read already
  writeBytes(dir.file("GP3077.MSX"), index);

  Node b(dir.path(), lola);
  fs::remove(dir.file(userFileName(lola, "omg")));
  bool compacted = false;
  b.ctx.display->hooks().keyWaitEvent = [&] {
    if (compacted)
      return;
    compacted = true;
    // Lola's letter moves to slot 0; another player's entry takes slot 1.
    std::string bytes = readBytes(dir.file("GP3077.MSX"));
    std::string other = bytes.substr(MailEntry::kSize);
    other.replace(88, 9, "Else Body"); // recipient BBS name
    writeBytes(dir.file("GP3077.MSX"), bytes.substr(MailEntry::kSize) + other);
  };
  b.kit->queueKeys("D");
  readMail(b.ctx);
  ASSERT_TRUE(compacted);
  const std::vector<MailEntry> all = entries();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].recipientBbsName.view(), "Lola Lane");
  EXPECT_EQ(all[0].deleted, 1);
  EXPECT_EQ(all[1].recipientBbsName.view(), "Else Body");
  EXPECT_EQ(all[1].deleted, 0);
}

// The daily maintenance compacts the mail while the reader waits at a letter's prompt: the
// reader goes on with the next letter, found by what the letters are, never skipping one or
// showing one twice. All four letters look alike in the index (same sender, one line each).
TEST_F(ReadTest, AMaintenanceWhileTheReaderWaitsNeitherSkipsNorRepeatsALetter) {
  struct Case {
    const char *keys; // the answer at each letter's prompt: D deletes, I keeps it waiting
    int compactAt;    // the prompt during which the maintenance runs
  };
  const Case cases[] = {{"DIII", 2}, {"IDII", 3}, {"IIDI", 4}, {"DDDD", 3}, {"IIII", 2}};
  const char *names[] = {"letter one", "letter two", "letter three", "letter four"};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.keys) + ", maintenance at prompt " + std::to_string(c.compactAt));
    fs::remove(dir.file("GP3077.MSX"));
    fs::remove(dir.file("GP3077.MSG"));
    Node a(dir.path(), mike);
    // Mail read earlier, which the maintenance drops: the letters move forward in the index.
    letterToLola(a, {"read long ago"});
    std::string index = readBytes(dir.file("GP3077.MSX"));
    index[MailEntry::kDeletedOffset] = 1;
    writeBytes(dir.file("GP3077.MSX"), index);
    for (const char *name : names)
      letterToLola(a, {name});

    Node b(dir.path(), lola);
    fs::remove(dir.file(userFileName(lola, "omg")));
    int prompts = 0;
    b.ctx.display->hooks().keyWaitEvent = [&] {
      if (++prompts != c.compactAt)
        return;
      Node sysop(dir.path(), mike, false);
      sysop.ctx.store->setUserNumber(kNobody);
      sysop.ctx.store->setBusy(true);
      dailyMaintenance(sysop.ctx, true);
    };
    b.kit->queueKeys(c.keys);
    readMail(b.ctx);
    EXPECT_EQ(prompts, 4);
    for (const char *name : names) {
      const std::string &shown = b.text();
      const size_t first = shown.find(name);
      ASSERT_NE(first, std::string::npos) << name << " skipped";
      EXPECT_EQ(shown.find(name, first + 1), std::string::npos) << name << " shown twice";
    }
    // The letters kept are still waiting, with their own texts.
    size_t waiting = 0;
    for (const MailEntry &e : entries())
      waiting += e.deleted == 0 && e.recipientBbsName.view() == "Lola Lane";
    EXPECT_EQ(waiting, size_t(std::count(c.keys, c.keys + 4, 'I')));
  }
}

// The maintenance runs while the reader waits at the More prompt in the middle of a long letter:
// the rest of the letter comes from where its text lies now.
TEST_F(ReadTest, ALetterReadOnAfterAMaintenanceAtItsMorePromptIsItsOwnText) {
  Node a(dir.path(), mike);
  letterToLola(a, {"read long ago"});
  std::string index = readBytes(dir.file("GP3077.MSX"));
  index[MailEntry::kDeletedOffset] = 1;
  writeBytes(dir.file("GP3077.MSX"), index);
  std::vector<std::string> lines;
  for (int i = 1; i <= 30; ++i)
    lines.push_back("L" + std::to_string(i) + ".");
  letterToLola(a, lines);

  Node b(dir.path(), lola);
  fs::remove(dir.file(userFileName(lola, "omg")));
  int waits = 0;
  b.kit->hooks().keyWait = [&] {
    if (++waits != 1)
      return;
    Node sysop(dir.path(), mike, false);
    sysop.ctx.store->setUserNumber(kNobody);
    sysop.ctx.store->setBusy(true);
    dailyMaintenance(sysop.ctx, true);
  };
  b.kit->queueKeys("\rR"
                   "NN/S\r"
                   "\r");
  readMail(b.ctx);
  ASSERT_GE(waits, 2);
  // Every line once, in order.
  size_t last = 0;
  for (int i = 1; i <= 30; ++i) {
    const std::string row = "L" + std::to_string(i) + ".";
    const size_t at = b.text().find(row);
    ASSERT_NE(at, std::string::npos) << row << " not shown";
    EXPECT_EQ(b.text().find(row, at + 1), std::string::npos) << row << " shown twice";
    EXPECT_GT(at, last) << row;
    last = at;
  }
  EXPECT_EQ(b.text().find("read long ago"), std::string::npos);
}

TEST_F(ReadTest, MailboxIsTheBbsNameCaseSensitive) {
  Node a(dir.path(), mike);
  MailEntry e = MailEntry::between(a.player(), a.player(), kMailLetter);
  e.recipientBbsName.set("lola lane");
  const MessageLine text = messageLine("wrong box");
  ASSERT_TRUE(postMail(a.ctx, e, std::span(&text, 1)));
  Node b(dir.path(), lola);
  readMail(b.ctx);
  EXPECT_EQ(b.text().find("wrong box"), std::string::npos);
}

} // namespace
} // namespace gp::testing
