// A day on the street through the real door with a pinned seed: fights, a crime, the shops, the
// bank and a night in a hotel, repeatable byte for byte; and the two ways a day ends early, beaten
// in a street fight and busted for a crime.
//
// Every line of LINES.DAT reads "[N]" here, so that a line shows up as its own number and no
// number is part of another. Street events may interrupt any watchful key wait from the main menu
// on; the driver answers them (no to every offer, Enter at every pause) and goes on.
#include <array>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/line_numbers.h"
#include "common/records.h"
#include "game/news/news.h"
#include "tests/e2e/game_files.h"
#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the door must stay silent to count as waiting for a key.
constexpr milliseconds kQuiet{70};

// The key rows of the short prompts of the main menu and the park (the row above the minutes).
constexpr std::string_view kMainKeys = "SCPFDAGUMIX";
constexpr std::string_view kParkKeys = "LHYTQ?";

std::string mark(int line) { return "[" + std::to_string(line) + "]"; }

// The texts of this file: line N reads "[N]".
void writeNumberedLines(GameDir &dir) {
  std::map<int, std::string> lines;
  for (int n = 1; n <= 500; ++n)
    lines[n] = mark(n);
  dir.writeLineFixtures(lines);
}

UserRecord streetPlayer() {
  UserRecord r;
  r.bbsName.set("Rocky Caller");
  r.name.set("Rocky");
  r.scoreSlot = 0;
  r.level = 1;
  r.points = 600;
  r.hitPoints = 20;
  r.maxHitPoints = 40;
  r.fightsLeft = 20;
  r.money = 1000;
  r.sexTurns = 3;
  r.hunger = 20;
  r.poisonsLeft = 1;
  r.bombsLeft = 1;
  r.strength = 12;
  r.defense = 10;
  r.throwing = 10;
  r.punching = 20;
  r.kicking = 30;
  return r;
}

// The game's own settings with some of them changed.
void writeSettings(const GameDir &dir, const std::vector<std::string> &settings) {
  std::string text = dir.read("GP3077.CFG").value_or("");
  text += "\r\n";
  for (const std::string &s : settings)
    text += s + "\r\n";
  dir.write("GP3077.CFG", text);
}

// The number between each pair of marks in the stream (colour codes left out; 0 without digits).
std::vector<uint32_t> amountsBetween(const std::string &out, const std::string &from,
                                     const std::string &to) {
  std::vector<uint32_t> amounts;
  size_t at = 0;
  while ((at = out.find(from, at)) != std::string::npos) {
    at += from.size();
    const size_t end = out.find(to, at);
    if (end == std::string::npos)
      break;
    std::string digits;
    bool escape = false;
    for (size_t i = at; i < end; ++i) {
      const char c = out[i];
      if (c == '\x1b') {
        escape = true;
      } else if (escape) {
        escape = !(std::isalpha(static_cast<unsigned char>(c)));
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        digits += c;
      }
    }
    amounts.push_back(digits.empty() ? 0u : static_cast<uint32_t>(std::stoul(digits)));
    at = end;
  }
  return amounts;
}

size_t countOf(const std::string &out, const std::string &text) {
  size_t n = 0;
  for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
    ++n;
  return n;
}

// Where two streams part, with what follows in each.
std::string firstDifference(const std::string &a, const std::string &b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at])
    ++at;
  return "the streams differ from byte " + std::to_string(at) + ":\n" + a.substr(at, 200) +
         "\n---\n" + b.substr(at, 200);
}

// The caller: waits for each prompt before typing, and gets street events out of the way.
class StreetCaller {
public:
  StreetCaller(const GameDir &dir, uint32_t seed) : door_(dir, setup(dir, seed)) {}

  static DoorSpec setup(const GameDir &dir, uint32_t seed) {
    DoorSpec s;
    s.connection = Connection::Socket;
    s.args = {"-P" + dir.dropDir(), "-NAD"};
    s.seed = seed;
    Caller caller;
    caller.name = "Rocky Caller";
    s.door32Caller = caller;
    return s;
  }

  Door &door() { return door_; }
  const std::string &output() const { return door_.output(); }
  std::string cursorRow() const { return door_.rowText(door_.cursor().first); }
  // The row above the cursor: the key set of a short prompt waiting for its key.
  std::string keysRow() const {
    const int row = door_.cursor().first;
    return row > 1 ? door_.rowText(row - 1) : std::string();
  }

  // Reads until the door has answered the last keys and then been quiet for a moment (it waits
  // for a key or has ended).
  void settle() {
    const auto deadline = Clock::now() + milliseconds(2000);
    size_t seen = output().size();
    while (Clock::now() < deadline) {
      door_.pumpFor(kQuiet);
      if (output().size() == seen && seen > typedAt_)
        return;
      seen = output().size();
    }
  }

  // Waits until the door has shown the text since the last step's keys, then types the keys.
  // A street event met on the way is answered first.
  testing::AssertionResult at(const std::string &text, std::string_view keys,
                              milliseconds timeout = kDefaultTimeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      settle();
      if (answerEvent())
        continue;
      if (output().find(text, stepAt_) != std::string::npos) {
        stepAt_ = output().size();
        type(keys);
        return testing::AssertionSuccess();
      }
      if (Clock::now() > deadline) {
        return testing::AssertionFailure() << "no \"" << text << "\"; screen:\n"
                                           << door_.screenText();
      }
    }
  }

  // One street fight from the park menu, attacking until it is won or lost; a street event in
  // its place is played through. Success when the park menu is back, or, for a fight that is to
  // be lost, when the door has ended.
  testing::AssertionResult fight(bool toBeLost = false) {
    stepAt_ = output().size();
    type("L");
    const auto deadline = Clock::now() + milliseconds(15000);
    for (;;) {
      settle();
      if (answerEvent())
        continue;
      const std::string row = cursorRow();
      if (keysRow().find(kParkKeys) != std::string::npos &&
          output().find(mark(kLineParkMenuTitle), stepAt_) != std::string::npos) {
        if (toBeLost)
          return testing::AssertionFailure() << "the fight was not lost";
        return testing::AssertionSuccess();
      }
      if (row.find(mark(kLineYourMove)) != std::string::npos) {
        type("A");
      } else if (row.find(mark(kLineFightAnyway)) != std::string::npos) {
        type("Y"); // warned of low hit points, he fights on
      } else if (row.find(mark(kLinePressEnter)) != std::string::npos) {
        type("\r");
      } else if (!door_.processGroupAlive()) {
        if (toBeLost)
          return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the door ended in the fight:\n"
                                           << door_.screenText();
      } else if (Clock::now() > deadline) {
        return testing::AssertionFailure() << "fight stuck; screen:\n" << door_.screenText();
      }
    }
  }

private:
  void type(std::string_view keys) {
    typedAt_ = output().size();
    door_.sendKeys(keys);
  }

  // A street event not yet played through: no to every offer, Enter at its pause. True when a
  // key was typed.
  bool answerEvent() {
    if (countOf(output(), mark(kLineSomethingGoingDown)) <= eventsDone_)
      return false;
    const std::string row = cursorRow();
    for (int question : {kLineBustCar, kLineGrabIt, kLineTrenchCoat, kLineCrateBuy, kLineFreeHit}) {
      if (row.find(mark(question)) != std::string::npos) {
        if (question == kLineTrenchCoat) // the man in the trench coat leaves without a pause
          ++eventsDone_;
        type("N");
        return true;
      }
    }
    if (row.find(mark(kLinePressEnter)) != std::string::npos) {
      ++eventsDone_;
      type("\r");
      return true;
    }
    return false;
  }

  Door door_;
  size_t typedAt_ = 0;
  size_t stepAt_ = 0;
  size_t eventsDone_ = 0;
};

// From the intro through the entry screens to the main menu (expert prompt).
testing::AssertionResult enterGame(StreetCaller &c) {
  for (auto [text, keys] : std::vector<std::pair<std::string, std::string>>{
           {mark(kLineIntroKeys), "x"}, {"menu ENTRY_2", "e"}}) {
    if (auto r = c.at(text, keys); !r)
      return r;
  }
  // The status screen, the players online and the news each wait for Enter.
  for (int screens = 0; screens < 6; ++screens) {
    c.settle();
    if (c.keysRow().find(kMainKeys) != std::string::npos)
      return testing::AssertionSuccess();
    if (auto r = c.at("[", "\r"); !r)
      return r;
  }
  return testing::AssertionFailure() << "no main menu; screen:\n" << c.door().screenText();
}

// Plays the steps in order: each waits for its text, then types its keys.
void play(StreetCaller &c, const std::vector<std::pair<std::string, std::string>> &steps) {
  for (const auto &[text, keys] : steps) {
    const auto done = c.at(text, keys);
    ASSERT_TRUE(done) << "before typing \"" << keys << "\"";
  }
}

struct DayRun {
  std::optional<int> exit;
  std::string output; // the caller's bytes with the telnet commands taken out
  std::vector<std::pair<uint8_t, uint8_t>> telnet;
};

// The whole day of streetPlayer(): a crime, a purchase in each shop, healing, sex, a deposit and
// a withdrawal, two street fights and a night at the motel.
DayRun playDay(const GameDir &dir, uint32_t seed) {
  DayRun run;
  StreetCaller c(dir, seed);
  EXPECT_TRUE(enterGame(c));
  const std::string menu = mark(kLineMainTitle);
  play(c, {
              {menu, "E"}, // breaking windows
              {mark(kLineCrimeTitle), "R"},
              {mark(kLineWindowsBrick), "\r"},
              {mark(kLineWindowsCrash), "\r"},
              {mark(kLineCrimeTitle), "Q"},
              {menu, "A"}, // pepper spray
              {mark(kLineArmsTitle), "B"},
              {mark(kLineYouHave), "A"},
              {mark(kLineOfferFor), "Y"},
              {mark(kLineBought), "\r"},
              {mark(kLineArmsTitle), "Q"},
              {menu, "D"}, // one hit of pot
              {mark(kLineDrugTitle), "B"},
              {mark(kLineHitPrice), "1\r"},
              {mark(kLineHitsNow), "\r"},
              {mark(kLineDrugTitle), "Q"},
              {menu, "H"}, // every hit point missing
              {mark(kLineHealingTitle), "H"},
              {mark(kLineHealHowMany), "\r"},
              {mark(kLineHealed), "\r"},
              {mark(kLineHealingTitle), "Q"},
              {menu, "F"}, // a good meal
              {mark(kLineFoodTitle), "G"},
              {mark(kLineMealQuestion), "Y"},
              {mark(kLineMealEaten), "\r"},
              {mark(kLineFoodTitle), "Q"},
              {menu, "G"}, // alone
              {mark(kLineSexTitle), "M"},
              {mark(kLineAlone2), "\r"},
              {mark(kLineSexTitle), "Q"},
              {menu, "B"}, // the bank: 100 in, 50 out
              {mark(kLineBankTitle), "D"},
              {mark(kLineDeposit), "100\r"},
              {mark(kLineYouNowHave), "\r"},
              {mark(kLineBankTitle), "W"},
              {mark(kLineWithdraw), "50\r"},
              {mark(kLineOnYou), "\r"},
              {mark(kLineBankTitle), "Q"},
              {menu, "S"},
          });
  EXPECT_TRUE(c.fight());
  EXPECT_TRUE(c.fight());
  play(c, {
              {mark(kLineParkMenuTitle), "Q"},
              {menu, "R"}, // one night at the motel
              {mark(kLineHotelTitle), "C"},
              {mark(kLineHowManyNights), "1\r"},
          });
  EXPECT_TRUE(c.door().waitForText(mark(kLineCheckIn)));
  run.exit = c.door().waitExit(milliseconds(5000));
  run.telnet = c.door().telnetCommands();
  run.output = c.output();
  return run;
}

// A game directory holding streetPlayer() with the settings given.
void prepare(GameDir &dir, const UserRecord &player, const std::vector<std::string> &settings) {
  writeNumberedLines(dir);
  storePlayers(dir, {player}); // a returning caller of today
  writeSettings(dir, settings);
}

TEST(StreetDay, AWholeDayIsStoredAndRepeatsByteForByte) {
  // This seed also meets a rumour at a key wait of the main menu, played through by the driver.
  constexpr uint32_t kSeed = 3077;
  const std::vector<std::string> settings = {"BustedChanceWindow 1", "SuccessChanceWindow 100"};
  GameDir first;
  prepare(first, streetPlayer(), settings);
  GameDir second;
  prepare(second, streetPlayer(), settings);

  const DayRun run = playDay(first, kSeed);
  ASSERT_EQ(run.exit, 10);
  const DayRun again = playDay(second, kSeed);
  ASSERT_EQ(again.exit, 10);
  // The telnet option replies answer the caller's terminal and fall in where its answers
  // arrive; everything else is the same byte for byte.
  EXPECT_EQ(run.telnet, again.telnet);
  EXPECT_NE(run.output.find(mark(kLineCheckIn)),
            std::string::npos); // the whole day, to the check-in
  EXPECT_TRUE(run.output == again.output) << firstDifference(run.output, again.output);
  EXPECT_EQ(first.read("GP3077.USR"), second.read("GP3077.USR"));

  const std::vector<UserRecord> users = recordsIn<UserRecord>(first, "GP3077.USR");
  ASSERT_EQ(users.size(), 1u);
  const UserRecord &p = users[0];
  const size_t fights = countOf(run.output, mark(kLineSquareOff));
  ASSERT_EQ(fights, 2u) << "a street event took the place of a fight";
  uint32_t loot = 0;
  for (uint32_t n : amountsBetween(run.output, mark(kLineLoot), mark(kLineAndEarn)))
    loot += n;
  uint32_t fightPoints = 0;
  for (uint32_t n : amountsBetween(run.output, mark(kLineAndEarn), mark(kLineAndEarnEnd)))
    fightPoints += n;
  EXPECT_GT(loot, 0u);
  EXPECT_EQ(p.fightsLeft, 20 - static_cast<int>(fights));
  // 1000 - 70 (spray) - 20 (pot) - 20 (hit points) - 150 (meal) - 100 + 50 (bank) - 40 (night)
  EXPECT_EQ(p.money, 650u + loot);
  EXPECT_EQ(p.bank, 50u);
  EXPECT_EQ(p.points, 600u + 16u + 24u + fightPoints);
  EXPECT_EQ(p.hotel, 1);
  EXPECT_EQ(p.hotelDays, 1);
  EXPECT_EQ(p.weapon, 1);
  EXPECT_EQ(p.drugHits, 1);
  EXPECT_EQ(p.hunger, 0);
  EXPECT_EQ(p.sexTurns, 2);
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(recordsIn<ScoreRecord>(first, "GP3077.SCR").at(0).online, 0);
}

// What an ending of the day left behind: the exit code, the player and today's news.
struct Ending {
  std::optional<int> exit;
  UserRecord player;
  std::vector<NewsEntry> news;
};

Ending endingIn(const GameDir &dir, std::optional<int> exit) {
  Ending e;
  e.exit = exit;
  const std::vector<UserRecord> users = recordsIn<UserRecord>(dir, "GP3077.USR");
  if (!users.empty())
    e.player = users[0];
  e.news = recordsIn<NewsEntry>(dir, "GPNEWS.TOD");
  return e;
}

TEST(StreetDay, ABeatenPlayerIsOutForTheDayInTheNews) {
  // A beginner with a single hit point and nothing to hit with.
  UserRecord weak = streetPlayer();
  weak.level = 0;
  weak.points = 100;
  weak.hitPoints = 1;
  weak.maxHitPoints = 15;
  weak.strength = 1;
  weak.defense = 0;
  weak.money = 300;
  weak.loseLine.set("Not the face!");
  GameDir dir;
  prepare(dir, weak, {});
  std::optional<int> exit;
  size_t fights = 0;
  {
    StreetCaller c(dir, 1);
    ASSERT_TRUE(enterGame(c));
    ASSERT_TRUE(c.at(mark(kLineMainTitle), "S"));
    ASSERT_TRUE(c.fight(true));
    // He was told of his single hit point and asked before the fight.
    const size_t warned = c.output().find(mark(kLineLowHitPoints));
    EXPECT_NE(warned, std::string::npos) << c.output();
    EXPECT_LT(warned, c.output().find(mark(kLineSquareOff)));
    EXPECT_NE(c.output().find(mark(kLineFightAnyway)), std::string::npos);
    EXPECT_NE(c.output().find("menu ASS_KICKED"), std::string::npos);
    exit = c.door().waitExit();
    fights = countOf(c.output(), mark(kLineSquareOff));
  }
  EXPECT_EQ(fights, 1u);
  const Ending e = endingIn(dir, exit);
  EXPECT_EQ(e.exit, 10);
  EXPECT_EQ(e.player.status, 1);
  EXPECT_EQ(e.player.money, 0u);
  EXPECT_EQ(e.player.points, 98u); // 2 percent lost
  EXPECT_EQ(e.player.fightsLeft, 19);
  ASSERT_EQ(e.news.size(), 1u);
  EXPECT_EQ(e.news[0].kind, kNewsFightLost);
  EXPECT_EQ(e.news[0].name.view(), "Rocky");
  EXPECT_EQ(e.news[0].text.view(), "Not the face!");
  EXPECT_FALSE(e.news[0].otherName.view().empty());
  EXPECT_EQ(recordsIn<ScoreRecord>(dir, "GP3077.SCR").at(0).online, 0);
}

TEST(StreetDay, ABustedPlayerIsOutForTheDayInTheNews) {
  GameDir dir;
  prepare(dir, streetPlayer(), {"BustedChanceWindow 90", "SuccessChanceWindow 1"});
  std::optional<int> exit;
  {
    StreetCaller c(dir, 5);
    ASSERT_TRUE(enterGame(c));
    play(c, {{mark(kLineMainTitle), "E"},
             {mark(kLineCrimeTitle), "R"},
             {mark(kLineWindowsBrick), "\r"}});
    ASSERT_TRUE(c.at("menu BUSTED", "\r"));
    exit = c.door().waitExit();
  }
  const Ending e = endingIn(dir, exit);
  EXPECT_EQ(e.exit, 10);
  EXPECT_EQ(e.player.status, 1);
  EXPECT_EQ(e.player.points, 588u); // 2 percent lost
  EXPECT_EQ(e.player.money, 1000u);
  ASSERT_EQ(e.news.size(), 1u);
  EXPECT_EQ(e.news[0].kind, kNewsArrest);
  EXPECT_EQ(e.news[0].name.view(), "Rocky");
  EXPECT_EQ(e.news[0].text.view(), "breaking windows");
  EXPECT_EQ(recordsIn<ScoreRecord>(dir, "GP3077.SCR").at(0).online, 0);
}

} // namespace
} // namespace gp::e2e
