// The maintenance killed at many points of its run: the recovery afterwards (and the next
// maintenance) must give a consistent game with every player exactly once and no torn record.
#include <signal.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "game/mail/mail.h"
#include "tests/maintenance/maint_world.h"

namespace gp::testing {
namespace {

class Crash : public MaintWorld {
protected:
  static constexpr int kPlayers = 400;

  // A game of some days: removals due, hospital and hotel stays, one online player whose node
  // holds newer points, mail to purge.
  void build() {
    clearGame();
    std::vector<UserRecord> p;
    points.clear();
    for (int i = 0; i < kPlayers; ++i) {
      UserRecord r = player(i, uint32_t((i * 7919) % 1000));
      if (i % 17 == 0)
        r.status = 2;
      if (i % 13 == 0)
        r.newDays = 40;
      if (i % 11 == 0)
        r.status = 1;
      if (i % 5 == 0) {
        r.hotel = 1;
        r.hotelDays = uint8_t(i % 3);
      }
      points[std::string(r.name.view())] = r.points;
      p.push_back(r);
    }
    setPlayers(p);
    ageUserFile();
    UserRecord live = p[kPlayers - 1];
    live.points = 5000;
    points[std::string(live.name.view())] = 5000;
    writeUsers(flag(userFileName(kPlayers - 1, "sts")), {live});
    touch(flag(userFileName(kPlayers - 1, "on")));
    std::vector<uint8_t> index, text;
    for (int m = 0; m < 50; ++m) {
      if (m == 10) {
        // A line whose entry was never written (its node died while posting).
        const MessageLine orphan = messageLine("orphan");
        text.insert(text.end(), orphan.begin(), orphan.end());
      }
      MailEntry e;
      e.recipientBbsName.set("Caller " + std::to_string(m * 7));
      e.lineCount = 2;
      e.start = int32_t(text.size() / kMessageLineSize);
      e.deleted = int16_t(m % 3 == 0);
      std::array<uint8_t, MailEntry::kSize> b{};
      e.encode(b);
      index.insert(index.end(), b.begin(), b.end());
      for (int l = 0; l < 2; ++l) {
        const MessageLine line = messageLine("m" + std::to_string(m));
        text.insert(text.end(), line.begin(), line.end());
      }
    }
    writeBytes(dir.file("GP3077.MSX"), index);
    writeBytes(dir.file("GP3077.MSG"), text);
  }

  // Every player present is one of the game's, whole, and listed once; nobody but the removed
  // can be missing.
  void expectRecovered(const std::string &where) {
    SCOPED_TRACE(where);
    expectConsistent(where);
    // Every waiting letter still has its own text.
    const auto index = readBytes(dir.file("GP3077.MSX"));
    const auto text = readBytes(dir.file("GP3077.MSG"));
    for (size_t at = 0; at + MailEntry::kSize <= index.size(); at += MailEntry::kSize) {
      const MailEntry e = MailEntry::decode(
          std::span<const uint8_t, MailEntry::kSize>(index.data() + at, MailEntry::kSize));
      if (e.deleted != 0)
        continue;
      const int m = std::stoi(std::string(e.recipientBbsName.view()).substr(7)) / 7;
      for (int l = 0; l < e.lineCount; ++l) {
        const size_t from = (size_t(e.start) + size_t(l)) * kMessageLineSize;
        ASSERT_LE(from + kMessageLineSize, text.size()) << "letter " << m;
        MessageLine line{};
        std::copy_n(text.data() + from, kMessageLineSize, line.begin());
        EXPECT_EQ(messageLineText(line), "m" + std::to_string(m)) << "letter " << m;
      }
    }
    std::set<std::string> names;
    for (const UserRecord &r : users()) {
      const std::string name(r.name.view());
      ASSERT_TRUE(points.count(name)) << "torn or unknown record: " << name;
      EXPECT_EQ(r.bbsName.view(), "Caller " + name.substr(1));
      EXPECT_EQ(r.points, points[name]) << name;
      names.insert(name);
    }
    for (int i = 0; i < kPlayers; ++i) {
      const bool removable = i % 17 == 0 || i % 13 == 0;
      if (!removable) {
        EXPECT_TRUE(names.count("P" + std::to_string(i))) << "lost player " << i;
      }
    }
    EXPECT_FALSE(has("MAINT.RUN"));
  }

  // After the crash: the recovery, then the next maintenance.
  void recoverAndGoOn(const std::string &where) {
    {
      auto n = node();
      recoveryRun(n->ctx);
    }
    expectRecovered(where + ", after the recovery");
    maintain(true);
    expectRecovered(where + ", after the next maintenance");
  }

  std::map<std::string, uint32_t> points;
};

TEST_F(Crash, KilledAtEveryStepBoundary) {
  for (int step = 1;; ++step) {
    build();
    const int status = inChild([&] {
      auto n = node();
      crashAt(*n, step);
      dailyMaintenance(n->ctx, true);
    });
    const std::string where = crashedAt(step);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!killed) {
      ASSERT_TRUE(WIFEXITED(status)) << where;
      ASSERT_GT(step, 10); // the run has its step boundaries
      break;
    }
    // A complete user file and a complete backup at every point.
    const auto usersBytes = readBytes(dir.file("GP3077.USR"));
    EXPECT_EQ(usersBytes.size() % UserRecord::kSize, 0u) << where;
    if (has("gpbak.usr")) {
      EXPECT_EQ(readBytes(dir.file("gpbak.usr")).size(), size_t(kPlayers) * UserRecord::kSize)
          << where;
    }
    recoverAndGoOn(where);
    if (HasFatalFailure() || step > 100)
      break;
  }
}

TEST_F(Crash, KilledAtRandomMoments) {
  build();
  const auto start = std::chrono::steady_clock::now();
  maintain(true);
  const auto runTime = std::chrono::steady_clock::now() - start;
  const long spanUs = std::max<long>(
      2000, long(std::chrono::duration_cast<std::chrono::microseconds>(runTime).count()));
  std::mt19937 random(3077);
  for (int round = 0; round < 25 && !HasFatalFailure(); ++round) {
    build();
    const long delay = long(random() % uint32_t(spanUs + spanUs / 2));
    const pid_t child = fork();
    if (child == 0) {
      auto n = node();
      dailyMaintenance(n->ctx, true);
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    recoverAndGoOn("killed after " + std::to_string(delay) + " us");
  }
}

} // namespace
} // namespace gp::testing
