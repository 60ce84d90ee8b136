#include "league/league_report.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "common/dosfs.h"
#include "common/file_io.h"
#include "common/file_names.h"
#include "common/game_log.h"
#include "common/typable_text.h"
#include "league/message_file.h"
#include "league/net_address.h"
#include "league/peer_ledger.h"
#include "league/traffic_log.h"

namespace gp::league {
namespace {

constexpr std::string_view kDefaultAddress = "0:000/000";
// The most of the sysop's log that is read: its newest part (the log is kept to LogDays days by
// the maintenance, so this is only a guard against a log nobody trims).
constexpr off_t kMaxLogRead = off_t{64} << 20;

// The bytes of the regular file at path from `from` bytes before its end (0: all of it), opened
// for reading only; none when it is not there, not a regular file or unreadable. errorOut gets
// the errno of a failed open.
std::optional<std::string> readFileTail(const std::string &path, off_t most, int *errorOut) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errorOut)
      *errorOut = errno;
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  const off_t at = most > 0 && st.st_size > most ? st.st_size - most : 0;
  std::optional<std::string> bytes = readToEnd(fd, at);
  ::close(fd);
  if (bytes && most > 0 && static_cast<off_t>(bytes->size()) > most)
    bytes->resize(static_cast<size_t>(most));
  return bytes;
}

std::string dayText(const std::tm &t) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", (t.tm_year + 1900) % 10000,
                (t.tm_mon + 1) % 100, t.tm_mday % 100);
  return text;
}

std::string stampText(const std::tm &t) {
  char text[16];
  std::snprintf(text, sizeof text, " %02d:%02d", t.tm_hour % 100, t.tm_min % 100);
  return dayText(t) + text;
}

std::tm localOf(std::time_t when) {
  std::tm t{};
  localtime_r(&when, &t);
  return t;
}

// The local date `days` days before the day of now.
std::string dayBefore(std::time_t now, int days) {
  std::tm t = localOf(now);
  t.tm_mday -= days;
  t.tm_hour = 12; // mktime normalises the date; noon keeps clear of daylight-saving shifts
  t.tm_isdst = -1;
  std::mktime(&t);
  return dayText(t);
}

std::string counted(size_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

// How long ago, in the largest whole unit.
std::string ageText(std::time_t seconds) {
  if (seconds < 60)
    return "under a minute";
  if (seconds < 3600)
    return counted(static_cast<size_t>(seconds / 60), "minute");
  if (seconds < 86400)
    return counted(static_cast<size_t>(seconds / 3600), "hour");
  return counted(static_cast<size_t>(seconds / 86400), "day");
}

// A path of the game directory as the sysop wrote it ("netmail", not "./netmail"), typable.
std::string shownPath(std::string_view path) {
  if (path.starts_with("./"))
    path.remove_prefix(2);
  return typableText(path);
}

using Counts = std::map<std::string, size_t>;

// What the sysop looks at when messages have waited a day.
constexpr std::string_view kImportHint = "does gpibbs -IBBSI run after every toss?";
constexpr std::string_view kScanHint = "does the tosser scan the netmail directory?";

std::string countsText(const Counts &counts) {
  std::string text;
  for (const auto &[type, n] : counts) {
    if (!text.empty())
      text += ", ";
    text += type + " " + std::to_string(n);
  }
  return text;
}

// A dated line of the log: when, and what it says (types or a reason).
struct Event {
  std::string stamp; // "YYYY-MM-DD HH:MM"
  std::time_t time = 0;
  std::string text;
};

// Messages of the netmail directory, the oldest first met.
struct Waiting {
  size_t count = 0;
  Counts types;
  std::time_t oldest = 0; // file time of the oldest
  std::string name;       // its file name
  std::string dated;      // the date its header gives
  void add(std::time_t mtime, const std::string &file, std::string_view type,
           std::string_view date) {
    ++types[typableText(type)];
    if (count++ == 0 || mtime < oldest) {
      oldest = mtime;
      name = typableText(file);
      dated = typableText(date);
    }
  }
};

struct Facts {
  std::optional<Event> lastReceived, lastSent;
  Counts receivedRecent, sentRecent;
  std::vector<Event> refusals; // of the last days, in the log's order
  Waiting from, to;
};

// The address written at the start of text (zone:net/node.point, the zone and the point
// optional), none when text does not start with one. The whole run of digits is read, so
// "1:2/40" is never taken for 1:2/4.
std::optional<NetAddress> addressAt(std::string_view text) {
  size_t n = 0;
  while (n < text.size() &&
         ((text[n] >= '0' && text[n] <= '9') || text[n] == ':' || text[n] == '/' || text[n] == '.'))
    ++n;
  std::string_view token = text.substr(0, n);
  while (!token.empty() && (token.back() == '.' || token.back() == ':'))
    token.remove_suffix(1);
  // digits [':' digits] '/' digits ['.' digits]
  size_t at = 0;
  const auto digits = [&] {
    const size_t start = at;
    while (at < token.size() && token[at] >= '0' && token[at] <= '9')
      ++at;
    return at > start;
  };
  // A separator and the digits after it; a missing optional part is no fault.
  const auto part = [&](char separator, bool required) {
    if (at >= token.size() || token[at] != separator)
      return !required;
    ++at;
    return digits();
  };
  if (!digits() || !part(':', false) || !part('/', true) || !part('.', false) || at != token.size())
    return std::nullopt;
  return parseNetAddress(token);
}

// A refusal's reason without the file name the transport puts before it.
std::string_view refusalReason(std::string_view text) {
  constexpr std::string_view kMessage = "League message ";
  constexpr std::string_view kDropped = " dropped: ";
  if (text.starts_with(kMessage)) {
    const size_t at = text.find(kDropped);
    if (at != std::string_view::npos)
      return text.substr(at + kDropped.size());
  }
  return text;
}

// The system a refusal names as the refused message's origin. The reasons name it after "from "
// ("BBSINFO from 1:2/4.0, a system that is not in the node list"); where the payload's own claim
// comes first, in quotes, the origin follows it ("... naming sender "1:2/5" came from 1:2/4.0").
// Reasons that start with what a peer wrote (a recipient's or a player's name) are left to
// nobody, so that a name holding "from 1:2/5" cannot put its refusal on 1:2/5.
std::optional<NetAddress> refusalOrigin(std::string_view reason) {
  constexpr std::string_view kCameFrom = "\" came from ";
  if (const size_t at = reason.rfind(kCameFrom); at != std::string_view::npos)
    return addressAt(reason.substr(at + kCameFrom.size()));
  if (reason.starts_with("League mail for ") || reason.starts_with("SPYINFO about "))
    return std::nullopt;
  constexpr std::string_view kFrom = "from ";
  for (size_t at = reason.find(kFrom); at != std::string_view::npos;
       at = reason.find(kFrom, at + 1)) {
    if (at == 0 || reason[at - 1] == ' ')
      return addressAt(reason.substr(at + kFrom.size()));
  }
  return std::nullopt;
}

class Report {
public:
  explicit Report(const LeagueReportInput &input) : in_(input) {}

  std::string build() {
    loadConfig();
    recentDay_ = dayBefore(in_.now, kReportDays - 1);
    for (const LinkEntry &link : config_.links) {
      const NetAddress address = parseNetAddress(link.address.view());
      if (hasOwnAddress() && sameSystem(address, own_, ownZone_)) {
        ownEntry_ = &link;
        continue;
      }
      members_.push_back({&link, address});
    }
    facts_.resize(members_.size());
    checkSetup();
    readLog();
    readNetmail();
    return render();
  }

private:
  struct Member {
    const LinkEntry *link;
    NetAddress address;
  };

  bool hasOwnAddress() const {
    return config_.address != kDefaultAddress && (own_.net != 0 || own_.node != 0);
  }

  void loadConfig() {
    IbbsProgramValues program = in_.program;
    configFound_ = resolveName(in_.gameDir, kLeagueConfigName);
    nodeListFound_ = resolveName(in_.gameDir, kNodeListName);
    netmailThere_ = loadInterBbsConfig(config_, in_.program.gameNumber, in_.gameDir, &program) ==
                    ConfigLoad::kOk;
    // INTERBBS.CFG may make this system the operator, as it does for a run.
    operator_ = program.interBbsOperator;
    own_ = parseNetAddress(config_.address);
    ownZone_ = own_.zone;
  }

  std::optional<size_t> memberAtAddress(const NetAddress &address) const {
    for (size_t i = 0; i < members_.size(); ++i)
      if (sameSystem(members_[i].address, address, ownZone_))
        return i;
    return std::nullopt;
  }

  void problem(std::string text) { problems_.push_back(std::move(text)); }

  static std::string userName() {
    const uid_t uid = ::geteuid();
    if (const passwd *pw = ::getpwuid(uid))
      return pw->pw_name;
    return "uid " + std::to_string(uid);
  }

  void checkReadable(const std::optional<std::string> &found) {
    if (found && ::access(joinPath(in_.gameDir, *found).c_str(), R_OK) != 0)
      problem(*found + " cannot be read by this user (" + userName() +
              "): the runs go without what it sets");
  }

  void checkSetup() {
    if (!in_.program.interBbs)
      problem(std::string("InterBBS is off") +
              (in_.gameConfigFound ? " in GP3077.CFG" : " (no GP3077.CFG in the game directory)") +
              ": no run carries league traffic (add the line InterBBS)");
    if (!configFound_)
      problem("no INTERBBS.CFG in the game directory: SystemAddress, NetmailDir and "
              "OperatorAddress are not set");
    checkReadable(configFound_);
    if (configFound_ && !hasOwnAddress())
      problem("no SystemAddress in INTERBBS.CFG: this system has no address in the league");
    const std::string dir = shownPath(config_.netmailDir);
    if (!netmailThere_) {
      problem("the netmail directory \"" + dir +
              "\" (NetmailDir of INTERBBS.CFG) is not there: nothing can be sent or taken "
              "(make it, or set NetmailDir to the tosser's netmail directory)");
    } else if (::access(config_.netmailDir.c_str(), R_OK | W_OK | X_OK) != 0) {
      problem("the netmail directory \"" + dir + "\" cannot be read and written by this user (" +
              userName() + "): nothing can be sent or taken (give it to the BBS's user)");
    }
    if (!nodeListFound_) {
      problem(operator_ ? "no node list yet (GPNODE.LST): as the league operator, write it with "
                          "a LinkWith line for every member"
                        : "no node list yet (GPNODE.LST): the operator's node list arrives with "
                          "an import, or write one with the members' LinkWith lines");
    } else {
      checkReadable(nodeListFound_);
      if (config_.links.empty())
        problem("the node list (GPNODE.LST) names no member");
    }
    if (config_.ignoredLinks > 0)
      problem("the node list holds more than " + std::to_string(kMaxLinks) + " members: the last " +
              std::to_string(config_.ignoredLinks) + " are ignored");
    if (hasOwnAddress() && !config_.links.empty()) {
      if (!ownEntry_)
        problem("this system's address " + typableText(config_.address) +
                " is not in the node list (GPNODE.LST): the other members do not know it");
      else if (ownEntry_->address.view() != config_.address)
        problem("the node list writes this system as " + typableText(ownEntry_->address.view()) +
                " and SystemAddress as " + typableText(config_.address) +
                ": write them alike, or the exports go to this system too");
    }
    if (!operator_ && config_.operatorAddress.empty())
      problem("no OperatorAddress in INTERBBS.CFG: a node list is taken from any member");
  }

  void readLog() {
    if (in_.logPath.empty()) {
      problem("the runs keep no log (NoLogFile, or LogFile empty): this report has no traffic "
              "to show");
      return;
    }
    int error = 0;
    const std::optional<std::string> bytes = readFileTail(in_.logPath, kMaxLogRead, &error);
    if (!bytes) {
      const std::string shown = shownPath(in_.logPath);
      if (error == ENOENT)
        notes_.push_back("no sysop's log yet (" + typableText(shown) +
                         "): no run has recorded anything");
      else
        problem("the sysop's log " + typableText(shown) + " cannot be read by this user (" +
                userName() + ")");
      return;
    }
    logRead_ = true;
    std::string_view rest = *bytes;
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (std::optional<LogLineParts> parts = parseLogLine(line))
        takeLine(*parts);
    }
  }

  void takeLine(LogLineParts &parts) {
    Event event;
    event.stamp = stampText(parts.local);
    event.time = std::mktime(&parts.local);
    if (logBegins_.empty())
      logBegins_ = event.stamp;
    const bool recent = event.stamp.substr(0, 10) >= recentDay_;
    const std::string_view text = parts.text;
    if (std::optional<TrafficLine> traffic = parseTrafficLine(text)) {
      const std::optional<size_t> i = memberAtAddress(parseNetAddress(traffic->address));
      if (!i)
        return;
      Facts &f = facts_[*i];
      Counts counts;
      for (const auto &[type, n] : traffic->counts)
        counts[typableText(type)] += n;
      event.text = countsText(counts);
      (traffic->received ? f.lastReceived : f.lastSent) = event;
      if (recent)
        for (const auto &[type, n] : counts)
          (traffic->received ? f.receivedRecent : f.sentRecent)[type] += n;
    } else if (text.starts_with(kRefusedLine) && recent) {
      const std::string_view reason = refusalReason(text.substr(kRefusedLine.size()));
      event.text = typableText(reason);
      const std::optional<NetAddress> origin = refusalOrigin(reason);
      const std::optional<size_t> i = origin ? memberAtAddress(*origin) : std::nullopt;
      (i ? facts_[*i].refusals : outsideRefusals_).push_back(std::move(event));
    } else if (text.starts_with(kErrorLine) && recent) {
      event.text = typableText(text.substr(kErrorLine.size()));
      errors_.push_back(std::move(event));
    }
  }

  // The league messages of this game in the netmail directory: those for this system not
  // taken yet, by origin, and this system's own not yet packed by the mailer, by destination.
  void readNetmail() {
    if (!netmailThere_)
      return;
    std::string tag = leagueTag(in_.program.gameNumber, "");
    for (const std::string &name : matchingNames(config_.netmailDir, "*.msg")) {
      const std::string path = joinPath(config_.netmailDir, name);
      std::optional<std::string> bytes = readFileTail(path, 0, nullptr);
      if (!bytes || bytes->size() < MsgHeader::kSize ||
          bytes->size() > static_cast<size_t>(kMaxMessageFileSize))
        continue;
      const MsgHeader header = MsgHeader::decode(reinterpret_cast<const uint8_t *>(bytes->data()));
      if (lowerCaseName(header.fromName.view()).rfind(lowerCaseName(tag), 0) != 0 ||
          (header.attribute & kAttrReceived) != 0)
        continue;
      const std::string_view type = header.fromName.view().substr(tag.size());
      const std::string_view body = std::string_view(*bytes).substr(MsgHeader::kSize);
      const std::string_view to = header.toName.view();
      const NetAddress destination =
          parseNetAddress(to.size() > 3 ? to.substr(3) : std::string_view());
      const NetAddress origin = messageOrigin(header, body);
      struct stat st {};
      const std::time_t mtime = ::stat(path.c_str(), &st) == 0 ? st.st_mtime : in_.now;
      if (hasOwnAddress() && addressedTo(destination, own_)) {
        if (const std::optional<size_t> i = memberAtAddress(origin)) {
          facts_[*i].from.add(mtime, name, type, header.dateTime.view());
        } else {
          NetAddress shown = origin;
          if (shown.zone == 0)
            shown.zone = ownZone_;
          outsideWaiting_[formatNetAddress(shown)].add(mtime, name, type, header.dateTime.view());
        }
      } else if (hasOwnAddress() && sameSystem(origin, own_, ownZone_) &&
                 (header.attribute & kAttrSent) == 0) {
        if (const std::optional<size_t> i = memberAtAddress(destination))
          facts_[*i].to.add(mtime, name, type, header.dateTime.view());
      }
    }
  }

  // "2 messages from it in the netmail directory (BBSINFO 1, NEWS 1), the oldest for 3 days
  // (12.msg, dated ...)", with the hint when the oldest has waited a day or more.
  std::string waitingText(const Waiting &w, std::string_view what, std::string_view hint) const {
    const std::time_t age = std::max<std::time_t>(0, in_.now - w.oldest);
    return counted(w.count, "message") + " " + std::string(what) + " (" + countsText(w.types) +
           "), the oldest for " + ageText(age) + " (" + w.name +
           (w.dated.empty() ? std::string() : ", dated " + w.dated) + ")" +
           (age >= 86400 ? "; " + std::string(hint) : std::string());
  }

  // Whether nothing was received from member i for kSilentDays days (or ever, in the log).
  bool silent(size_t i) const {
    const Facts &f = facts_[i];
    return logRead_ && (!f.lastReceived || in_.now - f.lastReceived->time >=
                                               static_cast<std::time_t>(kSilentDays) * 86400);
  }

  // "1:2/4 (Rust Belt BBS)".
  static std::string shortTitle(const LinkEntry &link) {
    const std::string name = typableText(link.name.view());
    return typableText(link.address.view()) + (name.empty() ? "" : " (" + name + ")");
  }

  // "1:2/4  Rust Belt BBS, Old Gary".
  static std::string memberTitle(const LinkEntry &link) {
    std::string title = typableText(link.address.view());
    const std::string name = typableText(link.name.view());
    const std::string location = typableText(link.location.view());
    if (!name.empty())
      title += "  " + name;
    if (!location.empty())
      title += (name.empty() ? "  " : ", ") + location;
    return title;
  }

  void trafficLine(std::string &out, std::string_view label, const std::optional<Event> &last,
                   const Counts &recent) const {
    out += "  " + std::string(label);
    if (!last) {
      out += "nothing in the log";
      if (!logBegins_.empty())
        out += " (it goes back to " + logBegins_ + ")";
      out += "\n";
      return;
    }
    out += "last " + last->stamp + " (" + last->text + "); ";
    const std::string days = "the last " + std::to_string(kReportDays) + " days";
    out += recent.empty() ? "none in " + days : "in " + days + ": " + countsText(recent);
    out += "\n";
  }

  // "  refused:  2 in the last 7 days:" and the newest of them, newest first, with their dates.
  void eventLines(std::string &out, std::string_view label,
                  const std::vector<Event> &events) const {
    if (events.empty())
      return;
    out += "  " + std::string(label) + std::to_string(events.size()) + " in the last " +
           std::to_string(kReportDays) + " days" +
           (events.size() > kEventsShown ? ", the newest:" : ":") + "\n";
    const size_t from = events.size() > kEventsShown ? events.size() - kEventsShown : 0;
    for (size_t k = events.size(); k-- > from;)
      out += "    " + events[k].stamp + " " + events[k].text + "\n";
  }

  std::string render() const {
    std::string out = "League status of ";
    out += hasOwnAddress() ? typableText(config_.address) : std::string("this system");
    if (ownEntry_ && !ownEntry_->name.view().empty())
      out += " (" + typableText(ownEntry_->name.view()) + ")";
    out += ", game " + std::to_string(in_.program.gameNumber);
    if (operator_)
      out += ", league operator";
    out += ", on " + stampText(localOf(in_.now)) + "\n";
    out += "Counts cover the last " + std::to_string(kReportDays) +
           " days; a member is silent after " + std::to_string(kSilentDays) +
           " days without a message received.\n\n";

    out += "This system:\n";
    for (const std::string &p : problems_)
      out += "  problem: " + p + "\n";
    if (problems_.empty())
      out += "  set-up: nothing wrong found\n";
    for (const std::string &n : notes_)
      out += "  note: " + n + "\n";
    eventLines(out, "errors: ", errors_);
    std::string silentList;
    for (size_t i = 0; i < members_.size(); ++i)
      if (silent(i))
        silentList += (silentList.empty() ? "" : ", ") + shortTitle(*members_[i].link);
    if (!silentList.empty())
      out += "  silent members: " + silentList + "\n";

    out += "\nMembers (" + std::to_string(members_.size()) + " besides this system):\n";
    if (members_.empty())
      out += "  none\n";
    const PeerLedger ledger(in_.gameDir, in_.now);
    for (size_t i = 0; i < members_.size(); ++i) {
      const Member &m = members_[i];
      const Facts &f = facts_[i];
      out += memberTitle(*m.link) + "\n";
      trafficLine(out, "received: ", f.lastReceived, f.receivedRecent);
      trafficLine(out, "sent:     ", f.lastSent, f.sentRecent);
      Counts today;
      for (const auto &[key, n] : ledger.todayCounts())
        if (sameSystem(parseNetAddress(key.first), m.address, ownZone_))
          today[typableText(key.second)] += static_cast<size_t>(n);
      bool signs = false;
      for (const std::string &signer : ledger.signers())
        signs = signs || sameSystem(parseNetAddress(signer), m.address, ownZone_);
      if (!today.empty() || signs) {
        out += "  today:    ";
        out += today.empty() ? "nothing counted" : countsText(today);
        out += std::string(" (") + std::string(kPeerLedgerName) + ")";
        if (signs)
          out += "; it signs its messages";
        out += "\n";
      }
      eventLines(out, "refused:  ", f.refusals);
      if (f.from.count > 0)
        out +=
            "  waiting:  " + waitingText(f.from, "from it in the netmail directory", kImportHint) +
            "\n";
      if (f.to.count > 0)
        out +=
            "  unsent:   " + waitingText(f.to, "for it not yet packed by the mailer", kScanHint) +
            "\n";
      if (silent(i)) {
        out += "  SILENT:   ";
        out += f.lastReceived
                   ? "nothing received for " +
                         ageText(std::max<std::time_t>(0, in_.now - f.lastReceived->time))
                   : std::string("nothing ever received from it in the log");
        out += "\n";
      }
    }

    if (!outsideRefusals_.empty() || !outsideWaiting_.empty()) {
      out += "\nOutside the node list:\n";
      eventLines(out, "refused:  ", outsideRefusals_);
      for (const auto &[address, w] : outsideWaiting_)
        out += "  waiting:  " +
               waitingText(w, "from " + address + " in the netmail directory", kImportHint) + "\n";
    }
    return out;
  }

  const LeagueReportInput &in_;
  InterBbsConfig config_;
  std::optional<std::string> configFound_, nodeListFound_;
  bool netmailThere_ = false;
  bool operator_ = false;
  NetAddress own_;
  uint16_t ownZone_ = 0;
  const LinkEntry *ownEntry_ = nullptr;
  std::vector<Member> members_;
  std::vector<Facts> facts_;
  std::string recentDay_;
  std::vector<std::string> problems_, notes_;
  bool logRead_ = false;
  std::string logBegins_;
  std::vector<Event> errors_, outsideRefusals_;
  std::map<std::string, Waiting> outsideWaiting_;
};

} // namespace

std::string leagueReport(const LeagueReportInput &input) { return Report(input).build(); }

} // namespace gp::league
