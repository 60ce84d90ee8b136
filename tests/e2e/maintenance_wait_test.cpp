// Real doors waiting for a daily maintenance: a hang-up, SIGHUP or SIGTERM still ends the door
// within seconds, and a claim whose run died is recovered by the first waiting door, once, after
// which every door goes on.
#include <signal.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "common/maintenance_claim.h"
#include "common/records.h"
#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void writePlayers(const GameDir &dir, const std::vector<std::string> &names) {
  std::string u;
  std::string s;
  for (size_t i = 0; i < names.size(); ++i) {
    UserRecord r;
    r.bbsName.set(names[i]);
    r.name.set(names[i]);
    r.scoreSlot = static_cast<int16_t>(i);
    r.hitPoints = 5;
    r.maxHitPoints = 15;
    r.fightsLeft = 3;
    r.money = static_cast<uint32_t>(100 + i);
    std::array<uint8_t, UserRecord::kSize> ub{};
    r.encode(ub);
    u.append(ub.begin(), ub.end());
    std::array<uint8_t, ScoreRecord::kSize> sb{};
    ScoreRecord::fromPlayer(r, static_cast<int>(i), false).encode(sb);
    s.append(sb.begin(), sb.end());
  }
  dir.write("GP3077.USR", u);
  dir.write("GP3077.SCR", s);
  // Today's maintenance ran: no run at login.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int year = local.tm_year + 1900;
  std::string date;
  date += static_cast<char>(year & 0xFF);
  date += static_cast<char>(year >> 8);
  date += static_cast<char>(local.tm_mday);
  date += static_cast<char>(local.tm_mon + 1);
  dir.write("GPLAST.MNT", date);
}

std::vector<std::string> namesIn(const GameDir &dir) {
  std::vector<std::string> out;
  const auto text = dir.read("GP3077.USR").value_or("");
  for (size_t off = 0; off + UserRecord::kSize <= text.size(); off += UserRecord::kSize) {
    std::array<uint8_t, UserRecord::kSize> b{};
    std::copy_n(text.data() + off, UserRecord::kSize, b.begin());
    out.emplace_back(UserRecord::decode(b).bbsName.view());
  }
  return out;
}

// A caller on a node, driven to the entry menu.
class Caller {
public:
  Caller(const GameDir &dir, const std::string &bbsName, int node)
      : door_(dir, setup(dir, bbsName, node)) {}

  static DoorSpec setup(const GameDir &dir, const std::string &bbsName, int node) {
    DoorSpec s;
    s.connection = Connection::Socket;
    s.args = {"-P" + dir.dropDir(), "-NAD"};
    gp::e2e::Caller caller;
    caller.name = bbsName;
    caller.node = node;
    s.door32Caller = caller;
    return s;
  }

  // Waits for text after everything expected so far.
  testing::AssertionResult expect(std::string_view text, milliseconds timeout = kDefaultTimeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (size_t at = door_.output().find(text, mark_); at != std::string::npos) {
        mark_ = at + text.size();
        return testing::AssertionSuccess();
      }
      if (Clock::now() > deadline)
        return testing::AssertionFailure()
               << "no \"" << text << "\" after " << door_.output().substr(mark_);
      door_.pumpFor(milliseconds(20));
    }
  }
  void toEntryMenu() {
    ASSERT_TRUE(expect("line 269"));
    door_.sendKeys("x");
    ASSERT_TRUE(expect("menu ENTRY_2"));
  }
  // The status screen, whose files the door opens: it waits for a claimed maintenance first.
  void showStatus() { door_.sendKeys("y"); }
  // From the status screen's pause back to the entry menu.
  void backToEntryMenu() {
    ASSERT_TRUE(expect("line 1", milliseconds(10000)));
    door_.send(kEnter);
    ASSERT_TRUE(expect("menu ENTRY_2"));
  }
  Door &door() { return door_; }

private:
  Door door_;
  size_t mark_ = 0;
};

TEST(MaintenanceWait, HangUpOrSignalEndsTheDoorWithinSeconds) {
  enum class End { kHangUp, kSighup, kSigterm };
  for (const End end : {End::kHangUp, End::kSighup, End::kSigterm}) {
    SCOPED_TRACE(static_cast<int>(end));
    GameDir dir;
    writePlayers(dir, {"Neo"});
    Caller neo(dir, "Neo", 1);
    neo.toEntryMenu();
    // A maintenance claims the run and is slow to start (its 40-second wait for the nodes).
    MaintenanceClaim claim;
    ASSERT_TRUE(claim.create(dir.path()));
    neo.showStatus();
    ASSERT_TRUE(neo.expect("line 4")); // waiting for the maintenance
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
  writePlayers(dir, {"Neo", "Bob"});
  Caller neo(dir, "Neo", 1);
  Caller bob(dir, "Bob", 2);
  neo.toEntryMenu();
  bob.toEntryMenu();
  MaintenanceClaim claim;
  ASSERT_TRUE(claim.create(dir.path()));
  neo.showStatus();
  bob.showStatus();
  ASSERT_TRUE(neo.expect("line 4"));
  ASSERT_TRUE(bob.expect("line 4"));
  neo.door().pumpFor(milliseconds(300));
  // The run is killed: its claim stays, nobody holds it.
  claim.release();
  neo.backToEntryMenu();
  bob.backToEntryMenu();
  EXPECT_FALSE(dir.exists("MAINT.RUN"));
  // The recovery ran in exactly one of them (its first progress line, line 24).
  auto recoveries = [](const std::string &out) {
    int n = 0;
    for (size_t at = out.find("line 24"); at != std::string::npos; at = out.find("line 24", at + 1))
      n += !(at + 7 < out.size() && std::isdigit(static_cast<unsigned char>(out[at + 7])));
    return n;
  };
  EXPECT_EQ(recoveries(neo.door().output()) + recoveries(bob.door().output()), 1);
  // Both play on and leave.
  for (Caller *c : {&neo, &bob}) {
    c->door().sendKeys("q");
    EXPECT_EQ(c->door().waitExit(milliseconds(10000)), 10);
  }
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"Neo", "Bob"}));
}

} // namespace
} // namespace gp::e2e
