// The bank: deposits, withdrawals, robbing the bank and sending money to another player through
// the mail; and the search for another player by part of his name that the sex menu shares.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/records.h"

namespace gp {

struct DoorContext;

// A player found by the search: his user number and his record as GP3077.USR holds it.
struct FoundPlayer {
  int userNumber = -1;
  UserRecord record;
};

// Reads a name of up to 24 characters (characters 32 to 255), trimmed at both ends.
std::string inputPlayerName(DoorContext &ctx);

// Offers, in the order of the score file, every player whose name (colour codes removed)
// contains typed, ignoring case, and whom eligible accepts, until the caller says Y;
// kLineNobodyFound when nobody was taken. An empty text finds nobody without a word.
std::optional<FoundPlayer> searchPlayer(DoorContext &ctx, std::string_view typed,
                                        const std::function<bool(const ScoreRecord &)> &eligible);

// The menu loop; returns on Q (or Enter).
void bankMenu(DoorContext &ctx);

} // namespace gp
