#include "common/game_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "common/file_io.h"

namespace gp {
namespace {

std::string dateText(const std::tm &t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return text;
}

bool isLogDate(std::string_view line) {
  if (line.size() < 10)
    return false;
  for (size_t i = 0; i < 10; ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? line[i] != '-' : (line[i] < '0' || line[i] > '9'))
      return false;
  }
  return true;
}

} // namespace

std::string formatLogLine(const std::tm &local, std::string_view source, std::string_view text) {
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string line = stamp;
  line.append(source.substr(0, 40));
  line += ": ";
  for (char c : text.substr(0, kMaxLogText)) {
    const auto u = static_cast<unsigned char>(c);
    line.push_back(u < 0x20 || u == 0x7F ? '?' : c);
  }
  line += '\n';
  return line;
}

std::optional<LogLineParts> parseLogLine(std::string_view line) {
  // "YYYY-MM-DD HH:MM:SS source: text"
  constexpr std::string_view kShape = "0000-00-00 00:00:00 ";
  if (line.size() < kShape.size())
    return std::nullopt;
  for (size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = kShape[i] == '0';
    if (digit ? (line[i] < '0' || line[i] > '9') : line[i] != kShape[i])
      return std::nullopt;
  }
  const auto number = [&](size_t at, size_t digits) {
    int n = 0;
    for (size_t i = 0; i < digits; ++i)
      n = n * 10 + (line[at + i] - '0');
    return n;
  };
  LogLineParts parts;
  parts.local.tm_year = number(0, 4) - 1900;
  parts.local.tm_mon = number(5, 2) - 1;
  parts.local.tm_mday = number(8, 2);
  parts.local.tm_hour = number(11, 2);
  parts.local.tm_min = number(14, 2);
  parts.local.tm_sec = number(17, 2);
  parts.local.tm_isdst = -1;
  std::string_view rest = line.substr(kShape.size());
  if (rest.ends_with('\n'))
    rest.remove_suffix(1);
  // The source is at most 40 characters and holds no ": " of the writers that use it.
  const size_t colon = rest.substr(0, 42).find(": ");
  if (colon == std::string_view::npos)
    return std::nullopt;
  parts.source = rest.substr(0, colon);
  parts.text = rest.substr(colon + 2);
  return parts;
}

bool GameLog::write(std::string_view text) const {
  if (path_.empty())
    return false;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string line = formatLogLine(local, source_, text);
  // O_NONBLOCK: a log path that names a pipe nobody reads must not stop the game.
  const int fd =
      ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0)
    return false;
  ssize_t n;
  do {
    n = ::write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return n == static_cast<ssize_t>(line.size());
}

LogTrim trimLog(const std::string &path, int days, std::time_t now) {
  LogTrim result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return result;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return result;
  }
  std::optional<std::string> bytes = readToEnd(fd, 0);
  if (!bytes) {
    ::close(fd);
    return result;
  }
  // Only whole lines are judged; a line still being written stays for the carry-over below.
  const size_t whole = bytes->rfind('\n') == std::string::npos ? 0 : bytes->rfind('\n') + 1;
  std::string cutoff;
  if (days > 0) {
    std::tm t{};
    localtime_r(&now, &t);
    t.tm_mday -= days;
    t.tm_hour = 12; // mktime normalises the date; noon keeps clear of daylight-saving shifts
    t.tm_isdst = -1;
    std::mktime(&t);
    cutoff = dateText(t);
  }
  std::string kept;
  bool keep = true;
  for (size_t at = 0; at < whole;) {
    const size_t end = bytes->find('\n', at) + 1;
    const std::string_view line(bytes->data() + at, end - at);
    if (isLogDate(line))
      keep = cutoff.empty() || line.substr(0, 10) >= cutoff;
    if (keep) {
      kept.append(line);
      ++result.kept;
    } else {
      ++result.dropped;
    }
    at = end;
  }
  result.done = true;
  if (result.dropped == 0) {
    ::close(fd);
    return result;
  }

  const std::string temp = path + ".trim";
  ::unlink(temp.c_str());
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out >= 0)
    takeModeAndOwnerOf(path, out);
  bool ok = out >= 0 && writeAll(out, kept.data(), kept.size());
  // What arrived after the read (and a partial last line) follows the kept lines.
  off_t copied = static_cast<off_t>(whole);
  auto carryOver = [&](int to) {
    std::optional<std::string> tail = readToEnd(fd, copied);
    if (!tail)
      return false;
    copied += static_cast<off_t>(tail->size());
    return writeAll(to, tail->data(), tail->size());
  };
  ok = ok && carryOver(out) && ::fsync(out) == 0;
  if (out >= 0)
    ::close(out);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    ::close(fd);
    result = LogTrim{};
    return result;
  }
  // A writer that opened the old file just before the rename: its line is carried over too.
  const int appendFd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK);
  if (appendFd >= 0) {
    carryOver(appendFd);
    ::close(appendFd);
  }
  ::close(fd);
  return result;
}

} // namespace gp
