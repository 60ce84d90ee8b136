#include "game/street/hotels.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/line_numbers.h"
#include "game/door/door_context.h"
#include "game/menus/line.h"
#include "game/menus/menu_loop.h"
#include "game/menus/menus.h"
#include "game/player/status.h"
#include "game/street/combat.h"

namespace gp {
namespace {

constexpr std::string_view kHotelKeys = "CERYQ?\n\r";
constexpr uint32_t kMaxNights = 255;

constexpr std::array<uint32_t, 4> kPricePerLevel = {0, 20, 40, 110};

constexpr std::array<std::string_view, 4> kHotelNames = {
    "", "C`green`heap `bright green`M`green`otel", "R`green`egular `bright green`H`green`otel",
    "E`green`xpensive `bright green`H`green`otel"};
constexpr std::array<std::string_view, 4> kHotelNamesRip = {"", "Cheap Motel::@OK))|#|#|#",
                                                            " Regular Hotel::@OK))|#|#|#\n\r",
                                                            " Expensive Hotel::@OK))|#|#|#\n\r"};

void showHotelName(DoorContext &ctx, int hotel) {
  if (hotel < kCheapMotel || hotel > kExpensiveHotel)
    return;
  // The names carry the kit's colour names: they go out through its formatted output.
  const std::string_view name = ctx.ripMode() ? kHotelNamesRip[static_cast<size_t>(hotel)]
                                              : kHotelNames[static_cast<size_t>(hotel)];
  ctx.kit->kitPrintf("%.*s", static_cast<int>(name.size()), name.data());
}

void bookNights(DoorContext &ctx, int chosen) {
  UserRecord &player = ctx.store->player();
  if (player.hotel != kNoHotel && player.hotel != chosen) {
    line(ctx, kLineStillBooked, 2, 0);
    showHotelName(ctx, player.hotel);
    line(ctx, kLineGiveUpNights, 2, 0);
    if (yesNo(ctx) != 'Y')
      return;
  }
  const uint32_t price = hotelNightPrice(chosen, player.level);
  line(ctx, kLineNightPrice, 2, 0);
  showAmount(ctx, price);
  line(ctx, kLineNightPriceEnd);
  uint32_t most = std::min(player.money / price, kMaxNights);
  line(ctx, kLineCashPays, 2, 0);
  showAmount(ctx, most);
  line(ctx, kLineCashPaysEnd, 0, 2);
  const bool stayingOn = player.hotel == chosen;
  if (stayingOn)
    most = std::min(most, kMaxNights - std::min<uint32_t>(player.hotelDays, kMaxNights));
  line(ctx, kLineHowManyNights);
  showAmount(ctx, most);
  ctx.display->showText("`2):");
  const uint32_t nights = inputAmount(ctx, 0, most);
  if (nights == 0) {
    if (player.hotel != kNoHotel) {
      line(ctx, kLineKeepRoom, 1, 0);
      showHotelName(ctx, player.hotel);
      ctx.kit->kitDisplay("\n\r");
      if (!ctx.ripMode())
        streetPause(ctx);
    }
    return;
  }
  line(ctx, kLineCheckIn, 1, 1);
  payMoney(ctx, nights * price);
  player.hotelDays = static_cast<uint8_t>(stayingOn ? player.hotelDays + nights : nights);
  player.hotel = static_cast<uint8_t>(chosen);
  // Written now as well as by the exit hook, so that the paid nights survive a lost connection.
  ctx.store->savePlayer();
  ctx.kit->kitExit(10);
}

} // namespace

uint32_t hotelNightPrice(int hotel, int level) {
  if (hotel < kCheapMotel || hotel > kExpensiveHotel)
    return 0;
  const uint32_t perLevel = kPricePerLevel[static_cast<size_t>(hotel)];
  return static_cast<uint32_t>(level) * perLevel + perLevel;
}

namespace {

template <int Hotel> void book(DoorContext &ctx) { bookNights(ctx, Hotel); }

} // namespace

void hotelMenu(DoorContext &ctx) {
  static constexpr MenuChoice<> kChoices[] = {
      {.key = 'C', .act = book<kCheapMotel>},
      {.key = 'R', .act = book<kRegularHotel>},
      {.key = 'E', .act = book<kExpensiveHotel>},
      {.key = 'Y', .act = statusAndPause},
      {.key = 'Q', .leaves = always},
  };
  runMenu(ctx, Menu<>{.keys = kHotelKeys,
                      .section = kMenuRest,
                      .titleLine = kLineHotelTitle,
                      .choices = kChoices});
}

} // namespace gp
