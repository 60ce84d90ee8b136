// The player editor's command line and its own keywords of the configuration file.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/settings.h"

namespace gp::editor {

struct EditorOptions {
  bool local = false;               // -L: the sysop's name from the local name box
  std::string dropDirectory;        // -P
  bool setBaudFromDropFile = false; // -RDBPS
  std::optional<int> node;          // -N
  bool directVideo = false;         // -DV
  std::string configFile;           // -C; empty: GP3077.CFG when it exists
};

// Each argument is matched by its start, ignoring case, against -L, -P, -RDBPS, -N, -DV and -C
// in that order; anything else is ignored. None (with error set) for a path that is too long or
// a node number that is not one.
std::optional<EditorOptions> parseEditorOptions(std::span<const std::string> args,
                                                std::string &error);

// The editor's keywords (compared ignoring case): SingleNodeOnly, FlagDirectory, NoMultitasker
// (polling value 0) and PollingValue (taken only while the polling value is not 0). False for
// any other keyword, which belongs to the kit or the game.
bool applyEditorKeyword(Settings &settings, std::string_view keyword, std::string_view value);

} // namespace gp::editor
