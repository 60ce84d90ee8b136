// League traffic in the sysop's log, in the same words whoever writes it (the league utility or
// a node of the door): one line per member that messages came from or went to with the count per
// message type, every message refused with its reason, errors and warnings. Writing never blocks
// (GameLog) and a line that finds no memory is skipped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/game_log.h"
#include "league/netmail.h"

namespace gp::league {

// How each kind of traffic line starts in the log.
inline constexpr std::string_view kReceivedFromLine = "received from ";
inline constexpr std::string_view kSentToLine = "sent to ";
inline constexpr std::string_view kRefusedLine = "refused: ";
inline constexpr std::string_view kErrorLine = "error: ";

// A "received from" or "sent to" line read back from the log: the member's address as written
// and the count per message type.
struct TrafficLine {
  bool received = false; // "received from" (else "sent to")
  std::string address;
  std::vector<std::pair<std::string, size_t>> counts;
};
// None for a text (a log line's text, after its source) of another kind or shape.
std::optional<TrafficLine> parseTrafficLine(std::string_view text);

// What a line of the league functions (a Reporter line) is for the log, and its text there
// (without the console's "INTERBBS ERROR:" or "Warning: " prefix).
struct ReportLine {
  enum class Kind { kError, kRefused, kWarning };
  Kind kind = Kind::kWarning;
  std::string text;
};
ReportLine classifyReportLine(std::string_view line);

// "league mail 1, news 2": the steps that took something; "nothing new" when none did.
std::string importedText(const std::vector<std::pair<const char *, size_t>> &figures);

// The lines of one run's league traffic, with their totals. REQUIRES: log outlives this object.
class TrafficLog {
public:
  explicit TrafficLog(const GameLog &log) : log_(log) {}

  // One line as it is.
  void write(std::string_view text) const;
  // "error: text", counted.
  void error(std::string_view text);
  // A line of the league functions: "error: ", "refused: " or "warning: ", counted.
  void leagueLine(std::string_view line);
  // The netmail directory of INTERBBS.CFG is not there: an error line ending with what the run
  // does about it ("nothing done").
  void noNetmailDir(std::string_view dir, std::string_view consequence);
  // A message of type (its type word) to destination (an address, or "every member") that
  // status (not kOk) says was not sent, as an error line naming the netmail directory.
  void notSent(std::string_view type, std::string_view destination, IbbsStatus status,
               std::string_view netmailDir);
  // "received from A: n messages (TYPE n, ...)" per origin of netmail.taken() and "sent to A: ..."
  // per destination of netmail.sent(), ordered by address; adds them to the totals.
  void traffic(const Netmail &netmail);

  size_t received() const { return received_; }
  size_t sent() const { return sent_; }
  size_t refused() const { return refused_; }
  size_t errors() const { return errors_; }

private:
  // "kind" and text as one line; skipped when no memory is left.
  void writeLine(std::string_view kind, std::string_view text) const;
  size_t perMember(std::string_view what, const Netmail::Tally &tally) const;

  const GameLog &log_;
  size_t received_ = 0;
  size_t sent_ = 0;
  size_t refused_ = 0;
  size_t errors_ = 0;
};

} // namespace gp::league
