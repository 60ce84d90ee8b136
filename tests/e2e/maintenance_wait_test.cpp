// Real doors waiting for a daily maintenance: a hang-up, SIGHUP or SIGTERM still ends the door
// within seconds, and a claim whose run died is recovered by the first waiting door, once, after
// which every door goes on.
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/maintenance_claim.h"
#include "common/records.h"
#include "tests/e2e/caller_driver.h"
#include "tests/e2e/game_files.h"
#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {

using std::chrono::milliseconds;

void storeNamedPlayers(const GameDir &dir, const std::vector<std::string> &names) {
  std::vector<UserRecord> players;
  for (size_t i = 0; i < names.size(); ++i) {
    UserRecord r;
    r.bbsName.set(names[i]);
    r.name.set(names[i]);
    r.scoreSlot = static_cast<int16_t>(i);
    r.hitPoints = 5;
    r.maxHitPoints = 15;
    r.fightsLeft = 3;
    r.money = static_cast<uint32_t>(100 + i);
    players.push_back(r);
  }
  storePlayers(dir, players);
}

std::vector<std::string> namesIn(const GameDir &dir) {
  std::vector<std::string> out;
  for (const UserRecord &r : usersIn(dir))
    out.emplace_back(r.bbsName.view());
  return out;
}

// The status screen, whose files the door opens: it waits for a claimed maintenance first.
void showStatus(CallerDriver &c) { c.key("y"); }
// From the status screen's pause back to the entry menu.
void backToEntryMenu(CallerDriver &c) {
  ASSERT_TRUE(c.expect(kLinePressEnter, milliseconds(10000)));
  c.enter();
  ASSERT_TRUE(c.expect("menu ENTRY_2"));
}

TEST(MaintenanceWait, HangUpOrSignalEndsTheDoorWithinSeconds) {
  enum class End { kHangUp, kSighup, kSigterm };
  for (const End end : {End::kHangUp, End::kSighup, End::kSigterm}) {
    SCOPED_TRACE(static_cast<int>(end));
    GameDir dir;
    storeNamedPlayers(dir, {"Neo"});
    Session neo(dir, "Neo", 1);
    neo.toEntryMenu();
    // A maintenance claims the run and is slow to start (its 40-second wait for the nodes).
    MaintenanceClaim claim;
    ASSERT_TRUE(claim.create(dir.path()));
    showStatus(neo);
    ASSERT_TRUE(neo.expect(kLineMaintenanceWait)); // waiting for the maintenance
    neo.door().pumpFor(milliseconds(300));
    switch (end) {
    case End::kHangUp:
      neo.door().hangUp();
      break;
    case End::kSighup:
      kill(neo.door().pid(), SIGHUP);
      break;
    case End::kSigterm:
      kill(neo.door().pid(), SIGTERM);
      break;
    }
    EXPECT_EQ(neo.door().waitExit(milliseconds(5000)), 10);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"Neo"});
    claim.remove();
  }
}

TEST(MaintenanceWait, DeadClaimIsRecoveredOnceByAWaitingDoorAndEveryoneGoesOn) {
  GameDir dir;
  storeNamedPlayers(dir, {"Neo", "Bob"});
  Session neo(dir, "Neo", 1);
  Session bob(dir, "Bob", 2);
  neo.toEntryMenu();
  bob.toEntryMenu();
  MaintenanceClaim claim;
  ASSERT_TRUE(claim.create(dir.path()));
  showStatus(neo);
  showStatus(bob);
  ASSERT_TRUE(neo.expect(kLineMaintenanceWait));
  ASSERT_TRUE(bob.expect(kLineMaintenanceWait));
  neo.door().pumpFor(milliseconds(300));
  // The run is killed: its claim stays, nobody holds it.
  claim.release();
  backToEntryMenu(neo);
  backToEntryMenu(bob);
  EXPECT_FALSE(dir.exists("MAINT.RUN"));
  // The recovery ran in exactly one of them (its first progress line, line 24).
  auto recoveries = [](const std::string &out) {
    int n = 0;
    for (size_t at = out.find(fixtureLine(kLineRecovery)); at != std::string::npos;
         at = out.find(fixtureLine(kLineRecovery), at + 1))
      n += !(at + 7 < out.size() && std::isdigit(static_cast<unsigned char>(out[at + 7])));
    return n;
  };
  EXPECT_EQ(recoveries(neo.door().output()) + recoveries(bob.door().output()), 1);
  // Both play on and leave.
  for (Session *c : {&neo, &bob}) {
    c->door().sendKeys("q");
    EXPECT_EQ(c->door().waitExit(milliseconds(10000)), 10);
  }
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"Neo", "Bob"}));
}

} // namespace
} // namespace gp::e2e
