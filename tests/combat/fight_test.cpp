// Fights and street events played over the scripted kit with pinned seeds: a street fight won and
// one lost (the door ends with errorlevel 10, the news entry written, the player unconscious and
// penniless in the user file), a cop fight lost, escapes, rocks, the drug hit, the street events
// and the key-wait event, and the enemy files read at run time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "common/enemy_records.h"
#include "common/line_numbers.h"
#include "game/street/central_park.h"
#include "game/street/combat.h"
#include "game/street/cops.h"
#include "game/street/enemies.h"
#include "tests/combat/combat_world.h"

namespace gp {
namespace {

using testing::CombatWorld;
using testing::seedWhere;

// The enemy a fight of the level draws after the street-event draw, as the shipped files hold it.
EnemyRecord expectedEnemy(CombatWorld &w, uint32_t seed, int level) {
  Random r(seed);
  r.randomBelow(7);
  const auto idx = testing::readBytes(w.dir.file("GPENM.IDX"));
  const auto dat = testing::readBytes(w.dir.file("GPENM.DAT"));
  const EnemyIndex index = EnemyIndex::decode(
      std::span<const uint8_t, EnemyIndex::kSize>(idx.data(), EnemyIndex::kSize));
  const int number = drawEnemyNumber(index, level, r).value();
  return EnemyRecord::decode(std::span<const uint8_t, EnemyRecord::kSize>(
      dat.data() + static_cast<size_t>(number) * EnemyRecord::kSize, EnemyRecord::kSize));
}

// No street event: the first draw random(7) is not 0.
uint32_t fightSeed(uint32_t from = 1) {
  return seedWhere([](Random &r) { return r.randomBelow(7) != 0; }, from);
}

TEST(StreetFight, WonPaysMoneyAndPoints) {
  CombatWorld w;
  UserRecord &p = w.player();
  p.strength = 30000; // every level-0 enemy falls to the first blow
  const uint32_t seed = fightSeed();
  const EnemyRecord enemy = expectedEnemy(w, seed, 0);
  w.ctx.random.seed(seed);
  w.kit->queueKeys("A\r");

  EXPECT_EQ(w.run([&] { streetFight(w.ctx); }), std::nullopt);
  EXPECT_EQ(p.fightsLeft, 19);
  EXPECT_GE(p.money, 1000u + static_cast<uint32_t>(enemy.hitPoints));
  EXPECT_GE(p.points, 3u);
  EXPECT_LE(p.points, 14u);
  EXPECT_EQ(p.status, kStatusAlive);
  const std::string name = stripCodes(enemy.nameText());
  EXPECT_TRUE(
      w.inOrder({w.line(kLineSquareOff) + name, w.line(kLineWeaponOfChoice), w.line(kLineParkTitle),
                 name + w.line(kLineOpponentHitPoints), w.line(kLineYouHit) + name,
                 w.line(kLineYouBeat) + name + w.line(kLineIntoPavement), w.line(kLineLoot)}))
      << w.kit->text();
  EXPECT_EQ(w.published().money, p.money);
  EXPECT_EQ(w.published().fightsLeft, 19);
  EXPECT_EQ(w.kit->keysLeft(), 0u);
}

TEST(StreetFight, LostEndsTheDoorUnconsciousAndPenniless) {
  CombatWorld w;
  UserRecord &p = w.player();
  p.strength = 0;
  p.defense = 0;
  p.hitPoints = 1;
  p.points = 1000;
  const uint32_t seed = fightSeed();
  const EnemyRecord enemy = expectedEnemy(w, seed, 0);
  w.ctx.random.seed(seed);
  w.kit->queueKeys("YA\r"); // warned of his hit point, he fights on

  EXPECT_EQ(w.run([&] { streetFight(w.ctx); }), 10);
  const UserRecord stored = w.stored();
  EXPECT_EQ(stored.status, kStatusUnconscious);
  EXPECT_EQ(stored.money, 0u);
  EXPECT_EQ(stored.points, 980u);
  EXPECT_LE(stored.hitPoints, 0);
  EXPECT_EQ(stored.fightsLeft, 19);
  const auto news = w.news();
  ASSERT_EQ(news.size(), 1u);
  EXPECT_EQ(news[0].kind, kNewsFightLost);
  EXPECT_EQ(news[0].text.view(), "I'll be back");
  EXPECT_EQ(news[0].name.view(), "Rocky");
  EXPECT_EQ(news[0].otherName.view(), enemy.nameText());
  EXPECT_TRUE(w.inOrder({stripCodes(enemy.nameText()) + w.line(kLineHitsYou)})) << w.kit->text();
}

TEST(CopFight, LostIsNewsOfACop) {
  CombatWorld w;
  UserRecord &p = w.player();
  p.strength = 0;
  p.defense = 0;
  p.hitPoints = 1;
  w.ctx.random.seed(fightSeed());
  w.kit->queueKeys("Y0A\r"); // warned of his hit point, he fights on

  EXPECT_EQ(w.run([&] { copFight(w.ctx); }), 10);
  EXPECT_EQ(w.stored().status, kStatusUnconscious);
  const auto news = w.news();
  ASSERT_EQ(news.size(), 1u);
  EXPECT_EQ(news[0].otherName.view(), "A Cop");
  EXPECT_TRUE(w.inOrder({w.line(kLineSquareOff) + "Museum Nightguard", w.line(kLineCopTitle),
                         "Museum Nightguard" + w.line(kLineOpponentHitPoints)}));
}

TEST(CopFight, GradeAboveReachIsRefusedBeforeCharging) {
  CombatWorld w;
  w.player().level = 3; // reaches grade 1, not grade 2
  w.ctx.random.seed(fightSeed());
  w.kit->queueKeys("2\r");
  EXPECT_EQ(w.run([&] { copFight(w.ctx); }), std::nullopt);
  EXPECT_EQ(w.player().fightsLeft, 20);
  EXPECT_NE(w.find(w.line(kLineOutOfLeague)), std::string::npos);

  w.kit->queueKeys("Q");
  EXPECT_EQ(w.run([&] { copFight(w.ctx); }), std::nullopt);
  EXPECT_EQ(w.player().fightsLeft, 20);
}

TEST(CopFight, WonPaysAtLeastTheCopsHitPoints) {
  CombatWorld w;
  UserRecord &p = w.player();
  p.strength = 30000;
  p.level = 18;
  const uint32_t seed = fightSeed();
  Random r(seed);
  r.randomBelow(7);
  const Opponent cop = copOpponent(r, 9);
  w.ctx.random.seed(seed);
  w.kit->queueKeys("9AAAAAAAAAAAAAAAAAAAA\r");
  p.hitPoints = 1000000000;
  EXPECT_EQ(w.run([&] { copFight(w.ctx); }), std::nullopt);
  EXPECT_GE(p.money, 1000u + static_cast<uint32_t>(cop.hitPoints));
  EXPECT_EQ(p.fightsLeft, 19);
  EXPECT_TRUE(w.inOrder({w.line(kLineYouBeat) + "SuperCop", w.line(kLineLoot)}));
}

TEST(Fight, EscapeAndRocksCostNothingButTheFight) {
  CombatWorld w;
  UserRecord &p = w.player();
  p.hitPoints = 1000000;
  p.rocks = 0;
  w.ctx.random.seed(fightSeed());
  w.kit->queueKeys("R\rGGGGGGGGGGGGGGGGGGGG\r");
  const uint32_t money = p.money;
  EXPECT_EQ(w.run([&] { streetFight(w.ctx); }), std::nullopt);
  EXPECT_EQ(p.fightsLeft, 19); // charged, not refunded
  EXPECT_EQ(p.money, money);
  EXPECT_EQ(p.rocks, 0);
  EXPECT_NE(w.find(w.line(kLineNoRocks)), std::string::npos);
  EXPECT_NE(w.find(w.line(kLineGotAway)), std::string::npos);
  EXPECT_EQ(w.find(w.line(kLineYouHit)), std::string::npos) << "nobody struck the enemy";
  EXPECT_EQ(w.find(w.line(kLineLoot)), std::string::npos) << "an escape pays nothing";
}

// T without a drug hit left says so and plays no round: the player is asked again.
TEST(Fight, TWithoutADrugHitPlaysNoRound) {
  CombatWorld w;
  UserRecord &p = w.player();
  p.hitPoints = 1000000;
  p.drugHits = 0;
  w.ctx.random.seed(fightSeed());
  w.kit->queueKeys("T\rGGGGGGGGGGGGGGGGGGGG\r");
  EXPECT_EQ(w.run([&] { streetFight(w.ctx); }), std::nullopt);
  EXPECT_NE(w.find(w.line(kLineNoHitsLeft)), std::string::npos) << w.kit->text();
  EXPECT_NE(w.find(w.line(kLineGotAway)), std::string::npos);
  EXPECT_EQ(w.find(w.line(kLineYouHit)), std::string::npos)
      << "a round was played: " << w.kit->text();
}

// The spoils of a win: "score grows by" only when it grows.
TEST(Fight, SpoilsNameThePointsOnlyWhenThereAreSome) {
  CombatWorld w;
  EXPECT_EQ(w.run([&] {
    showSpoils(w.ctx, 15000, 0);
    showSpoils(w.ctx, 20, 7);
  }),
            std::nullopt);
  EXPECT_TRUE(
      w.inOrder({w.line(kLineLoot) + "15,000" + w.line(kLineAndEarnEnd),
                 w.line(kLineLoot) + "20" + w.line(kLineAndEarn) + "7" + w.line(kLineAndEarnEnd)}))
      << w.kit->text();
}

// A kick that missed says so, and no "You hit ... for 0 damage" follows it.
TEST(Fight, MissedKickSaysSoAndTheEnemyStrikesBack) {
  CombatWorld w;
  UserRecord &p = w.player();
  p.hitPoints = 1000000;
  p.kicking = 0;
  p.level = 0;
  p.defense = 0; // every strike of the enemy lands
  // A kick that misses: the draw after the event, the enemy and the kick's limit 150 is >= 35.
  const uint32_t seed = seedWhere([](Random &r) {
    if (r.randomBelow(7) == 0)
      return false;
    r.randomBelow(1000); // the enemy (any range of the level: one draw)
    return r.randomBelow(150) >= 35;
  });
  w.ctx.random.seed(seed);
  w.kit->queueKeys("KGGGGGGGGGGGGGGGGGGGGGGG\r");
  EXPECT_EQ(w.run([&] { streetFight(w.ctx); }), std::nullopt);
  EXPECT_TRUE(w.inOrder({w.line(kLineKickMiss), w.line(kLineHitsYou)})) << w.kit->text();
  const std::string text = w.kit->text();
  EXPECT_EQ(text.substr(0, text.find(w.line(kLineHitsYou))).find(w.line(kLineYouHit)),
            std::string::npos)
      << text;
  EXPECT_LT(p.hitPoints, 1000000);
}

// Below half his hit points a player is warned before a street or cop fight and asked whether to
// fight on: N leaves everything as it was (no fight charged, no event, no draw); Y goes on to the
// fight; at half or more nothing is asked.
TEST(LowHitPoints, WarnedBeforeAStreetOrCopFight) {
  struct Case {
    bool cop;
    int32_t hitPoints;
    const char *keys;
    bool warned, fought;
  };
  const Case cases[] = {
      {.cop = false, .hitPoints = 7, .keys = "N", .warned = true, .fought = false},
      {.cop = false, .hitPoints = 7, .keys = "YA\r", .warned = true, .fought = true},
      {.cop = false, .hitPoints = 8, .keys = "A\r", .warned = false, .fought = true},
      {.cop = true, .hitPoints = 7, .keys = "N", .warned = true, .fought = false},
      {.cop = true, .hitPoints = 7, .keys = "Y0A\r", .warned = true, .fought = true},
      {.cop = true, .hitPoints = 8, .keys = "0A\r", .warned = false, .fought = true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cop ? "cop" : "street") + " fight at " +
                 std::to_string(c.hitPoints) + " of 15, keys " + c.keys);
    CombatWorld w;
    UserRecord &p = w.player();
    p.strength = 30000; // every level-0 opponent falls to the first blow
    p.hitPoints = c.hitPoints;
    w.ctx.random.seed(fightSeed());
    const Random before = w.ctx.random;
    w.kit->queueKeys(c.keys);
    EXPECT_EQ(w.run([&] { c.cop ? copFight(w.ctx) : streetFight(w.ctx); }), std::nullopt);
    const std::string warning = w.line(kLineLowHitPoints) + std::to_string(c.hitPoints) + "/15" +
                                w.line(kLineLowHitPointsEnd);
    EXPECT_EQ(w.find(warning) != std::string::npos, c.warned) << w.kit->text();
    EXPECT_EQ(w.find(w.line(kLineFightAnyway)) != std::string::npos, c.warned);
    EXPECT_EQ(p.fightsLeft, c.fought ? 19 : 20);
    EXPECT_EQ(w.find(w.line(kLineYouBeat)) != std::string::npos, c.fought) << w.kit->text();
    if (!c.fought) {
      EXPECT_EQ(w.ctx.random.next(), Random(before).next()) << "nothing drawn";
    }
    EXPECT_EQ(w.kit->keysLeft(), 0u);
  }
}

TEST(StreetFight, NoFightsLeftDrawsNothingAndReadsNoFile) {
  CombatWorld w;
  w.player().fightsLeft = 0;
  std::filesystem::remove(w.dir.file("GPENM.IDX"));
  std::filesystem::remove(w.dir.file("GPENM.DAT"));
  w.ctx.random.seed(42);
  w.kit->queueKeys("\r");
  EXPECT_EQ(w.run([&] { streetFight(w.ctx); }), std::nullopt);
  EXPECT_EQ(w.ctx.random.state(), 42u);
  EXPECT_NE(w.find(w.line(kLineNoFightsLeft)), std::string::npos);
}

TEST(StreetFight, DamagedEnemyFilesKeepTheFight) {
  struct Case {
    const char *what;
    std::function<void(CombatWorld &)> damage;
  };
  const Case cases[] = {
      {"no index", [](CombatWorld &w) { std::filesystem::remove(w.dir.file("GPENM.IDX")); }},
      {"short index",
       [](CombatWorld &w) { std::filesystem::resize_file(w.dir.file("GPENM.IDX"), 83); }},
      {"short data",
       [](CombatWorld &w) { std::filesystem::resize_file(w.dir.file("GPENM.DAT"), 49); }},
      {"empty range",
       [](CombatWorld &w) {
         std::fstream f(w.dir.file("GPENM.IDX"), std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(42); // last enemy of level 0 below the first
         f.put(static_cast<char>(0xFF)).put(static_cast<char>(0xFF));
       }},
  };
  for (const Case &c : cases) {
    CombatWorld w;
    c.damage(w);
    w.ctx.random.seed(fightSeed());
    w.kit->queueKeys("\r");
    EXPECT_EQ(w.run([&] { streetFight(w.ctx); }), std::nullopt) << c.what;
    EXPECT_EQ(w.player().fightsLeft, 20) << c.what;
    EXPECT_NE(w.find("Tell your sysop"), std::string::npos) << c.what;
    EXPECT_NE(w.find("GPENM."), std::string::npos) << c.what;
  }
}

TEST(Enemies, EqualFirstAndLastAlwaysDrawThatEnemy) {
  EnemyIndex index;
  index.first[5] = 40;
  index.last[5] = 40;
  index.first[20] = 7;
  index.last[20] = 9;
  Random random(3);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(drawEnemyNumber(index, 5, random), 40);
    const int n = drawEnemyNumber(index, 25, random).value(); // above 20: level 20's enemies
    EXPECT_GE(n, 7);
    EXPECT_LE(n, 9);
  }
}

// Street event k: the seed whose draws give an event (random(7) = 0) and then k.
uint32_t eventSeed(int k) {
  return seedWhere([k](Random &r) { return r.randomBelow(7) == 0 && r.randomBelow(6) + 1 == k; });
}

TEST(StreetEvent, TakesThePlaceOfTheFight) {
  struct Case {
    int k;
    std::string keys;
    std::function<void(UserRecord &)> before;
    std::function<void(const UserRecord &, CombatWorld &)> check;
  };
  const Case cases[] = {
      {.k = 1,
       .keys = "N\r",
       .before = [](UserRecord &) {},
       .check =
           [](const UserRecord &p, CombatWorld &w) {
             EXPECT_EQ(p.money, 1000u);
             EXPECT_NE(w.find(w.line(kLineWalkOn)), std::string::npos);
           }},
      // Low on hit points: the warning comes first and is answered Y.
      {.k = 3,
       .keys = "Y\r",
       .before = [](UserRecord &p) { p.drugHits = 32767, p.hitPoints = 2; },
       .check =
           [](const UserRecord &p, CombatWorld &) {
             EXPECT_EQ(p.drugHits, 32767);
             EXPECT_EQ(p.hitPoints, 15);
             EXPECT_EQ(p.points, 10u);
           }},
      {.k = 4,
       .keys = "\r",
       .before = [](UserRecord &) {},
       .check =
           [](const UserRecord &p, CombatWorld &w) {
             EXPECT_GE(p.money, 1000u);
             EXPECT_LE(p.money, 1000u + 15u); // wideRandom(trunc(1.5 * 10)) < 15
             EXPECT_EQ(w.published().money, p.money);
           }},
      {.k = 5,
       .keys = "\r",
       .before = [](UserRecord &p) { p.hitPoints = 14; },
       .check = [](const UserRecord &p, CombatWorld &) { EXPECT_EQ(p.hitPoints, 9); }},
      {.k = 6,
       .keys = "\r",
       .before = [](UserRecord &p) { p.rocks = 250; },
       .check = [](const UserRecord &p, CombatWorld &) { EXPECT_EQ(p.rocks, 250); }},
      {.k = 6,
       .keys = "\r",
       .before = [](UserRecord &p) { p.rocks = 240; },
       .check =
           [](const UserRecord &p, CombatWorld &) {
             EXPECT_GE(p.rocks, 242);
             EXPECT_LE(p.rocks, 250);
           }},
  };
  for (const Case &c : cases) {
    CombatWorld w;
    c.before(w.player());
    w.ctx.random.seed(eventSeed(c.k));
    w.kit->queueKeys(c.keys);
    EXPECT_EQ(w.run([&] { streetFight(w.ctx); }), std::nullopt) << "event " << c.k;
    EXPECT_EQ(w.player().fightsLeft, 20) << "an event costs no fight";
    EXPECT_NE(w.find(w.line(kLineSomethingGoingDown)), std::string::npos);
    c.check(w.player(), w);
    EXPECT_EQ(w.kit->keysLeft(), 0u) << "event " << c.k;
  }
}

// With BustedChanceCar 99 a break-in is always busted; with 0 only when random(100) gives 0.
TEST(StreetEvent, CarBreakInBusted) {
  for (int chance : {99, 0}) {
    CombatWorld w;
    w.ctx.settings.bustedChanceCar = chance;
    w.player().points = 500;
    w.ctx.random.seed(seedWhere([chance](Random &r) {
      return r.randomBelow(7) == 0 && r.randomBelow(6) == 1 && r.randomBelow(100) <= chance;
    }));
    w.kit->queueKeys("Y\r");
    EXPECT_EQ(w.run([&] { streetFight(w.ctx); }), 10) << chance;
    EXPECT_EQ(w.stored().status, kStatusUnconscious);
    EXPECT_EQ(w.stored().points, 490u);
    const auto news = w.news();
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0].kind, kNewsArrest);
    EXPECT_EQ(news[0].text.view(), "busting up a car");
    EXPECT_EQ(news[0].name.view(), "Rocky");
  }
}

TEST(KeyWaitEvent, OnlyAfterTheMainMenuAndOnceInAHundred) {
  CombatWorld w;
  w.ctx.random.seed(9);
  keyWaitEvent(w.ctx);
  EXPECT_EQ(w.ctx.random.state(), 9u) << "nothing drawn before the main menu";

  w.ctx.streetEventsAllowed = true;
  // A condom on the sidewalk: random(100) = 50, then c = 3.
  w.ctx.random.seed(
      seedWhere([](Random &r) { return r.randomBelow(100) == 50 && r.randomBelow(4) == 3; }));
  w.kit->queueKeys("\r");
  keyWaitEvent(w.ctx);
  EXPECT_EQ(w.player().condoms, 1);
  EXPECT_NE(w.find(w.line(kLineCondom)), std::string::npos);
  const auto &calls = w.kit->calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "save"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "restore"), calls.end());
  EXPECT_EQ(w.ctx.display->saveDepth(), 0);

  // Installed, the event's own key waits start no second event.
  installStreetEvents(w.ctx);
  const uint32_t seed = seedWhere([](Random &r) {
    return r.randomBelow(100) == 50 && r.randomBelow(4) == 3 && r.randomBelow(100) == 50;
  });
  w.ctx.random.seed(seed);
  w.kit->queueKeys("\rX");
  EXPECT_EQ(w.ctx.display->getAnswer("X"), 'X');
  EXPECT_EQ(w.player().condoms, 2) << "one event, not two";
}

// In RIP mode a street pause is a wait for Enter without line 1 (the pop-up's OK button); outside
// RIP mode line 1 is shown. Each action here ends in one pause.
TEST(StreetPause, RipWaitsForEnterWithoutTheLine) {
  const std::function<void(CombatWorld &)> actions[] = {
      [](CombatWorld &w) {
        w.player().fightsLeft = 0;
        streetFight(w.ctx);
      },
      [](CombatWorld &w) {
        w.player().drugHits = 0;
        takeDrugHit(w.ctx);
      },
  };
  for (bool rip : {false, true}) {
    for (size_t i = 0; i < std::size(actions); ++i) {
      SCOPED_TRACE(std::to_string(i) + (rip ? " rip" : ""));
      CombatWorld w(rip);
      w.kit->queueKeys("\r");
      EXPECT_EQ(w.run([&] { actions[i](w); }), std::nullopt);
      EXPECT_EQ(w.kit->keysLeft(), 0u);
      EXPECT_EQ(w.find(w.line(kLinePressEnter)) != std::string::npos, !rip);
    }
  }
}

// A key-wait event in RIP mode waits for Enter only where it ends (and where its pop-ups close),
// never after each of its lines as a street event in place of a fight does.
TEST(KeyWaitEvent, RipModeWaitsOnlyAtTheEnd) {
  struct Case {
    const char *name;
    std::function<bool(Random &)> draws;
    std::string keys;
  };
  const Case cases[] = {
      {"condom", [](Random &r) { return r.randomBelow(100) == 50 && r.randomBelow(4) == 3; }, "\r"},
      {"car declined", [](Random &r) { return r.randomBelow(100) == 50 && r.randomBelow(4) == 1; },
       "N\r"},
      {"robbed for a free hit",
       [](Random &r) {
         return r.randomBelow(100) == 50 && r.randomBelow(4) == 2 && r.randomBelow(2) == 1 &&
                r.randomBelow(5) == 0;
       },
       "YY\r"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CombatWorld w(true);
    w.ctx.streetEventsAllowed = true;
    w.ctx.random.seed(seedWhere(c.draws));
    w.kit->queueKeys(c.keys + "X");
    EXPECT_EQ(w.run([&] { keyWaitEvent(w.ctx); }), std::nullopt);
    EXPECT_EQ(w.kit->keysLeft(), 1u) << "the event took more or fewer keys than it asks for";
    EXPECT_EQ(w.find(w.line(kLinePressEnter)), std::string::npos);
  }
}

TEST(DrugHit, RefusalsChangeNothingAndAnOverdoseKills) {
  {
    CombatWorld w;
    UserRecord &p = w.player();
    p.drugHits = 0;
    w.kit->queueKeys("\r");
    const UserRecord before = p;
    takeDrugHit(w.ctx);
    EXPECT_EQ(p, before);
    p.drugHits = 3;
    p.high = 100;
    const UserRecord high = p;
    w.kit->queueKeys("\r");
    takeDrugHit(w.ctx);
    EXPECT_EQ(p, high);
  }
  {
    CombatWorld w;
    UserRecord &p = w.player();
    p.drug = 2; // LSD: not addictive; 36 points times the multiplier (1 at high 0)
    p.drugHits = 3;
    p.high = 90;
    w.kit->queueKeys("\r");
    takeDrugHit(w.ctx);
    EXPECT_EQ(p.drugHits, 2);
    EXPECT_EQ(p.high, 100);
    EXPECT_EQ(p.points, 36u + 36u * 90u / 250u);
    EXPECT_EQ(p.addiction, 0);
  }
  {
    CombatWorld w;
    UserRecord &p = w.player();
    p.drug = 3;
    p.drugHits = 3;
    p.addiction = 90;
    p.daysSinceHit = 4;
    w.kit->queueKeys("\r\r");
    EXPECT_EQ(w.run([&] { takeDrugHit(w.ctx); }), 10);
    const UserRecord stored = w.stored();
    EXPECT_EQ(stored.status, kStatusDead);
    EXPECT_EQ(stored.addiction, 100);
    EXPECT_EQ(stored.daysSinceHit, 0);
    const auto news = w.news();
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0].text.view(), "died of drug overdose");
  }
}

} // namespace
} // namespace gp

namespace gp {
namespace {

// The two fight menus: each key reaches its action and Q (or Enter) leaves.
TEST(FightMenus, KeysReachTheirActions) {
  struct Case {
    std::string keys;
    int line; // shown by the action
  };
  const Case cases[] = {
      {"H\rQ", kLineHealthy},     // the clinic: nothing to heal
      {"T\r\r", kLineNoHitsLeft}, // no hits left; Enter leaves the menu
      {"Y\rQ", -1},               // the status screen
  };
  for (bool cops : {false, true}) {
    for (const Case &c : cases) {
      CombatWorld w;
      w.kit->queueKeys(c.keys);
      EXPECT_EQ(w.run([&] { cops ? copFightMenu(w.ctx) : streetFightMenu(w.ctx); }), std::nullopt)
          << c.keys;
      EXPECT_NE(w.find(w.line(cops ? kLineCopMenuTitle : kLineParkMenuTitle)), std::string::npos);
      if (c.line > 0)
        EXPECT_NE(w.find(w.line(c.line)), std::string::npos) << c.keys;
      else
        EXPECT_NE(w.find(w.cached(16)), std::string::npos) << "status screen";
      EXPECT_EQ(w.kit->keysLeft(), 0u) << c.keys;
    }
  }
}

// In RIP mode a car broken into closes the points pop-up with its OK button and waits for Enter
// once; the event asks for no further pause.
TEST(StreetEvent, CarBreakInSucceedsInRipMode) {
  CombatWorld w;
  w.ctx.display->setRipMode(true);
  w.ctx.settings.bustedChanceCar = 33;
  w.ctx.settings.successChanceCar = 65;
  w.ctx.random.seed(seedWhere([](Random &r) {
    return r.randomBelow(7) == 0 && r.randomBelow(6) == 1 && r.randomBelow(100) > 33 &&
           r.randomBelow(100) <= 65;
  }));
  w.kit->queueKeys("\rY\r"); // the car's line confirmed, yes, the OK button
  EXPECT_EQ(w.run([&] { streetFight(w.ctx); }), std::nullopt);
  EXPECT_EQ(w.player().points, 25u);
  EXPECT_NE(w.kit->output().find("25::^M@OK))|#|#|#\n\r"), std::string::npos);
  EXPECT_EQ(w.kit->keysLeft(), 0u);
  EXPECT_EQ(w.player().fightsLeft, 20);
}

} // namespace
} // namespace gp
