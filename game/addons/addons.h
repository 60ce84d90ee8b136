// Add-on modules: programs the sysop lists in 3RDPARTY.DAT (the Other places menu) and
// 3RDEVENT.DAT (street events). The door hands a module the caller's connection and the current
// player in plain files named after the node, runs it, and takes the player back afterwards with
// the module's changes (points through the point rules, death when a limit was reached).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_names.h"
#include "common/records.h"

namespace gp {

struct DoorContext;

// AddOnEntry, 282 bytes, one module of the node's lists MNU%d.DAT and FEV%d.DAT.
//   off size field
//     0  31 name (NUL-terminated, may hold colour codes)
//    31 251 command line (NUL-terminated)
struct AddOnEntry {
  static constexpr size_t kSize = 282;
  FixedText<31> name;
  FixedText<251> command;

  void encode(std::span<uint8_t, kSize> out) const;
  static AddOnEntry decode(std::span<const uint8_t, kSize> in);
};
static_assert(AddOnEntry::kSize == 31 + 251);

// The name of a node's module list in the flag directory: MNU<node>.DAT for kind 'M' (the Other
// places menu), FEV<node>.DAT for 'F' (the street events).
std::string nodeListName(char kind, int node);

// A module list of the sysop (two lines per entry: the name, then the command) read for a caller
// of the security level: names cut to 29 characters, comments from ";" dropped, empty command
// lines skipped, an empty name line ends the list; a number in braces is taken out of the
// command and hides the entry from callers below that level. A line ends at a NUL byte.
std::vector<AddOnEntry> parseModuleList(std::string_view text, int securityLevel);

// The player as text, one value per line (CR LF), as n%07d.stt holds him.
std::string playerExchangeText(const UserRecord &player);
// Takes back what a module wrote into n%07d.stt: numbers clamped to their fields, word lines
// matched ignoring case (a line matching nothing leaves its field alone), the BBS name and the
// two day counters ignored. Lines past the end leave their fields as they are.
void applyPlayerExchangeText(UserRecord &player, std::string_view text);
// A record a module handed back, made safe to use: names and sayings held to what a player can
// type (a name with nothing visible keeps the old one), enumerations and the level (0 to 20)
// back to what they were before the module when they are out of range, hit points within 0 and
// the maximum.
void keepPlayerSane(UserRecord &player, const UserRecord &before);

// The command the shell runs for a module: the sysop's command without a leading "*", with
// " -U<user> -N<node>" (and " -L" locally) appended, after the door-information environment is
// exported. Its first word names the program: a path (with "/", or a DOS path with "\"),
// relative to the game directory unless rooted, runs in its own directory; a bare name runs the
// executable of that name in the game directory when there is one, and is otherwise left to the
// shell's PATH search; a word the shell expands ("$HOME/...", "~/...", quotes) leaves the whole
// command to the shell as written. The shell itself runs in the game directory.
std::string moduleShellCommand(std::string_view command, const std::string &gameDir, int user,
                               int node, bool local, const std::string &door32Path);

// Text quoted for /bin/sh (single quotes).
std::string shellQuoted(std::string_view text);

// Rebuilds the node's menu and event lists in the flag directory (each time the main menu
// starts) and notes whether street events may run a module.
void loadAddOnLists(DoorContext &ctx);
// The Other places menu (main-menu key O); returns when the player quits it.
void addOnMenu(DoorContext &ctx);
// A street event that offers a random module of the event list.
void addOnEvent(DoorContext &ctx);
// Runs one module for the current player and takes him back afterwards. Ends the visit
// (errorlevel 10) when the player came back unconscious or dead.
void runAddOn(DoorContext &ctx, std::string_view command);
// The door information file u%07d.inf and the exchange files n%07d.sts and n%07d.stt of the
// current player, and the node's DOOR32.SYS for modules that read one.
void writeDoorInfo(DoorContext &ctx);

// Where the node's DOOR32.SYS for modules lives (a directory of its own per node).
std::string moduleDropDirectory(DoorContext &ctx);

} // namespace gp
