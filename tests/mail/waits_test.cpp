// Nothing holds the shared files while the door waits for the caller: at every key wait of the
// mail menu, the reader, a reply, a proposition, a note, the player list, the news and the
// instructions, the maintenance's lock file and the score file can be locked exclusively by
// another open (as the maintenance locks them), and the node holds neither its hold nor the
// score-file lock.
#include <fcntl.h>

#include <functional>
#include <string>
#include <vector>

#include "game/lists/lists.h"
#include "game/news/news.h"
#include "game/street/sex.h"
#include "tests/mail/mail_fixture.h"

namespace gp::testing {
namespace {

// True when a fresh open of the file can lock all of it exclusively at once.
bool lockable(const std::string &path) {
  File file = openFile(path, OpenMode::kOpenOrCreate);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return file && fcntl(file.fd(), F_OFD_SETLK, &fl) == 0;
}

class WaitsTest : public MailTest {
protected:
  WaitsTest() {
    mike = addPlayer({"Big `4Mike", "Mike Miller", 0});
    lola = addPlayer({"Lola", "Lola Lane", 1});
    // Enough players for the list's More prompt.
    for (int i = 0; i < 40; ++i)
      addPlayer({"Extra " + std::to_string(i), "Extra BBS " + std::to_string(i), 0});
    setOnline(mike, true);
    setOnline(lola, true);
    fs::copy_file(fs::path(GP_SOURCE_DIR) / "data" / "GPINSTR.ASC",
                  fs::path(dir.path()) / "GPINSTR.ASC");
  }
  int mike = 0;
  int lola = 0;
};

TEST_F(WaitsTest, NoHoldOrLockSpansAWaitForTheCaller) {
  struct Case {
    const char *what;
    const char *keys;
    std::function<void(Node &)> run;
    const char *reached; // shown once the caller got through to the end
  };
  const Case cases[] = {
      {"a letter typed", "Slola\rYNfirst line\rsecond line\r/S\rQ",
       [](Node &n) { mailMenu(n.ctx); }, "second line"},
      {"a long letter read with More, then a quoting reply", "\r\rRNYthanks\r/S\r",
       [](Node &n) { readMail(n.ctx); }, "thanks"},
      {"a proposition typed", "SNlola\rYHello there\rsecond line\r/S\r\rQ",
       [](Node &n) { sexMenu(n.ctx); }, "second line"},
      {"a note to a player online", "Olola\rYsee you\r\rQ", [](Node &n) { mailMenu(n.ctx); },
       "see you"},
      {"the player list with More", "\r\r\r", [](Node &n) { showPlayerList(n.ctx, {}); },
       "Extra 39"},
      {"the news with More", "\r\r\r\r\rQ", [](Node &n) { showNews(n.ctx); }, "headline 59"},
      {"the instructions with More", "\r\r\r\r\r\r\r\r\r\r\r\r",
       [](Node &n) { n.ctx.texts->showTextFile("GPINSTR.ASC"); }, "Good luck."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir.file("GP3077.MSX"));
    fs::remove(dir.file("GP3077.MSG"));
    Node sender(dir.path(), lola);
    std::vector<MessageLine> lines;
    for (int i = 1; i <= 60; ++i)
      lines.push_back(messageLine("line " + std::to_string(i)));
    MailEntry letter = MailEntry::between(sender.player(), sender.player(), kMailLetter);
    letter.recipientName.set("Big `4Mike");
    letter.recipientBbsName.set("Mike Miller");
    ASSERT_TRUE(postMail(sender.ctx, letter, lines, mike));
    for (int i = 0; i < 60; ++i)
      addNews(sender.ctx, "headline " + std::to_string(i), "", "", kNewsHeadline);

    Node n(dir.path(), mike);
    fs::remove(dir.file(userFileName(mike, "omg")));
    int waits = 0;
    std::vector<std::string> held;
    n.kit->hooks().keyWait = [&] {
      ++waits;
      if (n.ctx.store->holdingFiles())
        held.push_back("the node's hold at wait " + std::to_string(waits));
      for (const char *name : {"MAINT.LCK", "GP3077.SCR"}) {
        if (!lockable(dir.file(name)))
          held.push_back(std::string(name) + " at wait " + std::to_string(waits));
      }
    };
    n.kit->queueKeys(c.keys);
    try {
      c.run(n);
    } catch (const DoorExit &) {
    }
    EXPECT_GT(waits, 2);
    EXPECT_NE(n.text().find(c.reached), std::string::npos) << n.text();
    EXPECT_EQ(held, std::vector<std::string>{});
  }
}

} // namespace
} // namespace gp::testing
