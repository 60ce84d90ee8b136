#include "game/street/sex.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/dosfs.h"
#include "common/file_names.h"
#include "common/line_numbers.h"
#include "common/shared_file.h"
#include "game/door/door_context.h"
#include "game/lists/lists.h"
#include "game/mail/mail.h"
#include "game/menus/line.h"
#include "game/menus/menu_loop.h"
#include "game/menus/menus.h"
#include "game/player/diseases.h"
#include "game/player/points.h"
#include "game/player/status.h"
#include "game/street/bank.h"
#include "game/street/busted.h"
#include "game/street/combat.h"

namespace gp {
namespace {

constexpr std::string_view kSexKeys = "GSBYRPMQ?\n\r";
constexpr std::string_view kRapeCrime = "rape";
constexpr std::string_view kMailFailed =
    "\n\r`4The mail could not be written. `2Your offer was not sent.\n\r";
constexpr int kMaxCondoms = 32767;

bool male(const UserRecord &player) { return player.sex == 0; }

void useSexTurn(UserRecord &player) {
  if (player.sexTurns > 0)
    --player.sexTurns;
}

bool refuseWithoutTurns(DoorContext &ctx) {
  if (ctx.store->player().sexTurns > 0)
    return false;
  line(ctx, kLineNoSexTurns, 2, 1);
  streetPause(ctx);
  return true;
}

void rape(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  line(ctx, kLineLurk, 2, 1);
  streetPause(ctx);
  if (chanceMet(ctx, ctx.settings.bustedChanceRape))
    bustPlayer(ctx, kRapeCrime);
  if (chanceMet(ctx, ctx.settings.successChanceRape)) {
    line(ctx, male(player) ? kLineRapeMale : kLineRapeFemale, 2, 1);
    player.daysSinceLaid = 0;
    useSexTurn(player);
    catchDisease(ctx);
    gainPoints(ctx, player.level * 40u + 40u);
  } else {
    line(ctx, kLineRapeFailed, 2, 1);
    useSexTurn(player);
    ctx.store->savePlayer();
  }
  streetPause(ctx);
}

void pickUp(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  if (ctx.display->randomBelow(22) > player.level) {
    line(ctx, kLineNoLuck, 2, 1);
    line(ctx, kLineNoLuck2, 0, 1);
    useSexTurn(player);
    ctx.store->savePlayer();
  } else {
    line(ctx, male(player) ? kLinePickUpMale : kLinePickUpFemale, 2, 1);
    player.daysSinceLaid = 0;
    useSexTurn(player);
    catchDisease(ctx);
    gainPoints(ctx, player.level * 50u + 50u);
  }
  streetPause(ctx);
}

void paidSex(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  const uint32_t price = paidSexPrice(player.level);
  line(ctx, kLinePaidPrice, 2, 0);
  showAmount(ctx, price);
  line(ctx, kLinePaidQuestion);
  if (yesNo(ctx, "\n\r\n") != 'Y')
    return;
  if (player.money >= price) {
    line(ctx, kLinePaidDone, 0, 1);
    player.daysSinceLaid = 0;
    useSexTurn(player);
    payMoney(ctx, price);
    catchDisease(ctx);
    gainPoints(ctx, player.level * 25u + 25u);
  } else {
    line(ctx, kLineTooPoor, 0, 1);
  }
  streetPause(ctx);
}

void alone(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  line(ctx, kLineAlone, 2, 1);
  line(ctx, kLineAlone2, 0, 1);
  player.daysSinceLaid = static_cast<int16_t>(player.daysSinceLaid / 2);
  useSexTurn(player);
  gainPoints(ctx, player.level * 12u + 12u);
  streetPause(ctx);
}

void buyCondoms(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  line(ctx, kLineCondomsHave, 2, 0);
  ctx.kit->kitPrintf("%d", player.condoms);
  line(ctx, kLineCondomsPrice, 0, 2);
  const uint32_t room = static_cast<uint32_t>(std::max(kMaxCondoms - player.condoms, 0));
  const uint32_t most = std::min(player.money / kCondomPrice, room);
  line(ctx, kLineCondomsHowMany);
  showAmount(ctx, most);
  ctx.display->showText("`2):");
  const uint32_t bought = inputAmount(ctx, 0, most);
  player.condoms = static_cast<int16_t>(player.condoms + static_cast<int32_t>(bought));
  payMoney(ctx, bought * kCondomPrice);
  ctx.store->savePlayer();
  line(ctx, kLineCondomsNow, 1, 0);
  showAmount(ctx, static_cast<uint32_t>(std::max<int16_t>(player.condoms, 0)));
  line(ctx, kLineCondomsNowEnd, 0, 1);
  streetPause(ctx);
}

void proposition(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  line(ctx, male(player) ? kLineOfferMale : kLineOfferFemale, 2, 0);
  if (yesNo(ctx) == 'Y') {
    showPlayerList(ctx, ListFilter::ofSex(male(player) ? 1 : 0));
    ctx.kit->kitDisplay("\n\r");
  }
  if (ctx.ripMode())
    ctx.kit->kitSendFile(kRipPropositionFrameName);
  line(ctx, kLineOfferToWhom, 1, 0);
  const std::string typed = inputPlayerName(ctx);
  const uint8_t ownSex = player.sex;
  const std::optional<FoundPlayer> found = searchPlayer(
      ctx, typed, [ownSex](const ScoreRecord &record) { return record.sex != ownSex; });
  if (!found) {
    if (!typed.empty())
      streetPause(ctx);
    return;
  }
  line(ctx, kLineWriteLoveLetter, 1, 1);
  std::vector<MessageLine> lines;
  bool post = false;
  {
    TypingFile file(ctx);
    std::string carry;
    // A message holds at most as many lines as its entry can count.
    while (lines.size() < static_cast<size_t>(INT16_MAX)) {
      Display::MessageLine input = ctx.display->inputMessageLine(carry, true);
      carry = std::move(input.carryOut);
      const MessageLine stored = messageLine(input.line);
      file.add(stored);
      if (!input.line.empty() && input.line[0] == '/' && input.line.size() > 1) {
        const char command = input.line[1];
        if (command == 's' || command == 'S') {
          post = true;
          break;
        }
        if (command == 'a' || command == 'A')
          break;
      }
      lines.push_back(stored);
    }
  } // the typing file is deleted here, saved or not
  if (!post) {
    line(ctx, kLineSendAborted, 0, 1);
  } else if (postMail(ctx, MailEntry::between(player, found->record, kMailOffer), lines, -1,
                      kNoticeNewMail)) {
    // (The recipient's number is looked up by his BBS name: the typing may have taken a while.)
    line(ctx, kLineSent, 0, 1);
    useSexTurn(player);
    ctx.store->savePlayer();
  } else {
    ctx.display->showText(kMailFailed);
  }
  streetPause(ctx);
}

} // namespace

uint32_t paidSexPrice(int level) { return static_cast<uint32_t>(level * 50 + 75); }

namespace {

// An act that needs a sex turn: refused with its line without one.
template <void (*Act)(DoorContext &)> void withSexTurn(DoorContext &ctx) {
  if (!refuseWithoutTurns(ctx))
    Act(ctx);
}

} // namespace

void sexMenu(DoorContext &ctx) {
  static constexpr MenuChoice<> kChoices[] = {
      {.key = 'R', .act = withSexTurn<rape>},        {.key = 'G', .act = withSexTurn<pickUp>},
      {.key = 'P', .act = withSexTurn<paidSex>},     {.key = 'M', .act = withSexTurn<alone>},
      {.key = 'S', .act = withSexTurn<proposition>}, {.key = 'B', .act = buyCondoms},
      {.key = 'Y', .act = statusAndPause},           {.key = 'Q', .leaves = always},
  };
  runMenu(ctx, Menu<>{.keys = kSexKeys,
                      .section = kMenuSex,
                      .titleLine = kLineSexTitle,
                      .choices = kChoices});
}

} // namespace gp
