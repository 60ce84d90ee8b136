#include "game/menus/menus.h"

#include <algorithm>
#include <string>

#include "common/file_names.h"
#include "common/line_numbers.h"
#include "game/door/door_context.h"
#include "game/player/status.h"

namespace gp {
namespace {

constexpr std::string_view kRipHotKeysOn = "\n\r!|1\x1b"
                                           "0000$HKEYON$|#|#|#\n\r";
constexpr std::string_view kRipHotKeysOff = "\n\r!|1\x1b"
                                            "0000$HKEYOFF$|#|#|#\n\r";

} // namespace

void showMinutesLeft(DoorContext &ctx) {
  ctx.texts->showLine(kLineMinutesBefore);
  ctx.kit->kitPrintf("%d ", ctx.kit->info().minutesLeft);
  ctx.texts->showLine(kLineMinutesAfter);
}

char waitForMenuKey(DoorContext &ctx, std::string_view keys) {
  const bool rip = ctx.ripMode();
  if (rip)
    ctx.kit->kitDisplay(kRipHotKeysOn);
  const char key = ctx.display->getAnswer(keys);
  if (rip)
    ctx.kit->kitDisplay(kRipHotKeysOff);
  return key;
}

namespace {

// The prompt itself. helpAsked: the caller answered ? at the prompt before, so the menu is shown
// in full whatever the display mode, and the display mode stays as it is.
char prompt(DoorContext &ctx, std::string_view keys, int section, int promptLine, bool withStatus,
            std::string_view unlisted, bool helpAsked) {
  Kit &kit = *ctx.kit;
  // The keys taken: the shown set (its line end included) and the unlisted ones.
  const std::string taken = std::string(keys) + std::string(unlisted);
  const bool rip = ctx.ripMode();
  kit.kitClearInput();
  char key = 0;
  if (ctx.skipRedraw && rip) {
    ctx.skipRedraw = false;
    key = waitForMenuKey(ctx, taken);
  } else {
    const int mode = ctx.displayMode;
    const bool shortPrompt = !helpAsked && (mode == kExpert || mode == kRegularShown);
    kit.kitDisplay("\n\r\n\r");
    if (!shortPrompt)
      ctx.display->clearScreen();
    if (shortPrompt) {
      // The key set as it is, its own line end included: the minutes go on the next line.
      ctx.texts->showLine(promptLine, 0, 1);
      kit.kitDisplay(keys);
      showMinutesLeft(ctx);
      key = waitForMenuKey(ctx, taken);
    } else {
      if (withStatus && !rip) {
        ctx.texts->showLine(promptLine, 0, 2);
        showStatusLine(ctx);
      }
      key = ctx.texts->showMenu(section, taken);
      if (!rip)
        showMinutesLeft(ctx);
      if (key == 0)
        key = waitForMenuKey(ctx, taken);
    }
  }
  const bool enter = key == '\n' || key == '\r';
  if (enter && section != kMenuCentralPark && section != kMenuCentralParkIb)
    key = 'Q';
  if (!rip) {
    if (key == '\n' || key == '\r')
      kit.kitDisplay("\n\r");
    else
      kit.kitPrintf("%c\n\r", key);
  }
  if (!helpAsked && ctx.displayMode == kRegular)
    ctx.displayMode = kRegularShown;
  return key;
}

} // namespace

char menuPrompt(DoorContext &ctx, std::string_view keys, int section, int promptLine,
                bool withStatus, std::string_view unlisted) {
  return prompt(ctx, keys, section, promptLine, withStatus, unlisted, false);
}

int nextDisplayMode(int mode) {
  switch (mode) {
  case kNovice:
    return kRegular;
  case kRegular:
  case kRegularShown:
    return kExpert;
  default:
    return kNovice;
  }
}

char streetMenuKey(DoorContext &ctx, std::string_view keys, int section, int titleLine,
                   bool withStatus, std::string_view unlisted) {
  const char key = menuPrompt(ctx, keys, section, titleLine, withStatus, unlisted);
  if (key != '?' || ctx.displayMode == kNovice)
    return key;
  return prompt(ctx, keys, section, titleLine, withStatus, unlisted, true);
}

char yesNo(DoorContext &ctx, std::string_view after) {
  const char key = ctx.display->getAnswer("YN");
  if (!ctx.ripMode()) {
    std::string echo(1, key);
    echo.append(after);
    ctx.kit->kitDisplay(echo);
  }
  return key;
}

bool yesEchoed(DoorContext &ctx, std::string_view keys, char enterMeans) {
  char key = ctx.display->getAnswer(keys);
  if ((key == '\n' || key == '\r') && enterMeans != 0)
    key = enterMeans;
  if (ctx.ripMode())
    ctx.kit->kitDisplay("\n\r");
  else
    ctx.kit->kitPrintf("%c\n\r", key);
  return key == 'Y';
}

uint32_t inputAmount(DoorContext &ctx, uint32_t defaultValue, uint32_t maximum) {
  if (ctx.ripMode())
    ctx.kit->kitSendFile(kRipNumberInputName);
  return ctx.display->inputNumber(std::min(defaultValue, maximum), maximum);
}

void showAmount(DoorContext &ctx, uint32_t amount) { ctx.display->showText(formatNumber(amount)); }

void statusAndPause(DoorContext &ctx) {
  showStatus(ctx);
  streetPause(ctx);
}

} // namespace gp
