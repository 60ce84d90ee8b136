// Wake-ups between nodes for the changes of one player's flag files, without a watch on the
// whole flag directory: a small table of counters shared through a file in the flag directory,
// one per player number (numbers that share a counter only wake each other in vain). A node that
// changes a player's files moves his counter on and wakes whoever sleeps on it; a node waiting
// for his files sleeps on it, so only the nodes concerned wake. Waits are bounded: a change made
// by a process that wakes nobody (another program, a node on another machine) is seen when the
// wait ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

namespace gp {

class WakeSlots {
public:
  static constexpr int kSlots = 1024;

  WakeSlots() = default;
  ~WakeSlots();
  WakeSlots(const WakeSlots &) = delete;
  WakeSlots &operator=(const WakeSlots &) = delete;

  // The table in dir (made there when missing); opened again when dir is another directory.
  // False when it cannot be had: the waits are then plain sleeps.
  bool open(const std::string &dir);
  // Player number's files changed: every waiter on him wakes.
  void wake(int number);
  // Player number's counter now. Taken before his files are looked at, it lets a wait tell a
  // change made after that look.
  uint32_t seen(int number) const;
  // Sleeps until one of the players' counters differs from the value seen (at once when it does
  // already), or milliseconds pass. seen[i] belongs to numbers[i].
  void wait(std::span<const int> numbers, std::span<const uint32_t> seen, int milliseconds) const;

private:
  std::atomic<uint32_t> *slot(int number) const;

  std::string dir_;
  std::atomic<uint32_t> *table_ = nullptr;
};

} // namespace gp
