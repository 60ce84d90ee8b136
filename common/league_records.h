// The league's record files shared by the game and the league utility: the ten-best lists
// (GPBEST.TEN, GPIBBEST.TEN) with their ordered insertion, and the spy index GPIBBS.SPY with the
// spy databases GPSPYDB.nnn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/file_names.h"
#include "common/records.h"
#include "common/shared_file.h"

namespace gp {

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

// What entering a winner did.
enum class TenBestResult {
  kFirst,   // the file was new: the winner is its only entry
  kEntered, // the winner took a place
  kTooFew,  // ten entries, all with more points: nothing changed
  kAlready, // league list only: the very same entry is there already
  kFailed,  // the file could not be opened or written
};

// Enters a ten-best entry (the encoded bytes of a TenBestEntry or LeagueTenBestEntry) into an
// open ten-best file: the only entry of an empty file (kFirst), else before the first entry with
// points less than or equal to its own, the others moving down one slot and the tenth dropping
// out, or after the last when fewer than ten have more points. Entries move as whole byte blocks,
// so whatever they hold after their texts is kept. A partial entry at the end of the file (a
// write cut short) is overwritten, so the file stays on its entry grid.
// REQUIRES: the caller holds the file against other writers (lockWhole).
TenBestResult enterTenBestBytes(File &file, std::span<const uint8_t> entry);
// The same for the league list, where the very same entry (name, points and address) already
// there leaves the file as it is (kAlready).
TenBestResult enterLeagueTenBestEntry(File &file, const LeagueTenBestEntry &entry);

// GPIBBS.SPY record, 32 bytes: one per other member.
//   off size field
//     0  24 address (empty: the record is to be removed)
//    24   4 points (u32): the member's best points from its last report
//    28   2 count (u16): records in its spy database
//    30   2 database (u16): the number nnn of GPSPYDB.nnn, 0 while there is none
struct SpyIndexRecord {
  static constexpr size_t kSize = 32;

  FixedText<24> address;
  uint32_t points = 0;
  uint16_t count = 0;
  uint16_t database = 0;

  void encode(std::span<uint8_t, kSize> out) const;
  static SpyIndexRecord decode(std::span<const uint8_t, kSize> in);
  bool operator==(const SpyIndexRecord &) const = default;
};

// Spy database record, 69 bytes (GPSPYDB.nnn): one per player of a member. Only the fields the
// lists read are decoded; the rest stays in the file.
//   off size field
//     0  25 name (may hold colour codes)
//    25  36 bbsName: the player's BBS user name
//    61   1 identity
//    62   2 level (i16; -1: no spy information yet)
//    64   4 points (u32)
//    68   1 sex
struct SpyPlayerRecord {
  static constexpr size_t kSize = 69;

  FixedText<25> name;
  FixedText<36> bbsName;
  uint8_t identity = 0;
  int16_t level = 0;
  uint32_t points = 0;
  uint8_t sex = 0;

  void encode(std::span<uint8_t, kSize> out) const;
  static SpyPlayerRecord decode(std::span<const uint8_t, kSize> in);
  bool operator==(const SpyPlayerRecord &) const = default;
};

// "GPSPYDB.%03d" of the database number.
std::string spyDatabaseName(int database);

} // namespace gp
