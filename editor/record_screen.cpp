#include "editor/record_screen.h"

#include <array>
#include <span>
#include <string>

#include "common/typable_text.h"
#include "kitlayer/display.h"

namespace gp::editor {
namespace {

constexpr std::array<std::string_view, 5> kIdentities = {"Headbanger", "Hippie", "Big Fat Dude",
                                                         "Crack Addict", "Punk"};
constexpr std::array<std::string_view, 12> kWeapons = {
    "Hands",   "Pepper Spray", "Knife",   "Chain",       "Gun",
    "Rifle",   "Laser Gun",    "Shotgun", "Machine Gun", "Granade Launcher",
    "Blaster", "Atomic Bomb"};
constexpr std::array<std::string_view, 6> kDrugs = {"Pot", "Hash", "LSD", "Coke", "PCP", "Heroin"};
constexpr std::array<std::string_view, 4> kHotels = {"Nowhere", "Cheap Motel", "Regular Hotel",
                                                     "Expensive Hotel"};
constexpr std::array<std::string_view, 5> kDiseases = {"Healthy", "Crabs", "Herpes", "Syphilis",
                                                       "AIDS"};

// The keys of the weapon list: X for hands, then A to K.
constexpr std::string_view kWeaponKeys = "XABCDEFGHIJK";

// "Big Fat Dude" as "`bright green`B`green`ig `bright green`F`green`at ...": the first letter of
// each word in the first colour, the rest in the second. leadSet: the colour of the very first
// letter is already set, so it is not sent again.
std::string twoColour(std::string_view name, std::string_view first, std::string_view rest,
                      bool leadSet = false) {
  std::string out;
  bool start = true;
  for (char c : name) {
    if (c == ' ') {
      out += ' ';
      start = true;
      continue;
    }
    if (start) {
      if (!leadSet || !out.empty())
        out += first;
      out += c;
      out += rest;
    } else {
      out += c;
    }
    start = false;
  }
  return out;
}

// A name of a table, or nothing for a value outside it (a damaged record shows blank).
template <size_t N>
std::string_view nameIn(const std::array<std::string_view, N> &names, unsigned value) {
  return value < N ? names[value] : std::string_view{};
}

void showName(Kit &kit, std::string_view name) {
  kit.kitPrintf("%s", twoColour(name, "`bright green`", "`green`").c_str());
}

// The first letter in the colour already set, the other words' first letters bright green.
void showNameAfterFirst(Kit &kit, std::string_view name) {
  kit.kitPrintf("%s", twoColour(name, "`bright green`", "`green`", true).c_str());
}

void blanks(Kit &kit, int count) {
  if (count > 0)
    kit.kitRepeat(' ', count);
}

} // namespace

void showCoded(Kit &kit, std::string_view shown) {
  // Names and sayings may have come from a module or an old drop file: controls shown as spaces.
  const std::string text = typableText(shown);
  size_t runStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '`')
      continue;
    if (i > runStart)
      kit.kitDisplay(std::string_view(text).substr(runStart, i - runStart));
    if (i + 1 < text.size()) {
      const int attribute = colourCodeAttribute(text[i + 1]);
      if (attribute >= 0)
        kit.kitSetColour(static_cast<uint8_t>(attribute));
      ++i;
    }
    runStart = i + 1;
  }
  if (runStart < text.size())
    kit.kitDisplay(std::string_view(text).substr(runStart));
}

void showRecord(Kit &kit, const UserRecord &r) {
  kit.kitPrintf("`bright`S`cyan`t`bright blue`ats `bright`F`cyan`o`bright blue`r "
                "`bright`L`cyan`e`bright blue`vel `white`%d `bright`1. ",
                r.level);
  showName(kit, nameIn(kIdentities, r.identity));
  kit.kitPrintf(" `bright`2. `bright red`");
  showCoded(kit, r.name.view());
  kit.kitPrintf("\n\r`bright`3. `white`User name:`bright`");
  kit.kitDisplay(typableText(r.bbsName.view()));
  kit.kitDisplay("\n\r");

  kit.kitPrintf("`bright`4. `bright red`S`red`ex: %s",
                r.sex == 0 ? "`bright green`M`green`ale  " : "`bright green`F`green`emale");
  blanks(kit, 29);
  kit.kitPrintf("`bright`L. `bright red`S`red`tatus: %s\n\r",
                r.status == kStatusAlive         ? "`bright green`A`green`live"
                : r.status == kStatusUnconscious ? "`bright red`UNCONSIOUS"
                                                 : "`bright red`DEAD");

  kit.kitPrintf("`bright`5. `bright red`P`red`oints: `bright green`%-16s",
                formatNumber(r.points).c_str());
  blanks(kit, 16);
  kit.kitPrintf("`bright`M. `bright red`M`red`oney `bright red`I`red`n `bright red`H`red`and: "
                "`bright green`%s\n\r",
                formatNumber(r.money).c_str());

  kit.kitPrintf("`bright`6. `bright red`F`red`ights: `bright green`%-3d", r.fightsLeft);
  blanks(kit, 29);
  kit.kitPrintf("`bright`N. `bright red`M`red`oney `bright red`I`red`n `bright red`B`red`ank: "
                "`bright green`%s\n\r",
                formatNumber(r.bank).c_str());

  const std::string hitPoints = formatNumber(r.hitPoints);
  kit.kitPrintf("`bright`7. `bright red`H`red`it `bright red`P`red`oints: `bright green`%s ",
                hitPoints.c_str());
  kit.kitPrintf("`bright red`o`red`f `bright green`%-9s", formatNumber(r.maxHitPoints).c_str());
  blanks(kit, 15 - static_cast<int>(hitPoints.size()));
  kit.kitPrintf("`bright`O. `bright red`H`red`ungry: `bright green`%d%c\n\r", r.hunger, '%');

  kit.kitPrintf("`bright`8. `bright red`A`red`rm: ");
  showName(kit, nameIn(kWeapons, r.weapon));

  kit.kitPrintf("\n\r`bright`9. `bright red`W`red`inning `bright red`S`red`entence: "
                "`bright green`");
  showCoded(kit, r.winLine.view());
  // Each saying on a line of its own: without the line ends the next field would run on
  // behind it.
  kit.kitPrintf("\n\r`bright`0. `bright red`L`red`oosing `bright red`S`red`entence: "
                "`bright green`");
  showCoded(kit, r.loseLine.view());
  kit.kitDisplay("\n\r");

  kit.kitPrintf("`bright`A. `bright red`D`red`ays `bright red`S`red`ince `bright red`G`red`ot "
                "`bright red`L`red`aid: `bright green`%-4d",
                r.daysSinceLaid);
  blanks(kit, 15);
  kit.kitPrintf("`bright`P. `bright red`S`red`TD: `bright green`");
  showNameAfterFirst(kit, nameIn(kDiseases, r.disease));

  kit.kitPrintf("\n\r`bright`B. `bright red`S`red`ex `bright red`T`red`urns `bright red`L`red`eft: "
                "`bright green`%-4d",
                r.sexTurns);
  blanks(kit, 20);
  kit.kitPrintf("`bright`R. `bright red`I`red`nfected: `bright green`%d%c\n\r", r.infection, '%');

  kit.kitPrintf("`bright`C. `bright red`C`red`ondoms: `bright green`%d\n\r", r.condoms);
  kit.kitPrintf("`bright`D. `bright red`R`red`ocks: `bright green`%d\n\r", r.rocks);

  kit.kitPrintf(
      "`bright`E. `bright red`A`red`bilities: `bright red`T`red`hrowing:`bright green`%d ",
      r.throwing);
  kit.kitPrintf("`bright red`K`red`icking: `bright green`%d ", r.kicking);
  kit.kitPrintf("`bright red`P`red`unching: `bright green`%d\n\r", r.punching);

  kit.kitPrintf("`bright`F. `bright red`D`red`rug: `bright green`");
  showNameAfterFirst(kit, nameIn(kDrugs, r.drug));
  kit.kitPrintf("\n\r`bright`G. `bright red`H`red`its: `bright green`%-6d\n\r", r.drugHits);

  kit.kitPrintf("`bright`H. `bright red`H`red`igh: `bright green`%d%c\n\r", r.high, '%');
  kit.kitPrintf("`bright`I. `bright red`A`red`ddicted: `bright green`%d%c\n\r", r.addiction, '%');
  kit.kitPrintf("`bright`J. `bright red`D`red`ays `bright red`S`red`ince `bright red`L`red`ast "
                "`bright red`H`red`it: `bright green`%d\n\r",
                r.daysSinceHit);

  kit.kitPrintf("`bright`K. `bright red`S`red`taying `bright red`a`red`t: ");
  showName(kit, nameIn(kHotels, r.hotel));
  kit.kitPrintf(" `bright red`F`red`or `bright green`%d`bright red` D`red`ays\n\r", r.hotelDays);

  kit.kitPrintf("`blue`-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-"
                "\n\r");
}

void showLevelTable(Kit &kit) {
  // The note beside levels 1 to 5.
  constexpr std::array<std::string_view, 5> kNote = {
      "`bright red`This table shows the minimum\n\r`cyan`",
      "`bright red`points required to get into\n\r`cyan`",
      "`bright red`a level. This editor will\n\r`cyan`",
      "`bright red`calculate the minimum level\n\r`cyan`",
      "`bright red`for the points entered.`cyan`\n\r",
  };
  constexpr std::array<unsigned, 21> kMinimum = {
      0,     500,   1020,  2100,  3700,  6100,  9100,  12820,  17300,  22580, 28700,
      35700, 43620, 52500, 62380, 73300, 85300, 98420, 112700, 128180, 144900};
  kit.kitPrintf("\n\n\r`bright`Level:               Min Points:`cyan`\n\r");
  for (size_t level = 0; level < kMinimum.size(); ++level) {
    if (level >= 1 && level <= 5) {
      kit.kitPrintf("%-21zu%-14u%s", level, kMinimum[level], kNote[level - 1].data());
    } else if (level < 20) {
      kit.kitPrintf("%-21zu%u\n\r", level, kMinimum[level]);
    } else {
      kit.kitPrintf("%-21zu%u", level, kMinimum[level]);
    }
  }
}

void showIdentityChoices(Kit &kit) {
  kit.kitPrintf("\n\r\n\r`bright`Enter the new identity:\n\r\n\r");
  for (size_t i = 0; i < kIdentities.size(); ++i) {
    kit.kitPrintf("`bright green`%zu`green`. %s\n\r%s", i + 1,
                  twoColour(kIdentities[i], "`bright green`", "`green`").c_str(),
                  i + 1 == kIdentities.size() ? "\n\r" : "");
  }
  kit.kitPrintf("`bright`ENTER to cancel:");
}

void showWeaponChoices(Kit &kit) {
  kit.kitPrintf("\n\r\n\r`bright`Which weapon:\n\r\n\r");
  for (size_t i = 0; i < kWeapons.size(); ++i) {
    std::string line = "`%";
    line += kWeaponKeys[i];
    line += "`2. " + twoColour(kWeapons[i], "`0", "`2") + "\n\r";
    showCoded(kit, line);
  }
  kit.kitPrintf("\n\r`bright`Which one? ENTER to abort:");
}

namespace {
void showNumberedChoices(Kit &kit, std::span<const std::string_view> names) {
  for (size_t i = 0; i < names.size(); ++i) {
    kit.kitPrintf("`bright`%zu. %s\n\r", i + 1,
                  twoColour(names[i], "`bright green`", "`green`").c_str());
  }
}
} // namespace

void showDrugChoices(Kit &kit) {
  kit.kitPrintf("\n\r\n\r");
  showNumberedChoices(kit, kDrugs);
  kit.kitPrintf("\n\r`bright`Select drug, ENTER to abort:");
}

void showHotelChoices(Kit &kit) {
  kit.kitPrintf("\n\r\n\r");
  showNumberedChoices(kit, kHotels);
  kit.kitPrintf("\n\r`bright`Where is the user staying, ENTER to abort:");
}

void showDiseaseChoices(Kit &kit) {
  kit.kitPrintf("\n\r\n\r");
  showNumberedChoices(kit, kDiseases);
  kit.kitPrintf("\n\r`bright`Enter the disease, ENTER to abort:");
}

} // namespace gp::editor
