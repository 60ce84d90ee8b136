// A door context for the street: the scripted kit over a scratch game directory with the real
// text files, a logged-in player with money in his pockets, and the exit hook of a real door run
// (so that a busted player or one who went to sleep is written back as the door leaves).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/random.h"
#include "game/mail/mail.h"
#include "game/news/news.h"
#include "game/session/leave_door.h"
#include "tests/points/game_world.h"

namespace gp::testing {

class StreetWorld : public GameWorld {
public:
  // Three players: 0 (female), 1 (male, logged in), 2 (female).
  explicit StreetWorld(bool rip = false) : GameWorld({5000, 1000, 300}, 1, rip) {
    UserRecord &p = player();
    p.name.set("Rocky");
    p.level = 1;
    p.points = 600;
    p.hitPoints = 20;
    p.maxHitPoints = 40;
    p.money = 1000;
    p.sexTurns = 3;
    p.hunger = 20;
    p.poisonsLeft = 1;
    p.bombsLeft = 1;
    p.throwing = 10; // no abilities to hand out on entering the main menu
    p.sex = 0;
    ctx.store->savePlayer();
    std::vector<UserRecord> users = readUsers(dir.file("GP3077.USR"));
    users[0].sex = 1;
    users[0].name.set("`@Sally");
    users[2].sex = 1;
    users[2].name.set("Sue");
    users[1] = p;
    writeUsers(dir.file("GP3077.USR"), users);
    std::vector<ScoreRecord> scores = readScores(dir.file("GP3077.SCR"));
    for (ScoreRecord &s : scores) {
      s.sex = users[static_cast<size_t>(s.userNumber)].sex;
      s.name = users[static_cast<size_t>(s.userNumber)].name;
    }
    writeScores(dir.file("GP3077.SCR"), scores);
    installLeaveDoor(ctx);
  }

  // Pins the game's random numbers.
  void seed(uint32_t s) { ctx.random.seed(s); }

  // Runs the action with the keys queued; the errorlevel when it ended the door, none when it
  // returned.
  std::optional<int> run(std::string_view keys, const std::function<void()> &action) {
    kit->queueKeys(keys);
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

  std::vector<MailEntry> mail() {
    std::vector<MailEntry> out;
    const std::string path = ctx.store->gamePath(kMailIndexName);
    if (!exists(path))
      return out;
    const auto bytes = readBytes(path);
    for (size_t off = 0; off + MailEntry::kSize <= bytes.size(); off += MailEntry::kSize)
      out.push_back(MailEntry::decode(
          std::span<const uint8_t, MailEntry::kSize>(bytes.data() + off, MailEntry::kSize)));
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
