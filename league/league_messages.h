// The league's message types and their payloads, byte for byte as they travel in pair text.
//
// Every text field of a payload is NUL-terminated within its width; decoding terminates each one
// (a field that fills its width loses its last byte), so a peer's bytes never run past a field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/league_records.h"
#include "common/news_record.h"
#include "common/records.h"
#include "common/typable_text.h"
#include "league/ibbs_config.h"

namespace gp::league {

// The type words at the end of a message tag ("#@GPG#%05d " + word).
inline constexpr std::string_view kTypeMail = "MAIL";
inline constexpr std::string_view kTypeNodeList = "NODELIST";
inline constexpr std::string_view kTypeBbsInfo = "BBSINFO";
inline constexpr std::string_view kTypeListRequest = "LISTREQ";
inline constexpr std::string_view kTypeNameList = "NAMELIST";
inline constexpr std::string_view kTypeNews = "NEWS";
inline constexpr std::string_view kTypeTenBest = "TENBEST";
inline constexpr std::string_view kTypeActions = "ACTIONS";
inline constexpr std::string_view kTypeSpyInfo = "SPYINFO";

// A player list and the node list carry their counts in one byte.
inline constexpr size_t kMaxListPlayers = 255;

// A peer's text field made safe: cut to width - 1 characters when it holds no NUL, held to
// typable bytes (controls become spaces), NUL-padded behind its text.
template <size_t N> void terminate(FixedText<N> &field) {
  field.bytes[N - 1] = '\0';
  makeTypable(field);
}

// NODELIST: n (1 to 255) and n link entries of 106 bytes, in node-list order.
//   off size field
//     0   1 n
//     1 106n links
std::vector<uint8_t> encodeNodeList(std::span<const LinkEntry> links); // the first 255 links
// The links of a node list payload; none when it holds no entry or fewer bytes than its count
// says. Bytes after the last entry are ignored.
std::optional<std::vector<LinkEntry>> decodeNodeList(std::span<const uint8_t> payload);
// The largest node list payload.
inline constexpr size_t kNodeListMaxSize = 1 + kMaxLinks * LinkEntry::kSize;

// BBSINFO, 28 bytes.
//   off size field
//     0  24 address: the sender's
//    24   4 points (u32): the highest points of its players, 0 without players
struct BbsInfo {
  static constexpr size_t kSize = 28;
  FixedText<24> address;
  uint32_t points = 0;

  void encode(std::span<uint8_t, kSize> out) const;
  static BbsInfo decode(std::span<const uint8_t, kSize> in);
  bool operator==(const BbsInfo &) const = default;
};
static_assert(24 + 4 == BbsInfo::kSize);

// LISTREQ, 24 bytes: the requesting member's address.
struct ListRequest {
  static constexpr size_t kSize = 24;
  FixedText<24> address;

  void encode(std::span<uint8_t, kSize> out) const;
  static ListRequest decode(std::span<const uint8_t, kSize> in);
};

// One player of a NAMELIST, 62 bytes.
//   off size field
//     0  25 name
//    25  36 bbsName
//    61   1 sex (0 male, 1 female)
struct NameListEntry {
  static constexpr size_t kSize = 62;
  FixedText<25> name;
  FixedText<36> bbsName;
  uint8_t sex = 0;

  void encode(uint8_t *p) const;
  static NameListEntry decode(const uint8_t *p);
  bool operator==(const NameListEntry &) const = default;
};
static_assert(25 + 36 + 1 == NameListEntry::kSize);

// NAMELIST, 27 + 62n bytes, length-prefixed.
//   off    size field
//     0       2 length (u16) = 62n + 25, the bytes that follow
//     2       1 n
//     3     62n players
//     3+62n  24 address: the sender's
struct NameList {
  std::vector<NameListEntry> players; // at most 255 are encoded
  FixedText<24> address;

  // The whole payload, length prefix included.
  std::vector<uint8_t> encode() const;
  // Decodes the bytes after the length prefix; none unless they are exactly 1 + 62n + 24 bytes
  // for the n they give.
  static std::optional<NameList> decode(std::span<const uint8_t> data);
};

// TENBEST, 315 bytes.
//   off size field
//     0   1 n (0 to 10)
//     1  24 address: the sender's
//    25 290 ten slots of 29 bytes (TenBestEntry); slots past n are zero
struct TenBestList {
  static constexpr size_t kSize = 315;
  uint8_t count = 0;
  FixedText<24> address;
  std::array<TenBestEntry, kTenBestMax> entries{};

  void encode(std::span<uint8_t, kSize> out) const;
  static TenBestList decode(std::span<const uint8_t, kSize> in);
};
static_assert(1 + 24 + kTenBestMax * TenBestEntry::kSize == TenBestList::kSize);

// ACTIONS, 158 bytes.
//   off size field
//     0   2 action (u16): 0 a player changed his player name, 1 a spy request
//     2  25 newName (action 0)
//    27  36 actorBbsName: whose name changed (0), who spies (1)
//    63  25 not used (zero)
//    88  36 targetBbsName: the player spied on (1)
//   124  24 address: the sender's
//   148  10 not used (zero)
struct LeagueAction {
  static constexpr size_t kSize = 158;
  static constexpr uint16_t kNameChange = 0;
  static constexpr uint16_t kSpyRequest = 1;

  uint16_t action = 0;
  FixedText<25> newName;
  FixedText<36> actorBbsName;
  FixedText<36> targetBbsName;
  FixedText<24> address;

  void encode(std::span<uint8_t, kSize> out) const;
  static LeagueAction decode(std::span<const uint8_t, kSize> in);
};
static_assert(2 + 25 + 36 + 25 + 36 + 24 + 10 == LeagueAction::kSize);

// SPYINFO, 93 bytes: a spy database record of the spied player and the answering member.
//   off size field
//     0  69 player (SpyPlayerRecord)
//    69  24 address: the answering member's (where the player lives)
struct SpyInfo {
  static constexpr size_t kSize = 93;
  SpyPlayerRecord player;
  FixedText<24> address;

  void encode(std::span<uint8_t, kSize> out) const;
  static SpyInfo decode(std::span<const uint8_t, kSize> in);
};
static_assert(SpyPlayerRecord::kSize + 24 == SpyInfo::kSize);

// NEWS carries one NewsEntry (143 bytes); decoded with its text fields terminated.
NewsEntry decodeLeagueNews(std::span<const uint8_t, NewsEntry::kSize> in);

} // namespace gp::league
