// What this member remembers about the other members between runs, in GPPEERS.DAT of the game
// directory (a text file, one fact a line):
//   day 2026-03-14          the day the counts below belong to (local date)
//   signs 21:3077/2         this member signs its messages: an unsigned one from it is refused
//   sent 21:3077/2 MAIL 12  what it sent that day, per message type and per bounded quantity
// The league utility and the game's mail import both keep it; each run adds what it counted to
// the file under the file's lock, so two runs at once lose nothing. Members are named by their
// address text in the node list.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "common/file_io.h"
#include "common/file_names.h"

namespace gp::league {

class PeerLedger {
public:
  // Reads the file of gameDir (none yet: nothing known) for the local day of now.
  PeerLedger(std::string gameDir, std::time_t now);

  bool signs(std::string_view member) const;
  void noteSigns(std::string_view member);

  using Key = std::pair<std::string, std::string>; // member, type word or quantity
  // What is known now: the file as read with this run's additions (the league report reads a
  // ledger it never saves).
  const std::set<std::string, std::less<>> &signers() const { return known_.signers; }
  const std::map<Key, uint64_t> &todayCounts() const { return known_.counts; }

  // Counts n more of what (a type word or a quantity's name) from member today; false, counting
  // nothing, when that would take the day's count past limit.
  bool admit(std::string_view member, std::string_view what, uint64_t n, uint64_t limit);
  uint64_t today(std::string_view member, std::string_view what) const;

  // Adds this run's facts to the file (written whole beside it and renamed into place, under the
  // lock of the file). What failed when it could not be written.
  FileStatus save();

private:
  struct State {
    std::string day;
    std::set<std::string, std::less<>> signers;
    std::map<Key, uint64_t> counts;
  };
  static State parse(std::string_view text, const std::string &day);
  static std::string render(const State &state);

  std::string gameDir_;
  std::string day_;
  State known_;                      // as read at the start
  std::set<std::string> newSigners_; // this run's additions
  std::map<Key, uint64_t> added_;
};

} // namespace gp::league
