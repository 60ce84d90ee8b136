// A fight's loot and weapons between two players while either node is killed at every step of
// the trade: once the next login, the next maintenance or the recovery has run, the money (in
// hand, in the bank, in transit) and the weapons are where they were or where the fight puts
// them, exactly once, whatever renumbering came between.
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include "game/player/trades.h"
#include "game/session/leave_door.h"
#include "game/session/login.h"
#include "tests/maintenance/maint_world.h"

namespace gp::testing {
namespace {

constexpr uint32_t kWinnerMoney = 100;
constexpr uint32_t kLoserMoney = 5014;
constexpr uint32_t kBank = 7;
constexpr uint8_t kWinnerWeapon = 2;
constexpr uint8_t kLoserWeapon = 6;

class TradeCrash : public MaintWorld {
protected:
  // Winner "Caller 1" and loser "Caller 2"; "Caller 0", dead, goes at the next maintenance and
  // moves both down one number.
  void build() {
    clearGame();
    UserRecord dead = player(0, 900);
    dead.status = 2;
    UserRecord winner = player(1, 500);
    winner.money = kWinnerMoney;
    winner.bank = kBank;
    winner.weapon = kWinnerWeapon;
    UserRecord loser = player(2, 300);
    loser.money = kLoserMoney;
    loser.bank = kBank;
    loser.weapon = kLoserWeapon;
    setPlayers({dead, winner, loser});
  }

  std::optional<UserRecord> named(const std::string &bbsName) {
    for (const UserRecord &r : users())
      if (r.bbsName.view() == bbsName)
        return r;
    return std::nullopt;
  }
  uint64_t money() {
    uint64_t total = 0;
    for (const UserRecord &r : users())
      total += uint64_t(r.money) + r.bank;
    return total;
  }
  std::vector<int> weapons() {
    std::vector<int> out;
    for (const std::string name : {"Caller 1", "Caller 2"})
      out.push_back(named(name) ? named(name)->weapon : -1);
    std::sort(out.begin(), out.end());
    return out;
  }

  // What finds the notes of a killed node: that player's next login (he leaves again at once),
  // the maintenance (which renumbers both), or the sysop's recovery.
  void settle(Settle how, const std::string &bbsName) {
    auto n = node();
    switch (how) {
    case Settle::kLogin: {
      n->ctx.kit->info().userName = bbsName;
      ASSERT_TRUE(findOrCreatePlayer(n->ctx));
      n->store().setBusy(false);
      leaveDoor(n->ctx);
      break;
    }
    case Settle::kMaintenance:
      dailyMaintenance(n->ctx, true);
      break;
    case Settle::kRecovery:
      recoveryRun(n->ctx);
      break;
    }
  }

  void expectConserved(bool weaponsToo) {
    EXPECT_EQ(money(), uint64_t(kWinnerMoney) + kLoserMoney + 2 * kBank);
    if (weaponsToo) {
      EXPECT_EQ(weapons(), (std::vector<int>{kWinnerWeapon, kLoserWeapon}));
    }
    EXPECT_TRUE(matchingNames(dir.path(), kTradeNotePattern).empty())
        << matchingNames(dir.path(), kTradeNotePattern).front();
  }

  // Runs fn(step) in a child killed at that step, for each step in turn until it runs through;
  // after each kill `after` settles and checks.
  void killAtEveryStep(const std::function<void(int)> &fn, const std::function<void(int)> &after) {
    for (int step = 1;; ++step) {
      build();
      const int status = inChild([&] { fn(step); });
      SCOPED_TRACE(crashedAt(step));
      const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      if (!killed) {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_GT(step, 3); // the trade has its steps
        after(0);
        break;
      }
      after(step);
      if (HasFailure() || step > 30)
        break;
    }
  }
};

// The loser of a fight between nodes, killed at each step of giving up his money; the winner's
// node then collects what is in transit, as at his next strike file or his leaving.
TEST_F(TradeCrash, LiveFightLoserKilledAtEveryStep) {
  for (Settle how : {Settle::kLogin, Settle::kMaintenance, Settle::kRecovery}) {
    SCOPED_TRACE(settleName(how));
    killAtEveryStep(
        [&](int step) {
          auto n = node();
          n->logIn(2);
          crashAt(*n, step);
          giveUpLoot(n->ctx, users()[1]);
        },
        [&](int) {
          settle(how, "Caller 2");
          {
            auto w = node();
            const auto found = named("Caller 1");
            ASSERT_TRUE(found);
            w->ctx.kit->info().userName = "Caller 1";
            ASSERT_TRUE(findOrCreatePlayer(w->ctx));
            w->logIn(w->store().userNumber());
            collectLoot(w->ctx);
            leaveDoor(w->ctx);
          }
          expectConserved(false);
          const auto loser = named("Caller 2");
          ASSERT_TRUE(loser);
          // Beaten and stored so, or not beaten at all: never both rich and beaten.
          if (loser->status == 1) {
            EXPECT_EQ(loser->money, 0u);
          } else {
            EXPECT_EQ(loser->money, kLoserMoney);
          }
        });
  }
}

// The winner killed at each step of collecting the loser's money.
TEST_F(TradeCrash, LiveFightWinnerKilledAtEveryStep) {
  for (Settle how : {Settle::kLogin, Settle::kMaintenance, Settle::kRecovery}) {
    SCOPED_TRACE(settleName(how));
    killAtEveryStep(
        [&](int step) {
          auto n = node();
          n->logIn(1);
          {
            auto l = node();
            l->logIn(2);
            ASSERT_EQ(giveUpLoot(l->ctx, users()[1]), kLoserMoney);
            leaveDoor(l->ctx);
          }
          crashAt(*n, step);
          ASSERT_EQ(collectLoot(n->ctx), kLoserMoney);
        },
        [&](int) {
          settle(how, "Caller 1");
          expectConserved(false);
          EXPECT_EQ(named("Caller 2")->money, 0u);
          EXPECT_EQ(named("Caller 1")->money, kWinnerMoney + kLoserMoney);
        });
  }
}

// The attacker of a sleeping player killed at each step of taking his money.
TEST_F(TradeCrash, SleepingWinKilledAtEveryStep) {
  for (Settle how : {Settle::kLogin, Settle::kMaintenance, Settle::kRecovery}) {
    SCOPED_TRACE(settleName(how));
    killAtEveryStep(
        [&](int step) {
          auto n = node();
          n->logIn(1);
          crashAt(*n, step);
          ASSERT_EQ(takeFromSleeper(n->ctx, 2, users()[2], -3), kLoserMoney);
        },
        [&](int step) {
          settle(how, "Caller 1");
          expectConserved(false);
          const auto victim = named("Caller 2");
          ASSERT_TRUE(victim);
          if (victim->status == 1) {
            EXPECT_EQ(victim->money, 0u);
            EXPECT_EQ(named("Caller 1")->money, kWinnerMoney + kLoserMoney);
          } else {
            EXPECT_EQ(victim->money, kLoserMoney);
          }
          if (step == 0) {
            EXPECT_EQ(victim->status, 1);
            EXPECT_EQ(victim->hitPoints, -3);
          }
        });
  }
}

// The winner killed at each step of exchanging weapons with a loser who sleeps, and with one
// whose node still runs (his weapon goes through u%07d.swp, which his node takes at leaving or,
// killed too, the recovery takes for him).
TEST_F(TradeCrash, WeaponExchangeKilledAtEveryStep) {
  for (const bool loserRunning : {false, true}) {
    for (Settle how : {Settle::kLogin, Settle::kMaintenance, Settle::kRecovery}) {
      if (loserRunning && how == Settle::kMaintenance)
        continue; // the loser's node is gone only after the maintenance's renumbering
      SCOPED_TRACE(std::string(loserRunning ? "loser in the game, " : "loser asleep, ") +
                   settleName(how));
      killAtEveryStep(
          [&](int step) {
            File held;
            if (loserRunning) {
              held = nodeRunning(2);
              auto l = node();
              l->logIn(2);
            }
            auto n = node();
            n->logIn(1);
            crashAt(*n, step);
            ASSERT_TRUE(exchangeWeapons(n->ctx, 2, users()[2], 0));
          },
          [&](int) {
            if (loserRunning) {
              // The loser's node died too; his snapshot and .swp are all that is left.
              auto r = node();
              recoveryRun(r->ctx);
            }
            settle(how, "Caller 1");
            expectConserved(true);
          });
    }
  }
}

} // namespace
} // namespace gp::testing
