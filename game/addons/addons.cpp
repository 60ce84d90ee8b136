#include "game/addons/addons.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <limits>

#include "common/ascii_case.h"
#include "common/dosfs.h"
#include "common/file_names.h"
#include "common/levels.h"
#include "common/line_numbers.h"
#include "common/shared_file.h"
#include "common/typable_text.h"
#include "game/door/door_context.h"
#include "game/door/game_names.h"
#include "game/menus/menus.h"
#include "game/player/points.h"

namespace gp {

std::string nodeListName(char kind, int node) {
  char name[32];
  std::snprintf(name, sizeof name, kind == 'M' ? "MNU%d.DAT" : "FEV%d.DAT", node);
  return name;
}

namespace {

constexpr int kPageEntries = 20;
constexpr size_t kNameRead = 29;           // characters of a name line that count
constexpr size_t kCommandRead = 249;       // characters of a command line that count
constexpr size_t kLevelDigits = 30;        // characters between the braces read as the level
constexpr size_t kExchangeLimit = 1 << 20; // more than any sane n%07d.stt

// Environment of a module: the game directory, the node's DOOR32.SYS and its directory.
constexpr std::string_view kGameDirVariable = "GP3077_GAMEDIR";
constexpr std::string_view kDoor32Variable = "GP3077_DOOR32";
constexpr std::string_view kDropDirVariable = "GP3077_DROPDIR";

// The lines of a text (CR LF or LF), line ends removed.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos)
      break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A line of the sysop's list as a text: it ends at a NUL byte (a line starting with one is an
// empty line).
std::string_view untilNul(std::string_view line) { return line.substr(0, line.find('\0')); }

std::string_view withoutComment(std::string_view line) {
  const size_t semicolon = line.find(';');
  return semicolon == std::string_view::npos ? line : line.substr(0, semicolon);
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
    s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
    s.remove_suffix(1);
  return s;
}

// The leading decimal number of a text (blanks, an optional sign, digits), saturated to the
// range of long long; nothing when it does not start with one.
std::optional<long long> leadingNumber(std::string_view s) {
  s = trimmed(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || !std::isdigit(static_cast<unsigned char>(s.front())))
    return std::nullopt;
  long long value = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c)))
      break;
    if (value < LLONG_MAX / 100)
      value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

template <typename Field>
void setNumber(Field &field, std::string_view line, long long low, long long high) {
  if (std::optional<long long> n = leadingNumber(line))
    field = static_cast<Field>(std::clamp(*n, low, high));
}

template <typename Field> void setNumber(Field &field, std::string_view line) {
  setNumber(field, line, std::numeric_limits<Field>::min(), std::numeric_limits<Field>::max());
}

// A word line: the value of the first word (in the order given) the line contains.
struct Word {
  std::string_view text;
  uint8_t value;
};
template <size_t N>
void setWord(uint8_t &field, std::string_view line, const std::array<Word, N> &words) {
  const std::string up = asciiUpperCase(line);
  for (const Word &w : words) {
    if (up.find(w.text) != std::string::npos) {
      field = w.value;
      return;
    }
  }
}

constexpr std::array<Word, 4> kStatusWords = {{{"ALIVE", kStatusAlive},
                                               {"DEAD", kStatusDead},
                                               {"UNCONSIOUS", kStatusUnconscious},
                                               {"UNCONSCIOUS", kStatusUnconscious}}};
// FEMALE holds an M: it is looked for first.
constexpr std::array<Word, 3> kSexWords = {{{"FEMALE", 1}, {"M", 0}, {"F", 1}}};
constexpr std::array<Word, 5> kIdentityWords = {{{"PUNK", kPunk},
                                                 {"HEADBANGER", kHeadbanger},
                                                 {"BIG FAT DUDE", kBigFatDude},
                                                 {"CRACK ADDICT", kCrackAddict},
                                                 {"HIPPIE", kHippie}}};
constexpr std::array<Word, 5> kDiseaseWords = {
    {{"CRAPS", 1}, {"HERPES", 2}, {"SYPHILIS", 3}, {"AIDS", 4}, {"NONE", 0}}};
constexpr std::array<Word, 6> kDrugWords = {
    {{"POT", 0}, {"HASH", 1}, {"LSD", 2}, {"COKE", 3}, {"PCP", 4}, {"HEROIN", 5}}};
constexpr std::array<Word, 4> kHotelWords = {
    {{"MOTEL", 1}, {"REGULAR HOTEL", 2}, {"EXPENSIVE HOTEL", 3}, {"NOWHERE", 0}}};

constexpr std::array<std::string_view, 5> kIdentityNames = {"HEADBANGER", "HIPPIE", "BIG FAT DUDE",
                                                            "CRACK ADDICT", "PUNK"};
constexpr std::array<std::string_view, 5> kDiseaseNames = {"NONE", "CRAPS", "HERPES", "SYPHILIS",
                                                           "AIDS"};
constexpr std::array<std::string_view, 6> kDrugNames = {"POT",  "HASH", "LSD",
                                                        "COKE", "PCP",  "HEROIN"};
constexpr std::array<std::string_view, 4> kHotelNames = {"NOWHERE", "MOTEL", "REGULAR HOTEL",
                                                         "EXPENSIVE HOTEL"};

template <size_t N>
std::string_view nameOf(const std::array<std::string_view, N> &names, uint8_t value) {
  return names[value < N ? value : 0];
}

// Reads a whole file of at most `limit` bytes; nothing when it is missing, unreadable or larger.
std::optional<std::vector<uint8_t>> readSmallFile(const std::string &path, size_t limit) {
  File f = openFile(path, OpenMode::kRead);
  if (!f)
    return std::nullopt;
  const int64_t size = f.size();
  if (size < 0 || static_cast<uint64_t>(size) > limit)
    return std::nullopt;
  std::vector<uint8_t> data(static_cast<size_t>(size));
  if (size > 0 && readLocked(data.data(), data.size(), 1, f) != 1)
    return std::nullopt;
  return data;
}

std::optional<std::string> readSmallText(const std::string &path, size_t limit) {
  std::optional<std::vector<uint8_t>> data = readSmallFile(path, limit);
  if (!data)
    return std::nullopt;
  return std::string(data->begin(), data->end());
}

bool writeSmallFile(const std::string &path, const void *data, size_t size) {
  File f = openFile(path, OpenMode::kCreate);
  return f && (size == 0 || writeLocked(data, size, 1, f) == 1);
}

bool writeSmallFile(const std::string &path, std::string_view text) {
  return writeSmallFile(path, text.data(), text.size());
}

// The path of a file of the directory, its name matched ignoring case; nothing when missing.
std::optional<std::string> existingPath(const std::string &dir, std::string_view name) {
  const std::optional<std::string> found = resolveName(dir, name);
  if (!found)
    return std::nullopt;
  return joinPath(dir, *found);
}

// The entries of a node list (a missing or short file holds fewer).
std::vector<AddOnEntry> readNodeList(DoorContext &ctx, char kind) {
  std::vector<AddOnEntry> entries;
  PlayerStore &store = *ctx.store;
  const std::optional<std::string> path =
      existingPath(store.flagDir(), nodeListName(kind, ctx.kit->info().node));
  if (!path)
    return entries;
  const std::optional<std::vector<uint8_t>> data =
      readSmallFile(*path, AddOnEntry::kSize * static_cast<size_t>(kMaxPlayers));
  if (!data)
    return entries;
  for (size_t off = 0; off + AddOnEntry::kSize <= data->size(); off += AddOnEntry::kSize)
    entries.push_back(AddOnEntry::decode(
        std::span<const uint8_t, AddOnEntry::kSize>(data->data() + off, AddOnEntry::kSize)));
  return entries;
}

// Rebuilds one node list from the sysop's list; false when the sysop's list is missing.
bool rebuildNodeList(DoorContext &ctx, std::string_view source, char kind, size_t &count) {
  PlayerStore &store = *ctx.store;
  const std::optional<std::string> sourcePath = existingPath(store.gameDir(), source);
  if (!sourcePath)
    return false;
  const std::optional<std::string> text = readSmallText(*sourcePath, kExchangeLimit);
  if (!text)
    return false;
  const std::vector<AddOnEntry> entries = parseModuleList(*text, ctx.kit->info().securityLevel);
  std::vector<uint8_t> bytes(entries.size() * AddOnEntry::kSize);
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].encode(std::span<uint8_t, AddOnEntry::kSize>(bytes.data() + i * AddOnEntry::kSize,
                                                            AddOnEntry::kSize));
  }
  writeSmallFile(pathForName(store.flagDir(), nodeListName(kind, ctx.kit->info().node)),
                 bytes.data(), bytes.size());
  count = entries.size();
  return true;
}

// The number typed at the Other places prompt, or the letter that ended it.
struct MenuAnswer {
  char key = 0;       // Q, P, N or ?; 0 for a typed number (or nothing)
  std::string digits; // the number as typed
};

MenuAnswer readMenuAnswer(DoorContext &ctx) {
  MenuAnswer answer;
  Display &display = *ctx.display;
  char key = display.getAnswer("0123456789QPN?\b\n\r");
  for (int typed = 0; typed < 10; ++typed) {
    if (key == 'Q' || key == 'P' || key == 'N' || key == '?') {
      if (answer.digits.empty()) {
        answer.key = key;
        return answer;
      }
    } else if (key == '\n' || key == '\r') {
      return answer;
    } else if (key == '\b') {
      if (!answer.digits.empty()) {
        answer.digits.pop_back();
        ctx.kit->kitDisplay("\b \b");
      }
    } else if (std::isdigit(static_cast<unsigned char>(key))) {
      answer.digits += key;
      ctx.kit->kitPutChar(key);
    }
    if (ctx.kit->kitCallerGone())
      return answer;
    key = display.getAnswer("0123456789\b\n\r");
  }
  return answer;
}

// Shows the current page of the menu list (or the sysop's OTHER file); returns the number of
// entries that can be picked and whether the sysop's file was the menu.
struct ShownPage {
  size_t entries = 0;
  bool sysopMenu = false;
  size_t total = 0;
};

ShownPage showMenuPage(DoorContext &ctx, bool shortPrompt) {
  Kit &kit = *ctx.kit;
  Texts &texts = *ctx.texts;
  ShownPage shown;
  const std::vector<AddOnEntry> entries = readNodeList(ctx, 'M');
  shown.total = entries.size();
  const size_t first = static_cast<size_t>(ctx.addOnPage) / AddOnEntry::kSize;
  const size_t onPage =
      first < entries.size() ? std::min<size_t>(kPageEntries, entries.size() - first) : 0;
  kit.kitDisplay("\n\r\n");
  if (shortPrompt) {
    texts.showLine(kLineOtherPlacesTitle, 0, 1);
    texts.showLine(kLineOtherPlacesKeys, 0, 1);
    showMinutesLeft(ctx);
    shown.entries = onPage;
    return shown;
  }
  ctx.display->clearScreen();
  if (kit.kitSendFile(kOtherPlacesScreenName)) {
    shown.sysopMenu = true;
    shown.entries = entries.size();
    return shown;
  }
  texts.showMenu(kMenuOther);
  for (size_t j = 1; j <= onPage; ++j) {
    char number[16];
    std::snprintf(number, sizeof number, "%-2d", static_cast<int>(j));
    ctx.display->showText(std::string(" `@") + number + "`4 - ");
    ctx.display->showField(entries[first + j - 1].name.view(), 30);
    kit.kitDisplay("  ");
    if (j % 2 == 0)
      kit.kitDisplay("\n\r");
  }
  if (onPage % 2 == 1)
    kit.kitDisplay("\n\r");
  if (onPage == 0)
    texts.showLine(kLineNoModules, 0, 1);
  kit.kitDisplay("\n\r");
  if (ctx.addOnPage > 0)
    texts.showLine(kLinePreviousPage);
  if (first + onPage < entries.size())
    texts.showLine(kLineNextPage);
  texts.showLine(kLineModuleKeys, 0, 2);
  showMinutesLeft(ctx);
  shown.entries = onPage;
  return shown;
}

// A game name another player has is no module's to give (names are how players are found):
// the player keeps his own.
void keepOwnName(DoorContext &ctx, UserRecord &player, const UserRecord &before) {
  if (!sameGameName(player.name.view(), before.name.view()) &&
      nameUse(ctx, player.name.view()) != NameUse::kFree)
    player.name = before.name;
}

} // namespace

void AddOnEntry::encode(std::span<uint8_t, kSize> out) const {
  name.store(out.data());
  command.store(out.data() + 31);
}

AddOnEntry AddOnEntry::decode(std::span<const uint8_t, kSize> in) {
  AddOnEntry e;
  e.name.load(in.data());
  e.command.load(in.data() + 31);
  // A list written by someone else may lack the terminating NUL.
  e.name.set(e.name.view());
  e.command.set(e.command.view());
  return e;
}

std::vector<AddOnEntry> parseModuleList(std::string_view text, int securityLevel) {
  std::vector<AddOnEntry> entries;
  const std::vector<std::string_view> lines = splitLines(text);
  size_t i = 0;
  while (i < lines.size()) {
    const std::string_view name = withoutComment(untilNul(lines[i++].substr(0, kNameRead)));
    if (name.empty())
      break;
    std::string command;
    while (i < lines.size() && command.empty())
      command = std::string(trimmed(withoutComment(untilNul(lines[i++].substr(0, kCommandRead)))));
    if (command.empty())
      break; // the list ended before the entry's command
    int level = 0;
    const size_t open = command.find('{');
    if (open != std::string::npos) {
      const size_t close = command.find('}', open + 1);
      if (close != std::string::npos) {
        const std::string inside =
            command.substr(open + 1, std::min(close - open - 1, kLevelDigits));
        level = static_cast<int>(
            std::clamp<long long>(leadingNumber(inside).value_or(0), INT_MIN, INT_MAX));
        command.erase(open, close - open + 1);
        command = std::string(trimmed(command));
      }
    }
    if (command.empty() || level > securityLevel)
      continue;
    AddOnEntry e;
    e.name.set(name);
    e.command.set(command);
    entries.push_back(e);
  }
  return entries;
}

std::string playerExchangeText(const UserRecord &p) {
  std::string out;
  auto line = [&out](std::string_view s) {
    out += s;
    out += "\r\n";
  };
  auto number = [&line](long long n) { line(std::to_string(n)); };
  // Text lines hold only what a player can type: a stored control byte or line end can neither
  // reach the module's terminal nor move the lines below.
  line(typableText(p.bbsName.view()));
  line(typableText(p.name.view()));
  line(typableText(p.winLine.view()));
  line(typableText(p.loseLine.view()));
  for (int16_t n : {p.scoreSlot, p.newDays, p.strength, p.defense, p.condoms, p.daysSinceLaid,
                    p.drugHits, p.daysSinceHit})
    number(n);
  number(p.hitPoints);
  number(p.maxHitPoints);
  number(p.points);
  number(p.money);
  number(p.bank);
  for (uint8_t n : {p.level, p.fightsLeft, p.hunger, p.sexTurns, p.infection, p.addiction, p.high,
                    p.hotelDays, p.extra1})
    number(n);
  line(p.status == kStatusAlive ? "ALIVE" : "UNCONSIOUS");
  line(p.sex == 1 ? "F" : "M");
  line(nameOf(kIdentityNames, p.identity));
  number(p.weapon);
  line(nameOf(kDiseaseNames, p.disease));
  line(nameOf(kDrugNames, p.drug));
  line(nameOf(kHotelNames, p.hotel));
  for (uint8_t n :
       {p.bombsLeft, p.poisonsLeft, p.rocks, p.throwing, p.punching, p.kicking, p.ibbsTurnsLeft})
    number(n);
  return out;
}

void applyPlayerExchangeText(UserRecord &p, std::string_view text) {
  const std::vector<std::string_view> lines = splitLines(text);
  // Each line counts with at most the characters its field can take (a longer line is cut, and
  // does not run into the next one).
  auto at = [&lines](size_t n, size_t keep) -> std::optional<std::string_view> {
    if (n < 1 || n > lines.size())
      return std::nullopt;
    return lines[n - 1].substr(0, keep);
  };
  constexpr size_t kNumberChars = 29;
  if (auto l = at(2, 35)) // the name field keeps 24 of them
    p.name.set(*l);
  if (auto l = at(3, 40))
    p.winLine.set(*l);
  if (auto l = at(4, 40))
    p.loseLine.set(*l);
  int16_t *shorts[] = {&p.strength,      &p.defense,  &p.condoms,
                       &p.daysSinceLaid, &p.drugHits, &p.daysSinceHit};
  for (size_t k = 0; k < std::size(shorts); ++k) {
    if (auto l = at(7 + k, kNumberChars))
      setNumber(*shorts[k], *l);
  }
  if (auto l = at(13, kNumberChars))
    setNumber(p.hitPoints, *l);
  if (auto l = at(14, kNumberChars))
    setNumber(p.maxHitPoints, *l);
  uint32_t *amounts[] = {&p.points, &p.money, &p.bank};
  for (size_t k = 0; k < std::size(amounts); ++k) {
    if (auto l = at(15 + k, kNumberChars))
      setNumber(*amounts[k], *l);
  }
  uint8_t *bytes[] = {&p.level,     &p.fightsLeft, &p.hunger,    &p.sexTurns, &p.infection,
                      &p.addiction, &p.high,       &p.hotelDays, &p.extra1};
  for (size_t k = 0; k < std::size(bytes); ++k) {
    if (auto l = at(18 + k, kNumberChars))
      setNumber(*bytes[k], *l);
  }
  if (auto l = at(27, kNumberChars))
    setWord(p.status, *l, kStatusWords);
  if (auto l = at(28, kNumberChars))
    setWord(p.sex, *l, kSexWords);
  if (auto l = at(29, kNumberChars))
    setWord(p.identity, *l, kIdentityWords);
  if (auto l = at(30, kNumberChars))
    setNumber(p.weapon, *l);
  if (auto l = at(31, kNumberChars))
    setWord(p.disease, *l, kDiseaseWords);
  if (auto l = at(32, kNumberChars))
    setWord(p.drug, *l, kDrugWords);
  if (auto l = at(33, kNumberChars))
    setWord(p.hotel, *l, kHotelWords);
  uint8_t *tail[] = {&p.bombsLeft, &p.poisonsLeft, &p.rocks,        &p.throwing,
                     &p.punching,  &p.kicking,     &p.ibbsTurnsLeft};
  for (size_t k = 0; k < std::size(tail); ++k) {
    if (auto l = at(34 + k, kNumberChars))
      setNumber(*tail[k], *l);
  }
}

void keepPlayerSane(UserRecord &p, const UserRecord &before) {
  p.bbsName.set(p.bbsName.view());
  // Names and sayings as the game takes them from a player: only characters a player can type,
  // and a name with something visible in it (else the name stays).
  const std::string name = cleanGameName(typableText(p.name.view()));
  if (name.empty())
    p.name = before.name;
  else
    p.name.set(name);
  p.winLine.set(typableText(p.winLine.view()));
  p.loseLine.set(typableText(p.loseLine.view()));
  auto within = [](uint8_t &field, uint8_t old, int high) {
    if (field > high)
      field = old;
  };
  within(p.status, before.status, kStatusDead);
  within(p.sex, before.sex, 1);
  within(p.identity, before.identity, kPunk);
  within(p.weapon, before.weapon, 11);
  within(p.disease, before.disease, 4);
  within(p.drug, before.drug, 5);
  within(p.hotel, before.hotel, 3);
  within(p.level, before.level, kMaxLevel); // level 0 is a new player's level
  if (p.maxHitPoints < 1)
    p.maxHitPoints = before.maxHitPoints;
  p.hitPoints = std::clamp(p.hitPoints, int32_t{0}, p.maxHitPoints);
}

std::string shellQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::string moduleShellCommand(std::string_view command, const std::string &gameDir, int user,
                               int node, bool local, const std::string &door32Path) {
  if (!command.empty() && command.front() == '*')
    command.remove_prefix(1);
  std::string run(command);
  // The program is the first word. A word the shell would expand or take apart (a variable,
  // "~", quotes, a redirection, ...) is the shell's to read: the command goes to it unchanged,
  // in the game directory. A plain word is looked up by the game.
  const size_t end = run.find_first_of(" \t");
  const std::string program = run.substr(0, end);
  const std::string rest = end == std::string::npos ? std::string() : run.substr(end);
  std::string prefix;
  const bool plain =
      !program.empty() && program.find_first_of("$`'\"~*?[]{}()<>|&;#=") == std::string::npos;
  if (plain && program.find_first_of("/\\") != std::string::npos) {
    // A path (a DOS one too), relative to the game directory unless rooted, its parts found
    // ignoring case where they exist: the program's directory is current while it runs.
    const std::string path =
        resolveTypedFile(gameDir, program).value_or(joinPath(gameDir, dosPathToLinux(program)));
    const size_t slash = path.rfind('/');
    const std::string dir = slash == 0 ? std::string("/") : path.substr(0, slash);
    prefix = "cd ";
    prefix += shellQuoted(dir);
    prefix += " && ";
    run = shellQuoted(path) + rest;
  } else if (plain) {
    // A bare name: a program of that name in the game directory first, else the shell's search
    // of PATH (and its own commands).
    if (const std::optional<std::string> found = existingPath(gameDir, program)) {
      struct stat st = {};
      if (stat(found->c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          access(found->c_str(), X_OK) == 0)
        run = shellQuoted(*found) + rest;
    }
  }
  std::string out = "export ";
  out += kGameDirVariable;
  out += '=';
  out += shellQuoted(gameDir);
  if (!door32Path.empty()) {
    const size_t slash = door32Path.rfind('/');
    // Appended piece by piece (GCC 12 at -O3 warns wrongly about "literal" + string temporaries).
    out += ' ';
    out += kDoor32Variable;
    out += '=';
    out += shellQuoted(door32Path);
    out += ' ';
    out += kDropDirVariable;
    out += '=';
    out += shellQuoted(slash == std::string::npos ? std::string(".") : door32Path.substr(0, slash));
  }
  out += "; ";
  out += prefix + run + " -U" + std::to_string(user) + " -N" + std::to_string(node);
  if (local)
    out += " -L";
  return out;
}

std::string moduleDropDirectory(DoorContext &ctx) {
  return joinPath(ctx.store->flagDir(), "node" + std::to_string(ctx.kit->info().node));
}

void loadAddOnLists(DoorContext &ctx) {
  size_t count = 0;
  rebuildNodeList(ctx, kMenuModuleList, 'M', count);
  if (!ctx.addOnEventsOff) {
    count = 0;
    if (!rebuildNodeList(ctx, kEventModuleList, 'F', count))
      ctx.addOnEventsOff = true; // until the game is started again
    ctx.addOnEvents = count > 0;
  }
  if (ctx.addOnEventsOff)
    ctx.addOnEvents = false;
}

void addOnMenu(DoorContext &ctx) {
  for (;;) {
    const int mode = ctx.displayMode;
    const bool shortPrompt = mode == kExpert || mode == kRegularShown;
    ShownPage shown = showMenuPage(ctx, shortPrompt);
    MenuAnswer answer = readMenuAnswer(ctx);
    if (ctx.kit->kitCallerGone())
      return;
    if (answer.key == '?') {
      ctx.kit->kitDisplay("\n\r\n");
      ctx.display->clearScreen();
      if (shortPrompt) {
        // The whole menu once, then its prompt's answer.
        shown = showMenuPage(ctx, false);
        answer = readMenuAnswer(ctx);
        if (answer.key == '?')
          continue;
      } else {
        continue;
      }
    }
    if (answer.key == 'Q')
      return;
    const int64_t pageBytes = int64_t{kPageEntries} * AddOnEntry::kSize;
    if (answer.key == 'N') {
      if (!shown.sysopMenu &&
          static_cast<size_t>(ctx.addOnPage / AddOnEntry::kSize) + shown.entries < shown.total)
        ctx.addOnPage += pageBytes;
      continue;
    }
    if (answer.key == 'P') {
      if (!shown.sysopMenu && ctx.addOnPage > 0)
        ctx.addOnPage = std::max<int64_t>(0, ctx.addOnPage - pageBytes);
      continue;
    }
    if (answer.digits.empty())
      continue;
    const long long n = leadingNumber(answer.digits).value_or(0);
    if (n < 1 || static_cast<unsigned long long>(n) > shown.entries)
      continue;
    const std::vector<AddOnEntry> entries = readNodeList(ctx, 'M');
    const size_t index =
        (shown.sysopMenu ? 0 : static_cast<size_t>(ctx.addOnPage) / AddOnEntry::kSize) +
        static_cast<size_t>(n) - 1;
    if (index >= entries.size())
      continue;
    ctx.kit->kitDisplay("\n\r");
    runAddOn(ctx, entries[index].command.view());
  }
}

void addOnEvent(DoorContext &ctx) {
  Kit &kit = *ctx.kit;
  kit.kitDisplay("\n\r\n");
  ctx.display->clearScreen();
  const std::vector<AddOnEntry> entries = readNodeList(ctx, 'F');
  if (entries.empty())
    return;
  const AddOnEntry entry = entries[static_cast<size_t>(
      ctx.random.randomBelow(static_cast<int32_t>(std::min<size_t>(entries.size(), INT32_MAX))))];
  ctx.store->enterGameDir();
  const bool rip = ctx.ripMode();
  if (rip) {
    ctx.texts->showLine(kLineStreetGoingOn, 1, 0);
    kit.kitDisplay(stripCodes(entry.name.view()));
    closePopUp(ctx);
  } else {
    ctx.texts->showLine(kLineStreetGoingOn, 0, 2);
    ctx.display->showText(entry.name.view());
  }
  ctx.texts->showLine(kLineCheckItOut, 2, 0);
  const char key = ctx.display->getAnswer("YN");
  if (rip)
    kit.kitDisplay("\n\r\n");
  else
    kit.kitPrintf("%c\n\r\n", key);
  if (key == 'Y')
    runAddOn(ctx, entry.command.view());
}

void writeDoorInfo(DoorContext &ctx) {
  PlayerStore &store = *ctx.store;
  const KitInfo &info = ctx.kit->info();
  const UserRecord &player = store.player();
  store.enterGameDir();

  // Every text line holds only what a player could type: no stored or drop-file text can move
  // the lines of these files for the module that reads them.
  std::string inf;
  inf += typableText(info.bbsDirectory) + "\r\n";
  inf += std::to_string(info.minutesLeft) + "\r\n";
  // There is no serial port: the line carries the socket a socket caller is on, 0 otherwise.
  inf += std::to_string(info.socketHandle >= 0 ? info.socketHandle : 0) + "\r\n";
  inf += std::to_string(info.local ? 0 : info.baudRate) + "\r\n";
  // A RIP caller is an ANSI one to a module.
  const Terminal terminal = ctx.ripMode() ? Terminal::Rip : info.terminal;
  inf += std::string(terminalName(codesOf(terminal))) + "\r\n";
  inf += typableText(info.location) + "\r\n";
  inf += "NOFOSSIL\r\n0\r\n0\r\nNOFIFO\r\n0\r\n0\r\n0\r\n";
  if (std::optional<File> f =
          store.openShared(userFileName(store.userNumber(), "inf"), OpenMode::kCreate)) {
    writeLocked(inf.data(), 1, inf.size(), *f);
  }

  std::array<uint8_t, UserRecord::kSize> record{};
  player.encode(record);
  writeSmallFile(store.gamePath(nodeFileName(info.node, "sts")), record.data(), record.size());
  writeSmallFile(store.gamePath(nodeFileName(info.node, "stt")), playerExchangeText(player));

  // DOOR32.SYS for modules written for any Linux BBS.
  const std::string dropDir = moduleDropDirectory(ctx);
  mkdir(dropDir.c_str(), 0700);
  const int emulation = terminal == Terminal::Rip      ? 3
                        : terminal == Terminal::Avatar ? 2
                        : terminal == Terminal::Ansi   ? 1
                                                       : 0;
  std::string door32;
  door32 += std::string(info.socketHandle >= 0 ? "2" : "0") + "\r\n";
  door32 += std::to_string(info.socketHandle >= 0 ? info.socketHandle : 0) + "\r\n";
  door32 += std::to_string(info.local ? 0 : info.baudRate) + "\r\n";
  door32 += typableText(info.bbsName) + "\r\n";
  door32 += std::to_string(store.userNumber() + 1) + "\r\n";
  door32 += typableText(ctx.savedCallerName.empty() ? std::string_view(player.bbsName.view())
                                                    : std::string_view(ctx.savedCallerName)) +
            "\r\n";
  door32 += typableText(stripCodes(player.name.view())) + "\r\n";
  door32 += std::to_string(info.securityLevel) + "\r\n";
  door32 += std::to_string(info.minutesLeft) + "\r\n";
  door32 += std::to_string(emulation) + "\r\n";
  door32 += std::to_string(info.node) + "\r\n";
  writeSmallFile(joinPath(dropDir, kDoor32SysName), door32);
}

void runAddOn(DoorContext &ctx, std::string_view command) {
  Kit &kit = *ctx.kit;
  PlayerStore &store = *ctx.store;
  const int node = kit.info().node;
  ctx.texts->showLine(kLineLoadingModule, 2, 1);
  const uint32_t pointsBefore = store.player().points;

  // From the files written for the module to the player taken back (his exchange files and door
  // information gone, the points through the rules, saved) is one change: a hang-up, a time-out
  // or the sysop's hang-up key found on the way (the module may have ended for it) waits for its
  // end. Left halfway, u%07d.inf would mark the player as in a module until his next login.
  std::optional<ChangeInProgress> takeBack(std::in_place, kit);
  writeDoorInfo(ctx);
  const std::string door32 = joinPath(moduleDropDirectory(ctx), kDoor32SysName);
  const std::string shell = moduleShellCommand(command, store.gameDir(), store.userNumber(), node,
                                               kit.info().local, door32);
  const UserRecord before = store.player();

  // The module is a wait for the caller: nothing of the shared files is held across it.
  store.callerWait();
  kit.kitRunCommand(shell);
  store.enterGameDir();

  // The player as the module handed him back.
  UserRecord &player = store.player();
  const std::string sts = store.gamePath(nodeFileName(node, "sts"));
  const std::string stt = store.gamePath(nodeFileName(node, "stt"));
  if (nameExists(store.gameDir(), nodeFileName(node, "sts"))) {
    // A short record is no player record: the player stays as he was. Of a longer one the
    // record's own bytes count.
    const std::optional<std::vector<uint8_t>> record = readSmallFile(
        existingPath(store.gameDir(), nodeFileName(node, "sts")).value_or(sts), kExchangeLimit);
    if (record && record->size() >= UserRecord::kSize) {
      player = UserRecord::decode(
          std::span<const uint8_t, UserRecord::kSize>(record->data(), UserRecord::kSize));
    }
    player.scoreSlot = before.scoreSlot;
    player.newDays = before.newDays;
    player.bbsName = before.bbsName;
    keepPlayerSane(player, before);
    keepOwnName(ctx, player, before);
    store.savePlayer();
  } else if (nameExists(store.gameDir(), nodeFileName(node, "stt"))) {
    if (std::optional<std::string> text =
            readSmallText(existingPath(store.gameDir(), nodeFileName(node, "stt")).value_or(stt),
                          kExchangeLimit)) {
      applyPlayerExchangeText(player, *text);
    }
    keepPlayerSane(player, before);
    keepOwnName(ctx, player, before);
  }
  removeName(store.gameDir(), nodeFileName(node, "sts"));
  removeName(store.gameDir(), nodeFileName(node, "stt"));
  removeName(store.gameDir(), userFileName(store.userNumber(), "inf"));
  removeName(moduleDropDirectory(ctx), kDoor32SysName);

  // Points change through the point rules.
  const uint32_t pointsAfter = player.points;
  player.points = pointsBefore;
  if (pointsAfter < pointsBefore)
    losePoints(ctx, pointsBefore - pointsAfter);
  else if (pointsAfter > pointsBefore)
    gainPoints(ctx, pointsAfter - pointsBefore);
  store.savePlayer();
  takeBack.reset();

  if (player.status != kStatusDead) {
    if (player.addiction >= 100)
      die(ctx, kDeathOverdose);
    if (player.hunger >= 100)
      die(ctx, kDeathHunger);
    if (player.infection >= 100)
      die(ctx, kDeathDisease);
  }
  store.waitForMaintenance();
  if (player.status != kStatusAlive)
    kit.kitExit(10);
}

} // namespace gp
