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

#include "common/records.h"

namespace gp {

struct DoorContext;

// Names of the ten-best files (game directory).
inline constexpr std::string_view kTenBestName = "GPBEST.TEN";
inline constexpr std::string_view kLeagueTenBestName = "GPIBBEST.TEN";
// Exists once the league utility has sent the current list; deleting it asks for a new sending.
inline constexpr std::string_view kSentTenBestName = "SENTBEST.TEN";

inline constexpr int kTenBestMax = 10;

// TenBestEntry, 29 bytes; entry i lies at byte i * 29 of GPBEST.TEN (highest points first).
//   off size field
//     0  25 name (may hold colour codes)
//    25   4 points (u32): the winner's points when he won
struct TenBestEntry {
  static constexpr size_t kSize = 29;

  FixedText<25> name;
  uint32_t points = 0;

  void encode(std::span<uint8_t, kSize> out) const;
  static TenBestEntry decode(std::span<const uint8_t, kSize> in);
  bool operator==(const TenBestEntry &) const = default;
};

// LeagueTenBestEntry, 53 bytes; entry i lies at byte i * 53 of GPIBBEST.TEN.
//   off size field
//     0  25 name
//    25   4 points (u32)
//    29  24 address: network address text of the winner's BBS
struct LeagueTenBestEntry {
  static constexpr size_t kSize = 53;

  FixedText<25> name;
  uint32_t points = 0;
  FixedText<24> address;

  void encode(std::span<uint8_t, kSize> out) const;
  static LeagueTenBestEntry decode(std::span<const uint8_t, kSize> in);
  bool operator==(const LeagueTenBestEntry &) const = default;
};

// The name of the league member whose address text this is; none when it is not a member.
using LinkNameLookup = std::function<std::optional<std::string>(std::string_view address)>;

// Start-up: the ten best of this BBS, then a wait for Enter. Nothing at all when GPBEST.TEN does
// not exist.
void showTenBest(DoorContext &ctx);
// The same for the league list; each entry names its BBS through linkNameOf (empty: no names).
void showLeagueTenBest(DoorContext &ctx, const LinkNameLookup &linkNameOf = {});

// What entering a winner did.
enum class TenBestResult {
  kFirst,   // the file was new: the winner is its only entry
  kEntered, // the winner took a place
  kTooFew,  // ten entries, all with more points: nothing changed
  kAlready, // league list only: the very same entry is there already
  kFailed,  // the file could not be opened or written
};

// The current player has won: SENTBEST.TEN goes, the player enters GPBEST.TEN before the first
// entry with as many points or fewer (the tenth drops out), or at the end when there is room.
// Shows the result line unless InterBBS is on.
TenBestResult enterTenBest(DoorContext &ctx);
// The same for GPIBBEST.TEN with this BBS's own address; always shows its result line, but
// says nothing when the same name, points and address are there already.
TenBestResult enterLeagueTenBest(DoorContext &ctx, std::string_view ownAddress);

} // namespace gp
