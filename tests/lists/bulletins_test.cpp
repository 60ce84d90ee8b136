// The score bulletins: both files byte for byte, their configured places, and their
// replacement in one step.
#include <ctime>
#include <sys/stat.h>

#include "game/lists/bulletins.h"
#include "kitlayer/linux/ansi_html.h"
#include "tests/lists/lists_fixture.h"

namespace gp::testing {
namespace {

const std::string kRule =
    "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";

const std::string kAnsiHead =
    "\x1b[0;1;32mP\x1b[0;32mlayer \x1b[1;32mL\x1b[0;32misting \x1b[1;32mF\x1b[0;32mor "
    "\x1b[1;31mG\x1b[0;31mrimport \x1b[1;31m3\x1b[0;31m077\r\n"
    "\r\n"
    "\x1b[0;32m" +
    kRule +
    "\r\n"
    "\x1b[1;36mRank: Lvl: Name:                     Points:              S: T:\r\n";

const std::string kAsciiHead =
    "Player Listing For Grimport 3077\r\n"
    "\r\n" +
    kRule +
    "\r\n"
    "Rank: Lvl: Name:                     Points:              S: T:\r\n";

std::string blanks(size_t n) { return std::string(n, ' '); }

class BulletinsTest : public ListsTest {
protected:
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(BulletinsTest, BothFilesByteForByte) {
  // A 24-character name made mostly of colour codes, a name with codes and a doubled backquote,
  // and a partial record at the end of the score file that is left out.
  writeScores({scoreEntry("`@Red`%Devil", 1234567, 12, 1, 0),
               scoreEntry("`1A`2B`3C`4D`5E`6F`7G`8H", 10000, 3, 0, 2),
               scoreEntry("Pla``in", 5, 0, 0, 4)},
              std::string(20, '\x01'));
  ASSERT_TRUE(writeScoreBulletins(ctx));

  const std::string ansi =
      kAnsiHead +
      // rank 1
      "\x1b[1;34m1     \x1b[1;32m12   \x1b[1;31m"
      "\x1b[1;31mRed\x1b[1;37mDevil" +
      blanks(17) + " \x1b[1;32m1,234,567" + blanks(11) +
      " \x1b[1;33mF  \x1b[1;34mHEADBANGER    \r\n" +
      // rank 2: eight colour codes, eight visible letters
      "\x1b[1;34m2     \x1b[1;32m3    \x1b[1;31m"
      "\x1b[0;34mA\x1b[0;32mB\x1b[0;36mC\x1b[0;31mD\x1b[0;35mE\x1b[0;33mF\x1b[0;37mG\x1b[1;30mH" +
      blanks(17) + " \x1b[1;32m10,000" + blanks(14) + " \x1b[1;33mM  \x1b[1;34mBIG FAT DUDE \r\n" +
      // rank 3: the doubled backquote is one backquote and takes no column
      "\x1b[1;34m3     \x1b[1;32m0    \x1b[1;31mPla`in" + blanks(20) + " \x1b[1;32m5" + blanks(19) +
      " \x1b[1;33mM  \x1b[1;34mPUNK         \r\n";
  const std::string ascii = kAsciiHead + "1     12   RedDevil" + blanks(17) + " 1,234,567" +
                            blanks(11) + " F  HEADBANGER   \r\n" + "2     3    ABCDEFGH" +
                            blanks(17) + " 10,000" + blanks(14) + " M  BIG FAT DUDE \r\n" +
                            "3     0    Pla`in" + blanks(20) + " 5" + blanks(19) +
                            " M  PUNK         \r\n";
  EXPECT_EQ(readFile(dir.file("GPSCORES.ANS")), ansi);
  EXPECT_EQ(readFile(dir.file("GPSCORES.ASC")), ascii);
}

TEST_F(BulletinsTest, WithoutAScoreFileOnlyTheHeads) {
  ASSERT_TRUE(writeScoreBulletins(ctx));
  EXPECT_EQ(readFile(dir.file("GPSCORES.ANS")), kAnsiHead);
  EXPECT_EQ(readFile(dir.file("GPSCORES.ASC")), kAsciiHead);
}

TEST_F(BulletinsTest, ConfiguredPlacesAndTheReplacementOfAnOldBulletin) {
  writeScores({scoreEntry("Solo", 1)});
  std::filesystem::create_directory(dir.file("bull"));
  const std::string absolute = dir.file("bull/plain.txt");
  ctx.settings.ansiScores = "bull/COLOR.ANS";
  ctx.settings.asciiScores = absolute;
  // An old bulletin spelled in another case is replaced in place, keeping its permissions.
  writeFile(dir.file("bull/color.ans"), "old");
  ::chmod(dir.file("bull/color.ans").c_str(), 0640);

  ASSERT_TRUE(writeScoreBulletins(ctx));
  EXPECT_NE(readFile(dir.file("bull/color.ans")).find("Solo"), std::string::npos);
  EXPECT_NE(readFile(absolute).find("Solo"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("bull/color.ans").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Nothing else is left behind: no second spelling, no temporary file.
  std::vector<std::string> inBull;
  for (const auto &e : std::filesystem::directory_iterator(dir.file("bull")))
    inBull.push_back(e.path().filename().string());
  std::sort(inBull.begin(), inBull.end());
  EXPECT_EQ(inBull, (std::vector<std::string>{"color.ans", "plain.txt"}));
}

TEST_F(BulletinsTest, AnUnwritablePlaceFailsAndLeavesTheOtherBulletinWhole) {
  writeScores({scoreEntry("Solo", 1)});
  ctx.settings.ansiScores = "missing/GPSCORES.ANS";
  EXPECT_FALSE(writeScoreBulletins(ctx));
  EXPECT_NE(readFile(dir.file("GPSCORES.ASC")).find("Solo"), std::string::npos);
  // No temporary file is left behind.
  std::vector<std::string> bulletins;
  for (const std::string &name : names()) {
    if (name.starts_with("GPSCORES"))
      bulletins.push_back(name);
  }
  EXPECT_EQ(bulletins, (std::vector<std::string>{"GPSCORES.ASC"}));
}

TEST_F(BulletinsTest, HtmlPageOnlyWhenConfiguredAndMadeOfTheAnsiBulletin) {
  writeScores({scoreEntry("Solo", 90, 2), scoreEntry("`4<b>&amp;`!</b>\"x'", 5, 1, 1, 3)});
  // Off by default: no page is written.
  ASSERT_TRUE(writeScoreBulletins(ctx));
  for (const std::string &name : names())
    EXPECT_EQ(name.find(".htm"), std::string::npos) << name;

  std::filesystem::create_directory(dir.file("www"));
  ctx.settings.htmlScores = "www/scores.html";
  writeFile(dir.file("GPGAME.DAY"), std::string("\x07\x00", 2));
  ASSERT_TRUE(writeScoreBulletins(ctx));
  const std::string html = readFile(dir.file("www/scores.html"));
  // Above the list, the game day and when the page was made.
  const size_t caption = html.find("<p>Game day 7, ");
  ASSERT_NE(caption, std::string::npos) << html;
  const std::string when = html.substr(caption + 15, 16);
  char today[16];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(today, sizeof today, "%Y-%m-%d", &local);
  EXPECT_EQ(when.substr(0, 10), today);
  EXPECT_EQ(html, ansiToHtmlPage("Grimport 3077 - Player Listing",
                                 readFile(dir.file("GPSCORES.ANS")), "Game day 7, " + when));
  // The name's markup is text; its colour codes are spans (`4 red, `! bright cyan).
  EXPECT_NE(html.find("<span class=\"f1\">&lt;b&gt;&amp;amp;</span><span class=\"f14\">"
                      "&lt;/b&gt;&quot;x&#39;"),
            std::string::npos)
      << html;
  EXPECT_EQ(html.find("<b>"), std::string::npos);

  // A place whose directory is missing fails like the other bulletins and leaves them written.
  ctx.settings.htmlScores = "nowhere/scores.html";
  EXPECT_FALSE(writeScoreBulletins(ctx));
  EXPECT_NE(readFile(dir.file("GPSCORES.ANS")).find("Solo"), std::string::npos);
}

} // namespace
} // namespace gp::testing
