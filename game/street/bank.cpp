#include "game/street/bank.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "common/file_names.h"
#include "common/line_numbers.h"
#include "common/record_file.h"
#include "common/shared_file.h"
#include "common/user_lookup.h"
#include "game/door/door_context.h"
#include "game/mail/mail.h"
#include "game/mail/transfers.h"
#include "game/menus/line.h"
#include "game/menus/menu_loop.h"
#include "game/menus/menus.h"
#include "game/player/points.h"
#include "game/player/status.h"
#include "game/street/busted.h"
#include "game/street/combat.h"

namespace gp {
namespace {

constexpr std::string_view kBankKeys = "DWGSYQ?\n\r";
constexpr std::string_view kRobberyCrime = "robbing bank";
constexpr std::string_view kMailFailed =
    "\n\r`4The mail could not be written. `2Your money stays with you.\n\r";

constexpr size_t kNameLength = 24;

std::vector<ScoreRecord> readScores(DoorContext &ctx) {
  std::vector<ScoreRecord> scores;
  std::optional<File> file = ctx.store->openGameFile(kScoreFileName, OpenMode::kRead);
  if (!file)
    return scores;
  std::vector<ScoreRecord> block;
  while (readRecords(*file, kRecordsPerTransfer, block) > 0)
    scores.insert(scores.end(), block.begin(), block.end());
  return scores;
}

void showMoneyNow(DoorContext &ctx, uint32_t amount, int afterLine) {
  line(ctx, kLineYouNowHave, 1, 0);
  showAmount(ctx, amount);
  line(ctx, afterLine, 0, 1);
  streetPause(ctx);
}

// Deposit and withdrawal: asked with the most that can move (all of from, as far as to can hold
// it), the amount typed moved and saved, then what to holds now.
void moveMoney(DoorContext &ctx, uint32_t &from, uint32_t &to, int askLine, int afterLine) {
  const uint32_t most = std::min(from, kMaxMoney - to);
  line(ctx, askLine, 2, 0);
  showAmount(ctx, most);
  ctx.display->showText("`2):");
  const uint32_t amount = inputAmount(ctx, 0, most);
  from -= amount;
  to += amount;
  ctx.store->savePlayer();
  ctx.kit->kitRefreshStatus();
  showMoneyNow(ctx, to, afterLine);
}

void deposit(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  moveMoney(ctx, player.money, player.bank, kLineDeposit, kLineInTheBank);
}

void withdraw(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  moveMoney(ctx, player.bank, player.money, kLineWithdraw, kLineOnYou);
}

void robBank(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  if (player.level == 0) {
    line(ctx, kLineTooSmallTime, 2, 1);
    streetPause(ctx);
    return;
  }
  line(ctx, kLineRobbery, 2, 1);
  streetPause(ctx);
  if (chanceMet(ctx, ctx.settings.bustedChanceBank))
    bustPlayer(ctx, kRobberyCrime);
  if (chanceMet(ctx, ctx.settings.successChanceBank)) {
    const uint32_t loot =
        static_cast<uint32_t>(std::max(ctx.display->randomBelow(player.level * 700), 0));
    line(ctx, kLineRobberyLoot, 2, 0);
    showAmount(ctx, loot);
    line(ctx, kLineLootEnd, 0, 1);
    addMoney(ctx, loot);
    gainPoints(ctx, player.level * 55u);
  } else {
    // The line shows the points handed on.
    const uint32_t points = player.level * 20u;
    line(ctx, kLineRobberyFailed, 2, 1);
    line(ctx, kLinePointsEarned);
    showAmount(ctx, points);
    gainPoints(ctx, points);
  }
  streetPause(ctx);
}

void sendMoney(DoorContext &ctx) {
  PlayerStore &store = *ctx.store;
  UserRecord &player = store.player();
  if (ctx.ripMode())
    ctx.kit->kitSendFile(kRipTextInputName);
  line(ctx, kLineSendToWhom, 2, 0);
  const std::string typed = inputPlayerName(ctx);
  const int me = store.userNumber();
  const std::optional<FoundPlayer> found =
      searchPlayer(ctx, typed, [me](const ScoreRecord &record) { return record.userNumber != me; });
  if (!found) {
    if (!typed.empty())
      streetPause(ctx);
    return;
  }
  line(ctx, kLineSendHowMuch, 1, 0);
  showAmount(ctx, player.money);
  ctx.display->showText("`2):");
  const uint32_t amount = inputAmount(ctx, 0, player.money);
  if (amount > 0) {
    const bool sent = sendMoneyTo(ctx, found->record, amount);
    ctx.kit->kitRefreshStatus();
    if (sent)
      line(ctx, kLineMoneySent, 1, 1);
    else
      ctx.display->showText(kMailFailed);
  }
  streetPause(ctx);
}

} // namespace

std::string inputPlayerName(DoorContext &ctx) {
  std::array<char, kNameLength + 1> buffer{};
  ctx.kit->kitInputString(buffer.data(), static_cast<int>(kNameLength), 32, 255);
  std::string_view text(buffer.data());
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos)
    return {};
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::optional<FoundPlayer> searchPlayer(DoorContext &ctx, std::string_view typed,
                                        const std::function<bool(const ScoreRecord &)> &eligible) {
  if (typed.empty())
    return std::nullopt;
  for (const ScoreRecord &record : readScores(ctx)) {
    if (!eligible(record) || lacksText(typed, stripCodes(record.name.view())))
      continue;
    line(ctx, kLineDoYouMean, 1, 0);
    ctx.display->showText(record.name.view());
    line(ctx, kLineQuestionEnd);
    if (yesNo(ctx) != 'Y')
      continue;
    // The answer may have taken a while: the player is looked up as he stands now.
    if (std::optional<CurrentPlayer> current = currentPlayerOf(*ctx.store, record))
      return FoundPlayer{current->userNumber, current->record};
    break; // the player is gone
  }
  line(ctx, kLineNobodyFound, 1, 1);
  return std::nullopt;
}

void bankMenu(DoorContext &ctx) {
  static constexpr MenuChoice<> kChoices[] = {
      {.key = 'D', .act = deposit},        {.key = 'W', .act = withdraw},
      {.key = 'G', .act = robBank},        {.key = 'S', .act = sendMoney},
      {.key = 'Y', .act = statusAndPause}, {.key = 'Q', .leaves = always},
  };
  runMenu(ctx, Menu<>{.keys = kBankKeys,
                      .section = kMenuBank,
                      .titleLine = kLineBankTitle,
                      .choices = kChoices});
}

} // namespace gp
