#include "game/session/status_line.h"

#include <cstdio>
#include <string>

namespace gp {
namespace {

// The status area's colours: cyan bars.
constexpr uint8_t kBar = 0x30;   // black on cyan
constexpr uint8_t kTitle = 0x3F; // bright white on cyan
constexpr uint8_t kKeys = 0x39;  // bright blue on cyan
constexpr uint8_t kName = 0x3C;  // bright red on cyan

constexpr std::string_view kIdentities[] = {"Headbanger     ", "Hippie         ", "Big Fat Dude   ",
                                            "Crack Addict   ", "Punk           "};

std::string padded(std::string_view text, size_t width) {
  std::string s(text); // like "%-Ns": padded, never cut
  if (s.size() < width)
    s.append(width - s.size(), ' ');
  return s;
}

// Player text goes out with kitDisplay, never through a format.
void show(Kit &kit, uint8_t colour, std::string_view text) {
  kit.kitSetColour(colour);
  kit.kitDisplay(text);
}

std::string playerName(DoorContext &context) {
  if (context.store && context.store->hasPlayer()) {
    return stripCodes(context.store->player().name.view());
  }
  return context.kit->info().userName;
}

void mainBar(DoorContext &context) {
  Kit &kit = *context.kit;
  show(kit, kBar, "  " + padded(playerName(context), 46));
  show(kit, kTitle, " Grimport 3077 ");
  show(kit, kBar, std::string(kVersionText) + "\n\r");
  show(kit, kKeys, "                [F2]=Player Status [F3]=Personalities [F9]=Help");
}

void playerStatus(DoorContext &context) {
  Kit &kit = *context.kit;
  UserRecord none;
  const UserRecord &player =
      context.store && context.store->hasPlayer() ? context.store->player() : none;
  std::string name(1, ' ');
  name += padded(playerName(context), 25);
  name += ' ';
  show(kit, kName, name);
  char level[16];
  std::snprintf(level, sizeof level, "%-2d   ", static_cast<int>(player.level));
  std::string_view identity = player.identity < 5 ? kIdentities[player.identity] : kIdentities[0];
  show(kit, kBar,
       std::string("Level: ") + level + std::string(identity) +
           "Sex: " + (player.sex == 1 ? "Female" : "Male") + "\n\r");
  show(kit, kBar,
       " Points: " + padded(formatNumber(player.points), 16) +
           "  Money: " + padded(formatNumber(player.money), 16));
}

} // namespace

void drawStatusLine(DoorContext &context, int mode) {
  if (!context.kit)
    return;
  Kit &kit = *context.kit;
  switch (mode) {
  case 0:
  case 10:
    mainBar(context);
    break;
  case 1:
  case 11:
    playerStatus(context);
    break;
  case 2:
  case 12:
    show(kit, kBar, "  These are the personalities GP3077 supports:\n\r");
    show(kit, kKeys, "  [F4]=Opendoors Standard [F5]=PCBoard [F6]=Remote Access [F7]=Wildcat ");
    break;
  case 3:
    kit.kitSetPersonality("Standard");
    break;
  case 4:
    kit.kitSetPersonality("PCBoard");
    break;
  case 5:
    kit.kitSetPersonality("RemoteAccess");
    break;
  case 7:
    kit.kitSetPersonality("Wildcat");
    break;
  case 6:
  case 16:
    show(kit, kBar, "  Sysop keys: [Alt-F1]=GP3077 status bar  [F4]-[F7]=kit layouts\n\r");
    show(kit, kKeys, "  [F1]=Main Status Bar [F2]=User Stats [F3]=Personalities");
    break;
  default:
    // 20 and 22 (activation, deactivation): the Linux kit maps the function keys itself.
    break;
  }
}

} // namespace gp
