// The sysop's log: one line per notable event, "2026-12-14 21:05:09 node 3: text", appended to a
// file of the game directory by every node, the sysop runs and the league utility at once.
// Each line is one write() on a descriptor opened with O_APPEND, so lines from several
// processes never mix, and nothing is locked or waited for: a log that cannot be written is
// skipped, never a reason to stop or slow the game.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace gp {

// The longest text of one line; longer texts are cut (a line stays one small write).
inline constexpr size_t kMaxLogText = 400;

// "YYYY-MM-DD HH:MM:SS source: text\n". Control characters in text (a caller's name may hold
// any byte) become '?', so one event is always one line.
std::string formatLogLine(const std::tm &local, std::string_view source, std::string_view text);

// A line as formatLogLine writes it, read back: its local time, its source and its text (without
// the line end). None for a line of another shape.
struct LogLineParts {
  std::tm local{};
  std::string_view source;
  std::string_view text;
};
std::optional<LogLineParts> parseLogLine(std::string_view line);

class GameLog {
public:
  GameLog() = default;
  // path: the log file (empty: no log). source: who writes ("node 3", "maintenance").
  void open(std::string path, std::string source) {
    path_ = std::move(path);
    source_ = std::move(source);
  }
  void setSource(std::string source) { source_ = std::move(source); }
  bool enabled() const { return !path_.empty(); }
  const std::string &path() const { return path_; }

  // Appends one line stamped with the local time now. Returns false when it was not written
  // (no log, or the file cannot be opened or written); nothing else happens then.
  bool write(std::string_view text) const;

private:
  std::string path_;
  std::string source_;
};

struct LogTrim {
  bool done = false;  // the file was read (and replaced when lines were dropped)
  size_t kept = 0;    // lines kept
  size_t dropped = 0; // lines dropped
};

// Keeps the lines of the last `days` days before `now` (local dates): a line dated more than
// `days` days before today goes, with the undated lines that follow it. days <= 0 keeps all.
// The kept lines are written beside the log and renamed over it; lines that other processes
// append meanwhile are carried over. Not done (nothing changed) when the file cannot be read or
// the new one cannot be written.
LogTrim trimLog(const std::string &path, int days, std::time_t now);

} // namespace gp
