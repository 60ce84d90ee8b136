#include "game/maintenance/reset.h"

#include <string>
#include <string_view>

#include "common/file_names.h"
#include "common/player_store.h"

namespace gp {
namespace {

constexpr std::string_view kIgnoreErrors = "`%Ignore any error messages following this\n\n\r";

// Waits for Y or N and echoes it; true for Y.
bool confirmed(DoorContext &ctx) {
  const char key = ctx.kit->kitGetAnswer("YN");
  ctx.kit->kitPrintf("%c\n\n\r", key);
  return key == 'Y';
}

void deleteAll(PlayerStore &store, std::initializer_list<std::string_view> patterns) {
  for (std::string_view pattern : patterns) {
    store.deleteFiles(pattern);
  }
}

} // namespace

void resetUtility(DoorContext &ctx) {
  Display &display = *ctx.display;
  PlayerStore &store = *ctx.store;
  display.showText(std::string(kGameTitle) + " `%RESET `@U`4tility");
  display.showText(
      "\n\n\r`2Not all options may aply to you. If you are not in an `0InterBBS`2 game");
  display.showText("\n\rand just wish to `0RESET`2 your game choose 1.");
  display.showText("\n\n\r`%1 `4- `@R`4eset `@T`4he `@G`4ame `@O`4nly `2(You will stay in an "
                   "InterBBS game)");
  display.showText("\n\r`%2 `4- `@G`4et `@O`4ut `@O`4f `@InterBBS `2(The game will `0NOT `2be "
                   "RESET)");
  display.showText("\n\r`%Q `4- `@Q`4uit `@T`4his `2(No RESETs)");
  display.showText("\n\n\r`@Y`4our `@C`4hoice: `0");
  const char choice = ctx.kit->kitGetAnswer("12Q");
  ctx.kit->kitPrintf("%c", choice);

  if (choice == '1') {
    display.showText("\n\n\r`@T`4he current game `%WILL `4be lost`%!");
    display.showText("\n\n\r`@A`4re you sure you want to `%RESET `4(`@Y`4/`@N`4):");
    if (confirmed(ctx)) {
      display.showText(kIgnoreErrors);
      store.enterFlagDir();
      deleteAll(store, {"U00?????.*", "MNU*.DAT", "FEV*.DAT", "N00?????.*", kMaintFlagName,
                        "T00?????.MNY", "?00?????.LOT"});
      store.enterGameDir();
      deleteAll(store, {kUserFileName, kScoreFileName, kLastMaintenanceName, kGameDayName,
                        kMailTextName, kMailIndexName, kSentTenBestName, kSentListName});
    }
  } else if (choice == '2') {
    display.showText("\n\n\r`@Y`4ou will be taken out of this InterBBS game!");
    display.showText(
        "\n\r`@M`4ake sure the operator bbs of this game has taken you out of the nodelist!");
    display.showText("\n\r`@A`4nd turn the InterBBS keyword off in your .cfg file!");
    display.showText("\n\n\r`@A`4re you sure you want to `%Get Local Only? `4(`@Y`4/`@N`4):");
    if (confirmed(ctx)) {
      display.showText(kIgnoreErrors);
      store.enterGameDir();
      deleteAll(store, {kNodeListName, "gpspydb.*", kSpyIndexName, kSpyIndexTempName,
                        kLeagueMailName, kLeagueTenBestName, "gpspydbt.*", kPeerLedgerName,
                        kSentTenBestName, kSentListName});
    }
  }
  ctx.kit->kitExit(10);
}

} // namespace gp
