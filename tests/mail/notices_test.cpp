// The notice check of key waits: notes and notices between two nodes, the read-now question,
// and the cases in which it must leave things alone.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/shared_file.h"
#include "tests/mail/mail_fixture.h"

namespace gp::testing {
namespace {

class NoticesTest : public MailTest {
protected:
  NoticesTest() {
    mike = addPlayer({"Big `4Mike", "Mike Miller", 0});
    lola = addPlayer({"Lola", "Lola Lane", 1});
    setOnline(mike, true);
    setOnline(lola, true);
  }
  int mike = 0;
  int lola = 0;
};

TEST_F(NoticesTest, NoteFromOneNodeAppearsAtTheOthersNextPrompt) {
  Node a(dir.path(), mike);
  Node b(dir.path(), lola);
  a.kit->queueKeys("Olol\rYmeet me at the `4park\r\rQ");
  mailMenu(a.ctx);
  EXPECT_NE(a.text().find("Note sent."), std::string::npos);
  ASSERT_EQ(notes(lola).size(), 1u);

  b.kit->queueKeys("\rX");
  EXPECT_EQ(b.ctx.display->getAnswer("X"), 'X');
  EXPECT_NE(b.text().find("*** Incoming ***"), std::string::npos);
  EXPECT_NE(b.text().find("meet me at the park -- Big Mike"), std::string::npos);
  EXPECT_FALSE(exists(userFileName(lola, "omg")));
  // The screen under the notes is given back.
  const std::vector<std::string> &calls = b.kit->calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "restore"), calls.end());
  EXPECT_FALSE(b.ctx.store->busy());
}

TEST_F(NoticesTest, TheLastNoticeDecidesWhetherToAskForMail) {
  struct Case {
    std::vector<int> codes;
    bool asks;
  };
  const Case cases[] = {
      {{kNoticeNewMail}, true},
      {{kNoticeArrived, kNoticeReply}, true},
      {{kNoticeNewMail, kNoticeArrived}, false},
      {{kNoticeLeft}, false},
  };
  for (const Case &c : cases) {
    Node b(dir.path(), lola);
    for (int code : c.codes)
      ASSERT_TRUE(sendOnlineNotice(b.ctx, lola, code, "Big Mike"));
    b.kit->queueKeys(c.asks ? "NX" : "\rX");
    b.ctx.display->getAnswer("X");
    EXPECT_EQ(b.text().find("Read your mail now?") != std::string::npos, c.asks);
    for (int code : c.codes) {
      const std::string shown = code == kNoticeArrived ? "Big Mike has hit the streets."
                                : code == kNoticeLeft  ? "Big Mike has left the game."
                                : code == kNoticeReply ? "Big Mike answered your mail!"
                                                       : "Big Mike sent you mail!";
      EXPECT_NE(b.text().find(shown), std::string::npos) << code;
    }
  }
}

TEST_F(NoticesTest, LeavesEverythingAloneWhenItMayNotRun) {
  Node b(dir.path(), lola);
  ASSERT_TRUE(sendOnlineNotice(b.ctx, lola, kNoticeArrived, "Big Mike"));
  b.ctx.store->setBusy(true);
  checkNotices(b.ctx);
  b.ctx.store->setBusy(false);
  b.ctx.settings.singleNodeOnly = true;
  checkNotices(b.ctx);
  EXPECT_TRUE(exists(userFileName(lola, "omg")));
  EXPECT_EQ(b.text(), "");

  // A challenge to an online fight waits for the online fights; the check neither loops on it
  // nor removes it.
  b.ctx.settings.singleNodeOnly = false;
  fs::remove(dir.file(userFileName(lola, "omg")));
  writeBytes(dir.file(userFileName(lola, "chl")), std::string("\x00\x00", 2));
  checkNotices(b.ctx);
  EXPECT_TRUE(exists(userFileName(lola, "chl")));
  EXPECT_EQ(b.text(), "");
}

TEST_F(NoticesTest, EveryOnlinePlayerButTheSenderIsTold) {
  const int third = addPlayer({"Third", "Third Guy", 0});
  Node a(dir.path(), mike);
  Node b(dir.path(), lola);
  Node c(dir.path(), third);
  noticeOnlinePlayers(a.ctx, kNoticeLeft, "Big `4Mike");
  EXPECT_FALSE(exists(userFileName(mike, "omg")));
  for (int user : {lola, third}) {
    ASSERT_EQ(notes(user).size(), 1u);
    EXPECT_EQ(notes(user)[0], OnlineNote::notice(kNoticeLeft, "Big `4Mike"));
  }
}

TEST_F(NoticesTest, RipCallersGetPopUpsAndTheirScreenBack) {
  Node b(dir.path(), lola);
  b.ctx.display->setRipMode(true);
  ASSERT_TRUE(sendOnlineNotice(b.ctx, lola, kNoticeArrived, "Big `4Mike"));
  b.kit->queueKeys("\r\rX"); // Enter after the heading and after the notice
  b.ctx.display->getAnswer("X");
  EXPECT_NE(b.kit->output().find("\n\r!|1\x1b"
                                 "0000((Big Mike"),
            std::string::npos);
  EXPECT_EQ(b.kit->output().find("$SAVEALL$"), std::string::npos); // notices only: no save

  // A typed note alone: the screen is saved around it and the closing Enter asked for.
  b.kit->clearOutput();
  ASSERT_TRUE(sendOnlineNote(b.ctx, lola, "psst", "Big `4Mike"));
  b.kit->queueKeys("\rX");
  b.ctx.display->getAnswer("X");
  EXPECT_NE(b.text().find("You get a message!"), std::string::npos);
  EXPECT_NE(b.text().find("psst"), std::string::npos);
  EXPECT_NE(b.kit->output().find("$SAVEALL$"), std::string::npos);
  EXPECT_NE(b.kit->output().find("$RESTOREALL$"), std::string::npos);
  EXPECT_EQ(b.ctx.display->saveDepth(), 0);
  EXPECT_EQ(b.kit->keysLeft(), 0u);
}

// A note sent while the recipient reads and deletes its note file goes into a new file, not
// into the deleted one.
TEST_F(NoticesTest, NoteSentWhileTheFileIsTakenUpIsKept) {
  Node a(dir.path(), mike);
  Node b(dir.path(), lola);
  ASSERT_TRUE(sendOnlineNote(a.ctx, lola, "first", "Big Mike"));
  const std::string path = dir.file(userFileName(lola, "omg"));
  File held = openFile(path, OpenMode::kUpdate);
  ASSERT_TRUE(held.lockWhole(true)); // the recipient's node, reading
  std::thread sender([&] { EXPECT_TRUE(sendOnlineNote(a.ctx, lola, "second", "Big Mike")); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(removeName(dir.path(), userFileName(lola, "omg")));
  held.close();
  sender.join();
  ASSERT_EQ(notes(lola).size(), 1u);
  EXPECT_EQ(notes(lola)[0].messageText(), "second");
}

// A note for a player whose node is gone (left, or killed with its online flag left behind)
// makes no note file: it would greet whoever comes in under that number next. The sender is told
// it went, as when the recipient leaves before reading it.
TEST_F(NoticesTest, NoNoteFileForAPlayerWhoseNodeIsGone) {
  Node a(dir.path(), mike);
  EXPECT_TRUE(sendOnlineNote(a.ctx, lola, "anyone there?", "Big Mike"));
  EXPECT_FALSE(exists(userFileName(lola, "omg")));
  // Notes already waiting stay for the maintenance to judge.
  {
    Node b(dir.path(), lola);
    ASSERT_TRUE(sendOnlineNote(a.ctx, lola, "first", "Big Mike"));
  }
  EXPECT_TRUE(sendOnlineNote(a.ctx, lola, "second", "Big Mike"));
  ASSERT_EQ(notes(lola).size(), 1u);
  EXPECT_EQ(notes(lola)[0].messageText(), "first");
  // A typed note is refused, so that its sender can be told it did not go.
  EXPECT_EQ(deliverOnlineNote(a.ctx, lola, OnlineNote::message("third", "Big Mike")),
            NoteOutcome::kNotInGame);
  EXPECT_EQ(notes(lola).size(), 1u);
}

TEST_F(NoticesTest, ANoteTornByADeadSenderIsDroppedAndTheNextOnesReadWhole) {
  // Bytes of a note whose sender died in the middle of writing it: none, one, all but one.
  for (size_t torn : {size_t{0}, size_t{1}, OnlineNote::kSize - 1}) {
    SCOPED_TRACE("torn tail of " + std::to_string(torn) + " bytes");
    std::array<uint8_t, OnlineNote::kSize> first{}, dying{};
    OnlineNote::message("first note", "Ann").encode(first);
    OnlineNote::message("never finished", "Dan").encode(dying);
    writeBytes(dir.file(userFileName(lola, "omg")),
               std::string(first.begin(), first.end()) +
                   std::string(dying.begin(), dying.begin() + static_cast<long>(torn)));
    Node a(dir.path(), mike);
    Node b(dir.path(), lola);
    ASSERT_TRUE(sendOnlineNote(a.ctx, lola, "second note", "Big Mike"));
    ASSERT_TRUE(sendOnlineNote(a.ctx, lola, "third note", "Big Mike"));
    b.kit->queueKeys("\rX");
    EXPECT_EQ(b.ctx.display->getAnswer("X"), 'X');
    const std::string &shown = b.text();
    const size_t one = shown.find("first note -- Ann");
    const size_t two = shown.find("second note -- Big Mike");
    const size_t three = shown.find("third note -- Big Mike");
    ASSERT_NE(one, std::string::npos) << shown;
    ASSERT_NE(two, std::string::npos) << shown;
    ASSERT_NE(three, std::string::npos) << shown;
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
    EXPECT_EQ(shown.find("never finished"), std::string::npos);
  }
}

} // namespace
} // namespace gp::testing
