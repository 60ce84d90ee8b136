// Sex: the acts with strangers and their price in diseases, condoms, and propositions to other
// players by mail.
#pragma once

#include <cstdint>

namespace gp {

struct DoorContext;

// Prices: one condom, and paid sex at a level.
inline constexpr uint32_t kCondomPrice = 5;
uint32_t paidSexPrice(int level);

// The menu loop; returns on Q (or Enter).
void sexMenu(DoorContext &ctx);

} // namespace gp
