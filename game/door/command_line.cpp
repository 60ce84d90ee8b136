#include "game/door/command_line.h"

#include <cctype>
#include <utility>

#include "common/ascii_case.h"

namespace gp {
namespace {

enum class Option {
  Reset,
  InterBbsMail,
  Rip,
  Local,
  NoAutodetect,
  DropDirectory,
  SetBaud,
  Clean,
  DirectVideo,
  NoMaintenance,
  Recovery,
  ForcedMaintenance,
  Maintenance,
  Node,
  ConfigFile,
  Verbose,
  Setup,
  SysopConsole,
  Check,
};

using DoorOption = OptionName<Option>;

// In the order they are tried: a longer name comes before the shorter one it begins with.
constexpr DoorOption kOptions[] = {
    {"RESET", Option::Reset},
    {"-IBBSM", Option::InterBbsMail},
    {"-RIP", Option::Rip},
    {"-L", Option::Local},
    {"-NAD", Option::NoAutodetect},
    {"-P", Option::DropDirectory},
    {"-RDBPS", Option::SetBaud},
    {"-CL", Option::Clean},
    {"-DV", Option::DirectVideo},
    {"-NM", Option::NoMaintenance},
    // Our own: the installation checked for the sysop. Before -C, which it begins with.
    {"-CHECK", Option::Check},
    {"-CR", Option::Recovery},
    {"-MM", Option::ForcedMaintenance},
    {"-M", Option::Maintenance},
    {"-N", Option::Node},
    {"-C", Option::ConfigFile},
    // Our own: a dump of the drop file for sysops setting up the door. No option above begins
    // with -V, so it cannot shadow one.
    {"-V", Option::Verbose},
    // Our own: a game directory made from the installed files, and the sysop console of a
    // remote node. No option above begins with -S.
    {"-SETUP", Option::Setup},
    {"-SYSOP", Option::SysopConsole},
};

} // namespace

std::optional<CommandLine> parseCommandLine(std::span<const std::string> args, std::string &error) {
  CommandLine line;
  for (size_t at = 0; at < args.size(); ++at) {
    const std::string &arg = args[at];
    const DoorOption *match = findOption(arg, kOptions);
    if (!match)
      continue;
    std::string_view value = std::string_view(arg).substr(match->name.size());
    switch (match->option) {
    case Option::Reset:
      line.reset = true;
      break;
    case Option::InterBbsMail:
      line.interBbsMail = true;
      break;
    case Option::Rip:
      line.forceRip = true;
      break;
    case Option::Local:
      line.local = true;
      break;
    case Option::NoAutodetect:
      line.noAutodetect = true;
      break;
    case Option::DropDirectory:
    case Option::ConfigFile:
      if (auto tooLong = pathOptionTooLong(match->name, value)) {
        error = std::move(*tooLong);
        return std::nullopt;
      }
      (match->option == Option::DropDirectory ? line.dropDirectory : line.configFile) = value;
      break;
    case Option::SetBaud:
      line.setBaudFromDropFile = true;
      break;
    case Option::Clean:
      line.cleanMode = true;
      break;
    case Option::DirectVideo:
      line.directVideo = true;
      break;
    case Option::NoMaintenance:
      line.noMaintenanceAtLogin = true;
      break;
    case Option::Recovery:
      line.special = SpecialRun::Recovery;
      return line;
    case Option::ForcedMaintenance:
      line.special = SpecialRun::ForcedMaintenance;
      return line;
    case Option::Maintenance:
      line.special = SpecialRun::Maintenance;
      return line;
    case Option::Node:
      line.node = parseNodeNumber(value);
      if (!line.node) {
        error = badNodeNumber(arg);
        return std::nullopt;
      }
      break;
    case Option::Verbose:
      line.verboseDropFile = true;
      break;
    case Option::Setup:
      // The directory follows as the next argument (or is written on to the option).
      if (value.empty() && at + 1 < args.size())
        value = args[++at];
      if (value.empty()) {
        error = "-SETUP needs the game directory to make: gp3077 -SETUP DIR";
        return std::nullopt;
      }
      line.setupDirectory = std::string(value);
      // -OWNER USER after the directory: the directory is given to the BBS's user.
      if (at + 1 < args.size() && startsWithIgnoringCase(args[at + 1], "-OWNER")) {
        std::string_view owner = std::string_view(args[++at]).substr(6);
        if (owner.empty() && at + 1 < args.size())
          owner = args[++at];
        if (owner.empty()) {
          error = "-OWNER needs the user the BBS runs doors as: gp3077 -SETUP DIR -OWNER bbs";
          return std::nullopt;
        }
        line.setupOwner = std::string(owner);
      }
      return line;
    case Option::Check:
      line.check = true;
      break;
    case Option::SysopConsole:
      if (value.empty() && at + 1 < args.size())
        value = args[++at];
      line.sysopConsole = parseNodeNumber(value);
      if (!line.sysopConsole) {
        error = "-SYSOP takes the node number (0 to 65535) of the console to attach: " +
                std::string(value);
        return std::nullopt;
      }
      return line;
    }
  }
  return line;
}

} // namespace gp
