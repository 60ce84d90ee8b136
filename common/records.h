// The player record of the user file (GP3077.USR) and the entry of the score file (GP3077.SCR).
// Both are stored byte for byte: little-endian numbers, no padding, text NUL-terminated inside
// its fixed field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace gp {

// Copies text into a fixed field: cut to size - 1 characters, the rest of the field NUL.
void setFixedText(std::span<char> field, std::string_view text);
// The text of a fixed field up to its first NUL (the whole field when it holds none).
std::string_view fixedText(std::span<const char> field);

template <size_t N> struct FixedText {
  std::array<char, N> bytes{};

  void set(std::string_view text) { setFixedText(bytes, text); }
  std::string_view view() const { return fixedText(bytes); }
  // The field's bytes as they lie in a record, NUL padding and anything behind it included.
  void store(uint8_t *p) const { std::memcpy(p, bytes.data(), N); }
  void load(const uint8_t *p) { std::memcpy(bytes.data(), p, N); }
  bool operator==(const FixedText &) const = default;
};

// User numbers are record indexes 0 .. kMaxPlayers - 1; kNobody while nobody is logged in.
inline constexpr int kMaxPlayers = 30000;
inline constexpr int kNobody = 30001;
inline constexpr bool validUser(int u) { return u >= 0 && u < kMaxPlayers; }

// A player's condition, the status byte of his user record and score entry (stored as these
// values): alive; out cold in the hospital or the lock-up until the next new day; dead, his
// character ended (the maintenance removes him).
enum PlayerStatus : uint8_t {
  kStatusAlive = 0,
  kStatusUnconscious = 1,
  kStatusDead = 2,
};

// UserRecord, 205 bytes; record n lies at byte n * 205 of GP3077.USR.
//   off size field            off size field           off size field
//     0  36 bbsName           159  4 hitPoints (i32)   188  1 status
//    36  25 name              163  4 maxHitPoints      189  1 sex
//    61  41 winLine           167  4 points (u32)      190  1 identity
//   102  41 loseLine          171  4 money (u32)       191  1 weapon
//   143   2 scoreSlot (i16)   175  4 bank (u32)        192  1 disease
//   145   2 newDays           179  1 level             193  1 drug
//   147   2 strength          180  1 fightsLeft        194  1 hotel
//   149   2 defense           181  1 hunger            195  1 bombsLeft
//   151   2 condoms           182  1 sexTurns          196  1 poisonsLeft
//   153   2 daysSinceLaid     183  1 infection         197  1 rocks
//   155   2 drugHits          184  1 addiction         198  1 throwing
//   157   2 daysSinceHit      185  1 high              199  1 punching
//                             186  1 hotelDays         200  1 kicking
//                             187  1 extra1            201  1 ibbsTurnsLeft
//                                                      202  1 extra2
//                                                      203  2 extra3 (i16)
struct UserRecord {
  static constexpr size_t kSize = 205;
  static constexpr size_t kScoreSlotOffset = 143;

  FixedText<36> bbsName;
  FixedText<25> name;
  FixedText<41> winLine;
  FixedText<41> loseLine;
  int16_t scoreSlot = 0;
  int16_t newDays = 0;
  int16_t strength = 0;
  int16_t defense = 0;
  int16_t condoms = 0;
  int16_t daysSinceLaid = 0;
  int16_t drugHits = 0;
  int16_t daysSinceHit = 0;
  int32_t hitPoints = 0;
  int32_t maxHitPoints = 0;
  uint32_t points = 0;
  uint32_t money = 0;
  uint32_t bank = 0;
  uint8_t level = 0;
  uint8_t fightsLeft = 0;
  uint8_t hunger = 0;
  uint8_t sexTurns = 0;
  uint8_t infection = 0;
  uint8_t addiction = 0;
  uint8_t high = 0;
  uint8_t hotelDays = 0;
  uint8_t extra1 = 0;
  uint8_t status = kStatusAlive; // a PlayerStatus
  uint8_t sex = 0;
  uint8_t identity = 0;
  uint8_t weapon = 0;
  uint8_t disease = 0;
  uint8_t drug = 0;
  uint8_t hotel = 0;
  uint8_t bombsLeft = 0;
  uint8_t poisonsLeft = 0;
  uint8_t rocks = 0;
  uint8_t throwing = 0;
  uint8_t punching = 0;
  uint8_t kicking = 0;
  uint8_t ibbsTurnsLeft = 0;
  uint8_t extra2 = 0;
  int16_t extra3 = 0;

  void encode(std::span<uint8_t, kSize> out) const;
  static UserRecord decode(std::span<const uint8_t, kSize> in);
  bool operator==(const UserRecord &) const = default;
};

// ScoreRecord, 41 bytes; slot s lies at byte s * 41 of GP3077.SCR, sorted by points, most first.
//   off size field
//     0  25 name
//    25   2 identity (first byte; second byte spare)
//    27   2 level (i16)
//    29   4 points (u32)
//    33   2 status (first byte; second byte spare)
//    35   2 sex (first byte; second byte spare)
//    37   2 userNumber (i16)
//    39   2 online (i16): 1 while the player is in the game on some node
// Readers use only the first byte of the three two-byte fields; the spare bytes are written 0.
struct ScoreRecord {
  static constexpr size_t kSize = 41;
  static constexpr size_t kPointsOffset = 29;
  static constexpr size_t kUserNumberOffset = 37;

  FixedText<25> name;
  uint8_t identity = 0;
  int16_t level = 0;
  uint32_t points = 0;
  uint8_t status = kStatusAlive; // a PlayerStatus
  uint8_t sex = 0;
  int16_t userNumber = 0;
  int16_t online = 0;

  void encode(std::span<uint8_t, kSize> out) const;
  static ScoreRecord decode(std::span<const uint8_t, kSize> in);
  // The entry of a player: name, identity, level, points, status and sex from the record.
  static ScoreRecord fromPlayer(const UserRecord &player, int userNumber, bool online);
  bool operator==(const ScoreRecord &) const = default;
};

} // namespace gp
