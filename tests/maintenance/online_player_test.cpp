// Players who are in the game while the daily maintenance runs: never removed, never written
// over another player, given exactly the new day an offline player gets, and only by a run that
// completed.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/maintenance_claim.h"
#include "game/mail/mail.h"
#include "tests/maintenance/maint_world.h"

namespace gp::testing {
namespace {

class OnlinePlayer : public MaintWorld {
protected:
  // The node's next operation on a shared file (it takes up a completed run there).
  void touchFiles(Node &n) {
    n.store().enterGameDir();
    auto f = n.store().openShared("GP3077.USR", OpenMode::kRead);
    EXPECT_TRUE(f.has_value());
  }

  // Two players alike in every field the new day touches (bank, hotel, days away).
  static UserRecord twin(int i, uint8_t hotelDays = 2, uint8_t status = 0) {
    UserRecord r = player(i, 10);
    r.bank = 52;
    r.hotel = 1;
    r.hotelDays = hotelDays;
    r.status = status;
    r.hitPoints = 3;
    r.maxHitPoints = 30;
    r.newDays = 2;
    return r;
  }

  // Every player once, by BBS name.
  std::map<std::string, UserRecord> byName() {
    std::map<std::string, UserRecord> out;
    for (const UserRecord &r : users())
      EXPECT_TRUE(out.emplace(std::string(r.bbsName.view()), r).second) << r.bbsName.view();
    return out;
  }
};

// Player 0 logged in with newDays at the limit: in the user file he looks idle. Whether his node
// has shown him online yet (past the entry menu, his online flag held) or not, the maintenance
// must not remove him (nor purge his mail), and his node must never write over the player who
// holds his old number.
TEST_F(OnlinePlayer, IdleLookingPlayerInTheGameIsNeverLostNorWrittenOverAnother) {
  struct Case {
    const char *name;
    bool flagShown; // the node holds his online flag (he entered the game)
  };
  for (const Case &c : {Case{"entered the game", true}, Case{"at the entry menu", false}}) {
    SCOPED_TRACE(c.name);
    clearGame();
    std::vector<UserRecord> p = {player(0, 50), player(1, 10), player(2, 20)};
    p[0].newDays = int16_t(settings.deleteAfter);
    p[1].money = 111;
    p[2].money = 222;
    setPlayers(p);
    writeInt16(dir.file("GPGAME.DAY"), 7);
    auto a = node();
    a->logIn(0);
    // The day start zeroes newDays in the node's live record.
    a->store().player().newDays = 0;
    a->store().player().money = 999;
    a->store().savePlayer();
    if (!c.flagShown) {
      // Before the entry the node has no online flag, only the player logged in.
      std::filesystem::remove(dir.file("u0000000.on"));
      std::filesystem::remove(dir.file("u0000000.sts"));
    }
    {
      // A letter waiting for him.
      auto sender = node();
      sender->logIn(1);
      MailEntry letter = MailEntry::between(users()[1], users()[0], kMailLetter);
      const std::array<MessageLine, 1> lines = {messageLine("still here?")};
      ASSERT_TRUE(postMail(sender->ctx, letter, lines, 0));
    }

    maintain(true);
    const auto during = byName();
    ASSERT_TRUE(during.count("Caller 0")) << "a logged-in player was removed";
    const auto index = readBytes(dir.file("GP3077.MSX"));
    ASSERT_EQ(index.size(), MailEntry::kSize) << "his letter was purged";

    touchFiles(*a);
    a->store().player().money = 1000;
    ASSERT_TRUE(a->store().writeUserRecord(true));

    const auto after = byName();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after.at("Caller 0").money, 1000u);
    EXPECT_EQ(after.at("Caller 1").money, 111u);
    EXPECT_EQ(after.at("Caller 2").money, 222u);
    const auto u = users();
    const int me = a->store().userNumber();
    ASSERT_TRUE(me >= 0 && size_t(me) < u.size());
    EXPECT_EQ(u[size_t(me)].bbsName.view(), "Caller 0");
    a->store().savePlayer();
    expectConsistent();
  }
}

// Two players alike in every field the new day touches, one offline and one online: after one
// or two runs, and the online player's node taking them up and writing him back, both records
// agree. Nothing is taken up twice.
TEST_F(OnlinePlayer, OnlinePlayerGetsExactlyTheNewDayOfAnOfflinePlayer) {
  struct Case {
    const char *name;
    int runs;
    uint8_t hotelDays;
    uint8_t status;
  };
  const Case cases[] = {
      {"one run, hotel nights left", 1, 2, 0},
      {"one run, last hotel night", 1, 0, 0},
      {"two runs, hotel ends on the second", 2, 1, 0},
      {"two runs, unconscious", 2, 3, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    clearGame();
    setPlayers({twin(0, c.hotelDays, c.status), twin(1, c.hotelDays, c.status)});
    writeInt16(dir.file("GPGAME.DAY"), 3);
    auto a = node();
    a->logIn(1);
    for (int run = 0; run < c.runs; ++run)
      maintain(true);
    touchFiles(*a);
    touchFiles(*a); // nothing more to take up
    ASSERT_TRUE(a->store().writeUserRecord(true));

    const auto u = users();
    ASSERT_EQ(u.size(), 2u);
    const UserRecord &offline = u[0].bbsName.view() == "Caller 0" ? u[0] : u[1];
    const UserRecord &online = u[0].bbsName.view() == "Caller 0" ? u[1] : u[0];
    EXPECT_GT(offline.bank, 52u);
    EXPECT_EQ(online.bank, offline.bank);
    EXPECT_EQ(online.newDays, offline.newDays);
    EXPECT_EQ(online.hotel, offline.hotel);
    EXPECT_EQ(online.hotelDays, offline.hotelDays);
    EXPECT_EQ(online.status, offline.status);
    EXPECT_EQ(online.hitPoints, offline.hitPoints);
  }
}

// A run during a visit pays the day's interest on the balance it saw (what the node had
// published), not on what is in the bank when the node takes the run up: a deposit made after
// the run earns nothing from it, a withdrawal made after it loses nothing.
TEST_F(OnlinePlayer, BankInterestOfARunIsPaidOnTheBalanceAtTheRun) {
  struct Case {
    const char *name;
    int64_t afterRun; // moved into (+) or out of (-) the bank after the run
    uint32_t bankAfter;
  };
  const Case cases[] = {
      {"deposit after the run", 9000, 1000 + 100 + 9000}, // the world's interest is 10%
      {"withdrawal after the run", -1000, 100},
      {"nothing moved", 0, 1100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    clearGame();
    UserRecord r = player(0, 10);
    r.bank = 1000;
    setPlayers({r, player(1, 5)});
    writeInt16(dir.file("GPGAME.DAY"), 3);
    auto a = node();
    a->logIn(0);
    maintain(true);
    // The bank's move, made in the live record before the save that takes the run up.
    UserRecord &live = a->store().player();
    live.bank = static_cast<uint32_t>(live.bank + c.afterRun);
    live.money = static_cast<uint32_t>(live.money - c.afterRun);
    a->store().savePlayer();
    EXPECT_EQ(a->store().player().bank, c.bankAfter);
  }
}

// A run killed at any point of its work, then recovered: whatever day the offline twin got (none
// when the run died before its new user file, one after), the online twin gets from his node.
TEST_F(OnlinePlayer, RunKilledAtAnyStepGivesOnlinePlayersNoDayTheOthersMissed) {
  for (int step = 1;; ++step) {
    clearGame();
    setPlayers({twin(0), twin(1)});
    writeInt16(dir.file("GPGAME.DAY"), 3);
    auto a = node();
    a->logIn(1);
    const int status = inChild([&] {
      auto m = node();
      crashAt(*m, step);
      dailyMaintenance(m->ctx, true);
    });
    SCOPED_TRACE(crashedAt(step));
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (killed) {
      auto r = node();
      recoveryRun(r->ctx);
    }
    touchFiles(*a);
    ASSERT_TRUE(a->store().writeUserRecord(true));

    const auto u = users();
    ASSERT_EQ(u.size(), 2u);
    const UserRecord &offline = u[0].bbsName.view() == "Caller 0" ? u[0] : u[1];
    const UserRecord &online = u[0].bbsName.view() == "Caller 0" ? u[1] : u[0];
    EXPECT_EQ(online.bank, offline.bank);
    EXPECT_EQ(online.newDays, offline.newDays);
    EXPECT_EQ(online.hotelDays, offline.hotelDays);
    // Told by the run's notice or found by his save, his node knows the slot of his entry.
    const auto entries = scores();
    const int slot = a->store().player().scoreSlot;
    ASSERT_TRUE(slot >= 0 && slot < int(entries.size()));
    EXPECT_EQ(entries[size_t(slot)].userNumber, a->store().userNumber());
    if (!killed || HasFatalFailure() || step > 100)
      break;
  }
}

// A claim withdrawn before its run began (the wait for the nodes' holds ran out) is no new day
// for the nodes that waited for it; a run that completes while they wait is, once.
TEST_F(OnlinePlayer, NodesWaitingForAClaimTakeUpOnlyACompletedRun) {
  for (const bool completes : {false, true}) {
    SCOPED_TRACE(completes ? "run completes" : "claim withdrawn");
    UserRecord p0 = player(0, 10);
    p0.hotel = 1;
    p0.hotelDays = 2;
    p0.bank = 100;
    setPlayers({p0, player(1, 20)});
    writeInt16(dir.file("GPGAME.DAY"), 5);
    auto a = node();
    a->logIn(0);

    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(go[0]);
      if (completes) {
        auto m = node();
        // The run claims, then waits a moment for the node below to start waiting.
        MaintenanceClaim early;
        early.create(m->store().flagDir());
        (void)!write(go[1], "x", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        early.remove();
        dailyMaintenance(m->ctx, true);
      } else {
        MaintenanceClaim claim;
        claim.create(dir.path());
        (void)!write(go[1], "x", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        claim.remove(); // given up: nothing was changed
      }
      _exit(0);
    }
    close(go[1]);
    char c;
    ASSERT_EQ(read(go[0], &c, 1), 1);
    close(go[0]);
    a->store().waitForMaintenance();
    if (completes) {
      // The run may still be at work when the early claim goes: the node's next hold waits.
      int status = 0;
      waitpid(child, &status, 0);
      touchFiles(*a);
    }
    const UserRecord &live = a->store().player();
    EXPECT_EQ(live.newDays, completes ? 1 : 0);
    EXPECT_EQ(live.hotelDays, completes ? 1 : 2);
    EXPECT_EQ(live.bank, completes ? 110u : 100u);
    EXPECT_EQ(gameDay(), completes ? 6 : 5);
    waitpid(child, nullptr, 0);
  }
}

} // namespace
} // namespace gp::testing
