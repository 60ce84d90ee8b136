// A door context for fights: the scripted kit over a scratch game directory with the real text
// files and the generated enemy files, a logged-in player made ready to fight, and the exit hook
// of a real door run (so that a beaten or busted player is written back as the door leaves).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/random.h"
#include "game/news/news.h"
#include "game/session/leave_door.h"
#include "tests/points/game_world.h"

namespace gp::testing {

class CombatWorld : public GameWorld {
public:
  explicit CombatWorld(bool rip = false) : GameWorld({5000, 0}, 1, rip) {
    for (const char *name : {"GPENM.IDX", "GPENM.DAT"}) {
      std::filesystem::copy_file(std::string(GP_BINARY_DIR) + "/data/" + name, dir.file(name));
    }
    UserRecord &p = player();
    p.name.set("Rocky");
    p.loseLine.set("I'll be back");
    p.level = 0;
    p.points = 0;
    p.identity = 0;
    p.strength = 5;
    p.defense = 4;
    p.hitPoints = 15;
    p.maxHitPoints = 15;
    p.fightsLeft = 20;
    p.money = 1000;
    p.throwing = 10;
    p.punching = 10;
    p.kicking = 20;
    ctx.store->savePlayer();
    installLeaveDoor(ctx);
  }

  // Runs the action; the errorlevel when it ended the door, none when it returned.
  std::optional<int> run(const std::function<void()> &action) {
    try {
      action();
    } catch (const DoorExit &exit) {
      return exit.errorlevel;
    }
    return std::nullopt;
  }

  // The player as GP3077.USR holds him (written there when the door is left).
  UserRecord stored() { return readUsers(dir.file("GP3077.USR")).at(static_cast<size_t>(me())); }

  std::vector<NewsEntry> news() {
    std::vector<NewsEntry> out;
    const auto bytes = readBytes(ctx.store->gamePath(kNewsTodayName));
    for (size_t off = 0; off + NewsEntry::kSize <= bytes.size(); off += NewsEntry::kSize)
      out.push_back(NewsEntry::decode(
          std::span<const uint8_t, NewsEntry::kSize>(bytes.data() + off, NewsEntry::kSize)));
    return out;
  }
};

// The first seed from `from` on whose draws satisfy the predicate (given a fresh generator).
inline uint32_t seedWhere(const std::function<bool(Random &)> &wanted, uint32_t from = 1) {
  for (uint32_t seed = from;; ++seed) {
    Random r(seed);
    if (wanted(r))
      return seed;
  }
}

} // namespace gp::testing
