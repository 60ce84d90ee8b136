#include "common/shared_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/player_store.h"
#include "tests/common/store_fixture.h"

namespace gp {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(SharedFileTest, RecordWriteWaitsForAConflictingLock) {
  testing::ScratchDir dir;
  testing::writeBytes(dir.file("data"), std::vector<uint8_t>(1000, 0));
  File holder = openFile(dir.file("data"), OpenMode::kUpdate);
  File writer = openFile(dir.file("data"), OpenMode::kUpdate);
  ASSERT_TRUE(holder && writer);
  // Another open of the file holds the bytes of record 2 (a different open file description
  // conflicts even inside one process).
  ASSERT_TRUE(lockRegion(holder.fd(), F_WRLCK, 410, 205));
  std::thread release([&] {
    std::this_thread::sleep_for(milliseconds(300));
    unlockRegion(holder.fd(), 410, 205);
  });
  const std::vector<uint8_t> record(205, 0xAB);
  writer.seek(410);
  const auto start = Clock::now();
  EXPECT_EQ(writeLocked(record.data(), record.size(), 1, writer), 1u);
  EXPECT_GE(Clock::now() - start, milliseconds(250));
  release.join();
  EXPECT_EQ(writer.position(), 615);
  EXPECT_EQ(testing::readBytes(dir.file("data"))[410], 0xAB);
}

// Opening hands a File on by moving it (into optionals, out of helpers): what its opener set up
// for lock waits and refusals goes with it, or a refused transfer would be told to nobody.
TEST(SharedFileTest, AMovedFileKeepsItsLockHooks) {
  testing::ScratchDir dir;
  testing::writeBytes(dir.file("data"), std::vector<uint8_t>(10, 0));
  int waits = 0;
  int refusals = 0;
  File opened = openFile(dir.file("data"), OpenMode::kUpdate);
  opened.onWait = [&] { ++waits; };
  opened.onLockRefused = [&] { ++refusals; };
  File moved(std::move(opened));
  File assigned;
  assigned = std::move(moved);
  ASSERT_TRUE(assigned.onWait && assigned.onLockRefused);
  assigned.onWait();
  assigned.onLockRefused();
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(refusals, 1);
}

// A lock wait sleeps until the lock is let go; a hang-up or termination signal meanwhile (the
// door's handlers do not restart calls) brings it back to its hook at once, and it goes on.
TEST(SharedFileTest, LockWaitComesBackToItsHookAtASignalAndGoesOn) {
  struct sigaction note {
  }, saved{};
  note.sa_handler = [](int) {};
  sigemptyset(&note.sa_mask);
  ASSERT_EQ(sigaction(SIGHUP, &note, &saved), 0);
  testing::ScratchDir dir;
  testing::writeBytes(dir.file("data"), std::vector<uint8_t>(1000, 0));
  File holder = openFile(dir.file("data"), OpenMode::kUpdate);
  File waiter = openFile(dir.file("data"), OpenMode::kUpdate);
  ASSERT_TRUE(lockRegion(holder.fd(), F_WRLCK, 0, 0));
  const pthread_t self = pthread_self();
  std::thread other([&] {
    std::this_thread::sleep_for(milliseconds(250));
    pthread_kill(self, SIGHUP);
    std::this_thread::sleep_for(milliseconds(250));
    unlockRegion(holder.fd(), 0, 0);
  });
  int hooks = 0;
  EXPECT_TRUE(lockRegion(waiter.fd(), F_WRLCK, 0, 205, [&] { ++hooks; }));
  other.join();
  EXPECT_GE(hooks, 2); // every 100 ms
  // The other open cannot have the bytes now.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_len = 205;
  EXPECT_NE(fcntl(holder.fd(), F_OFD_SETLK, &fl), 0);
  sigaction(SIGHUP, &saved, nullptr);
}

TEST(SharedFileTest, NeighbouringRecordsAndAppendsAreNotHeldUp) {
  testing::ScratchDir dir;
  testing::writeBytes(dir.file("data"), std::vector<uint8_t>(410, 0));
  File holder = openFile(dir.file("data"), OpenMode::kUpdate);
  File writer = openFile(dir.file("data"), OpenMode::kUpdate);
  // Record 0 is held, and so is everything from the end of the file on.
  ASSERT_TRUE(lockRegion(holder.fd(), F_WRLCK, 0, 205));
  ASSERT_TRUE(lockRegion(holder.fd(), F_WRLCK, 410, 0));
  const std::vector<uint8_t> record(205, 0x11);
  const auto start = Clock::now();
  writer.seek(205);
  EXPECT_EQ(writeLocked(record.data(), 205, 1, writer), 1u); // record 1: its own bytes
  EXPECT_EQ(writeLocked(record.data(), 205, 1, writer), 1u); // record 2 extends the file
  EXPECT_LT(Clock::now() - start, milliseconds(2000));       // a lock wait would be 40 s
  EXPECT_EQ(writer.size(), 615);
}

TEST(SharedFileTest, MissingFileIsNotRetried) {
  testing::ScratchDir dir;
  const auto start = Clock::now();
  EXPECT_FALSE(openFile(dir.file("nothing"), OpenMode::kRead));
  EXPECT_FALSE(openFile(dir.file("nothing"), OpenMode::kUpdate));
  EXPECT_LT(Clock::now() - start, milliseconds(5000)); // a retry would be 40 s
  EXPECT_TRUE(openFile(dir.file("created"), OpenMode::kCreate));
}

// One process rewrites whole records with alternating patterns, another reads them with
// readLocked: every record read is all one pattern. The records are large enough (a megabyte)
// that a read without the lock would catch a write half done.
TEST(SharedFileTest, ConcurrentRewritesNeverTearARecord) {
  testing::ScratchDir dir;
  constexpr size_t kRecord = 1024 * 1024;
  constexpr int kRecords = 4;
  testing::writeBytes(dir.file("data"), std::vector<uint8_t>(kRecord * kRecords, 0xAA));

  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    File f = openFile(dir.file("data"), OpenMode::kUpdate);
    std::vector<uint8_t> a(kRecord, 0xAA), b(kRecord, 0x55);
    const auto end = Clock::now() + milliseconds(1500);
    for (int i = 0; Clock::now() < end; ++i) {
      f.seek(static_cast<int64_t>((i % kRecords) * kRecord));
      if (writeLocked(((i / kRecords) % 2 ? b : a).data(), kRecord, 1, f) != 1) {
        _exit(2);
      }
    }
    _exit(0);
  }

  File f = openFile(dir.file("data"), OpenMode::kRead);
  std::vector<uint8_t> buf(kRecord);
  int torn = 0, reads = 0;
  const auto end = Clock::now() + milliseconds(1500);
  for (int i = 0; Clock::now() < end; ++i) {
    f.seek(static_cast<int64_t>((i % kRecords) * kRecord));
    ASSERT_EQ(readLocked(buf.data(), kRecord, 1, f), 1u);
    ++reads;
    for (uint8_t byte : buf) {
      if (byte != buf[0]) {
        ++torn;
        break;
      }
    }
  }
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(reads, 3);
  EXPECT_EQ(torn, 0);
}

TEST(SharedFileTest, CopyFileInBlocksAndDeleteByPattern) {
  testing::ScratchDir dir;
  std::vector<uint8_t> content(25017);
  for (size_t i = 0; i < content.size(); ++i) {
    content[i] = static_cast<uint8_t>(i * 7);
  }
  testing::writeBytes(dir.file("GP3077.USR"), content);
  testing::writeBytes(dir.file("gpbak.usr"),
                      std::vector<uint8_t>(99999, 1)); // truncated by the copy
  Settings settings;
  PlayerStore store(settings, dir.path());
  EXPECT_TRUE(store.copyFile("gp3077.usr", "GPBAK.USR"));
  EXPECT_EQ(testing::readBytes(dir.file("gpbak.usr")), content);
  EXPECT_FALSE(store.copyFile("missing.dat", "other.dat"));
  EXPECT_FALSE(store.copyFile("GP3077.USR", "gp3077.usr")); // onto itself: refused, not emptied
  EXPECT_EQ(testing::readBytes(dir.file("GP3077.USR")), content);
  EXPECT_FALSE(testing::exists(dir.file("other.dat")));

  testing::touch(dir.file("u0000001.TDP"));
  testing::touch(dir.file("u0000002.tdp"));
  EXPECT_TRUE(store.deleteFiles("*.tdp"));
  EXPECT_FALSE(testing::exists(dir.file("u0000001.TDP")));
  EXPECT_FALSE(testing::exists(dir.file("u0000002.tdp")));
  EXPECT_FALSE(store.deleteFiles("*.tdp"));
  EXPECT_TRUE(testing::exists(dir.file("gpbak.usr")));
}

} // namespace
} // namespace gp
