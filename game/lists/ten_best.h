// The hall of fame: the ten best winners of this BBS (GPBEST.TEN) and of the league
// (GPIBBEST.TEN), shown at start-up and entered when a player wins the game.
//
// Locking between nodes: an entry goes in under an exclusive lock on the whole ten-best file
// (its own open of the file), from the first read to the last write, so that two winners on two
// nodes at once both end up in the list. The league utility takes the same lock when it merges
// the lists of the other members into GPIBBEST.TEN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/league_records.h"

namespace gp {

struct DoorContext;

// The name of the league member whose address text this is; none when it is not a member.
using LinkNameLookup = std::function<std::optional<std::string>(std::string_view address)>;

// Start-up: the ten best of this BBS, then a wait for Enter. Nothing at all when GPBEST.TEN does
// not exist.
void showTenBest(DoorContext &ctx);
// The same for the league list; each entry names its BBS through linkNameOf (empty: no names).
void showLeagueTenBest(DoorContext &ctx, const LinkNameLookup &linkNameOf = {});

// The current player has won: SENTBEST.TEN goes, the player enters GPBEST.TEN before the first
// entry with as many points or fewer (the tenth drops out), or at the end when there is room.
// Shows the result line unless InterBBS is on.
TenBestResult enterTenBest(DoorContext &ctx);
// The same for GPIBBEST.TEN with this BBS's own address; always shows its result line, but
// says nothing when the same name, points and address are there already.
TenBestResult enterLeagueTenBest(DoorContext &ctx, std::string_view ownAddress);

} // namespace gp
