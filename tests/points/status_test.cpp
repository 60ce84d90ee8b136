// The status screen, the status line and the names of weapons, drugs and diseases.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "common/line_numbers.h"
#include "game/player/status.h"
#include "tests/points/game_world.h"

namespace gp {
namespace {

using testing::GameWorld;

// Drives the status screen, the one-line status and the name lookups against a GameWorld, then
// compares the captured text, screen rows or recorded calls with what is expected. Most status
// tests start from the same filled player record, so their expected strings depend on its values;
// a change there has to be carried into them. Each test, and each pass through a case table,
// builds a new world so that output from one run cannot count towards another.
void fillPlayer(UserRecord &p) {
  // The leading backtick pair does not appear in the expected screen text: this name is expected
  // as "Spike", and the win line below as "Gotcha!".
  p.name.set("`!Spike");
  p.identity = 4; // Punk
  p.sex = 1;
  p.level = 7;
  p.status = kStatusAlive;
  p.points = 12345;
  // The amounts cover the separator cases: 1000000 needs two commas, 12345 needs one and the
  // bank's 987 needs none.
  p.money = 1000000;
  p.fightsLeft = 12;
  p.bank = 987;
  p.hitPoints = 12345;
  p.maxHitPoints = 20000;
  p.hunger = 40;
  p.weapon = 3;
  p.winLine.set("`@Gotcha!");
  p.loseLine.set("Next time...");
  p.daysSinceLaid = 3;
  p.disease = 2;
  p.sexTurns = 4;
  p.infection = 17;
  p.condoms = 5;
  p.rocks = 6;
  p.throwing = 8;
  p.kicking = 9;
  p.punching = 10;
  p.drug = 1;
  p.drugHits = 21;
  p.high = 33;
}

TEST(StatusScreen, ShowsEveryLabelWithItsValue) {
  GameWorld world;
  // This is a reference to the world's own record, so the later comparison with the published copy
  // uses the player as showStatus left him.
  UserRecord &p = world.player();
  fillPlayer(p);
  showStatus(world.ctx);

  auto c = [&](int slot) { return world.cached(slot); };
  auto l = [&](int n) { return world.line(n); };
  EXPECT_TRUE(world.inOrder({
      "\n\r\n\r",
      c(0) + "7 " + c(5) + " Spike\n\r" + c(6) + "\n\r",
      c(7) + c(9) + std::string(29, ' ') + c(10) + c(11) + "\n\r",
      c(14) + "12,345" + std::string(10 + 16, ' ') + c(15) + "1,000,000\n\r",
      c(16) + "12 " + std::string(29, ' ') + c(17) + "987\n\r",
      c(18) + "12,345 " + c(19) + "20,000   " + std::string(15 - 6, ' ') + c(20) + "40%\n\r",
      c(21) + l(389) + "\n\r" + c(22) + "Gotcha!\n\r" + c(23) + "Next time...",
      "\n\r" + c(24) + "3   " + std::string(20, ' ') + c(25) + l(383),
      "\n\r" + c(26) + "4   " + std::string(20, ' ') + c(27) + "17%\n\r",
      c(28) + "5\n\r" + c(29) + "6\n\r" + c(30) + "8 " + c(31) + "9 " + c(32) + "10\n\r",
      c(33) + l(376) + "\n\r" + c(34) + "21    \n\r" + c(35) + "33%\n\r" + c(6) + "\n\r",
  })) << world.kit->text();
  EXPECT_EQ(world.kit->calls().front(), "clear");
  EXPECT_EQ(world.published(), p); // saved first
  // Hard-drug and hotel lines only when they apply.
  for (int slot : {36, 37, 38, 42, 43})
    EXPECT_EQ(world.count(c(slot)), 0) << slot;
}

// On the screen the two columns line up: the values of the left column under each other, the
// labels of the right column under each other.
TEST(StatusScreen, TheColumnsLineUp) {
  GameWorld world;
  fillPlayer(world.player());
  showStatus(world.ctx);
  std::map<std::string, size_t> at; // where each label's text starts, and its row's value
  std::map<std::string, size_t> value;
  for (int r = 0; r < 25; ++r) {
    const std::string row = world.kit->row(r);
    for (const char *label : {"Money:", "Bank:", "Hunger:", "Disease:", "Infection:"}) {
      // The right-hand labels may start anywhere in a row, so their column is recorded; the
      // left-hand ones below must start at column 0.
      if (const size_t a = row.find(label); a != std::string::npos)
        at[label] = a;
    }
    for (const char *label : {"Points:", "Fights left:", "Days without sex:", "Sex turns left:"}) {
      // The search starts just past the label, so for "Points:" it begins at index 7 and gives the
      // column of the first non-blank character after it.
      if (row.starts_with(label))
        value[label] = row.find_first_not_of(' ', std::string_view(label).size());
    }
  }
  // Five entries prove that every label was found. This must stop the test before at["Money:"] is
  // used, since operator[] would insert a missing key with column 0.
  ASSERT_EQ(at.size(), 5u);
  for (const auto &[label, column] : at)
    EXPECT_EQ(column, at["Money:"]) << label;
  ASSERT_EQ(value.size(), 4u);
  EXPECT_EQ(value["Days without sex:"], value["Sex turns left:"]);
}

TEST(StatusScreen, ConditionalLines) {
  struct Case {
    const char *what;
    std::function<void(UserRecord &)> set;
    std::vector<int> shownSlots;
    std::vector<int> hiddenSlots;
    // It is looked for directly after the first entry of shownSlots, so the order there matters:
    // the hotel case lists 42 first because "3", its hotelDays, follows that label.
    std::string value; // a value that must follow
  };
  const Case cases[] = {
      {.what = "coke, addicted",
       .set = [](UserRecord &p) { p.drug = 3, p.addiction = 25, p.daysSinceHit = 4; },
       .shownSlots = {36, 37},
       .hiddenSlots = {38},
       .value = "25%\n\r"},
      {.what = "heroin, not addicted",
       .set = [](UserRecord &p) { p.drug = 5, p.addiction = 0; },
       .shownSlots = {36},
       .hiddenSlots = {37},
       .value = ""},
      {.what = "hash, addiction ignored",
       .set = [](UserRecord &p) { p.drug = 1, p.addiction = 50; },
       .shownSlots = {},
       .hiddenSlots = {36, 37},
       .value = ""},
      {.what = "regular hotel",
       .set = [](UserRecord &p) { p.hotel = 2, p.hotelDays = 3; },
       .shownSlots = {42, 38, 40, 43},
       .hiddenSlots = {39, 41},
       .value = "3"},
      {.what = "dead",
       .set = [](UserRecord &p) { p.status = kStatusDead; },
       .shownSlots = {12},
       .hiddenSlots = {11, 13},
       .value = ""},
      {.what = "unconscious, male",
       .set = [](UserRecord &p) { p.status = kStatusUnconscious, p.sex = 0; },
       .shownSlots = {13, 8},
       .hiddenSlots = {11, 12, 9},
       .value = ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    GameWorld world;
    fillPlayer(world.player());
    // The case's changes go on top of the filled player, so fields it does not set keep those
    // values, such as drug 1 in the hotel case.
    k.set(world.player());
    showStatus(world.ctx);
    // Exactly one occurrence is required, so a label printed twice fails as well.
    for (int slot : k.shownSlots)
      EXPECT_EQ(world.count(world.cached(slot)), 1) << "slot " << slot;
    for (int slot : k.hiddenSlots)
      EXPECT_EQ(world.count(world.cached(slot)), 0) << "slot " << slot;
    // An empty value skips the check, which also keeps front() from being called on the hash
    // case's empty shownSlots.
    if (!k.value.empty()) {
      EXPECT_TRUE(world.inOrder({world.cached(k.shownSlots.front()) + k.value}));
    }
  }
}

TEST(StatusScreen, RipFramesDuringAndOutsideTheEntryScreens) {
  for (bool entering : {false, true}) {
    GameWorld world({3000, 2000, 1000}, 1, /*rip=*/true);
    world.ctx.entering = entering;
    showStatus(world.ctx);
    const auto &calls = world.kit->calls();
    const bool cleared = std::find(calls.begin(), calls.end(), "clear") != calls.end();
    const bool framed = std::find(calls.begin(), calls.end(), "file FRAME1.RIP") != calls.end();
    EXPECT_EQ(cleared, !entering);
    EXPECT_EQ(framed, !entering);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The prefix must be there while entering and must be absent otherwise.
    EXPECT_EQ(world.kit->output().rfind("\n\r!|e|#|#|#\n\r  \b\b", 0) == 0, entering);
  }
}

TEST(StatusLine, FormatsWithSeparators) {
  GameWorld world;
  fillPlayer(world.player());
  showStatusLine(world.ctx);
  // The whole output is compared, so any extra text or a missing line end fails.
  EXPECT_EQ(world.kit->text(),
            "Hitpoints: 12,345  Fights Left: 12  Points: 12,345  Money: 1,000,000\n\r");
}

TEST(Names, WeaponDrugAndDiseaseLines) {
  struct Case {
    // The three functions share this signature, which lets one table drive them all.
    void (*show)(DoorContext &, int);
    int value;
    int line; // 0: nothing shown
  };
  // The rows sit on both sides of each limit: the last values with a name are weapon 11, drug 5
  // and disease 4, and the next value up must print nothing, as must -1 and 255.
  const Case cases[] = {
      {weaponName, 0, kLineFirstWeapon},
      {weaponName, 11, kLineFirstWeapon + 11},
      {weaponName, 12, 0},
      {weaponName, -1, 0},
      {drugName, 0, kLineFirstDrug},
      {drugName, 5, kLineFirstDrug + 5},
      {drugName, 6, 0},
      {diseaseName, 0, kLineFirstDisease},
      {diseaseName, 4, kLineFirstDisease + 4},
      {diseaseName, 5, 0},
      {diseaseName, 255, 0},
  };
  for (const Case &c : cases) {
    GameWorld world;
    c.show(world.ctx, c.value);
    EXPECT_EQ(world.kit->text(), c.line ? world.line(c.line) : "") << c.value;
  }
}

} // namespace
} // namespace gp
