#include "game/player/points.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/levels.h"
#include "common/line_numbers.h"
#include "game/door/waits.h"
#include "game/news/news.h"

namespace gp {

namespace {

struct DeathLines {
  int cause;
  int story;
  int storyFemale;
};

// The lines of each cause: the cause's name and what happened (the disease tells it by sex).
constexpr DeathLines kDeathLines[] = {
    {kLineDeathOverdose, kLineOverdoseStory, kLineOverdoseStory},
    {kLineDeathHunger, kLineHungerStory, kLineHungerStory},
    {kLineDeathDisease, kLineDiseaseStoryMale, kLineDiseaseStoryFemale},
    {kLineDeathSuicide, kLineSuicideStory, kLineSuicideStory},
};

uint8_t plusSaturated(uint8_t value, int add) {
  const int sum = value + add;
  return static_cast<uint8_t>(sum > 255 ? 255 : sum);
}

// Asks which ability the new level trains.
char askTraining(DoorContext &ctx, int newLevel) {
  Kit &kit = *ctx.kit;
  Texts &texts = *ctx.texts;
  texts.showLine(kLineLevelUp, 2, 0);
  char key;
  if (!ctx.ripMode()) {
    kit.kitPrintf("%d`red`!\n\r", newLevel);
    texts.showLine(kLineTrainChoice, 1, 0);
    key = ctx.display->getAnswer("TKP");
    kit.kitPrintf("%c\n\r", key);
  } else {
    // The level-up line opened a pop-up; close it with the level and an OK button.
    kit.kitDisplay(std::to_string(newLevel) + "\\!");
    closePopUp(ctx);
    texts.showLine(kLineTrainChoice, 1, 1);
    key = ctx.display->getAnswer("TKP");
  }
  return key;
}

// The ability a level-up's training answer raises.
void trainAbility(UserRecord &player, char answer) {
  switch (answer) {
  case 'T':
    player.throwing = plusSaturated(player.throwing, 4);
    break;
  case 'K':
    player.kicking = plusSaturated(player.kicking, 4);
    break;
  case 'P':
    player.punching = plusSaturated(player.punching, 4);
    break;
  default:
    break;
  }
}

} // namespace

double pointsMultiplier(const UserRecord &player) {
  const bool hippie = player.identity == kHippie;
  const double high = player.high;
  switch (player.drug) {
  case 0: // pot
    return 1.0 + high / (hippie ? 900.0 : 1000.0);
  case 1: // hash
    return 1.0 + high / (hippie ? 450.0 : 500.0);
  case 2: // LSD
    return 1.0 + high / (hippie ? 225.0 : 250.0);
  default:
    return hippie ? 1.01 : 1.0;
  }
}

double pointsMultiplier(DoorContext &ctx) { return pointsMultiplier(ctx.store->player()); }

uint32_t pointsAfterGain(uint32_t points, uint32_t n, double multiplier) {
  const double total =
      std::trunc(static_cast<double>(points) + static_cast<double>(n) * multiplier);
  constexpr double kMax = std::numeric_limits<uint32_t>::max();
  if (!(total >= 0.0))
    return points; // a multiplier below zero or not a number cannot occur; keep the points
  if (total >= kMax)
    return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(total);
}

int applyLevelUps(UserRecord &player, const std::function<char(int newLevel)> &train) {
  int gained = 0;
  while (player.level < kMaxLevel && player.points >= pointsForLevel(player.level + 1)) {
    player.level = static_cast<uint8_t>(player.level + 1);
    ++gained;
    if (auto strength = strengthFor(player.identity, player.level))
      player.strength = *strength;
    if (auto defense = defenseFor(player.identity, player.level))
      player.defense = *defense;
    // Clamped at both ends: a damaged record may hold hit points near either limit.
    const double healed = std::trunc(player.hitPoints + 0.7 * player.maxHitPoints);
    player.hitPoints = static_cast<int32_t>(std::clamp<double>(
        healed, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    player.maxHitPoints = maxHitPointsFor(player.level);
    if (train)
      trainAbility(player, train(player.level));
    player.sexTurns = plusSaturated(player.sexTurns, 1);
  }
  return gained;
}

void gainPoints(DoorContext &ctx, uint32_t n) {
  PlayerStore &store = *ctx.store;
  DirectoryKeeper keeper(store);
  UserRecord &player = store.player();
  const int levelBefore = player.level;
  {
    // The points, the levels they reach and the score entry's move are one change, and it is
    // complete before any training question: a caller gone at a question leaves the entry in its
    // place (the exit hook writes it where it is).
    const ChangeInProgress change(*ctx.kit);
    player.points = pointsAfterGain(player.points, n, pointsMultiplier(player));
    applyLevelUps(player, {});
    store.savePlayer();
    store.moveUpInScores(store.userNumber());
  }
  for (int level = levelBefore + 1; level <= player.level; ++level)
    trainAbility(player, askTraining(ctx, level));
  if (player.level > levelBefore)
    store.savePlayer();
  ctx.kit->info().statusRefresh = true;
}

void losePoints(DoorContext &ctx, uint32_t n) {
  PlayerStore &store = *ctx.store;
  DirectoryKeeper keeper(store);
  UserRecord &player = store.player();
  const ChangeInProgress change(*ctx.kit); // the new points and the score entry's move
  player.points = n > player.points ? 0 : player.points - n;
  store.savePlayer();
  store.moveDownInScores(store.userNumber());
  ctx.kit->info().statusRefresh = true;
}

std::string_view deathNewsText(int cause) {
  switch (cause) {
  case kDeathOverdose:
    return "died of drug overdose";
  case kDeathHunger:
    return "died of hunger";
  case kDeathDisease:
    return "died of sexual desease";
  case kDeathSuicide:
    return "comitted suicide";
  default:
    return {};
  }
}

void die(DoorContext &ctx, int cause) {
  PlayerStore &store = *ctx.store;
  UserRecord &player = store.player();
  player.status = kStatusDead;
  store.savePlayer();

  Texts &texts = *ctx.texts;
  ctx.kit->kitDisplay("\n\r\n\r");
  ctx.display->clearScreen();
  texts.showLine(kLineDeathTitle, 0, 2);
  texts.showLine(kLineDeathCause);
  if (cause >= kDeathOverdose && cause <= kDeathSuicide) {
    const DeathLines &lines = kDeathLines[cause - 1];
    texts.showLine(lines.cause, 0, 2);
    texts.showLine(player.sex == 1 ? lines.storyFemale : lines.story);
    addNews(ctx, deathNewsText(cause), player.name.view(), "", kNewsEvent);
  }
  texts.showLine(kLineDeathGoodbye, 2, 1);
  ctx.display->pause();
  ctx.kit->kitExit(10);
  throw DoorExit{10}; // not reached: kitExit ends the run
}

} // namespace gp
