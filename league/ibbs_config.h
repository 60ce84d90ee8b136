// The league configuration: this system's address, the message tag, the netmail directory, the
// mailer flags and the member list, read from INTERBBS.CFG and GPNODE.LST.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "league/ibbs_status.h"
#include "league/net_address.h"

namespace gp::league {

// LinkEntry, 106 bytes: one league member, as kept in memory and sent in the node list.
//   off size field
//     0  24 address (LinkWith)
//    24  41 name (LinkName)
//    65  41 location (LinkLocation)
struct LinkEntry {
  static constexpr size_t kSize = 106;
  FixedText<24> address;
  FixedText<41> name;
  FixedText<41> location;

  void encode(uint8_t *p) const;
  // Each text field comes back NUL-terminated within its width, whatever the bytes held.
  static LinkEntry decode(const uint8_t *p);
  bool operator==(const LinkEntry &) const = default;
};
static_assert(sizeof(LinkEntry::address) + sizeof(LinkEntry::name) + sizeof(LinkEntry::location) ==
              LinkEntry::kSize);

// The node list's count travels in one byte.
inline constexpr size_t kMaxLinks = 255;

inline constexpr size_t kAddressLength = 23;
inline constexpr size_t kTagLength = 35;
inline constexpr size_t kLinkTextLength = 40;
inline constexpr size_t kSystemNameLength = 36;

// What one member may send (INTERBBS.CFG); a message past a bound is refused.
struct LeagueBounds {
  uint32_t letterMoney = 1000000;      // MaxLetterMoney: dollars one money letter may carry
  uint32_t messagesPerNight = 100;     // MaxMessagesPerNight: messages of each type per day
  uint32_t acceptancesPerNight = 10;   // MaxAcceptancesPerNight: accepted proposals per day
  uint32_t tenBestScoresPerNight = 20; // MaxTenBestScoresPerNight: ten-best entries per day
  uint32_t tenBestPoints = 10000000;   // MaxTenBestPoints: points one ten-best entry may claim
};

// LinkKey (INTERBBS.CFG): the key this system and one member sign their messages to each other
// with, in place of the league key.
struct LinkKey {
  std::string address;
  std::string key;
};

struct InterBbsConfig {
  std::string address = "0:000/000"; // SystemAddress, at most 23 characters
  std::string tag;                   // the message tag (from-name), at most 35 characters
  // NetmailDir as configured; after loadInterBbsConfig the directory's usable Linux path.
  std::string netmailDir = "C:FDNETMAIL";
  bool crash = false;
  bool hold = false;
  bool eraseOnSend = true;
  bool eraseOnReceive = true;
  std::vector<LinkEntry> links; // in the order of the LinkWith lines, at most 255
  size_t ignoredLinks = 0;      // LinkWith lines beyond the 255th, with their name lines
  // OperatorAddress (INTERBBS.CFG only): the league operator's address, the only origin whose
  // node list is taken. Empty when not configured.
  std::string operatorAddress;
  // LeagueKey, LinkKey, RequireSignature (INTERBBS.CFG only): messages are signed with the key
  // of their destination and checked with the key of their origin (see league_signature.h).
  std::string leagueKey;
  std::vector<LinkKey> linkKeys;
  bool requireSignature = false;
  LeagueBounds bounds;
};

// The values the league keywords set outside the configuration record (the league utility's
// program-wide settings; the game takes them from its own configuration reader).
struct IbbsProgramValues {
  bool interBbs = false;
  bool interBbsOperator = false;
  int gameNumber = 0;
  std::string systemName; // at most 36 characters
};

enum IbbsKeyword : int {
  kKeySystemAddress = 0,
  kKeyUserName,
  kKeyNetmailDir,
  kKeyCrash,
  kKeyHold,
  kKeyEraseOnSend,
  kKeyEraseOnReceive,
  kKeyLinkWith,
  kKeyLinkName,
  kKeyLinkLocation,
  kKeyInterBbs,
  kKeyInterBbsOperator,
  kKeyInterBbsGameNumber,
  kKeySystemName,
  kKeyOperatorAddress,
  kKeyLeagueKey,
  kKeyLinkKey,
  kKeyRequireSignature,
  kKeyMaxLetterMoney,
  kKeyMaxMessagesPerNight,
  kKeyMaxAcceptancesPerNight,
  kKeyMaxTenBestScoresPerNight,
  kKeyMaxTenBestPoints,
  kIbbsKeywordCount
};

// The keyword table of INTERBBS.CFG and GPNODE.LST, in index order.
extern const std::array<std::string_view, kIbbsKeywordCount> kIbbsKeywords;

using IndexedKeywordHandler = std::function<void(int index, std::string_view value)>;

// Reads a keyword file: a ';' anywhere starts a comment; the first word of a line is the keyword
// (its first 32 characters count), the rest of the line without surrounding white space is the
// value. The handler is called with the table index of every entry the keyword equals ignoring
// case. Lines are read up to 256 characters; the rest of a longer line is dropped.
// Gives kNoConfigFile when the file cannot be opened, else kOk.
IbbsStatus readKeywordFile(const std::string &path, std::span<const std::string_view> table,
                           const IndexedKeywordHandler &handler);

// Applies one league keyword to the configuration (and to program, when given). The sysop's own
// settings (OperatorAddress, the keys, RequireSignature, the bounds) are applied only when
// sysopFile: they are never taken from the node list the operator sends.
void applyIbbsKeyword(int index, std::string_view value, InterBbsConfig &config,
                      IbbsProgramValues *program, bool sysopFile);

// "#@GPG#%05d " followed by the type word: the tag of one message type of one league game.
std::string leagueTag(int gameNumber, std::string_view typeWord);

enum class ConfigLoad { kOk, kNoNetmailDir };

// Sets the defaults (tag of type IBBS for gameNumber), reads INTERBBS.CFG and then GPNODE.LST
// from gameDir (names found ignoring case; a missing file is skipped), resolves and checks the
// netmail directory (a DOS-form value works; one trailing separator is dropped; relative paths
// start at gameDir; the last name is found ignoring case) and keeps at most 255 links.
// kNoNetmailDir when the directory does not exist or is not a directory: the caller reports
// "NETMAIL DIR NOT FOUND" and ends.
ConfigLoad loadInterBbsConfig(InterBbsConfig &config, int gameNumber, const std::string &gameDir,
                              IbbsProgramValues *program = nullptr);

// Whether two addresses name the same system: zone 0 (no zone given, or a message without an
// INTL line) stands for ownZone; nets, nodes and points equal.
bool sameSystem(const NetAddress &a, const NetAddress &b, uint16_t ownZone);

// The link whose address names the same system as address; none when no link does.
const LinkEntry *memberAt(const InterBbsConfig &config, const NetAddress &address);

// The key messages to or from the system at address are signed with: its LinkKey, else the
// league key; empty when neither is set.
std::string_view signingKeyFor(const InterBbsConfig &config, const NetAddress &address);

// The name of the first link whose address text equals address exactly; none when no link has it.
std::optional<std::string> linkNameOf(const InterBbsConfig &config, std::string_view address);

} // namespace gp::league
