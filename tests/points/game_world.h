// A door context over the scripted kit in a scratch game directory with the real text files and
// a few players in the user and score files, one of them logged in. Used by the points, status
// and news tests.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/dosfs.h"
#include "common/player_store.h"
#include "common/records.h"
#include "game/door/door_context.h"
#include "kitlayer/display.h"
#include "kitlayer/scripted_kit.h"
#include "tests/common/store_fixture.h"

namespace gp::testing {

class GameWorld {
public:
  // Players i have points[i]; the score file lists them by points, most first. Player me is
  // logged in (not busy). flagSubdir: a flag directory of that name inside the game directory.
  explicit GameWorld(std::vector<uint32_t> points = {3000, 2000, 1000}, int me = 1,
                     bool rip = false, std::string flagSubdir = {}) {
    for (const char *name : {"LINES.DAT", "MENUS.DAT", "LINES.RIP", "MENUS.RIP"}) {
      std::filesystem::copy_file(std::string(GP_SOURCE_DIR) + "/data/" + name, dir.file(name));
    }
    std::vector<int> order;
    for (size_t i = 0; i < points.size(); ++i)
      order.push_back(static_cast<int>(i));
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return points[static_cast<size_t>(a)] > points[static_cast<size_t>(b)];
    });
    writeWorld(dir.path(), points, order);

    if (!flagSubdir.empty()) {
      std::filesystem::create_directory(dir.file(flagSubdir));
      ctx.settings.flagDirectory = flagSubdir;
    }
    auto scripted = std::make_unique<ScriptedKit>();
    kit = scripted.get();
    ctx.kit = std::move(scripted);
    ctx.gameDirectory = dir.path();
    ctx.display = std::make_unique<Display>(*ctx.kit, ctx.settings, ctx.random, kit->clock());
    ctx.display->setRipMode(rip);
    ctx.store = std::make_unique<PlayerStore>(ctx.settings, dir.path());
    ctx.display->hooks().isBusy = [this] { return ctx.store->busy(); };
    ctx.texts = std::make_unique<Texts>(*ctx.display, dir.path());
    ctx.texts->connectDisplay();
    ctx.texts->buildLineIndex();
    ctx.texts->loadCache();
    ctx.texts->buildMenuIndex();

    PlayerStore &store = *ctx.store;
    store.player() = readUsers(dir.file("GP3077.USR"))[static_cast<size_t>(me)];
    store.setUserNumber(me);
    store.setBusy(false);
    store.enterGameDir();
  }

  UserRecord &player() { return ctx.store->player(); }
  int me() const { return ctx.store->userNumber(); }

  // Line n as the caller reads it (codes removed).
  std::string line(int n) { return stripCodes(ctx.texts->lineText(n).value_or("")); }
  std::string cached(int slot) { return stripCodes(ctx.texts->cachedLine(slot)); }

  // The player as the node last published it (u%07d.sts in the flag directory).
  UserRecord published() {
    auto users = readUsers(ctx.store->flagPath(userFileName(me(), "sts")));
    return users.empty() ? UserRecord{} : users.front();
  }
  std::vector<ScoreRecord> scores() { return readScores(dir.file("GP3077.SCR")); }

  // Position of text in the transcript at or after from; npos when absent.
  size_t find(std::string_view text, size_t from = 0) const { return kit->text().find(text, from); }
  int count(std::string_view text) const {
    int n = 0;
    for (size_t at = find(text); at != std::string::npos; at = find(text, at + 1))
      ++n;
    return n;
  }
  // True when the texts appear in the transcript in this order.
  bool inOrder(const std::vector<std::string> &texts) const {
    size_t at = 0;
    for (const std::string &text : texts) {
      at = find(text, at);
      if (at == std::string::npos)
        return false;
      at += text.size();
    }
    return true;
  }

  ScratchDir dir;
  DoorContext ctx;
  ScriptedKit *kit = nullptr;
};

} // namespace gp::testing
