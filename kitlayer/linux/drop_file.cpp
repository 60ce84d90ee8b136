#include "kitlayer/linux/drop_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/ascii_case.h"
#include "common/decimal_text.h"
#include "common/dosfs.h"
#include "common/file_names.h"
#include "common/typable_text.h"

namespace gp {
namespace {

// Drop files are small; anything larger is not one.
constexpr size_t kMaxDropFileSize = 64 * 1024;
constexpr size_t kMaxFieldLength = 80;

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A DOS end-of-file mark ends the text.
    const size_t eof = line.find('\x1a');
    // Every field is one line a caller or sysop typed: a control inside it (ESC, BEL, a CR that
    // a reader of the modules' DOOR32.SYS would take as a line end) becomes a space, so that
    // names hold only what a name may have.
    const std::string typable = typableText(line.substr(0, eof));
    std::string_view field = typable;
    while (!field.empty() && field.back() == ' ')
      field.remove_suffix(1);
    while (!field.empty() && field.front() == ' ')
      field.remove_prefix(1);
    lines.emplace_back(field.substr(0, kMaxFieldLength));
    if (eof != std::string_view::npos)
      break;
    start = end + 1;
  }
  return lines;
}

// Line n (1-based), or "" when the file is shorter.
std::string_view lineAt(const std::vector<std::string> &lines, size_t n) {
  return n >= 1 && n <= lines.size() ? std::string_view(lines[n - 1]) : std::string_view();
}

int clampedNumber(std::string_view s, int fallback, int low, int high) {
  std::optional<long> n = leadingNumber(s);
  if (!n)
    return fallback;
  return static_cast<int>(std::clamp<long>(*n, low, high));
}

int minutesField(std::string_view s) {
  return clampedNumber(s, kDefaultMinutesLeft, 0, kMaxMinutesLeft);
}

// Screen rows: values below two are not a usable screen and take the default.
int rowsField(std::string_view s) {
  std::optional<long> n = leadingNumber(s);
  if (!n || *n < kMinScreenRows)
    return kDefaultScreenRows;
  return static_cast<int>(std::min<long>(*n, kMaxScreenRows));
}

std::string joinName(std::string_view first, std::string_view last) {
  std::string name(first);
  if (!last.empty()) {
    if (!name.empty())
      name += ' ';
    name += last;
  }
  return name;
}

// "COM0:", "COM1", "0" ...: COM0 (or nothing) is a local login at the BBS.
CommType portField(std::string_view s) {
  if (startsWithIgnoringCase(s, "COM"))
    s.remove_prefix(3);
  std::optional<long> port = leadingNumber(s);
  return port && *port > 0 ? CommType::Serial : CommType::Local;
}

void parseDoor32(const std::vector<std::string> &l, DropFileInfo &info) {
  // 1 comm type, 2 handle, 3 baud, 4 BBS software, 5 user record, 6 real name, 7 alias,
  // 8 security, 9 minutes left, 10 emulation, 11 node.
  info.commType = static_cast<CommType>(clampedNumber(lineAt(l, 1), 0, 0, 2));
  info.handle = clampedNumber(lineAt(l, 2), -1, -1, 1 << 20);
  info.baudRate = clampedNumber(lineAt(l, 3), 0, 0, 1 << 30);
  info.userName = std::string(lineAt(l, 6));
  info.alias = std::string(lineAt(l, 7));
  if (info.userName.empty())
    info.userName = info.alias;
  info.securityLevel = clampedNumber(lineAt(l, 8), 0, 0, kMaxSecurityLevel);
  info.minutesLeft = minutesField(lineAt(l, 9));
  std::optional<long> emulation = leadingNumber(lineAt(l, 10));
  info.terminalGiven = emulation.has_value();
  switch (emulation.value_or(0)) {
  case 1:
  case 4: // "max graphics": ANSI at least
    info.terminal = Terminal::Ansi;
    break;
  case 2:
    info.terminal = Terminal::Avatar;
    break;
  case 3:
    info.terminal = Terminal::Rip;
    break;
  default:
    info.terminal = Terminal::Ascii;
  }
  info.node = clampedNumber(lineAt(l, 11), 0, 0, kMaxNode);
}

void parseDoorSys(const std::vector<std::string> &l, DropFileInfo &info) {
  // 1 port, 2 baud, 4 node, 10 user name, 11 location, 15 security level, 19 minutes left, 20
  // graphics (GR, NG, 7E, RIP), 21 screen rows, 35 sysop name and 36 alias (52-line form).
  info.commType = portField(lineAt(l, 1));
  info.baudRate = clampedNumber(lineAt(l, 2), 0, 0, 1 << 30);
  info.node = clampedNumber(lineAt(l, 4), 0, 0, kMaxNode);
  info.userName = std::string(lineAt(l, 10));
  info.location = std::string(lineAt(l, 11));
  info.securityLevel = clampedNumber(lineAt(l, 15), 0, 0, kMaxSecurityLevel);
  info.minutesLeft = minutesField(lineAt(l, 19));
  std::string_view graphics = lineAt(l, 20);
  info.terminalGiven = !graphics.empty();
  if (equalsIgnoringCase(graphics, "GR")) {
    info.terminal = Terminal::Ansi;
  } else if (equalsIgnoringCase(graphics, "RIP")) {
    info.terminal = Terminal::Rip;
  } else if (equalsIgnoringCase(graphics, "AVT") || equalsIgnoringCase(graphics, "AVATAR")) {
    info.terminal = Terminal::Avatar;
  } else {
    info.terminal = Terminal::Ascii;
  }
  info.screenRows = rowsField(lineAt(l, 21));
  info.sysopName = std::string(lineAt(l, 35));
  info.alias = std::string(lineAt(l, 36));
  if (info.userName.empty())
    info.userName = info.alias;
}

void parseDorInfo(const std::vector<std::string> &l, int node, DropFileInfo &info) {
  // 1 BBS name, 2-3 sysop first and last name, 4 port, 5 "2400 BAUD,N,8,1", 7-8 user first and
  // last name, 9 location, 10 graphics (0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP), 11 security level,
  // 12 minutes left.
  info.bbsName = std::string(lineAt(l, 1));
  info.sysopName = joinName(lineAt(l, 2), lineAt(l, 3));
  info.commType = portField(lineAt(l, 4));
  info.baudRate = clampedNumber(lineAt(l, 5), 0, 0, 1 << 30);
  info.userName = joinName(lineAt(l, 7), lineAt(l, 8));
  info.location = std::string(lineAt(l, 9));
  info.securityLevel = clampedNumber(lineAt(l, 11), 0, 0, kMaxSecurityLevel);
  std::optional<long> graphics = leadingNumber(lineAt(l, 10));
  info.terminalGiven = graphics.has_value();
  switch (graphics.value_or(0)) {
  case 1:
    info.terminal = Terminal::Ansi;
    break;
  case 2:
    info.terminal = Terminal::Avatar;
    break;
  case 3:
    info.terminal = Terminal::Rip;
    break;
  default:
    info.terminal = Terminal::Ascii;
  }
  info.minutesLeft = minutesField(lineAt(l, 12));
  info.node = std::clamp(node, 0, kMaxNode);
}

struct Candidate {
  DropFileKind kind;
  std::string path;
  int node; // DORINFOn
  int rank; // lower wins a tie
};

std::optional<Candidate> candidate(const std::string &dir, std::string_view name, DropFileKind kind,
                                   int node, int rank) {
  std::optional<std::string> found = resolveName(dir, name);
  if (!found)
    return std::nullopt;
  return Candidate{kind, joinPath(dir, *found), node, rank};
}

} // namespace

std::string_view dropFileKindName(DropFileKind kind) {
  switch (kind) {
  case DropFileKind::Door32Sys:
    return kDoor32SysName;
  case DropFileKind::DoorSys:
    return kDoorSysName;
  case DropFileKind::DorInfo:
    return "DORINFO";
  }
  return "";
}

std::optional<DropFileInfo> parseDropFile(DropFileKind kind, std::string_view text, int node,
                                          std::string &error) {
  std::vector<std::string> lines = splitLines(text);
  DropFileInfo info;
  info.kind = kind;
  switch (kind) {
  case DropFileKind::Door32Sys:
    parseDoor32(lines, info);
    break;
  case DropFileKind::DoorSys:
    parseDoorSys(lines, info);
    break;
  case DropFileKind::DorInfo:
    parseDorInfo(lines, node, info);
    break;
  }
  if (info.userName.empty()) {
    error = "the drop file gives no caller name";
    return std::nullopt;
  }
  return info;
}

namespace {

// Reads and parses one drop file of a known kind.
std::optional<DropFileInfo> readDropFile(const std::string &path, DropFileKind kind, int node,
                                         std::string &error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return std::nullopt;
  }
  std::string text(kMaxDropFileSize + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxDropFileSize) {
    error = path + ": too large for a drop file";
    return std::nullopt;
  }
  std::string why;
  std::optional<DropFileInfo> info = parseDropFile(kind, text, node, why);
  if (!info) {
    error = path + ": " + why;
    return std::nullopt;
  }
  info->path = path;
  return info;
}

} // namespace

std::optional<DropFileInfo> loadDropFile(const std::string &directory, int node,
                                         std::string &error) {
  error.clear();
  std::vector<Candidate> found;
  if (auto c = candidate(directory, kDoor32SysName, DropFileKind::Door32Sys, 0, 0))
    found.push_back(*c);
  if (auto c = candidate(directory, kDoorSysName, DropFileKind::DoorSys, 0, 1))
    found.push_back(*c);
  std::optional<Candidate> dorInfo;
  if (node > 0) {
    dorInfo = candidate(directory, "DORINFO" + std::to_string(node) + ".DEF", DropFileKind::DorInfo,
                        node, 2);
  }
  if (!dorInfo)
    dorInfo = candidate(directory, "DORINFO1.DEF", DropFileKind::DorInfo, 1, 3);
  if (!dorInfo)
    dorInfo = candidate(directory, "DORINFO.DEF", DropFileKind::DorInfo, 0, 4);
  if (dorInfo)
    found.push_back(*dorInfo);
  if (found.empty())
    return std::nullopt;

  // The most recently written file wins; ties go to the better-known format.
  const Candidate *best = nullptr;
  struct timespec bestTime = {};
  for (const Candidate &c : found) {
    struct stat st = {};
    if (stat(c.path.c_str(), &st) != 0)
      continue;
    bool newer = !best || st.st_mtim.tv_sec > bestTime.tv_sec ||
                 (st.st_mtim.tv_sec == bestTime.tv_sec && st.st_mtim.tv_nsec > bestTime.tv_nsec);
    if (newer) {
      best = &c;
      bestTime = st.st_mtim;
    }
  }
  if (!best)
    best = &found.front();
  return readDropFile(best->path, best->kind, best->node, error);
}

std::optional<DropFileInfo> loadDropFileAt(const std::string &path, int node, std::string &error) {
  error.clear();
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char &c : name)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name == kDoor32SysName)
    return readDropFile(path, DropFileKind::Door32Sys, 0, error);
  if (name == kDoorSysName)
    return readDropFile(path, DropFileKind::DoorSys, 0, error);
  // DORINFO.DEF and DORINFOn.DEF; the number in the name is the node when there is one.
  if (name.size() >= 11 && name.rfind("DORINFO", 0) == 0 &&
      name.compare(name.size() - 4, 4, ".DEF") == 0) {
    const std::string digits = name.substr(7, name.size() - 11);
    int fileNode = 0;
    if (!digits.empty() && digits.size() <= 3 &&
        digits.find_first_not_of("0123456789") == std::string::npos) {
      fileNode = std::stoi(digits);
    } else if (!digits.empty()) {
      error = path + ": not a drop file name (DOOR32.SYS, DOOR.SYS or DORINFOn.DEF)";
      return std::nullopt;
    }
    return readDropFile(path, DropFileKind::DorInfo, fileNode > 0 ? fileNode : node, error);
  }
  error = path + ": not a drop file name (DOOR32.SYS, DOOR.SYS or DORINFOn.DEF)";
  return std::nullopt;
}

std::string describeDropFile(const DropFileInfo &info) {
  static constexpr const char *kTerminalNames[] = {"ASCII", "ANSI", "AVATAR", "RIP"};
  static constexpr const char *kCommNames[] = {"local", "serial (standard input/output)",
                                               "telnet socket"};
  std::ostringstream out;
  out << "Drop file:      " << info.path << " (" << dropFileKindName(info.kind) << ")\n"
      << "Connection:     " << kCommNames[static_cast<int>(info.commType)];
  if (info.handle >= 0)
    out << ", handle " << info.handle;
  out << "\nBaud rate:      " << info.baudRate << "\n"
      << "Caller name:    " << info.userName << "\n";
  if (!info.alias.empty())
    out << "Alias:          " << info.alias << "\n";
  out << "Minutes left:   " << info.minutesLeft << "\n"
      << "Terminal:       " << kTerminalNames[static_cast<int>(info.terminal)]
      << (info.terminalGiven ? "" : " (not given)") << "\n"
      << "Screen rows:    " << info.screenRows << "\n"
      << "Node:           " << info.node << "\n"
      << "BBS name:       " << (info.bbsName.empty() ? "(not given)" : info.bbsName) << "\n"
      << "Sysop name:     " << (info.sysopName.empty() ? "(not given)" : info.sysopName) << "\n"
      << "Security level: " << info.securityLevel << "\n"
      << "Location:       " << (info.location.empty() ? "(not given)" : info.location) << "\n";
  return out.str();
}

} // namespace gp
