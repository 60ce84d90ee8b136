// The player lists: line layout, filters with whole-file ranks, the More prompt, the score file
// closed and re-read around the prompt, and damaged or missing score files.
#include <dirent.h>
#include <unistd.h>

#include <cctype>

#include "common/line_numbers.h"
#include "game/lists/lists.h"
#include "tests/common/online_flag.h"
#include "tests/lists/lists_fixture.h"

namespace gp::testing {
namespace {

struct Listed {
  int rank;
  std::string name;
};

class PlayerListTest : public ListsTest {
protected:
  // The entries marked online are player 0's (scoreEntry's user number), whose node runs.
  File node0_ = holdOnlineFlag(dir.file("u0000000.on"));

  // The list lines of the transcript, in order: rank and name (trailing blanks cut).
  std::vector<Listed> listed() const {
    std::vector<Listed> out;
    const std::string &text = kit->text();
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find("\n\r", start);
      if (end == std::string::npos)
        end = text.size();
      std::string line = text.substr(start, end - start);
      // A line after a More prompt follows the prompt's erasure.
      if (size_t cr = line.rfind('\r'); cr != std::string::npos)
        line = line.substr(cr + 1);
      // "%-5d %-2d   " rank and level, the name in 25 columns, " %-20s " points, sex, two
      // blanks, the identity in 13 columns and "ON" for a player online.
      const bool shape = (line.size() == 74 || (line.size() == 76 && line.ends_with("ON"))) &&
                         std::isdigit(static_cast<unsigned char>(line[0])) && line[5] == ' ' &&
                         line.substr(8, 3) == "   " && line[36] == ' ' && line[57] == ' ' &&
                         (line[58] == 'F' || line[58] == 'M') && line.substr(59, 2) == "  ";
      if (shape) {
        std::string name = line.substr(11, 25);
        name.erase(name.find_last_not_of(' ') + 1);
        out.push_back({std::stoi(line.substr(0, 5)), name});
      }
      start = end + 2;
    }
    return out;
  }

  std::vector<int> ranks() const {
    std::vector<int> out;
    for (const Listed &l : listed())
      out.push_back(l.rank);
    return out;
  }

  void manyPlayers(int count, std::string_view prefix = "R") {
    std::vector<ScoreRecord> records;
    for (int i = 1; i <= count; ++i)
      records.push_back(
          scoreEntry(std::string(prefix) + std::to_string(i), static_cast<uint32_t>(100000 - i)));
    writeScores(records);
  }
};

TEST_F(PlayerListTest, LineShowsRankLevelCodedNamePointsSexIdentityAndOnline) {
  writeScores({scoreEntry("`@Red`%Devil", 1234567, 12, 1, 2, 0, 1), scoreEntry("Plain", 5, 0, 0, 4),
               scoreEntry("Odd", 7, 3, 0, 9)});
  kit->queueKeys("\r");
  showPlayerList(ctx, ListFilter::all());

  EXPECT_TRUE(shows("1     12   RedDevil                  1,234,567            F  BIG FAT DUDE "
                    "ON\n\r"));
  EXPECT_TRUE(shows("2     0    Plain                     5                    M  PUNK         "
                    "\n\r"));
  // An identity number out of range shows as blanks.
  EXPECT_TRUE(shows("3     3    Odd                       7                    M               "
                    "\n\r"));
  // The name's colour codes reach the caller as colours, not as text.
  EXPECT_NE(kit->output().find("\x1b[0;1;31mRed\x1b[0;1;37mDevil"), std::string::npos);
  EXPECT_TRUE(shows(line(kLinePressEnter))); // the closing pause
  EXPECT_EQ(kit->keysLeft(), 0u);
}

TEST_F(PlayerListTest, FiltersKeepRanksOfTheWholeScoreFile) {
  writeScores({
      scoreEntry("Anna", 400, 4, 1, 0, 0, 0), // female, conscious
      scoreEntry("Bert", 300, 3, 0, 1, 1, 1), // male, unconscious, online
      scoreEntry("Cora", 200, 2, 1, 2, 2, 0), // female, dead
      scoreEntry("Dave", 100, 1, 0, 3, 0, 1), // male, conscious, online
  });
  struct Case {
    ListFilter filter;
    std::vector<int> ranks;
  };
  const Case cases[] = {
      {ListFilter::all(), {1, 2, 3, 4}}, {ListFilter::ofSex(1), {1, 3}},
      {ListFilter::ofSex(0), {2, 4}},    {ListFilter::conscious(), {1, 4}},
      {ListFilter::online(), {2, 4}},
  };
  for (const Case &c : cases) {
    kit->clearOutput();
    kit->queueKeys("\r");
    showPlayerList(ctx, c.filter);
    EXPECT_EQ(ranks(), c.ranks) << "filter kind " << int(c.filter.kind) << " sex "
                                << int(c.filter.sex);
  }
}

// An entry still marked online whose node was killed (its flag held by nobody) or who is gone
// altogether: the held lock decides, he is not shown ON nor listed among the players online, nor
// offered as the recipient of a note.
TEST_F(PlayerListTest, AKilledNodesPlayerIsNotShownOnline) {
  ScoreRecord live = scoreEntry("Live", 300, 3, 0, 4, 0, 1);
  ScoreRecord killed = scoreEntry("Killed", 200, 2, 0, 4, 0, 1);
  killed.userNumber = 1;
  ScoreRecord gone = scoreEntry("Gone", 100, 1, 0, 4, 0, 1);
  gone.userNumber = 2;
  writeScores({live, killed, gone});
  std::ofstream(dir.file("u0000001.on")).flush(); // held by nobody: its node was killed
  kit->queueKeys("\r");
  showPlayerList(ctx, ListFilter::all());
  EXPECT_TRUE(shows("1     3    Live                      300                  M  PUNK         "
                    "ON\n\r"));
  EXPECT_TRUE(shows("2     2    Killed                    200                  M  PUNK         "
                    "\n\r"));
  EXPECT_TRUE(shows("3     1    Gone                      100                  M  PUNK         "
                    "\n\r"));
  kit->clearOutput();
  kit->queueKeys("\r");
  showPlayerList(ctx, ListFilter::online());
  EXPECT_EQ(ranks(), std::vector<int>{1});
}

TEST_F(PlayerListTest, MorePromptPagesStopsAndRunsOn) {
  // Screen length 10: the first page holds 5 lines (the counter starts at 5), later ones 9.
  kit->info().screenLength = 10;
  manyPlayers(30);
  struct Case {
    std::string keys;
    int lines;
    int prompts;
    bool paused;
  };
  const Case cases[] = {
      {"YN", 14, 2, false}, // N stops at once, without the closing pause
      {"N", 5, 1, false},
      {"=\r", 30, 1, true},    // = shows the rest without asking again
      {"\rYY\r", 30, 3, true}, // Enter goes on like Y
  };
  for (const Case &c : cases) {
    kit->clearOutput();
    kit->queueKeys(c.keys);
    showPlayerList(ctx, ListFilter::all());
    EXPECT_EQ(static_cast<int>(listed().size()), c.lines) << c.keys;
    EXPECT_EQ(occurrences("More (Y/n/=)"), c.prompts) << c.keys;
    EXPECT_EQ(shows(line(kLinePressEnter)), c.paused) << c.keys;
    EXPECT_EQ(kit->keysLeft(), 0u) << c.keys;
  }
}

bool scoreFileOpen() {
  DIR *fds = ::opendir("/proc/self/fd");
  bool open = false;
  while (dirent *e = ::readdir(fds)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string_view(target, static_cast<size_t>(n)).ends_with("/GP3077.SCR"))
      open = true;
  }
  ::closedir(fds);
  return open;
}

TEST_F(PlayerListTest, ScoreFileIsClosedDuringThePromptAndReadAgainAfterIt) {
  kit->info().screenLength = 10;
  manyPlayers(12);
  bool checked = false;
  bool openDuringPrompt = true;
  onNotices = [&] {
    if (checked)
      return;
    checked = true;
    openDuringPrompt = scoreFileOpen();
    // Another node changes the entries the list has not shown yet.
    std::vector<ScoreRecord> records;
    for (int i = 1; i <= 12; ++i)
      records.push_back(scoreEntry((i <= 5 ? "R" : "X") + std::to_string(i), 1000 - i));
    writeScores(records);
  };
  kit->queueKeys("=\r");
  showPlayerList(ctx, ListFilter::all());

  ASSERT_TRUE(checked);
  EXPECT_FALSE(openDuringPrompt);
  std::vector<std::string> names;
  for (const Listed &l : listed())
    names.push_back(l.name);
  const std::vector<std::string> expected = {"R1", "R2", "R3", "R4",  "R5",  "X6",
                                             "X7", "X8", "X9", "X10", "X11", "X12"};
  EXPECT_EQ(names, expected);
}

TEST_F(PlayerListTest, PartialLastRecordIsLeftOutAndAMissingFileEndsQuietly) {
  writeScores({scoreEntry("One", 3), scoreEntry("Two", 2), scoreEntry("Three", 1)},
              std::string(17, 'Z'));
  kit->queueKeys("\r");
  showPlayerList(ctx, ListFilter::all());
  EXPECT_EQ(ranks(), (std::vector<int>{1, 2, 3}));

  std::filesystem::remove(dir.file("GP3077.SCR"));
  kit->clearOutput();
  showPlayerList(ctx, ListFilter::all()); // no key queued: a pause would end the run
  EXPECT_TRUE(listed().empty());
  EXPECT_FALSE(shows(line(kLinePressEnter)));
}

TEST_F(PlayerListTest, RipFramesOfTheListsAndOfTheOnlineListAmongTheEntryScreens) {
  writeScores({scoreEntry("Solo", 10, 1, 0, 0, 0, 1)});
  ctx.display->setRipMode(true);
  kit->info().terminal = Terminal::Rip;
  kit->info().screenLength = 35;
  struct Case {
    ListFilter filter;
    bool entering;
    std::vector<std::string> files;
    bool windowReset;
  };
  const Case cases[] = {
      {ListFilter::all(), false, {"file FRAME.RIP", "file FRAME3.RIP", "file FRAME1.RIP"}, false},
      {ListFilter::online(),
       false,
       {"file FRAME.RIP", "file FRAME3.RIP", "file FRAME1.RIP"},
       false},
      {ListFilter::online(), true, {"file FRAME3.RIP", "file FRAME1.RIP"}, true},
  };
  for (const Case &c : cases) {
    kit->clearOutput();
    const size_t before = kit->calls().size();
    ctx.entering = c.entering;
    kit->queueKeys("\r");
    showPlayerList(ctx, c.filter);
    std::vector<std::string> files;
    for (size_t i = before; i < kit->calls().size(); ++i) {
      if (kit->calls()[i].starts_with("file "))
        files.push_back(kit->calls()[i]);
    }
    EXPECT_EQ(files, c.files) << c.entering;
    EXPECT_EQ(kit->output().find("\n\r!|e\n\r") != std::string::npos, c.windowReset);
    EXPECT_EQ(ranks(), (std::vector<int>{1}));
  }
}

} // namespace
} // namespace gp::testing
