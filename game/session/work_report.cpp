#include "game/session/work_report.h"

#include <fcntl.h>
#include <linux/perf_event.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "common/file_io.h"

namespace gp {
namespace {

// The kinds of system call counted, each the sum of the kernel's entry tracepoints named.
struct CallKind {
  const char *name;
  std::initializer_list<const char *> tracepoints;
};
const CallKind kCallKinds[] = {
    {"syscalls", {"raw_syscalls/sys_enter"}},
    {"opens", {"syscalls/sys_enter_openat"}},
    {"closes", {"syscalls/sys_enter_close"}},
    {"fcntls", {"syscalls/sys_enter_fcntl"}},
    {"sleeps", {"syscalls/sys_enter_clock_nanosleep", "syscalls/sys_enter_nanosleep"}},
    {"polls", {"syscalls/sys_enter_poll", "syscalls/sys_enter_ppoll"}},
    {"yields", {"syscalls/sys_enter_sched_yield"}},
    {"directory_reads", {"syscalls/sys_enter_getdents64"}},
    {"reads", {"syscalls/sys_enter_read", "syscalls/sys_enter_pread64"}},
    {"writes", {"syscalls/sys_enter_write", "syscalls/sys_enter_pwrite64"}},
    {"stats",
     {"syscalls/sys_enter_newfstatat", "syscalls/sys_enter_statx", "syscalls/sys_enter_newlstat",
      "syscalls/sys_enter_newstat"}},
    {"name_changes",
     {"syscalls/sys_enter_unlink", "syscalls/sys_enter_unlinkat", "syscalls/sys_enter_rename",
      "syscalls/sys_enter_renameat", "syscalls/sys_enter_renameat2", "syscalls/sys_enter_link",
      "syscalls/sys_enter_linkat"}},
    {"syncs", {"syscalls/sys_enter_fsync", "syscalls/sys_enter_fdatasync"}},
};

// The perf event counting one tracepoint in this process and the threads it starts; -1 when the
// system has no such tracepoint or lets no process count it.
int countTracepoint(const std::string &tracepoint) {
  for (const char *root : {"/sys/kernel/tracing/events/", "/sys/kernel/debug/tracing/events/"}) {
    std::ifstream in(root + tracepoint + "/id");
    uint64_t id = 0;
    if (!(in >> id))
      continue;
    perf_event_attr attr{};
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_TRACEPOINT;
    attr.config = id;
    attr.inherit = 1;
    attr.sample_period = 0;
    const long fd = syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC);
    return fd < 0 ? -1 : static_cast<int>(fd);
  }
  return -1;
}

uint64_t readCounter(int fd) {
  uint64_t value = 0;
  return ::read(fd, &value, sizeof value) == sizeof value ? value : 0;
}

// A "name: number" line of a /proc file.
uint64_t procField(const char *path, const std::string &field) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0)
      return std::stoull(line.substr(field.size() + 1));
  }
  return 0;
}

uint64_t microseconds(const timeval &t) {
  return static_cast<uint64_t>(t.tv_sec) * 1000000 + static_cast<uint64_t>(t.tv_usec);
}

} // namespace

WorkReport::WorkReport(std::string directory) : directory_(std::move(directory)) {
  if (!on())
    return;
  for (const CallKind &kind : kCallKinds) {
    for (const char *tracepoint : kind.tracepoints) {
      const int fd = countTracepoint(tracepoint);
      if (fd >= 0)
        counters_.emplace_back(kind.name, fd);
    }
  }
}

WorkReport::~WorkReport() {
  for (const auto &counter : counters_)
    ::close(counter.second);
}

void WorkReport::write(const GameFiles *files) const {
  if (!on())
    return;
  std::ostringstream out;
  std::string last;
  uint64_t sum = 0;
  for (const auto &[name, fd] : counters_) {
    if (name != last && !last.empty()) {
      out << last << ' ' << sum << '\n';
      sum = 0;
    }
    last = name;
    sum += readCounter(fd);
  }
  if (!last.empty())
    out << last << ' ' << sum << '\n';
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  out << "cpu_us " << microseconds(usage.ru_utime) + microseconds(usage.ru_stime) << '\n'
      << "waits_for_events " << usage.ru_nvcsw << '\n'
      << "preempted " << usage.ru_nivcsw << '\n'
      << "bytes_read " << procField("/proc/self/io", "rchar") << '\n';
  if (files) {
    const WorkCounts *store = &files->counts();
    const DirectoryIndex::Counts &lookups = files->flagLookups();
    out << "flag_lookups_exact " << lookups.exact << '\n'
        << "flag_lookups_remembered " << lookups.remembered << '\n'
        << "flag_lookups_spelled " << lookups.spellings << '\n'
        << "flag_directory_readings " << lookups.readings << '\n';
    out << "score_locks " << store->scoreLocks << '\n'
        << "score_lock_held_us " << store->scoreLockHeldUs << '\n'
        << "score_lock_worst_held_us " << store->scoreLockWorstHeldUs << '\n';
    for (const CountedWait &wait : store->waits)
      out << "wait " << wait.what << ' ' << wait.beganUs << ' ' << wait.us << '\n';
  }
  const std::string text = out.str();
  const std::string path = directory_ + "/" + std::to_string(::getpid()) + ".counts";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  writeAll(fd, text);
  ::close(fd);
}

} // namespace gp
