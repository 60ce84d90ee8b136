// Test-only: the work of one run of the door counted for the load benchmark (bench/load.cpp).
// With GP3077_TEST_WORK_COUNTS naming a directory, the run counts its system calls by kind (the
// kernel's tracepoints through perf events, when the system lets a process count its own), its
// processor time, context switches and bytes read, the store's WorkCounts and how its flag
// directory look-ups were answered; at its end it
// writes them to <directory>/<pid>.counts, one "name number" a line. Without the setting nothing
// is opened, counted or written.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/game_files.h"

namespace gp {

// Names the directory the counts of a run go to (tests only).
inline constexpr const char *kWorkCountsVariable = "GP3077_TEST_WORK_COUNTS";

class WorkReport {
public:
  // Starts counting the process's system calls when `directory` is not empty.
  explicit WorkReport(std::string directory);
  ~WorkReport();
  WorkReport(const WorkReport &) = delete;
  WorkReport &operator=(const WorkReport &) = delete;

  bool on() const { return !directory_.empty(); }
  // Writes what was counted, with the counts of the store's files (none: the run had no store
  // yet).
  void write(const GameFiles *files) const;

private:
  std::string directory_;
  std::vector<std::pair<std::string, int>> counters_; // a kind of system call, its perf event
};

} // namespace gp
