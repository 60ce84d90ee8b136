#include "game/session/leave_door.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dosfs.h"
#include "common/le.h"
#include "common/line_numbers.h"
#include "common/player_store.h"
#include "common/score_file.h"
#include "game/addons/addons.h"
#include "game/door/crash_points.h"
#include "game/door/door_context.h"
#include "game/lists/bulletins.h"
#include "game/mail/mail.h"
#include "game/player/points.h"
#include "game/player/trades.h"

namespace gp {
namespace {

constexpr std::string_view kRipStatusBarOn = "\n\r!|1\x1b"
                                             "0000$SBARON$$HKEYON$|#|#|#\n\r";

// The int16 at the start of a flag file; none when it is missing or shorter.
std::optional<int16_t> readInt16(const std::string &path) {
  File file = openFile(path, OpenMode::kRead);
  uint8_t bytes[2];
  if (!file || readLocked(bytes, sizeof bytes, 1, file) != 1)
    return std::nullopt;
  return le::loadI16(bytes);
}

// Runs a step that may ask the kit to end the door (a death, a caller gone during a pause):
// that request has no effect here and the leaving goes on.
template <typename Step> void despiteExit(Step step) {
  try {
    step();
  } catch (const DoorExit &) {
  }
}

// The record goes into the user file and the score entry back as off-line, both under the
// score-file lock, where the score file says which slot is the player's: a move made by another
// node since the player's last save is taken into the record before it is written. The snapshot
// goes first, before the lock (a kill from then on leaves the newest state in it). The online
// flag goes while the lock is still held, so that a move after it writes the slot into the
// user file itself rather than into a notice deleted with the player's files. Nothing here waits
// for the caller (the lock is held for file operations only). False when the record could not
// be written; the online flag and the snapshot then stay for the recovery.
bool writeBack(DoorContext &ctx, CrashPoints &crash) {
  PlayerStore &store = *ctx.store;
  UserRecord &player = store.player();
  const int me = store.userNumber();
  store.enterGameDir();
  if (!ctx.settings.singleNodeOnly) {
    store.writeSts();
    crash.step("the snapshot written");
  }
  File scores = openFile(store.gamePath(kScoreFileName), OpenMode::kUpdate);
  scores.counting = {&store.files().counts(), 'S'};
  if (scores && !ctx.settings.singleNodeOnly && !scores.lockWhole(true))
    scores.close();

  std::optional<int> slot;
  if (scores) {
    const std::optional<ScoreRecord> entry = readScoreEntry(scores, player.scoreSlot);
    slot = entry && entry->userNumber == me ? std::optional<int>(player.scoreSlot)
                                            : findScoreEntryOf(scores, me);
  }
  if (slot)
    player.scoreSlot = static_cast<int16_t>(*slot);

  if (!store.writeUserRecord(true, false))
    return false;
  crash.step("the record written in the user file");

  if (scores && slot)
    writeScoreEntry(scores, *slot, ScoreRecord::fromPlayer(player, me, false));
  crash.step("the score entry written");

  // The online flag first: a node sending a note checks it after making the note file, so any
  // note file made while it still stood is among the files removed next.
  store.enterFlagDir();
  removeName(store.flagDir(), userFileName(me, "on"));
  store.releaseLogin();
  store.enterGameDir();
  return true;
}

// After the write-back: a sleeping player this one was attacking is free again (only when the
// lock still names this player: another attacker's lock on the same target stays), and the
// snapshot, notes, notices (a slot notice is out of date now: the score file said where the entry
// is) and every other file under the player's number go, but for the extensions in `keep`.
void removePlayerFiles(PlayerStore &store, std::initializer_list<std::string_view> keep) {
  const int me = store.userNumber();
  const std::string &flags = store.flagDir();
  store.enterFlagDir();
  const std::string bfo = userFileName(me, "bfo");
  if (nameExists(flags, bfo)) {
    if (std::optional<int16_t> target = readInt16(store.flagPath(bfo));
        target && *target >= 0 && *target < kMaxPlayers) {
      const std::string bfa = userFileName(*target, "bfa");
      std::optional<int16_t> attacker = readInt16(store.flagPath(bfa));
      if (!attacker || *attacker == me)
        removeName(flags, bfa);
    }
  }
  char pattern[16];
  std::snprintf(pattern, sizeof pattern, "u%07d.*", me);
  if (keep.size() == 0) {
    store.deleteFiles(pattern);
    return;
  }
  for (const std::string &name : matchingNames(flags, pattern)) {
    const std::string lower = lowerCaseName(name);
    const bool kept = std::any_of(keep.begin(), keep.end(), [&](std::string_view extension) {
      return lower == userFileName(me, extension);
    });
    if (!kept)
      removeName(flags, name);
  }
}

} // namespace

void leaveUnplayed(DoorContext &ctx) {
  PlayerStore &store = *ctx.store;
  if (!store.hasPlayer())
    return;
  // A slot notice is taken up, the snapshot made of what the login took in.
  despiteExit([&] { store.savePlayer(); });
  CrashPoints crash = ctx.crashPoints();
  {
    const PlayerStore::MaintenanceHold hold = store.holdOffMaintenance();
    // Loot in transit to him is collected first, as at any leaving.
    const TradeLock trades(store);
    // The attacker's mark on him is the attacker's node's to remove.
    if (writeBack(ctx, crash))
      removePlayerFiles(store, {"bfa", "fgc"});
    store.enterGameDir();
  }
}

void leaveDoor(DoorContext &ctx) {
  PlayerStore &store = *ctx.store;
  Kit &kit = *ctx.kit;
  if (!store.hasPlayer())
    return;
  UserRecord &player = store.player();

  despiteExit([&] { store.savePlayer(); });

  if (ctx.ripMode()) {
    ctx.display->clearScreen();
    kit.kitDisplay(kRipStatusBarOn);
    KitInfo &info = kit.info();
    if (ctx.screenLengthSaved)
      info.screenLength = ctx.savedTerminal.screenLength;
    info.terminal = ctx.savedTerminal.terminal;
  }

  if (player.hunger >= 100) {
    player.hunger = 0;
    despiteExit([&] { die(ctx, kDeathHunger); });
  }

  // Each step below leaves either the snapshot (u%07d.sts, with the online flag, for the
  // recovery) or the record written in the user file: the player's files go only after the
  // write-back.
  CrashPoints crash = ctx.crashPoints();
  crash.step("leaving begun, nothing written");

  bool written = false;
  {
    // No maintenance may renumber the player between the write-back at his number and the
    // removal of his flag files; one that completed since his last save is taken up first. The
    // hold ends before anything waits for the caller.
    const PlayerStore::MaintenanceHold hold = store.holdOffMaintenance();
    const int me = store.userNumber();

    // From here on nothing waits on other nodes' notices: the player is leaving.
    store.setBusy(true);

    ctx.display->showText("\n\r\n\r`@R`4eturning you to `@");
    ctx.display->showText(kit.info().bbsName);
    ctx.display->showText("`4...");

    kit.info().userName = ctx.savedCallerName;

    store.enterFlagDir();
    const std::string &flags = store.flagDir();
    store.deleteFiles(nodeListName('M', kit.info().node));
    store.deleteFiles(nodeListName('F', kit.info().node));

    // No trade with this player runs from here to the removal of his files: a winner writing
    // his weapon exchange waits, then finds him gone and changes his stored record instead.
    // Loot in transit to him is collected first.
    const TradeLock trades(store);

    // A weapon exchange after an online fight: weapon and disease, one byte each (the file goes
    // with the others once the record holding them is written).
    const std::string swp = userFileName(me, "swp");
    if (nameExists(flags, swp)) {
      File file = openFile(store.flagPath(swp), OpenMode::kRead);
      uint8_t bytes[2];
      if (file && readLocked(bytes, sizeof bytes, 1, file) == 1)
        applySwapBytes(player, bytes);
    }

    written = writeBack(ctx, crash);
    crash.step("the write-back over (online flag and login given up when it succeeded)");

    if (written) {
      removePlayerFiles(store, {});
      crash.step("the player's files removed");
    }
    store.enterGameDir();
  }
  if (!written) {
    // The snapshot stays for the recovery (gp3077 -CR). Told with no lock or hold left.
    despiteExit([&] {
      ctx.display->showText("\n\r");
      ctx.display->showText("Unable to update your user record file.\n\r");
      ctx.display->pause();
    });
  }

  if (!ctx.settings.singleNodeOnly)
    noticeOnlinePlayers(ctx, kNoticeLeft, player.name.view());

  if (!ctx.settings.noScoreFiles) {
    ctx.texts->showLine(kLineWritingBulletins, 2, 0);
    writeScoreBulletins(ctx);
    ctx.texts->showLine(kLineBulletinsDone, 0, 1);
  }
  store.enterGameDir();
}

void installLeaveDoor(DoorContext &ctx) {
  ctx.kit->hooks().exitHook = [&ctx] { leaveDoor(ctx); };
}

} // namespace gp
