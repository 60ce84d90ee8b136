// The game's rules for game names, shared by the login, the name menu and the player an add-on
// module hands back.
#pragma once

#include <string>
#include <string_view>

namespace gp {

// The game name as names are compared: colour codes removed, spaces trimmed at both ends.
std::string comparableName(std::string_view name);
// True when two game names are the same player's name: equal once colour codes are removed and
// spaces trimmed, ignoring the case of ASCII letters.
bool sameGameName(std::string_view a, std::string_view b);
// A typed game name made fit to store: spaces trimmed at both ends and a lone backquote at the
// end (which would swallow the character shown after the name) dropped. Empty when nothing
// visible is left.
std::string cleanGameName(std::string_view typed);

} // namespace gp
