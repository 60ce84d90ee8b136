// What one change in the flag directory costs with 1, 32 and 256 nodes in the game, the way the
// nodes follow it before and after:
//  - "directory watch": every node keeps an inotify watch on the whole flag directory and drains
//    it (how the nodes followed the directory before): each change costs its writer kernel work
//    for every watch and wakes every node;
//  - "own wake-ups": the nodes keep no watch; each sleeps on the wake-up counter of its own
//    player (common/wake_slots.h) and the writer wakes the player whose file changed.
// A change is a fight file written whole (hidden name, rename into place) and removed, for the
// player of node 1. Printed per change: the writer's time (median), the wake-ups of all nodes,
// those of the node concerned, and the CPU time the watching nodes spent (best of three runs).
// Then the look-ups of an absent flag file (DirectoryIndex) in a directory of three files per
// node, the directory quiet and changing between look-ups: what a key pays for each such test.
//   GP_FLAG_CHANGES (2000): changes per run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/directory_index.h"
#include "common/dosfs.h"
#include "common/wake_slots.h"
#include "common/whole_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum class Follow { kDirectoryWatch, kOwnWakeups };

struct Shared {
  std::atomic<int> ready;
  std::atomic<long> wakeups[256];
  // Each node's CPU time (ns) once ready and after its latest wake-up.
  std::atomic<long> cpuReady[256];
  std::atomic<long> cpuLatest[256];
};

long cpuNanos() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1000000000L + t.tv_nsec;
}

void markReady(Shared *shared, int i) {
  shared->cpuReady[i] = cpuNanos();
  shared->cpuLatest[i] = shared->cpuReady[i].load();
  shared->ready.fetch_add(1);
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Node i (player i + 1): follows the directory until killed, counting its wake-ups.
[[noreturn]] void node(const std::string &dir, Follow follow, int i, Shared *shared) {
  if (follow == Follow::kDirectoryWatch) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 ||
        inotify_add_watch(fd, dir.c_str(),
                          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE) < 0)
      _exit(1);
    markReady(shared, i);
    alignas(inotify_event) char buf[16384];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 1000) > 0) {
        shared->wakeups[i].fetch_add(1);
        while (read(fd, buf, sizeof buf) > 0) {
        }
        shared->cpuLatest[i] = cpuNanos();
      }
    }
  }
  gp::WakeSlots slots;
  if (!slots.open(dir))
    _exit(1);
  markReady(shared, i);
  const int numbers[] = {i + 1};
  uint32_t seen[] = {slots.seen(i + 1)};
  for (;;) {
    slots.wait(numbers, seen, 1000);
    const uint32_t now = slots.seen(i + 1);
    if (now != seen[0])
      shared->wakeups[i].fetch_add(1);
    seen[0] = now;
    shared->cpuLatest[i] = cpuNanos();
  }
}

struct Result {
  double writerMicros = 0;
  double wakeupsAll = 0;
  double wakeupsConcerned = 0;
  double nodeCpuMicros = 0;
};

Result run(const std::string &dir, Follow follow, int nodes, int changes) {
  auto *shared = static_cast<Shared *>(
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  new (shared) Shared{};
  std::vector<pid_t> children;
  for (int i = 0; i < nodes; ++i) {
    const pid_t pid = fork();
    if (pid == 0)
      node(dir, follow, i, shared);
    children.push_back(pid);
  }
  while (shared->ready.load() < nodes)
    usleep(1000);
  usleep(50 * 1000);
  gp::WakeSlots slots;
  slots.open(dir);
  const std::string path = gp::joinPath(dir, gp::userFileName(1, "atk"));
  const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  std::vector<double> times;
  for (int c = 0; c < changes; ++c) {
    const auto start = Clock::now();
    gp::writeWholeFile(path, bytes);
    if (follow == Follow::kOwnWakeups)
      slots.wake(1);
    unlink(path.c_str());
    if (follow == Follow::kOwnWakeups)
      slots.wake(1);
    times.push_back(micros(Clock::now() - start));
    // A pace the nodes can follow, as callers' keys come: what they wake for is counted, not
    // lost in one drain.
    usleep(200);
  }
  usleep(100 * 1000);
  for (const pid_t pid : children)
    kill(pid, SIGKILL);
  for (const pid_t pid : children)
    waitpid(pid, nullptr, 0);
  Result r;
  r.writerMicros = median(times);
  long all = 0;
  long cpu = 0;
  for (int i = 0; i < nodes; ++i) {
    all += shared->wakeups[i].load();
    cpu += shared->cpuLatest[i].load() - shared->cpuReady[i].load();
  }
  r.wakeupsAll = static_cast<double>(all) / changes;
  r.wakeupsConcerned = static_cast<double>(shared->wakeups[0].load()) / changes;
  r.nodeCpuMicros = static_cast<double>(cpu) / 1000.0 / changes;
  munmap(shared, sizeof(Shared));
  return r;
}

// Microseconds per look-up of absent names in a directory of three files per node, quiet or
// changed (a file made or removed) before each look-up.
double lookupMicros(const std::string &dir, std::string_view name, bool changing) {
  gp::DirectoryIndex index;
  const std::string other = gp::joinPath(dir, "u0009999.tmp");
  constexpr int kLookups = 2000;
  double total = 0;
  for (int i = 0; i < kLookups; ++i) {
    if (changing) {
      if (i % 2 == 0)
        close(open(other.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
      else
        unlink(other.c_str());
    }
    const auto start = Clock::now();
    if (index.resolve(dir, name))
      std::printf("unexpected: %s found\n", std::string(name).c_str());
    total += micros(Clock::now() - start);
  }
  unlink(other.c_str());
  return total / kLookups;
}

} // namespace

int main() {
  const char *env = std::getenv("GP_FLAG_CHANGES");
  const int changes = env && *env ? std::max(100, std::atoi(env)) : 2000;
  const fs::path dir = fs::temp_directory_path() / ("gp_flag_changes." + std::to_string(getpid()));
  fs::create_directories(dir);
  std::printf("flag_changes: %d changes (a fight file written whole and removed) per run\n",
              changes);
  std::printf("%6s  %-16s %12s %14s %14s %12s\n", "nodes", "nodes follow by", "writer us",
              "wake-ups/all", "concerned", "node CPU us");
  for (const int nodes : {1, 32, 256}) {
    // Best of three, the two ways taking turns: the writer's time is the least disturbed run's.
    Result best[2];
    for (int round = 0; round < 3; ++round) {
      for (const Follow follow : {Follow::kDirectoryWatch, Follow::kOwnWakeups}) {
        const Result r = run(dir.string(), follow, nodes, changes);
        Result &b = best[follow == Follow::kOwnWakeups];
        if (round == 0 || r.writerMicros < b.writerMicros)
          b = r;
      }
    }
    for (const Follow follow : {Follow::kDirectoryWatch, Follow::kOwnWakeups}) {
      const Result &r = best[follow == Follow::kOwnWakeups];
      std::printf("%6d  %-16s %12.1f %14.2f %14.2f %12.1f\n", nodes,
                  follow == Follow::kDirectoryWatch ? "directory watch" : "own wake-ups",
                  r.writerMicros, r.wakeupsAll, r.wakeupsConcerned, r.nodeCpuMicros);
    }
  }
  std::printf("look-up of an absent flag file, us (directory of 3 files per node)\n");
  std::printf("%6s  %14s %14s %14s %14s\n", "nodes", "u.cng quiet", "u.cng changing",
              "MAINT.RUN quiet", "MAINT.RUN chg");
  for (const int nodes : {1, 32, 256}) {
    for (int i = 0; i < nodes; ++i)
      for (const char *ext : {"on", "sts", "rnk"})
        close(open(gp::joinPath(dir.string(), gp::userFileName(100 + i, ext)).c_str(),
                   O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    std::printf("%6d  %14.2f %14.2f %14.2f %14.2f\n", nodes,
                lookupMicros(dir.string(), "u0000001.cng", false),
                lookupMicros(dir.string(), "u0000001.cng", true),
                lookupMicros(dir.string(), "MAINT.RUN", false),
                lookupMicros(dir.string(), "MAINT.RUN", true));
  }
  fs::remove_all(dir);
  return 0;
}
