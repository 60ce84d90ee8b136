#include "editor/record_edits.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/levels.h"

namespace gp::editor {

std::optional<TypedNumber> TypedNumber::parse(std::string_view digits) {
  if (digits.empty())
    return std::nullopt;
  TypedNumber n;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  unsigned low = 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      return std::nullopt;
    const unsigned d = static_cast<unsigned>(c - '0');
    n.value = n.value > (kMax - d) / 10 ? kMax : n.value * 10 + d;
    low = (low * 10 + d) % 256;
  }
  n.lowByte = static_cast<uint8_t>(low);
  return n;
}

uint32_t TypedNumber::asUnsigned32() const {
  return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

int32_t TypedNumber::asSigned32() const {
  return static_cast<int32_t>(std::min<uint64_t>(value, std::numeric_limits<int32_t>::max()));
}

int16_t TypedNumber::asSigned16() const {
  return static_cast<int16_t>(std::min<uint64_t>(value, std::numeric_limits<int16_t>::max()));
}

uint8_t TypedNumber::limitedTo(uint8_t max) const {
  return static_cast<uint8_t>(std::min<uint64_t>(value, max));
}

void setPoints(UserRecord &record, uint32_t points) {
  record.points = points;
  record.level = 0;
  while (record.level < kMaxLevel && pointsForLevel(record.level + 1) <= points) {
    record.level = static_cast<uint8_t>(record.level + 1);
    if (auto strength = strengthFor(record.identity, record.level))
      record.strength = *strength;
    if (auto defense = defenseFor(record.identity, record.level))
      record.defense = *defense;
    // Setting points again adds hit points again: kept within the field.
    const double grown = std::trunc(record.hitPoints + 0.7 * record.maxHitPoints);
    record.hitPoints = static_cast<int32_t>(std::clamp<double>(
        grown, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    record.maxHitPoints = maxHitPointsFor(record.level);
  }
}

uint8_t abilityFrom(const TypedNumber &number) { return std::min<uint8_t>(number.lowByte, 100); }

void setHitPoints(UserRecord &record, std::optional<int32_t> hitPoints,
                  std::optional<int32_t> maxHitPoints) {
  if (hitPoints)
    record.hitPoints = *hitPoints;
  if (maxHitPoints)
    record.maxHitPoints = *maxHitPoints;
  record.maxHitPoints = std::max(record.maxHitPoints, 1);
  record.hitPoints = std::clamp(record.hitPoints, 0, record.maxHitPoints);
}

void setDrug(UserRecord &record, uint8_t drug) {
  record.drug = drug;
  if (drug < kFirstAddictiveDrug) {
    record.addiction = 0;
    record.daysSinceHit = 0;
  }
}

void setHotel(UserRecord &record, uint8_t hotel, std::optional<uint8_t> days) {
  record.hotel = hotel;
  if (hotel == 0)
    record.hotelDays = 0;
  else if (days)
    record.hotelDays = *days;
}

void toggleConsciousness(UserRecord &record) {
  record.status = record.status == kStatusAlive ? kStatusUnconscious : kStatusAlive;
}

} // namespace gp::editor
