#include "editor/editor_options.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "common/ascii_case.h"
#include "common/command_options.h"
#include "common/dosfs.h"

namespace gp::editor {
namespace {

enum class Option { Local, DropDirectory, SetBaud, Node, DirectVideo, ConfigFile };

using EditorOption = OptionName<Option>;

// In the order they are tried.
constexpr EditorOption kOptions[] = {
    {"-L", Option::Local}, {"-P", Option::DropDirectory}, {"-RDBPS", Option::SetBaud},
    {"-N", Option::Node},  {"-DV", Option::DirectVideo},  {"-C", Option::ConfigFile},
};

} // namespace

std::optional<EditorOptions> parseEditorOptions(std::span<const std::string> args,
                                                std::string &error) {
  EditorOptions options;
  for (const std::string &arg : args) {
    const EditorOption *match = findOption(arg, kOptions);
    if (!match)
      continue;
    const std::string_view value = std::string_view(arg).substr(match->name.size());
    switch (match->option) {
    case Option::Local:
      options.local = true;
      break;
    case Option::DropDirectory:
    case Option::ConfigFile:
      if (auto tooLong = pathOptionTooLong(match->name, value)) {
        error = std::move(*tooLong);
        return std::nullopt;
      }
      (match->option == Option::DropDirectory ? options.dropDirectory : options.configFile) =
          std::string(value);
      break;
    case Option::SetBaud:
      options.setBaudFromDropFile = true;
      break;
    case Option::Node:
      options.node = parseNodeNumber(value);
      if (!options.node) {
        error = badNodeNumber(arg);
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
