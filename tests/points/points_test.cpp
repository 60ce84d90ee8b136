// Points, levels and death.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "common/levels.h"
#include "common/line_numbers.h"
#include "game/news/news.h"
#include "game/player/points.h"
#include "game/session/leave_door.h"
#include "tests/points/game_world.h"

namespace gp {
namespace {

using testing::GameWorld;
using testing::readBytes;

// Checks the points multiplier, gains and losses at the limits of the 32-bit field, level-ups, and
// death. The calculations run on plain records, with a callback giving the training answers, while
// gainPoints, losePoints and die run in a GameWorld. There the tests compare the player in memory
// with the published record, the score file and the transcript, since a change of points has to
// reach them together. Keys are queued before the call, because the questions are asked inside it.
constexpr uint32_t kMaxPoints = std::numeric_limits<uint32_t>::max();

// A fresh level-0 character of an identity, as a new player starts.
void makeBeginner(UserRecord &p, int identity) {
  p.identity = static_cast<uint8_t>(identity);
  p.level = 0;
  p.points = 0;
  // The lookups are dereferenced unchecked, so identity must be one that has ratings. The test for
  // an unknown identity fills its record by hand for this reason.
  p.strength = *strengthFor(identity, 0);
  p.defense = *defenseFor(identity, 0);
  p.maxHitPoints = maxHitPointsFor(0);
  p.hitPoints = p.maxHitPoints;
  p.throwing = p.kicking = p.punching = 1;
  p.sexTurns = 2;
}

struct MultiplierCase {
  int identity;
  int drug;
  int high;
  double expected;
};

TEST(PointsMultiplier, ByIdentityDrugAndHigh) {
  // The same drug and high can give different results by identity: at drug 2, high 45 gives a
  // Hippie 1.2, while drug 5 gives a Hippie 1.01 at high 0 and a Punk 1.0 even at 100. Drug 200
  // checks that a number far outside the others still gives a usable factor.
  const MultiplierCase cases[] = {
      {.identity = kHippie, .drug = 0, .high = 90, .expected = 1.1},
      {.identity = kPunk, .drug = 0, .high = 100, .expected = 1.1},
      {.identity = kHippie, .drug = 1, .high = 45, .expected = 1.1},
      {.identity = kHeadbanger, .drug = 1, .high = 50, .expected = 1.1},
      {.identity = kHippie, .drug = 2, .high = 45, .expected = 1.2},
      {.identity = kCrackAddict, .drug = 2, .high = 25, .expected = 1.1},
      {.identity = kBigFatDude, .drug = 2, .high = 0, .expected = 1.0},
      {.identity = kHippie, .drug = 3, .high = 100, .expected = 1.01},
      {.identity = kHippie, .drug = 5, .high = 0, .expected = 1.01},
      {.identity = kPunk, .drug = 5, .high = 100, .expected = 1.0},
      {.identity = kHeadbanger, .drug = 4, .high = 60, .expected = 1.0},
      {.identity = kHippie, .drug = 200, .high = 50, .expected = 1.01},
  };
  for (const MultiplierCase &c : cases) {
    UserRecord p;
    p.identity = static_cast<uint8_t>(c.identity);
    p.drug = static_cast<uint8_t>(c.drug);
    p.high = static_cast<uint8_t>(c.high);
    // 1.1 and 1.01 have no exact binary form, so a computed product may differ in its last bits.
    EXPECT_NEAR(pointsMultiplier(p), c.expected, 1e-12)
        << "identity " << c.identity << " drug " << c.drug << " high " << c.high;
  }
}

TEST(PointsAfterGain, TruncatesAndSaturates) {
  struct Case {
    uint32_t points;
    uint32_t n;
    double multiplier;
    uint32_t expected;
  };
  // kMaxPoints x 1.2 is already more than 32 bits hold, so the product needs a wider type before
  // it is limited. The last case reaches the maximum exactly, by a plain sum.
  const Case cases[] = {
      // a Hippie on LSD at high 45
      {.points = 0, .n = 100, .multiplier = 1.2, .expected = 120},
      // 3.03 truncated
      {.points = 1000, .n = 3, .multiplier = 1.01, .expected = 1003},
      // nothing gained
      {.points = 7, .n = 0, .multiplier = 1.2, .expected = 7},
      // no wrap to a small number
      {.points = kMaxPoints - 10, .n = 1000, .multiplier = 1.0, .expected = kMaxPoints},
      {.points = kMaxPoints, .n = kMaxPoints, .multiplier = 1.2, .expected = kMaxPoints},
      {.points = kMaxPoints - 1, .n = 1, .multiplier = 1.0, .expected = kMaxPoints},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(pointsAfterGain(c.points, c.n, c.multiplier), c.expected)
        << c.points << " + " << c.n << " x " << c.multiplier;
  }
}

TEST(LevelUps, RatingsAtLevelsOneAndTwentyByIdentity) {
  struct Case {
    int identity;
    int16_t strength1, defense1, strength20, defense20;
  };
  const Case cases[] = {
      {.identity = kHeadbanger, .strength1 = 7, .defense1 = 5, .strength20 = 950, .defense20 = 760},
      {.identity = kHippie, .strength1 = 5, .defense1 = 5, .strength20 = 760, .defense20 = 760},
      {.identity = kBigFatDude,
       .strength1 = 4,
       .defense1 = 8,
       .strength20 = 570,
       .defense20 = 1140},
      {.identity = kCrackAddict,
       .strength1 = 5,
       .defense1 = 7,
       .strength20 = 760,
       .defense20 = 950},
      {.identity = kPunk, .strength1 = 8, .defense1 = 4, .strength20 = 1140, .defense20 = 570},
  };
  for (const Case &c : cases) {
    UserRecord p;
    makeBeginner(p, c.identity);
    p.points = 500;
    // The callback answers the training question, so no display is needed. The return value is the
    // number of levels gained, here one for 500 points.
    EXPECT_EQ(applyLevelUps(p, [](int) { return 'T'; }), 1);
    EXPECT_EQ(p.strength, c.strength1) << c.identity;
    EXPECT_EQ(p.defense, c.defense1) << c.identity;
    EXPECT_EQ(p.maxHitPoints, 26);

    // The largest possible score passes every remaining threshold in one call: 19 levels, from 1
    // to 20.
    p.points = kMaxPoints;
    EXPECT_EQ(applyLevelUps(p, [](int) { return 'T'; }), 19);
    EXPECT_EQ(p.level, 20);
    EXPECT_EQ(p.strength, c.strength20) << c.identity;
    EXPECT_EQ(p.defense, c.defense20) << c.identity;
    // Maximum hit points follow the level alone and are the same for all five identities.
    EXPECT_EQ(p.maxHitPoints, 609635);
    // Level 20 is final.
    EXPECT_EQ(applyLevelUps(p, [](int) { return 'T'; }), 0);
  }
}

TEST(LevelUps, UnknownIdentityKeepsItsRatingsAndAbilitiesDoNotWrap) {
  UserRecord p;
  // 9 has no ratings, so strength and defense stay at 33 and 44, while the level and maximum hit
  // points still go up.
  p.identity = 9;
  p.strength = 33;
  p.defense = 44;
  p.maxHitPoints = 15;
  p.hitPoints = 15;
  p.punching = 253;
  p.sexTurns = 255;
  p.points = 500;
  EXPECT_EQ(applyLevelUps(p, [](int) { return 'P'; }), 1);
  EXPECT_EQ(p.strength, 33);
  EXPECT_EQ(p.defense, 44);
  EXPECT_EQ(p.maxHitPoints, 26);
  // Training adds 4: 253 + 4 = 257 would wrap to 1 in a byte, so it stops at 255. The extra sex
  // turn stops there too.
  EXPECT_EQ(p.punching, 255);
  EXPECT_EQ(p.sexTurns, 255);
}

// A level-up heals 0.7 of the old maximum; hit points of a damaged record near either limit of
// the field stop there.
TEST(LevelUps, HealingStopsAtTheLimitsOfTheField) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    int32_t hitPoints, maxHitPoints, after;
  };
  // In the second case 70 % of -100 takes another 70 off a value just 5 above the minimum, so it
  // stops at the minimum. In the third the sum would pass the top of the field.
  const Case cases[] = {
      {kMin, kMin, kMin},
      {kMin + 5, -100, kMin},
      {kMax, kMax, kMax},
      {-10, 15, 0}, // trunc(-10 + 10.5)
  };
  for (const Case &c : cases) {
    UserRecord p;
    makeBeginner(p, kHippie);
    p.hitPoints = c.hitPoints;
    p.maxHitPoints = c.maxHitPoints;
    p.points = 500;
    EXPECT_EQ(applyLevelUps(p, [](int) { return 'T'; }), 1);
    EXPECT_EQ(p.hitPoints, c.after) << c.hitPoints << " of " << c.maxHitPoints;
    // The new maximum comes from the level and not from the damaged old value. Hit points are not
    // cut down to it: the third case keeps its huge number beside a maximum of 26.
    EXPECT_EQ(p.maxHitPoints, 26);
  }
}

TEST(GainPoints, HeadbangerReachesLevelOne) {
  GameWorld world;
  UserRecord &p = world.player();
  makeBeginner(p, kHeadbanger);
  world.ctx.store->enterFlagDir();
  // A lower-case key is accepted; the transcript check below expects it echoed as K.
  world.kit->queueKeys("k");

  gainPoints(world.ctx, 500);

  EXPECT_EQ(p.level, 1);
  EXPECT_EQ(p.points, 500u);
  EXPECT_EQ(p.strength, 7);
  EXPECT_EQ(p.defense, 5);
  EXPECT_EQ(p.maxHitPoints, 26);
  EXPECT_EQ(p.hitPoints, 25); // 15 + 70 % of the old maximum 15
  // The chosen ability rises by 4, from 1 to 5, and the other two stay at 1.
  EXPECT_EQ(p.kicking, 5);
  EXPECT_EQ(p.throwing, 1);
  EXPECT_EQ(p.punching, 1);
  EXPECT_EQ(p.sexTurns, 3);
  EXPECT_TRUE(world.ctx.store->inFlagDir()); // the current directory is kept
  EXPECT_TRUE(world.kit->info().statusRefresh);
  // The whole record is compared, so the published copy must have been written after the training
  // answer was applied.
  EXPECT_EQ(world.published(), p);
  EXPECT_TRUE(world.inOrder({"\n\r\n\r" + world.line(kLineLevelUp) + "1!\n\r",
                             "\n\r" + world.line(kLineTrainChoice), "K\n\r"}));
  EXPECT_EQ(world.kit->keysLeft(), 0u);
}

TEST(GainPoints, SeveralLevelsAtOnceAskOncePerLevel) {
  GameWorld world;
  UserRecord &p = world.player();
  makeBeginner(p, kHeadbanger);
  // One answer per level, in order: T twice gives throwing 1 + 4 + 4 = 9, and K and P once each
  // give 5.
  world.kit->queueKeys("TKPT");

  gainPoints(world.ctx, 3700);

  EXPECT_EQ(p.level, 4);
  EXPECT_EQ(world.count(world.line(kLineTrainChoice)), 4);
  EXPECT_TRUE(world.inOrder({"1!", "T\n\r", "2!", "K\n\r", "3!", "P\n\r", "4!", "T\n\r"}));
  EXPECT_EQ(p.throwing, 9);
  EXPECT_EQ(p.kicking, 5);
  EXPECT_EQ(p.punching, 5);
  EXPECT_EQ(p.sexTurns, 6);
  // 15 -> 25 -> 43 -> 73 -> 124, each step healing 70 % of the maximum before it.
  EXPECT_EQ(p.hitPoints, 124);
  EXPECT_EQ(p.maxHitPoints, 125);
  // Saved again with the training answers, the new slot with them.
  EXPECT_EQ(world.published(), p);
  // 3700 points pass the leader's 3000, so the player moves from slot 1 to slot 0.
  EXPECT_EQ(p.scoreSlot, 0);
}

// The caller gone at a level-up's training question (hung up, or idle past the limit): the new
// points have moved up the score file before the question, so the exit hook's write-back leaves
// the score file in order and agreeing with the user file. The unanswered training is lost.
TEST(GainPoints, TheCallerGoneAtTheTrainingQuestionLeavesTheScoreFileInOrder) {
  for (bool hangUp : {true, false}) {
    SCOPED_TRACE(hangUp ? "hung up" : "idle");
    // Player 2 starts last with 1000, and a gain of 30 gives 1030, just past the 1010 of player 1.
    // The question therefore comes at a moment when the score order has changed.
    GameWorld world({3000, 1010, 1000}, 2);
    // This has to be installed before the gain, as the write-back under test happens in the exit
    // hook.
    installLeaveDoor(world.ctx);
    // The hang-up happens once the kit waits for a key. In the other round no key is queued
    // either, so the wait runs into the idle limit.
    if (hangUp)
      world.kit->hooks().keyWait = [&world] { world.kit->hangUp(); };
    const uint8_t throwing = world.player().throwing;
    EXPECT_THROW(gainPoints(world.ctx, 30), DoorExit);
    EXPECT_EQ(world.count(world.line(kLineTrainChoice)), 1);

    const std::vector<ScoreRecord> scores = world.scores();
    const std::vector<UserRecord> users = testing::readUsers(world.dir.file("GP3077.USR"));
    ASSERT_EQ(scores.size(), 3u);
    EXPECT_EQ(scores[0].userNumber, 0);
    EXPECT_EQ(scores[1].userNumber, 2);
    EXPECT_EQ(scores[1].points, 1030u);
    EXPECT_EQ(scores[2].userNumber, 1);
    // The two files refer to each other: the user named in a score slot must hold that same slot
    // number.
    for (size_t slot = 0; slot < scores.size(); ++slot)
      EXPECT_EQ(users.at(static_cast<size_t>(scores[slot].userNumber)).scoreSlot,
                static_cast<int16_t>(slot));
    EXPECT_EQ(users[2].points, 1030u);
    EXPECT_EQ(users[2].level, 2);
    EXPECT_EQ(users[2].throwing, throwing);
  }
}

TEST(GainPoints, MultiplierAppliedAndPlayerMovesUp) {
  GameWorld world({3000, 2000, 1000}, 2);
  UserRecord &p = world.player();
  p.identity = kHippie;
  p.drug = 2;
  // A Hippie with drug 2 at high 45 has a multiplier of 1.2. Without it the total would be 2700,
  // enough for slot 1 but not for slot 0.
  p.high = 45;
  p.level = 5;                 // 1000 points is below level 5's 6100; nothing to level up
  gainPoints(world.ctx, 1700); // x 1.2 = 2040

  EXPECT_EQ(p.points, 3040u);
  EXPECT_EQ(world.count(world.line(kLineTrainChoice)), 0);
  auto scores = world.scores();
  ASSERT_EQ(scores.size(), 3u);
  // The player goes from the last slot to the first, and the two that were passed move down one
  // each in their old order.
  EXPECT_EQ(scores[0].userNumber, 2);
  EXPECT_EQ(scores[0].points, 3040u);
  EXPECT_EQ(scores[1].userNumber, 0);
  EXPECT_EQ(scores[2].userNumber, 1);
  EXPECT_EQ(p.scoreSlot, 0);
}

TEST(GainPoints, ZeroBringsTheLevelUpToDate) {
  GameWorld world;
  UserRecord &p = world.player();
  makeBeginner(p, kPunk);
  // Setting the points directly leaves the level behind them, a state that a gain of 0 must still
  // repair.
  p.points = 500;
  world.kit->queueKeys("P");
  gainPoints(world.ctx, 0);
  EXPECT_EQ(p.points, 500u);
  EXPECT_EQ(p.level, 1);
  EXPECT_EQ(p.punching, 5);

  // With nothing to catch up, nothing is asked.
  world.kit->clearOutput();
  gainPoints(world.ctx, 0);
  EXPECT_EQ(p.level, 1);
  EXPECT_EQ(world.count(world.line(kLineTrainChoice)), 0);
}

TEST(GainPoints, RipModeClosesThePopUpAndWaitsForEnter) {
  GameWorld world({3000, 2000, 1000}, 1, /*rip=*/true);
  UserRecord &p = world.player();
  makeBeginner(p, kHippie);
  // The order matters: Enter answers the wait at the pop-up, and T then answers the training
  // question.
  world.kit->queueKeys("\rT");
  gainPoints(world.ctx, 500);
  EXPECT_EQ(p.level, 1);
  EXPECT_EQ(p.throwing, 5);
  EXPECT_NE(world.kit->output().find("1\\!::^M@OK))|#|#|#\n\r"), std::string::npos);
  // The plain text ending of the level line must not be used in RIP mode.
  EXPECT_EQ(world.count("1!\n\r"), 0);
  EXPECT_EQ(world.kit->keysLeft(), 0u);
}

TEST(LosePoints, StopsAtZeroAndMovesDown) {
  struct Case {
    uint32_t before, lost, after;
  };
  // Points are unsigned, so 300 - 1000 must stop at 0 and not wrap to a huge number. The last case
  // checks that a loss of 1 is exact even at the top of the field.
  const Case cases[] = {
      {300, 1000, 0}, {300, 300, 0}, {300, 100, 200}, {0, 5, 0}, {kMaxPoints, 1, kMaxPoints - 1}};
  for (const Case &c : cases) {
    GameWorld world({c.before, 250, 150}, 0);
    losePoints(world.ctx, c.lost);
    EXPECT_EQ(world.player().points, c.after) << c.before << " - " << c.lost;
    EXPECT_EQ(world.published().points, c.after);
    EXPECT_TRUE(world.kit->info().statusRefresh);
  }

  GameWorld world({3000, 2000, 1000}, 0);
  world.ctx.store->enterFlagDir();
  // 3000 - 2500 = 500 is below both other players, so the player drops two slots at once and the
  // others move up.
  losePoints(world.ctx, 2500);
  EXPECT_TRUE(world.ctx.store->inFlagDir());
  auto scores = world.scores();
  ASSERT_EQ(scores.size(), 3u);
  EXPECT_EQ(scores[0].userNumber, 1);
  EXPECT_EQ(scores[1].userNumber, 2);
  EXPECT_EQ(scores[2].userNumber, 0);
  EXPECT_EQ(scores[2].points, 500u);
  EXPECT_EQ(world.player().scoreSlot, 2);
}

// The news entries of today's file.
std::vector<NewsEntry> todaysNews(GameWorld &world) {
  std::vector<NewsEntry> out;
  auto bytes = readBytes(world.dir.file("GPNEWS.TOD"));
  // Only whole records are decoded, and a shorter tail is skipped.
  for (size_t off = 0; off + NewsEntry::kSize <= bytes.size(); off += NewsEntry::kSize)
    out.push_back(NewsEntry::decode(
        std::span<const uint8_t, NewsEntry::kSize>(bytes.data() + off, NewsEntry::kSize)));
  return out;
}

TEST(Die, EachCauseShowsItsLinesWritesNewsAndEndsTheDoor) {
  struct Case {
    int cause;
    int sex;
    int causeLine;
    int storyLine;
    int otherStoryLine; // must not appear (0: none)
    std::string news;
  };
  const Case cases[] = {
      {.cause = kDeathOverdose,
       .sex = 0,
       .causeLine = 42,
       .storyLine = 43,
       .otherStoryLine = 0,
       .news = "died of drug overdose"},
      {.cause = kDeathHunger,
       .sex = 1,
       .causeLine = 44,
       .storyLine = 45,
       .otherStoryLine = 0,
       .news = "died of hunger"},
      {.cause = kDeathDisease,
       .sex = 0,
       .causeLine = 46,
       .storyLine = 47,
       .otherStoryLine = 48,
       .news = "died of sexual desease"},
      {.cause = kDeathDisease,
       .sex = 1,
       .causeLine = 46,
       .storyLine = 48,
       .otherStoryLine = 47,
       .news = "died of sexual desease"},
      {.cause = kDeathSuicide,
       .sex = 0,
       .causeLine = 49,
       .storyLine = 50,
       .otherStoryLine = 0,
       .news = "comitted suicide"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("cause " + std::to_string(c.cause) + " sex " + std::to_string(c.sex));
    GameWorld world;
    world.player().sex = static_cast<uint8_t>(c.sex);
    world.kit->queueKeys("\r");
    // -1 stays in place if die returns without throwing, and the check for 10 then fails.
    int errorlevel = -1;
    try {
      die(world.ctx, c.cause);
    } catch (const DoorExit &exit) {
      errorlevel = exit.errorlevel;
    }
    EXPECT_EQ(errorlevel, 10);
    EXPECT_EQ(world.kit->keysLeft(), 0u); // the pause took its Enter
    EXPECT_EQ(world.player().status, kStatusDead);
    EXPECT_EQ(world.published().status, kStatusDead);
    // The title, cause and story are joined into one text, so nothing else may appear between
    // them. The goodbye and the pause need only follow in order.
    EXPECT_TRUE(world.inOrder(
        {world.line(kLineDeathTitle) + "\n\r\n\r" + world.line(kLineDeathCause) +
             world.line(c.causeLine) + "\n\r\n\r" + world.line(c.storyLine),
         "\n\r\n\r" + world.line(kLineDeathGoodbye) + "\n\r", world.line(kLinePressEnter)}));
    if (c.otherStoryLine) {
      EXPECT_EQ(world.count(world.line(c.otherStoryLine)), 0);
    }

    auto news = todaysNews(world);
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0].kind, kNewsEvent);
    EXPECT_EQ(news[0].text.view(), c.news);
    EXPECT_EQ(news[0].name.view(), world.player().name.view());
    EXPECT_EQ(news[0].otherName.view(), "");
  }
}

TEST(Die, UnknownCauseShowsNoCauseAndWritesNoNews) {
  for (int cause : {0, 5, -1}) {
    GameWorld world;
    world.kit->queueKeys("\r");
    EXPECT_THROW(die(world.ctx, cause), DoorExit);
    // EXPECT_THROW drops the exception, so the exit level is read from the kit instead.
    EXPECT_EQ(world.kit->exitLevel(), 10);
    EXPECT_EQ(world.published().status, kStatusDead);
    EXPECT_TRUE(todaysNews(world).empty());
    // 42 to 50 are the cause and story lines of the table in the test above. The heading and the
    // goodbye around them are still shown.
    for (int line = 42; line <= 50; ++line)
      EXPECT_EQ(world.count(world.line(line)), 0) << "cause " << cause << " line " << line;
    EXPECT_TRUE(world.inOrder({world.line(kLineDeathCause), world.line(kLineDeathGoodbye)}));
  }
}

} // namespace
} // namespace gp
