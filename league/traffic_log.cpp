#include "league/traffic_log.h"

#include <cstdint>
#include <map>
#include <new>

namespace gp::league {

ReportLine classifyReportLine(std::string_view line) {
  constexpr std::string_view kErrorPrefix = "INTERBBS ERROR:";
  constexpr std::string_view kWarningPrefix = "Warning: ";
  if (line.starts_with(kErrorPrefix))
    return {ReportLine::Kind::kError, std::string(line.substr(kErrorPrefix.size()))};
  if (line.find("could not be written") != std::string_view::npos ||
      line.starts_with("Netmail directory entry ") ||
      line.find("can be neither deleted nor marked") != std::string_view::npos)
    return {ReportLine::Kind::kError, std::string(line)};
  if (line.find("dropped") != std::string_view::npos)
    return {ReportLine::Kind::kRefused, std::string(line)};
  if (line.starts_with(kWarningPrefix))
    line.remove_prefix(kWarningPrefix.size());
  return {ReportLine::Kind::kWarning, std::string(line)};
}

std::string importedText(const std::vector<std::pair<const char *, size_t>> &figures) {
  std::string text;
  for (const auto &[what, count] : figures) {
    if (count == 0)
      continue;
    if (!text.empty())
      text += ", ";
    text += what;
    text += ' ';
    text += std::to_string(count);
  }
  return text.empty() ? "nothing new" : text;
}

std::optional<TrafficLine> parseTrafficLine(std::string_view text) {
  // "received from A: n messages (TYPE n, TYPE n)"
  TrafficLine line;
  if (text.starts_with(kReceivedFromLine)) {
    line.received = true;
    text.remove_prefix(kReceivedFromLine.size());
  } else if (text.starts_with(kSentToLine)) {
    text.remove_prefix(kSentToLine.size());
  } else {
    return std::nullopt;
  }
  const size_t colon = text.find(": ");
  const size_t open = text.find(" (");
  if (colon == std::string_view::npos || open == std::string_view::npos || open < colon ||
      !text.ends_with(')'))
    return std::nullopt;
  line.address = std::string(text.substr(0, colon));
  std::string_view list = text.substr(open + 2, text.size() - open - 3);
  while (!list.empty()) {
    const size_t comma = list.find(", ");
    const std::string_view item = list.substr(0, comma);
    const size_t blank = item.rfind(' ');
    if (blank == std::string_view::npos || blank == 0 || blank + 1 == item.size())
      return std::nullopt;
    size_t count = 0;
    for (char c : item.substr(blank + 1)) {
      if (c < '0' || c > '9' || count > SIZE_MAX / 10 - 9)
        return std::nullopt;
      count = count * 10 + static_cast<size_t>(c - '0');
    }
    line.counts.emplace_back(std::string(item.substr(0, blank)), count);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 2);
  }
  return line;
}

void TrafficLog::write(std::string_view text) const { writeLine("", text); }

void TrafficLog::writeLine(std::string_view kind, std::string_view text) const {
  try {
    log_.write(std::string(kind) + std::string(text));
  } catch (const std::bad_alloc &) {
    // The run may be ending for want of memory: the line goes.
  }
}

void TrafficLog::error(std::string_view text) {
  ++errors_;
  writeLine(kErrorLine, text);
}

void TrafficLog::leagueLine(std::string_view line) {
  try {
    const ReportLine report = classifyReportLine(line);
    switch (report.kind) {
    case ReportLine::Kind::kError:
      error(report.text);
      break;
    case ReportLine::Kind::kRefused:
      ++refused_;
      writeLine(kRefusedLine, report.text);
      break;
    case ReportLine::Kind::kWarning:
      writeLine("warning: ", report.text);
      break;
    }
  } catch (const std::bad_alloc &) {
  }
}

void TrafficLog::noNetmailDir(std::string_view dir, std::string_view consequence) {
  try {
    error("the netmail directory \"" + std::string(dir) +
          "\" (NetmailDir of INTERBBS.CFG) is not "
          "there; " +
          std::string(consequence));
  } catch (const std::bad_alloc &) {
  }
}

void TrafficLog::notSent(std::string_view type, std::string_view destination, IbbsStatus status,
                         std::string_view netmailDir) {
  try {
    std::string why;
    switch (status) {
    case IbbsStatus::kBadParameter:
      why = "it has no destination address";
      break;
    case IbbsStatus::kNoMemory:
      why = "not enough memory";
      break;
    default:
      why = "it could not be written in the netmail directory \"" + std::string(netmailDir) + "\"";
      break;
    }
    error("the " + std::string(type) + " message to " + std::string(destination) +
          " was not sent: " + why);
  } catch (const std::bad_alloc &) {
  }
}

void TrafficLog::traffic(const Netmail &netmail) {
  try {
    received_ += perMember(kReceivedFromLine, netmail.taken());
    sent_ += perMember(kSentToLine, netmail.sent());
  } catch (const std::bad_alloc &) {
    // No memory for the lines: the log goes without them.
  }
}

size_t TrafficLog::perMember(std::string_view what, const Netmail::Tally &tally) const {
  // The tally is ordered by address, then type word.
  std::map<std::string, std::pair<size_t, std::string>> members;
  size_t total = 0;
  for (const auto &[key, count] : tally) {
    auto &[sum, types] = members[key.first];
    sum += count;
    if (!types.empty())
      types += ", ";
    types += key.second + " " + std::to_string(count);
    total += count;
  }
  for (const auto &[address, figures] : members)
    write(std::string(what) + address + ": " + std::to_string(figures.first) +
          (figures.first == 1 ? " message (" : " messages (") + figures.second + ")");
  return total;
}

} // namespace gp::league
