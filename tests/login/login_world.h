// A door context over the scripted kit in a scratch game directory with the real text files,
// before login (busy, nobody logged in) or with a player logged in. Players can be put into the
// user and score files first.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/dosfs.h"
#include "common/player_store.h"
#include "common/records.h"
#include "game/door/door_context.h"
#include "game/mail/mail.h"
#include "kitlayer/display.h"
#include "kitlayer/scripted_kit.h"
#include "tests/common/store_fixture.h"

namespace gp::testing {

// A record as a player of some days has it.
inline UserRecord veteran(const std::string &bbsName, const std::string &name, int slot) {
  UserRecord r;
  r.bbsName.set(bbsName);
  r.name.set(name);
  r.scoreSlot = static_cast<int16_t>(slot);
  r.hitPoints = 9;
  r.maxHitPoints = 15;
  r.money = 75;
  r.strength = 5;
  r.defense = 4;
  r.throwing = 10;
  r.punching = 10;
  r.kicking = 20;
  return r;
}

class LoginWorld {
public:
  explicit LoginWorld(const std::vector<UserRecord> &players = {}, bool rip = false) {
    for (const char *name : {"LINES.DAT", "MENUS.DAT", "LINES.RIP", "MENUS.RIP", "GPINSTR.ASC"})
      std::filesystem::copy_file(std::string(GP_SOURCE_DIR) + "/data/" + name, dir.file(name));
    if (!players.empty())
      setPlayers(players);
    auto scripted = std::make_unique<ScriptedKit>();
    kit = scripted.get();
    ctx.kit = std::move(scripted);
    ctx.gameDirectory = dir.path();
    ctx.display = std::make_unique<Display>(*ctx.kit, ctx.settings, ctx.random, kit->clock());
    ctx.display->setRipMode(rip);
    ctx.store = std::make_unique<PlayerStore>(ctx.settings, dir.path());
    ctx.store->setUserNumber(kNobody);
    ctx.store->setBusy(true);
    ctx.display->hooks().isBusy = [this] { return ctx.store->busy(); };
    ctx.texts = std::make_unique<Texts>(*ctx.display, dir.path());
    ctx.texts->connectDisplay();
    ctx.texts->buildLineIndex();
    ctx.texts->loadCache();
    ctx.texts->buildMenuIndex();
  }

  // Players i in record i and score slot i (their scoreSlot fields are set to match).
  void setPlayers(std::vector<UserRecord> players) {
    std::vector<ScoreRecord> scores;
    for (size_t i = 0; i < players.size(); ++i) {
      players[i].scoreSlot = static_cast<int16_t>(i);
      scores.push_back(ScoreRecord::fromPlayer(players[i], static_cast<int>(i), false));
    }
    writeUsers(dir.file("GP3077.USR"), players);
    writeScores(dir.file("GP3077.SCR"), scores);
  }

  // Player u logged in as the start-up leaves him (not busy, mail hooks in place).
  void logIn(int u) {
    ctx.store->player() = users().at(static_cast<size_t>(u));
    ctx.store->setUserNumber(u);
    ctx.store->setBusy(false);
    installMailHooks(ctx);
  }

  UserRecord &player() { return ctx.store->player(); }
  std::vector<UserRecord> users() { return readUsers(dir.file("GP3077.USR")); }
  std::vector<ScoreRecord> scores() { return readScores(dir.file("GP3077.SCR")); }

  // Line n as the caller reads it.
  std::string line(int n) { return stripCodes(ctx.texts->lineText(n).value_or("?")); }
  size_t find(std::string_view text, size_t from = 0) const { return kit->text().find(text, from); }
  bool shows(std::string_view text) const { return find(text) != std::string::npos; }
  int count(std::string_view text) const {
    int n = 0;
    for (size_t at = find(text); at != std::string::npos; at = find(text, at + 1))
      ++n;
    return n;
  }

  // Runs a step of the door that may end it; returns the errorlevel, or -1 when it returned.
  template <typename Step> int run(Step step) {
    try {
      step();
    } catch (const DoorExit &exit) {
      return exit.errorlevel;
    }
    return -1;
  }

  ScratchDir dir;
  DoorContext ctx;
  ScriptedKit *kit = nullptr;
};

// The notes of a player's note file (u%07d.omg: typed lines and notices), in order.
inline std::vector<OnlineNote> notesIn(const std::string &path) {
  std::vector<OnlineNote> notes;
  const auto bytes = readBytes(path);
  for (size_t off = 0; off + OnlineNote::kSize <= bytes.size(); off += OnlineNote::kSize)
    notes.push_back(OnlineNote::decode(
        std::span<const uint8_t, OnlineNote::kSize>(bytes.data() + off, OnlineNote::kSize)));
  return notes;
}

} // namespace gp::testing
