// What the player editor's keys do to a player record, apart from the screen: numbers typed at
// its prompts taken into each field's range, points with their level steps, and the field rules
// (hit points, abilities, drugs, hotel, status).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/records.h"

namespace gp::editor {

// The most digits a number prompt takes.
inline constexpr int kNumberDigits = 25;

// A number typed at a prompt (digits only). Kept so that every field can take it in its own
// type: saturated where a field has a range, its exact low byte where a field stores only that.
struct TypedNumber {
  uint64_t value = 0;  // saturated at the largest uint64_t
  uint8_t lowByte = 0; // the number modulo 256, exact however long it is

  // None for an empty answer (a cancel) or one holding anything but digits.
  static std::optional<TypedNumber> parse(std::string_view digits);

  uint32_t asUnsigned32() const;
  // Signed fields that are kept at 0 or more: the number, at most the type's largest value.
  int32_t asSigned32() const;
  int16_t asSigned16() const;
  // The number limited to 0..max.
  uint8_t limitedTo(uint8_t max) const;
};

// Sets the points and the level they reach, applying the level step of every level from 1 up to
// it (strength and defense by identity, hit points grown by 0.7 of the old maximum, the new
// maximum). Points below 500 give level 0 and change nothing else.
void setPoints(UserRecord &record, uint32_t points);

// An ability (throwing, kicking, punching) as typed: its low byte, at most 100.
uint8_t abilityFrom(const TypedNumber &number);

// Hit points and maximum, each optional (unchanged when not given); then the maximum at least 1
// and the hit points within 0..maximum.
void setHitPoints(UserRecord &record, std::optional<int32_t> hitPoints,
                  std::optional<int32_t> maxHitPoints);

// Drugs 0..5 (pot, hash, LSD, coke, PCP, heroin); the first three are not addictive.
inline constexpr uint8_t kFirstAddictiveDrug = 3;
void setDrug(UserRecord &record, uint8_t drug);

// Hotel 0..3 (nowhere, cheap motel, regular hotel, expensive hotel); nowhere has no paid days.
void setHotel(UserRecord &record, uint8_t hotel, std::optional<uint8_t> days);

// Key L: alive becomes unconscious; unconscious or dead becomes alive.
void toggleConsciousness(UserRecord &record);

} // namespace gp::editor
