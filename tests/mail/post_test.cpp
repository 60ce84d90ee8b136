// Posting: where text and entry go, files left damaged by a crash, and nodes posting at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/common/online_flag.h"
#include "tests/mail/mail_fixture.h"

namespace gp::testing {
namespace {

// Runs body(c) in n child processes that start together; each must return true.
template <typename Body> void runTogether(int n, Body body) {
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int c = 0; c < n; ++c) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      char go;
      if (::read(start[0], &go, 1) != 0) // all start when the pipe closes
        ::_exit(2);
      ::_exit(body(c) ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

class PostTest : public MailTest {
protected:
  PostTest() {
    mike = addPlayer({"Big `4Mike", "Mike Miller", 0});
    lola = addPlayer({"Lola", "Lola Lane", 1});
  }
  int mike = 0;
  int lola = 0;
};

std::vector<MessageLine> lines(std::initializer_list<std::string_view> texts) {
  std::vector<MessageLine> out;
  for (std::string_view t : texts)
    out.push_back(messageLine(t));
  return out;
}

TEST_F(PostTest, TextIsAppendedAndTheEntryPointsAtIt) {
  Node node(dir.path(), mike);
  MailEntry e = MailEntry::between(node.player(), node.player(), kMailLetter);
  e.recipientBbsName.set("Lola Lane");
  e.start = 77;
  e.deleted = 1;
  ASSERT_TRUE(postMail(node.ctx, e, lines({"one", "two"})));
  ASSERT_TRUE(postMail(node.ctx, e, lines({"three"})));
  // Event kinds carry no text, whatever the caller hands in.
  MailEntry event = e;
  event.kind = kMailHadSex;
  ASSERT_TRUE(postMail(node.ctx, event, lines({"ignored"})));

  EXPECT_EQ(textLines(), (std::vector<std::string>{"one", "two", "three"}));
  const std::vector<MailEntry> all = entries();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].start, 0);
  EXPECT_EQ(all[0].lineCount, 2);
  EXPECT_EQ(all[0].deleted, 0);
  EXPECT_EQ(all[1].start, 2);
  EXPECT_EQ(all[1].lineCount, 1);
  EXPECT_EQ(all[2].start, 0);
  EXPECT_EQ(all[2].lineCount, 0);
  EXPECT_EQ(all[2].kind, kMailHadSex);
}

TEST_F(PostTest, PartialRecordsLeftByACrashDoNotShiftLaterOnes) {
  // 1.5 lines of text and half an entry at the ends of the files.
  writeBytes(dir.file("GP3077.MSG"), std::string(120, 'q'));
  writeBytes(dir.file("GP3077.MSX"), std::string(70, 'q'));
  Node node(dir.path(), mike);
  MailEntry e = MailEntry::between(node.player(), node.player(), kMailLetter);
  ASSERT_TRUE(postMail(node.ctx, e, lines({"fresh"})));
  const std::string text = readBytes(dir.file("GP3077.MSG"));
  ASSERT_EQ(text.size(), 3 * kMessageLineSize);
  EXPECT_EQ(std::string(text.c_str() + 2 * kMessageLineSize), "fresh");
  const std::vector<MailEntry> all = entries();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].start, 2);
  EXPECT_EQ(all[1].senderName.view(), "Big `4Mike");
}

TEST_F(PostTest, OnlineRecipientGetsTheNoticeOfferedOnlyWhenOnline) {
  Node node(dir.path(), mike);
  MailEntry e = MailEntry::between(node.player(), node.player(), kMailLetter);
  e.recipientBbsName.set("Lola Lane");
  // Offline: found by BBS name but no notice.
  ASSERT_TRUE(postMail(node.ctx, e, lines({"a"})));
  EXPECT_FALSE(exists(userFileName(lola, "omg")));
  // Lola's node running: it holds her online flag.
  File lolaOnline = holdOnlineFlag(dir.file(userFileName(lola, "on")));
  ASSERT_TRUE(lolaOnline);
  ASSERT_TRUE(postMail(node.ctx, e, lines({"b"}), -1, kNoticeReply));
  ASSERT_EQ(notes(lola).size(), 1u);
  EXPECT_EQ(notes(lola)[0], OnlineNote::notice(kNoticeReply, "Big `4Mike"));
  // Single-node games send no notes.
  node.ctx.settings.singleNodeOnly = true;
  ASSERT_TRUE(postMail(node.ctx, e, lines({"c"}), lola));
  EXPECT_EQ(notes(lola).size(), 1u);
}

// Each child posts messages whose every line names the child and the message; afterwards each
// entry's lines must be its own, contiguous and in entry order.
TEST_F(PostTest, TwoProcessesPostingAtOnceNeverInterleave) {
  constexpr int kPosts = 1500;
  constexpr int kChildren = 2;
  runTogether(kChildren, [&](int c) {
    Node node(dir.path(), c == 0 ? mike : lola, false);
    bool ok = true;
    for (int m = 0; m < kPosts; ++m) {
      MailEntry e = MailEntry::between(node.player(), node.player(), kMailLetter);
      e.senderInfection = static_cast<int16_t>(m);
      std::vector<MessageLine> text;
      for (int l = 0; l < 1 + m % 4; ++l)
        text.push_back(messageLine(std::to_string(c) + ":" + std::to_string(m)));
      ok = postMail(node.ctx, e, text, -1) && ok;
    }
    return ok;
  });

  const std::vector<MailEntry> all = entries();
  const std::vector<std::string> text = textLines();
  ASSERT_EQ(all.size(), static_cast<size_t>(kChildren * kPosts));
  int32_t expectedStart = 0;
  std::vector<int> nextOf(kChildren, 0);
  for (const MailEntry &e : all) {
    const int c = e.senderName.view() == "Lola" ? 1 : 0;
    const int m = e.senderInfection;
    EXPECT_EQ(m, nextOf[c]++) << "entries of one node stay in posting order";
    ASSERT_EQ(e.start, expectedStart);
    ASSERT_EQ(e.lineCount, 1 + m % 4);
    for (int l = 0; l < e.lineCount; ++l)
      ASSERT_EQ(text[static_cast<size_t>(e.start + l)],
                std::to_string(c) + ":" + std::to_string(m));
    expectedStart += e.lineCount;
  }
  EXPECT_EQ(static_cast<size_t>(expectedStart), text.size());
}

TEST_F(PostTest, TwoProcessesSendingNotesAtOnceWriteWholeNotes) {
  constexpr int kNotes = 1000;
  // Player 5's node running: it holds his online flag.
  File online = holdOnlineFlag(dir.file(userFileName(5, "on")));
  ASSERT_TRUE(online);
  runTogether(2, [&](int c) {
    Node node(dir.path(), c == 0 ? mike : lola, false);
    const std::string text(40, c == 0 ? 'a' : 'b');
    bool ok = true;
    for (int n = 0; n < kNotes; ++n)
      ok = sendOnlineNote(node.ctx, 5, text, c == 0 ? "first" : "second") && ok;
    return ok;
  });
  const std::string bytes = readBytes(dir.file(userFileName(5, "omg")));
  ASSERT_EQ(bytes.size(), 2u * kNotes * OnlineNote::kSize);
  for (const OnlineNote &n : notes(5)) {
    const bool first = n.senderName.view() == "first";
    ASSERT_EQ(n.messageText(), std::string(40, first ? 'a' : 'b'));
    ASSERT_EQ(n.senderName.view(), first ? "first" : "second");
  }
}

} // namespace
} // namespace gp::testing
