#include "common/enemy_records.h"

#include <algorithm>

#include "common/le.h"

namespace gp {

void EnemyRecord::encode(std::span<uint8_t, kSize> out) const {
  std::fill(out.begin(), out.end(), uint8_t{0});
  // The last byte of the name field stays NUL, so the name always ends inside its field.
  const std::string_view text = nameText();
  std::copy(text.begin(), text.end(), out.begin());
  le::storeI32(out.data() + 36, hitPoints);
  le::storeI32(out.data() + 40, attack);
  le::storeI32(out.data() + 44, defence);
  out[48] = weapon;
  out[49] = spare;
}

EnemyRecord EnemyRecord::decode(std::span<const uint8_t, kSize> in) {
  EnemyRecord r;
  std::copy(in.begin(), in.begin() + kNameSize, r.name.bytes.begin());
  r.hitPoints = le::loadI32(in.data() + 36);
  r.attack = le::loadI32(in.data() + 40);
  r.defence = le::loadI32(in.data() + 44);
  r.weapon = in[48];
  r.spare = in[49];
  return r;
}

std::string_view EnemyRecord::nameText() const {
  const std::string_view text = name.view();
  return text.substr(0, kNameSize - 1);
}

void EnemyIndex::encode(std::span<uint8_t, kSize> out) const {
  for (int l = 0; l < kEnemyLevels; ++l) {
    le::storeI16(out.data() + 2 * l, first[static_cast<size_t>(l)]);
    le::storeI16(out.data() + 42 + 2 * l, last[static_cast<size_t>(l)]);
  }
}

EnemyIndex EnemyIndex::decode(std::span<const uint8_t, kSize> in) {
  EnemyIndex idx;
  for (int l = 0; l < kEnemyLevels; ++l) {
    idx.first[static_cast<size_t>(l)] = le::loadI16(in.data() + 2 * l);
    idx.last[static_cast<size_t>(l)] = le::loadI16(in.data() + 42 + 2 * l);
  }
  return idx;
}

} // namespace gp
