#include "editor/editor_options.h"

#include <algorithm>
#include <cctype>

#include "common/ascii_case.h"
#include "common/dosfs.h"

namespace gp::editor {
namespace {

enum class Option { Local, DropDirectory, SetBaud, Node, DirectVideo, ConfigFile };

struct OptionName {
  std::string_view name;
  Option option;
};

// In the order they are tried.
constexpr OptionName kOptions[] = {
    {"-L", Option::Local}, {"-P", Option::DropDirectory}, {"-RDBPS", Option::SetBaud},
    {"-N", Option::Node},  {"-DV", Option::DirectVideo},  {"-C", Option::ConfigFile},
};

std::optional<int> parseNode(std::string_view digits) {
  if (digits.empty() || digits.size() > 5)
    return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 65535)
    return std::nullopt;
  return value;
}

} // namespace

std::optional<EditorOptions> parseEditorOptions(std::span<const std::string> args,
                                                std::string &error) {
  EditorOptions options;
  for (const std::string &arg : args) {
    const auto match =
        std::find_if(std::begin(kOptions), std::end(kOptions),
                     [&](const OptionName &o) { return startsWithIgnoringCase(arg, o.name); });
    if (match == std::end(kOptions))
      continue;
    const std::string_view value = std::string_view(arg).substr(match->name.size());
    switch (match->option) {
    case Option::Local:
      options.local = true;
      break;
    case Option::DropDirectory:
    case Option::ConfigFile:
      if (value.size() > kMaxEditorPathLength) {
        error = std::string(match->name) + " takes at most " +
                std::to_string(kMaxEditorPathLength) + " characters; this one has " +
                std::to_string(value.size()) + ": " + std::string(value);
        return std::nullopt;
      }
      (match->option == Option::DropDirectory ? options.dropDirectory : options.configFile) =
          std::string(value);
      break;
    case Option::SetBaud:
      options.setBaudFromDropFile = true;
      break;
    case Option::Node:
      options.node = parseNode(value);
      if (!options.node) {
        error = "-N takes a node number from 0 to 65535: " + arg;
        return std::nullopt;
      }
      break;
    case Option::DirectVideo:
      options.directVideo = true;
      break;
    }
  }
  return options;
}

bool applyEditorKeyword(Settings &settings, std::string_view keyword, std::string_view value) {
  if (equalsIgnoringCase(keyword, "SingleNodeOnly")) {
    settings.singleNodeOnly = true;
  } else if (equalsIgnoringCase(keyword, "FlagDirectory")) {
    // A drive letter and DOS path become a Linux path (kept in its own case: a Linux path cut
    // short or upper-cased names another directory).
    settings.flagDirectory = dosPathToLinux(value);
  } else if (equalsIgnoringCase(keyword, "NoMultitasker")) {
    settings.noMultitasker = true;
    settings.pollingValue = 0;
  } else if (equalsIgnoringCase(keyword, "PollingValue")) {
    if (settings.pollingValue != 0) {
      int n = 0;
      size_t i = 0;
      while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i]))) {
        n = std::min(n * 10 + (value[i] - '0'), 2000);
        ++i;
      }
      if (i > 0)
        settings.pollingValue = n;
    }
  } else {
    return false;
  }
  return true;
}

} // namespace gp::editor
