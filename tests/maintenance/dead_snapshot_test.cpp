// A node killed in the game leaves its player's newest state in his snapshot (u%07d.sts) and his
// online flag, held by nobody. Whichever meets it first (his next login, the maintenance, the
// recovery, the guarded write of another node or the sysop's editor) takes that state in: the
// killed visit counts, and the snapshot never comes back over a later change.
#include <functional>

#include "game/session/login.h"
#include "tests/maintenance/maint_world.h"

namespace gp::testing {
namespace {

constexpr uint32_t kStoredMoney = 75;
constexpr uint32_t kVisitMoney = 999;

class DeadSnapshot : public MaintWorld {
protected:
  // Player 1 ("Caller 1") was in the game on a node that died: his record holds 75, his
  // snapshot (written by the killed visit, which may be long ago) 999.
  void build() {
    clearGame();
    UserRecord a = player(0, 500);
    UserRecord b = player(1, 100);
    b.money = kStoredMoney;
    setPlayers({a, b});
    UserRecord visit = users()[1];
    visit.money = kVisitMoney;
    visit.fightsLeft = 3;
    std::array<uint8_t, UserRecord::kSize> bytes{};
    visit.encode(bytes);
    writeBytes(flag("u0000001.sts"), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    touch(flag("u0000001.on"));
    // The user file written after the snapshot (another player left meanwhile): the snapshot
    // is still this player's newest state.
    ageSnapshot();
  }
  void ageSnapshot() {
    const auto old = std::filesystem::last_write_time(flag("u0000001.sts")) - std::chrono::hours(1);
    std::filesystem::last_write_time(flag("u0000001.sts"), old);
  }
};

TEST_F(DeadSnapshot, WhoeverMeetsItFirstTakesTheKilledVisitIn) {
  struct Way {
    const char *name;
    std::function<uint32_t()> meet; // the player's money as the way leaves it
  };
  const Way ways[] = {
      {"his next login",
       [this] {
         auto n = node();
         n->ctx.kit->info().userName = "Caller 1";
         EXPECT_TRUE(findOrCreatePlayer(n->ctx));
         EXPECT_EQ(n->store().player().fightsLeft, 3);
         return n->store().player().money;
       }},
      {"the maintenance",
       [this] {
         maintain(true);
         return users().at(1).money;
       }},
      {"the recovery",
       [this] {
         auto n = node();
         recoveryRun(n->ctx);
         return users().at(1).money;
       }},
      {"another node's guarded write",
       [this] {
         auto n = node();
         n->logIn(0);
         const UserRecord who = users().at(1);
         EXPECT_EQ(n->store().changeStoredPlayer(1, who, [](UserRecord &r) { r.bank += 1; }),
                   PlayerStore::StoredChange::kWritten);
         EXPECT_EQ(users().at(1).bank, 1u);
         EXPECT_EQ(users().at(1).fightsLeft, 3);
         EXPECT_FALSE(has("u0000001.sts"));
         // Nothing puts the older visit back afterwards.
         auto cr = node();
         recoveryRun(cr->ctx);
         EXPECT_EQ(users().at(1).bank, 1u);
         return users().at(1).money;
       }},
  };
  for (const Way &way : ways) {
    SCOPED_TRACE(way.name);
    build();
    EXPECT_EQ(way.meet(), kVisitMoney);
    expectConsistent(way.name);
  }
}

} // namespace
} // namespace gp::testing
