// The claim of a maintenance run: made once, live while its owner holds it, dead when its owner
// is gone, and taken over by exactly one process.
#include "common/maintenance_claim.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "common/dosfs.h"
#include "tests/common/store_fixture.h"

namespace gp {
namespace {

TEST(MaintenanceClaimTest, LiveDeadAndTakenOverOnce) {
  testing::ScratchDir dir;
  MaintenanceClaim run;
  ASSERT_TRUE(run.create(dir.path()));
  EXPECT_TRUE(nameExists(dir.path(), "MAINT.RUN"));
  EXPECT_TRUE(maintenanceClaimLive(dir.path()));
  EXPECT_FALSE(maintenanceClaimDead(dir.path()));
  // Only the file itself is left beside it.
  EXPECT_EQ(matchingNames(dir.path(), "MAINT.RUN*").size(), 1u);
  MaintenanceClaim second;
  EXPECT_FALSE(second.create(dir.path()));
  EXPECT_FALSE(second.takeOverDead(dir.path()));

  run.release(); // its owner dies
  EXPECT_TRUE(maintenanceClaimDead(dir.path()));
  MaintenanceClaim a;
  MaintenanceClaim b;
  ASSERT_TRUE(a.takeOverDead(dir.path()));
  EXPECT_FALSE(b.takeOverDead(dir.path()));
  EXPECT_TRUE(maintenanceClaimLive(dir.path()));
  a.remove();
  EXPECT_FALSE(nameExists(dir.path(), "MAINT.RUN"));
  EXPECT_FALSE(b.takeOverDead(dir.path()));
  EXPECT_FALSE(maintenanceClaimDead(dir.path()));
  EXPECT_TRUE(b.create(dir.path()));
}

// Processes racing for a dead claim: exactly one takes it over.
TEST(MaintenanceClaimTest, OneOfManyProcessesTakesADeadClaimOver) {
  testing::ScratchDir dir;
  testing::touch(dir.file("MAINT.RUN")); // left by a run that was killed
  int results[2];
  ASSERT_EQ(pipe(results), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 8; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      MaintenanceClaim claim;
      const bool won = claim.takeOverDead(dir.path());
      (void)!write(results[1], won ? "1" : "0", 1);
      if (won) {
        usleep(200000);
        claim.remove();
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  close(results[1]);
  for (pid_t pid : children)
    waitpid(pid, nullptr, 0);
  char buf[16];
  const ssize_t n = read(results[0], buf, sizeof buf);
  close(results[0]);
  ASSERT_EQ(n, 8);
  EXPECT_EQ(std::count(buf, buf + n, '1'), 1);
  EXPECT_FALSE(nameExists(dir.path(), "MAINT.RUN"));
}

} // namespace
} // namespace gp
