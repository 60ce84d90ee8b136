// The BBS drop files that hand a caller to the door: DOOR32.SYS, DOOR.SYS and DORINFOn.DEF.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kitlayer/terminal.h"

namespace gp {

enum class DropFileKind { Door32Sys, DoorSys, DorInfo };

// How the BBS connects the caller (DOOR32.SYS comm types; the other files give local or serial).
enum class CommType { Local = 0, Serial = 1, Telnet = 2 };

// Ranges the numbers of a drop file are pulled into.
inline constexpr int kMaxMinutesLeft = 1440; // a day; BBSes write 32767 and more for sysops
inline constexpr int kDefaultMinutesLeft = 60;
inline constexpr int kMinScreenRows = 2;
inline constexpr int kMaxScreenRows = 200;
inline constexpr int kDefaultScreenRows = 24;
inline constexpr int kMaxNode = 65535;
inline constexpr int kMaxSecurityLevel = 65535;

struct DropFileInfo {
  DropFileKind kind = DropFileKind::Door32Sys;
  std::string path; // the file it came from
  CommType commType = CommType::Local;
  int handle = -1; // DOOR32.SYS: the socket (comm type 2) or serial handle; -1 otherwise
  long baudRate = 0;
  std::string userName;
  std::string alias; // DOOR32.SYS and 52-line DOOR.SYS only
  int minutesLeft = kDefaultMinutesLeft;
  Terminal terminal = Terminal::Ascii; // as the file names it
  bool terminalGiven = false;          // false: the file does not say (the door may probe)
  int screenRows = kDefaultScreenRows;
  int node = 0; // 0 when the file does not say
  std::string bbsName;
  std::string sysopName;
  int securityLevel = 0; // the caller's BBS security level; 0 when the file does not say
  std::string location;  // where the caller is from (DOOR.SYS, DORINFO); empty otherwise
};

// Parses the text of a drop file (CR LF or LF line ends; missing trailing lines take defaults,
// extra lines are ignored; numbers are clamped to the ranges above, a number that cannot be read
// takes its default). `node` is the node a DORINFOn.DEF name gives (0: none). Returns nothing,
// with `error` set, when the file cannot give a caller (no user name).
std::optional<DropFileInfo> parseDropFile(DropFileKind kind, std::string_view text, int node,
                                          std::string &error);

// Finds and parses the drop file in `directory`, names compared ignoring case. When several
// kinds are present the most recently written wins (a BBS that writes more than one writes them
// together; an older one is left over from another door); on a tie DOOR32.SYS comes before
// DOOR.SYS before DORINFO. DORINFO: DORINFOn.DEF for `node` (when above 0) is preferred, then
// DORINFO1.DEF, then DORINFO.DEF. Returns nothing with `error` empty when no drop file exists,
// and with `error` set when one exists but cannot be read or used.
std::optional<DropFileInfo> loadDropFile(const std::string &directory, int node,
                                         std::string &error);

// Reads the drop file at `path` itself (a BBS placeholder that names the file rather than its
// directory); the kind comes from the file's name, compared ignoring case. Errors as above, with
// `error` also set for a name that is no drop file's.
std::optional<DropFileInfo> loadDropFileAt(const std::string &path, int node, std::string &error);

// A readable dump of the parsed fields for sysops setting up the door.
std::string describeDropFile(const DropFileInfo &info);

std::string_view dropFileKindName(DropFileKind kind);

} // namespace gp
