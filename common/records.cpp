#include "common/records.h"

#include <algorithm>
#include <cstring>

#include "common/le.h"

namespace gp {

void setFixedText(std::span<char> field, std::string_view text) {
  if (field.empty()) {
    return;
  }
  const size_t n = std::min(text.size(), field.size() - 1);
  std::copy_n(text.data(), n, field.data());
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), '\0');
}

std::string_view fixedText(std::span<const char> field) {
  const auto end = std::find(field.begin(), field.end(), '\0');
  return std::string_view(field.data(), static_cast<size_t>(end - field.begin()));
}

void UserRecord::encode(std::span<uint8_t, kSize> out) const {
  uint8_t *p = out.data();
  bbsName.store(p + 0);
  name.store(p + 36);
  winLine.store(p + 61);
  loseLine.store(p + 102);
  le::storeI16(p + 143, scoreSlot);
  le::storeI16(p + 145, newDays);
  le::storeI16(p + 147, strength);
  le::storeI16(p + 149, defense);
  le::storeI16(p + 151, condoms);
  le::storeI16(p + 153, daysSinceLaid);
  le::storeI16(p + 155, drugHits);
  le::storeI16(p + 157, daysSinceHit);
  le::storeI32(p + 159, hitPoints);
  le::storeI32(p + 163, maxHitPoints);
  le::storeU32(p + 167, points);
  le::storeU32(p + 171, money);
  le::storeU32(p + 175, bank);
  const uint8_t bytes[] = {level,  fightsLeft, hunger,   sexTurns, infection,     addiction,
                           high,   hotelDays,  extra1,   status,   sex,           identity,
                           weapon, disease,    drug,     hotel,    bombsLeft,     poisonsLeft,
                           rocks,  throwing,   punching, kicking,  ibbsTurnsLeft, extra2};
  static_assert(sizeof(bytes) == 203 - 179);
  std::memcpy(p + 179, bytes, sizeof(bytes));
  le::storeI16(p + 203, extra3);
}

UserRecord UserRecord::decode(std::span<const uint8_t, kSize> in) {
  const uint8_t *p = in.data();
  UserRecord r;
  r.bbsName.load(p + 0);
  r.name.load(p + 36);
  r.winLine.load(p + 61);
  r.loseLine.load(p + 102);
  r.scoreSlot = le::loadI16(p + 143);
  r.newDays = le::loadI16(p + 145);
  r.strength = le::loadI16(p + 147);
  r.defense = le::loadI16(p + 149);
  r.condoms = le::loadI16(p + 151);
  r.daysSinceLaid = le::loadI16(p + 153);
  r.drugHits = le::loadI16(p + 155);
  r.daysSinceHit = le::loadI16(p + 157);
  r.hitPoints = le::loadI32(p + 159);
  r.maxHitPoints = le::loadI32(p + 163);
  r.points = le::loadU32(p + 167);
  r.money = le::loadU32(p + 171);
  r.bank = le::loadU32(p + 175);
  uint8_t *bytes[] = {&r.level,     &r.fightsLeft, &r.hunger,        &r.sexTurns, &r.infection,
                      &r.addiction, &r.high,       &r.hotelDays,     &r.extra1,   &r.status,
                      &r.sex,       &r.identity,   &r.weapon,        &r.disease,  &r.drug,
                      &r.hotel,     &r.bombsLeft,  &r.poisonsLeft,   &r.rocks,    &r.throwing,
                      &r.punching,  &r.kicking,    &r.ibbsTurnsLeft, &r.extra2};
  static_assert(std::size(bytes) == 203 - 179);
  for (size_t i = 0; i < std::size(bytes); ++i) {
    *bytes[i] = p[179 + i];
  }
  r.extra3 = le::loadI16(p + 203);
  return r;
}

void ScoreRecord::encode(std::span<uint8_t, kSize> out) const {
  uint8_t *p = out.data();
  std::fill(out.begin(), out.end(), uint8_t{0});
  name.store(p + 0);
  p[25] = identity;
  le::storeI16(p + 27, level);
  le::storeU32(p + 29, points);
  p[33] = status;
  p[35] = sex;
  le::storeI16(p + 37, userNumber);
  le::storeI16(p + 39, online);
}

ScoreRecord ScoreRecord::decode(std::span<const uint8_t, kSize> in) {
  const uint8_t *p = in.data();
  ScoreRecord r;
  r.name.load(p + 0);
  r.identity = p[25];
  r.level = le::loadI16(p + 27);
  r.points = le::loadU32(p + 29);
  r.status = p[33];
  r.sex = p[35];
  r.userNumber = le::loadI16(p + 37);
  r.online = le::loadI16(p + 39);
  return r;
}

ScoreRecord ScoreRecord::fromPlayer(const UserRecord &player, int userNumber, bool online) {
  ScoreRecord r;
  r.name = player.name;
  r.identity = player.identity;
  r.level = player.level;
  r.points = player.points;
  r.status = player.status;
  r.sex = player.sex;
  r.userNumber = static_cast<int16_t>(userNumber);
  r.online = online ? 1 : 0;
  return r;
}

} // namespace gp
