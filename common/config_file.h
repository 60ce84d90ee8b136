// The keyword configuration file (GP3077.CFG): reader and the game's keyword handler.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/settings.h"

namespace gp {

using KeywordHandler = std::function<void(std::string_view keyword, std::string_view value)>;

// Reads a keyword file: one setting per line (at most 256 characters), a semicolon starts a
// comment, blank lines are skipped; the first word is the keyword (up to 32 characters), the rest
// of the line, trimmed, is the value. Calls handler once per keyword line, in file order.
// Returns false when the file cannot be opened (nothing is called then).
bool readKeywordFile(const std::string &path, const KeywordHandler &handler);

// The game's handler: applies one keyword (compared ignoring case) to the settings, clamping
// numbers to their ranges. Returns false for a keyword that is not the game's.
bool applyGameKeyword(Settings &settings, std::string_view keyword, std::string_view value);

// How the game takes one line of the configuration, for a sysop checking his file: not one of
// the game's keywords; taken as written; or taken otherwise than written (a number that cannot
// be read keeps the default, one past its range is clamped), with `why` saying so.
enum class KeywordCheck { kNotGame, kFine, kProblem };
KeywordCheck checkGameKeyword(std::string_view keyword, std::string_view value, std::string &why);

// Reads the whole file into settings with the game's handler (for the programs that have no kit
// to hand keywords on). Returns false when the file cannot be opened; the defaults then hold.
bool readGameConfig(const std::string &path, Settings &settings);

} // namespace gp
