#include "game/session/name_menu.h"

#include <array>
#include <string>

#include "common/file_names.h"
#include "common/line_numbers.h"
#include "common/player_store.h"
#include "game/door/door_context.h"
#include "game/interbbs/league_game.h"
#include "game/session/login.h"
#include "kitlayer/display.h"

namespace gp {
namespace {

constexpr size_t kNameLength = 24;
constexpr size_t kFightLineLength = 40;

std::string inputText(DoorContext &ctx, size_t length) {
  std::array<char, 64> buffer{};
  ctx.kit->kitInputString(buffer.data(), static_cast<int>(length), 32, 255);
  return std::string(buffer.data());
}

void changeName(DoorContext &ctx) {
  PlayerStore &store = *ctx.store;
  UserRecord &player = store.player();
  for (;;) {
    ctx.kit->kitDisplay("\n\r");
    if (ctx.ripMode())
      ctx.kit->kitSendFile(kRipTextInputName);
    ctx.texts->showMenu(kMenuNewName);
    const std::string name = cleanGameName(inputText(ctx, kNameLength));
    if (name.empty())
      return;
    // The player's own name in other letters or colours is his to take; any other name only when
    // nobody has it.
    if (!sameGameName(name, player.name.view()) && nameTaken(ctx, name))
      continue;
    const std::string oldName(player.name.view());
    player.name.set(name);
    store.savePlayer();
    ctx.kit->info().userName = stripCodes(player.name.view()) + " (" + ctx.savedCallerName + ")";
    if (ctx.settings.interBbs)
      announceNameChangeToLeague(ctx, oldName, player.name.view());
    ctx.kit->kitRefreshStatus();
    return;
  }
}

template <size_t N> void changeFightLine(DoorContext &ctx, int section, FixedText<N> &field) {
  ctx.kit->kitDisplay("\n\r");
  ctx.texts->showMenu(section);
  field.set(inputText(ctx, kFightLineLength));
  ctx.store->savePlayer();
}

} // namespace

void nameMenu(DoorContext &ctx) {
  UserRecord &player = ctx.store->player();
  for (;;) {
    ctx.display->clearScreen();
    ctx.texts->showLine(kLineNameMenuTitle, 0, 2);
    ctx.texts->showLine(kLineNameMenuName);
    ctx.display->showText(player.name.view());
    ctx.texts->showLine(kLineNameMenuWinSaying, 1, 0);
    ctx.display->showText(player.winLine.view());
    ctx.texts->showLine(kLineNameMenuLoseSaying, 1, 0);
    ctx.display->showText(player.loseLine.view());
    ctx.texts->showLine(kLineNameMenuRule, 1, 1);
    ctx.texts->showLine(kLineNameMenuChoose, 1, 0);
    switch (ctx.display->getAnswer("123Q\n\r")) {
    case '1':
      changeName(ctx);
      break;
    case '2':
      changeFightLine(ctx, kMenuNewWin, player.winLine);
      break;
    case '3':
      changeFightLine(ctx, kMenuNewLoose, player.loseLine);
      break;
    default:
      return;
    }
  }
}

} // namespace gp
