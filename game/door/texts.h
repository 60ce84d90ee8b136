// The menu and line text files: named menu sections and numbered message lines that the sysop
// can edit, found quickly through indexes, shown with colour codes, hot keys and the More prompt.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/shared_file.h"
#include "kitlayer/display.h"

namespace gp {

// Values of the current player that RIP blocks can insert (`h, `m, `f, `p).
struct PlayerFigures {
  int32_t hitPoints = 0;
  uint32_t money = 0;
  int32_t fightsLeft = 0;
  uint32_t points = 0;
};

struct TextsHooks {
  // Opens a file of the game directory (name resolved ignoring case) for reading; none when it is
  // missing. The door sets it to the player store's shared open (maintenance wait, retries);
  // empty means a plain open.
  std::function<std::optional<File>(std::string_view name)> openGameFile;
  // The current player's figures; empty means all zero.
  std::function<PlayerFigures()> playerFigures;
  // A text file or a numbered line the game needs is missing (told once per file or line).
  std::function<void(std::string_view what)> missing;
};

// Menu section numbers, as the program passes them to showMenu.
enum MenuSection : int {
  kMenuCentralPark = 0,
  kMenuCentralParkIb,
  kMenuEvilStuff,
  kMenuBank,
  kMenuHealing,
  kMenuFood,
  kMenuDrugs,
  kMenuArms,
  kMenuSex,
  kMenuMail,
  kMenuRest,
  kMenuPFig,
  kMenuCFig,
  kMenuSFig,
  kMenuEntry1,
  kMenuEntry2,
  kMenuOnline,
  kMenuNewz,
  kMenuList,
  kMenuConsious,
  kMenuAttack,
  kMenuWin,
  kMenuMaintRun,
  kMenuWeapons,
  kMenuCops,
  kMenuNew,
  kMenuNation,
  kMenuOther,
  kMenuNewName,
  kMenuNewWin,
  kMenuNewLoose,
  kMenuTenBest,
  kMenuBusted,
  kMenuAssKicked,
  kMenuAssKickedP,
  kMenuAssKickedO,
  kMenuColorsHelp,
  kMenuChDrug,
  kMenuListIbSys,
  kMenuIbbsMenu,
  kMenuHitmen,
  kMenuTenBestIbbs,
  kMenuSectionCount
};

// Header names of the sections, by number.
extern const std::array<std::string_view, kMenuSectionCount> kMenuSectionNames;

inline constexpr int kCachedLineCount = 44;
// Line number held in each cache slot.
extern const std::array<int, kCachedLineCount> kCachedLineNumbers;

// Longest lines read; the rest of a longer line is dropped.
inline constexpr size_t kMenuLineLimit = 119;
inline constexpr size_t kLineFileLineLimit = 299;
// The line index reaches line 749 (15 entries, one every 50 lines).
inline constexpr int kLineIndexEntries = 15;
inline constexpr int kLastIndexedLine = kLineIndexEntries * 50 - 1;

class Texts {
public:
  // gameDir: where the text files and GPGAME.DAY live. display outlives this object.
  Texts(Display &display, std::string gameDir);

  TextsHooks &hooks() { return hooks_; }
  // Routes the display's line hook (pause, yes/no questions, message lines) to showLine. This
  // object must then outlive the display's use of it.
  void connectDisplay();

  // Picks the four files from the display's RIP and clean modes; the index builders call it.
  void chooseFiles();
  const std::string &menuFileName() const { return menuFile_; }
  const std::string &lineFileName() const { return lineFile_; }

  // Menu sections.
  void buildMenuIndex();
  // Shows a section; returns the hot key that stopped it (upper case), or 0.
  char showMenu(int section, std::string_view hotKeys = {});
  int64_t menuOffset(int section) const;

  // Message lines. showLine(-1, ...) builds the line index.
  void buildLineIndex();
  void showLine(int n, int before = 0, int after = 0);
  // A line that newer versions added: a line file of an older installation that ends before it
  // gets the shipped text instead of nothing.
  void showLine(int n, std::string_view shipped, int before = 0, int after = 0);
  // The text of line n with its codes, none when the line or the file is missing.
  std::optional<std::string> lineText(int n);

  // The cached lines. showCached(-1, ...) loads them.
  void loadCache();
  void showCached(int slot, int before = 0, int after = 0);
  const std::string &cachedLine(int slot) const;

  // A text file of the game directory (or a path) with colour codes and the More prompt.
  // Returns false when it cannot be opened.
  bool showTextFile(std::string_view name);

  // The RIP line writer: a line of a RIP block with the values it inserts, ready to send.
  std::string ripLine(std::string_view line);

private:
  std::optional<File> open(std::string_view name);
  std::optional<std::string> readIndexedLine(File &file, int n);
  std::optional<int16_t> gameDay();
  void reportMissing(const std::string &what);

  Display &display_;
  std::string gameDir_;
  TextsHooks hooks_;
  std::string menuFile_;
  std::string lineFile_;
  std::set<std::string> reportedMissing_; // missing texts told already
  bool menuIndexBuilt_ = false;
  bool lineIndexBuilt_ = false;
  std::array<int64_t, kMenuSectionCount> menuIndex_{};
  // Offset of line 50 * k; -1 while the file has no such line.
  std::array<int64_t, kLineIndexEntries> lineIndex_{};
  std::array<std::string, kCachedLineCount> cache_;
};

} // namespace gp
