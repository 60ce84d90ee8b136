// The mail menu's other keys and the search for a recipient.
#include <gtest/gtest.h>

#include "game/news/news.h"
#include "tests/mail/mail_fixture.h"

namespace gp::testing {
namespace {

class MenuTest : public MailTest {
protected:
  MenuTest() {
    mike = addPlayer({"Big `4Mike", "Mike Miller", 0});
    lola = addPlayer({"Lola", "Lola Lane", 1});
    lonny = addPlayer({"`2Lo`4nny", "Lonny Long", 1});
  }
  int mike = 0;
  int lola = 0;
  int lonny = 0;
};

TEST_F(MenuTest, SearchGoesOnAfterARefusedMatchAndIgnoresCodesAndCase) {
  Node a(dir.path(), mike);
  a.kit->queueKeys("SLO\rNYN" // Lola refused, Lonny taken, no offer
                   "hi\r/S\rQ");
  mailMenu(a.ctx);
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].recipientBbsName.view(), "Lonny Long");
  EXPECT_EQ(entries()[0].recipientName.view(), "`2Lo`4nny");
}

TEST_F(MenuTest, NobodyFoundOrNothingTyped) {
  struct Case {
    const char *keys;
    bool nobodyShown;
  };
  const Case cases[] = {
      {"S\rQ", false},      // empty name: straight back to the menu
      {"Szed\r\rQ", true},  // no such player
      {"Smike\r\rQ", true}, // the writer's own entry is skipped
      {"Slo\rNN\rQ", true}, // every match refused
      {"O\rQ", false},      // note: empty name
      {"Olola\r\rQ", true}, // note: Lola is not online
  };
  for (const Case &c : cases) {
    Node a(dir.path(), mike);
    a.kit->queueKeys(c.keys);
    mailMenu(a.ctx);
    EXPECT_EQ(a.text().find("Nobody by that name around here.") != std::string::npos, c.nobodyShown)
        << c.keys;
    EXPECT_EQ(a.kit->keysLeft(), 0u) << c.keys;
  }
  EXPECT_TRUE(entries().empty());
  EXPECT_FALSE(exists(userFileName(lola, "omg")));
}

TEST_F(MenuTest, AnnouncementGoesToTheNews) {
  Node a(dir.path(), mike);
  a.kit->queueKeys("AThe park is `4mine\r\rA\rQ"); // the second one is empty: nothing
  mailMenu(a.ctx);
  const std::string news = readBytes(dir.file("GPNEWS.TOD"));
  ASSERT_EQ(news.size(), NewsEntry::kSize);
  std::array<uint8_t, NewsEntry::kSize> bytes{};
  std::memcpy(bytes.data(), news.data(), bytes.size());
  const NewsEntry entry = NewsEntry::decode(bytes);
  EXPECT_EQ(entry.text.view(), "The park is `4mine");
  EXPECT_EQ(entry.name.view(), "Big `4Mike");
  EXPECT_EQ(entry.kind, kNewsAnnouncement);
}

TEST_F(MenuTest, ColourHelpAndSingleNodeNotes) {
  Node a(dir.path(), mike);
  a.ctx.settings.singleNodeOnly = true;
  a.kit->queueKeys("C\rO\rQ");
  mailMenu(a.ctx);
  EXPECT_NE(a.text().find("Colour Codes"), std::string::npos);
  EXPECT_NE(a.text().find("Notes only work when the game runs on several nodes."),
            std::string::npos);
}

} // namespace
} // namespace gp::testing
