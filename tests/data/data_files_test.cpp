// Checks of the installation files under data/: the line and menu text files, the display
// files, the RIP screens and the sample configuration. Everything the program shows comes from
// these files, so a missing line, section or hot key is a fault a sysop would only meet in play.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/menu_sections.h"

namespace {

const std::string kDataDir = std::string(GP_SOURCE_DIR) + "/data/";

std::optional<std::string> readFile(const std::string &name) {
  std::ifstream in(kDataDir + name, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Splits text into lines; CR LF and LF both end a line, and a final line end adds no line.
std::vector<std::string> splitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) {
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> readLines(const std::string &name) {
  auto text = readFile(name);
  return text ? splitLines(*text) : std::vector<std::string>{};
}

// The 42 menu sections, in the order of their numbers.
const std::vector<std::string> &kSections = gp::e2e::menuSectionNames();

// Numbers of the lines of the line text file that the program shows; 404, 405 and 421 are the
// only numbers up to the highest one that nothing shows.
struct LineRange {
  int first;
  int last;
};
constexpr LineRange kUsedLines[] = {{1, 403}, {406, 420}, {422, 476}};
constexpr int kHighestUsedLine = 476;

// The keys each menu's prompt accepts (Enter left out), as the program passes them.
const std::map<std::string, std::string> kMenuKeys = {
    {"@CENTRAL_PARK", "SCPFDAGUMIXEBHYWLRNOKQ!?"},
    {"@CENTRAL_PARK_IB", "SCPFDAGUMIXEBHYWLRNO*KQ!?"},
    {"@EVIL_STUFF", "SBPDRWQ?"},
    {"@BANK", "DWGSYQ?"},
    {"@HEALING", "HDCYQ?"},
    {"@FOOD", "GESYQ?"},
    {"@DRUGS", "BSUYCQ?"},
    {"@ARMS", "BSYLQ?"},
    {"@SEX", "GSBYRPMQ?"},
    {"@MAIL", "SAROCQ?"},
    {"@REST", "CERYQ?"},
    {"@P_FIG", "KYLHTQ?"},
    {"@C_FIG", "LYHTQ?"},
    {"@S_FIG", "LHYTQ?"},
    {"@ENTRY_2", "ELYNQ"},
    {"@ATTACK", "ATKPRGY"},
    {"@WEAPONS", "ABCDEFGHIJKQ"},
    {"@COPS", "0123456789Q"},
    {"@NATION", "12345"},
    {"@CH_DRUG", "0123456"},
    {"@IBBS_MENU", "LSMBHIPDXAYQ?"},
    {"@HITMEN", "123456Q"},
};

const char *const kMenuFiles[] = {"MENUS.DAT", "MENUSC.DAT", "MENUS.RIP", "MENUSC.RIP"};
const char *const kLineFiles[] = {"LINES.DAT", "LINESC.DAT", "LINES.RIP", "LINESC.RIP"};
const char *const kRipScreens[] = {"FRAME.RIP",   "FRAME1.RIP",  "FRAME2.RIP",
                                   "FRAME3.RIP",  "TFRAME1.RIP", "TFRAME2.RIP",
                                   "TFRAME3.RIP", "texti.rip",   "input.rip"};

constexpr size_t kMenuLineLimit = 119;
constexpr size_t kLineFileLimit = 299;
constexpr int kScreenLength = 24;

bool isColourCode(char c) {
  return std::string_view("0123456789!@#$%vw`").find(c) != std::string_view::npos;
}
bool isRipWriterCode(char c) {
  return std::string_view("dhmfpvw`").find(c) != std::string_view::npos;
}

// Describes the first invalid backquote code of a line, or returns nothing when all are valid.
std::optional<std::string> badCode(const std::string &line, bool ripBlock) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '`') {
      continue;
    }
    if (i + 1 == line.size()) {
      return "backquote at the end of the line";
    }
    char c = line[i + 1];
    if (!(ripBlock ? isRipWriterCode(c) : isColourCode(c))) {
      return std::string("unknown code `") + c;
    }
    ++i;
  }
  return std::nullopt;
}

// The text as shown, codes removed (a doubled backquote shows one).
std::string stripCodes(const std::string &line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '`' && i + 1 < line.size()) {
      if (line[i + 1] == '`') {
        out += '`';
      }
      ++i;
    } else {
      out += line[i];
    }
  }
  return out;
}

// How many screen lines the More prompt counts for a line: its length with "\n\r" but without
// any backquote and the character after it; over 80 counts two.
int moreLines(const std::string &line) {
  size_t length = 2;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '`') {
      ++i;
    } else {
      ++length;
    }
  }
  return length > 80 ? 2 : 1;
}

struct MenuFile {
  std::map<std::string, std::vector<std::string>> sections;
  std::vector<std::string> duplicates;
};

// Reads a menu file the way the program indexes it: a section starts after a line whose first
// word is its name and ends at the next line that begins with "@".
MenuFile parseMenuFile(const std::vector<std::string> &lines) {
  MenuFile file;
  std::vector<std::string> *current = nullptr;
  for (const auto &line : lines) {
    if (!line.empty() && line[0] == '@') {
      current = nullptr;
      std::string word = line.substr(0, line.find_first_of(" \t"));
      if (std::find(kSections.begin(), kSections.end(), word) != kSections.end()) {
        if (file.sections.count(word)) {
          file.duplicates.push_back(word);
        }
        current = &file.sections[word];
        current->clear();
      }
      continue;
    }
    if (current) {
      current->push_back(line);
    }
  }
  return file;
}

bool isRipBlock(const std::vector<std::string> &section) {
  return !section.empty() && section[0].rfind("$RIP$", 0) == 0;
}

// ---------------------------------------------------------------------------------------------
// RIPscrip syntax: the commands the installation's RIP screens use, with the length of their
// fixed parameters (base-36 digits) and whether free text follows them.
struct RipCommand {
  size_t fixed;
  bool text;
};
const std::map<std::string, RipCommand> kRipCommands = {
    {"w", {10, false}},  {"v", {8, false}},  {"*", {0, false}},  {"e", {0, false}},
    {"E", {0, false}},   {"H", {0, false}},  {"g", {4, false}},  {"c", {2, false}},
    {"Y", {8, false}},   {"T", {0, true}},   {"@", {4, true}},   {"L", {8, false}},
    {"R", {8, false}},   {"B", {8, false}},  {"C", {6, false}},  {"S", {4, false}},
    {"=", {8, false}},   {"W", {2, false}},  {"#", {0, false}},  {"1K", {0, false}},
    {"1B", {36, false}}, {"1U", {12, true}}, {"1M", {17, true}}, {"1\x1b", {4, true}},
};

// Splits a RIP line at unescaped "|".
std::vector<std::string> ripCommands(const std::string &line) {
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      part += line[i];
      part += line[++i];
    } else if (line[i] == '|') {
      parts.push_back(part);
      part.clear();
    } else {
      part += line[i];
    }
  }
  parts.push_back(part);
  return parts;
}

std::string unescapeRip(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
    }
    out += text[i];
  }
  return out;
}

// Checks one RIP line ("!|..."); returns a description of the first fault.
std::optional<std::string> badRipLine(const std::string &line) {
  if (line.rfind("!|", 0) != 0) {
    return "a RIP line must begin with !|";
  }
  auto parts = ripCommands(line);
  for (size_t p = 1; p < parts.size(); ++p) {
    const std::string &command = parts[p];
    if (command.empty()) {
      return "empty command";
    }
    size_t nameLength = (command[0] >= '1' && command[0] <= '9' && command.size() > 1) ? 2 : 1;
    auto known = kRipCommands.find(command.substr(0, nameLength));
    if (known == kRipCommands.end()) {
      return "unknown command " + command.substr(0, nameLength);
    }
    std::string params = command.substr(nameLength);
    if (params.size() < known->second.fixed ||
        (!known->second.text && params.size() != known->second.fixed)) {
      return "wrong parameter length in " + command;
    }
    for (size_t i = 0; i < known->second.fixed; ++i) {
      char c = params[i];
      if (!(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'Z'))) {
        return "parameter is not a base-36 number in " + command;
      }
    }
    if (command.substr(0, nameLength) == "1U") {
      std::string text = params.substr(known->second.fixed);
      size_t first = text.find("<>");
      if (first == std::string::npos || text.find("<>", first + 2) == std::string::npos) {
        return "button text is not icon<>label<>command: " + command;
      }
    }
  }
  return std::nullopt;
}

// Replaces the RIP line writer's codes by a sample of what they insert.
std::string expandWriterCodes(const std::string &line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '`' && i + 1 < line.size()) {
      out += line[i + 1] == '`' ? std::string("`") : std::string("1,234");
      ++i;
    } else {
      out += line[i];
    }
  }
  return out;
}

// The host commands of the buttons of a RIP block: the text after the last "<>" of each button.
std::set<char> ripButtonKeys(const std::vector<std::string> &section) {
  std::set<char> keys;
  for (const auto &line : section) {
    for (const auto &command : ripCommands(line)) {
      if (command.rfind("1U", 0) != 0) {
        continue;
      }
      std::string host = unescapeRip(command.substr(command.rfind("<>") + 2));
      if (host.size() == 1) {
        keys.insert(host[0]);
      }
    }
  }
  return keys;
}

// The hot keys a text menu lists, written as [K].
std::set<char> listedKeys(const std::vector<std::string> &section) {
  std::set<char> keys;
  static const std::regex kKey(R"(\[(.)\])");
  for (const auto &line : section) {
    std::string shown = stripCodes(line);
    for (std::sregex_iterator it(shown.begin(), shown.end(), kKey), end; it != end; ++it) {
      keys.insert((*it)[1].str()[0]);
    }
  }
  return keys;
}

std::string keysText(const std::set<char> &keys) { return std::string(keys.begin(), keys.end()); }

// ---------------------------------------------------------------------------------------------

TEST(LineFiles, EveryLineTheProgramShowsExistsAndIsNotEmpty) {
  for (const char *name : kLineFiles) {
    SCOPED_TRACE(name);
    auto text = readFile(name);
    ASSERT_TRUE(text) << "missing";
    auto lines = splitLines(*text);
    ASSERT_GE(lines.size(), static_cast<size_t>(kHighestUsedLine));
    for (const auto &range : kUsedLines) {
      for (int n = range.first; n <= range.last; ++n) {
        EXPECT_FALSE(lines[n - 1].empty()) << "line " << n << " is empty";
      }
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), kLineFileLimit) << "line " << i + 1 << " is too long";
      auto bad = badCode(lines[i], false);
      EXPECT_FALSE(bad) << "line " << i + 1 << ": " << bad.value_or("");
    }
  }
}

TEST(MenuFiles, EverySectionExistsOnceAndHasText) {
  for (const char *name : kMenuFiles) {
    SCOPED_TRACE(name);
    auto lines = readLines(name);
    ASSERT_FALSE(lines.empty()) << "missing or empty";
    auto file = parseMenuFile(lines);
    EXPECT_TRUE(file.duplicates.empty()) << "repeated section " << file.duplicates.front();
    for (const auto &section : kSections) {
      auto found = file.sections.find(section);
      ASSERT_TRUE(found != file.sections.end()) << section << " is missing";
      EXPECT_FALSE(found->second.empty()) << section << " has no text";
    }
  }
}

TEST(MenuFiles, LinesFitAndCodesAreValid) {
  for (const char *name : kMenuFiles) {
    SCOPED_TRACE(name);
    auto lines = readLines(name);
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), kMenuLineLimit) << "line " << i + 1 << " is too long";
    }
    for (const auto &[section, text] : parseMenuFile(lines).sections) {
      bool rip = isRipBlock(text);
      for (const auto &line : text) {
        auto bad = badCode(line, rip);
        EXPECT_FALSE(bad) << section << ": " << bad.value_or("") << " in: " << line;
      }
    }
  }
}

TEST(MenuFiles, TextSectionsFitOnOneScreen) {
  // The More prompt counts from 2 and stops a page once the count passes the screen length; a
  // menu that needs it would hide its own key prompt.
  for (const char *name : kMenuFiles) {
    SCOPED_TRACE(name);
    for (const auto &[section, text] : parseMenuFile(readLines(name)).sections) {
      if (isRipBlock(text)) {
        continue;
      }
      int count = 2;
      for (const auto &line : text) {
        count += moreLines(line);
      }
      EXPECT_LE(count, kScreenLength) << section << " needs a More prompt";
    }
  }
}

TEST(MenuFiles, EachMenuListsExactlyTheKeysItAccepts) {
  for (const char *name : kMenuFiles) {
    SCOPED_TRACE(name);
    auto file = parseMenuFile(readLines(name));
    for (const auto &[section, keys] : kMenuKeys) {
      auto found = file.sections.find(section);
      ASSERT_TRUE(found != file.sections.end()) << section;
      std::set<char> expected(keys.begin(), keys.end());
      std::set<char> shown =
          isRipBlock(found->second) ? ripButtonKeys(found->second) : listedKeys(found->second);
      EXPECT_EQ(keysText(shown), keysText(expected)) << section;
    }
  }
}

TEST(RipScreens, BlocksAndDisplayFilesAreValidRipscrip) {
  for (const char *name : kMenuFiles) {
    SCOPED_TRACE(name);
    for (const auto &[section, text] : parseMenuFile(readLines(name)).sections) {
      if (!isRipBlock(text)) {
        continue;
      }
      for (size_t i = 1; i < text.size(); ++i) {
        auto bad = badRipLine(expandWriterCodes(text[i]));
        EXPECT_FALSE(bad) << section << ": " << bad.value_or("") << " in: " << text[i];
      }
    }
  }
  for (const char *name : kRipScreens) {
    SCOPED_TRACE(name);
    auto lines = readLines(name);
    ASSERT_FALSE(lines.empty()) << "missing or empty";
    for (const auto &line : lines) {
      auto bad = badRipLine(line);
      EXPECT_FALSE(bad) << bad.value_or("") << " in: " << line;
    }
  }
}

TEST(RipScreens, CheckerCatchesBrokenCommands) {
  struct Case {
    std::string line;
    bool valid;
  };
  const Case cases[] = {
      {"!|c0F|@0A0WHello \\| there|#", true},
      {"!|1U0C1G5S1Y2B00<>S - Street<>S", true},
      {"|c0F", false},                            // no leading !
      {"!|c0", false},                            // short parameter
      {"!|B0000HR9", false},                      // short bar
      {"!|c0f", false},                           // lower case is not a base-36 digit here
      {"!|1U0C1G5S1Y2B00<>Street fights", false}, // no host command
      {"!|Z000000", false},                       // command the screens do not use
  };
  for (const auto &c : cases) {
    EXPECT_EQ(!badRipLine(c.line), c.valid) << c.line;
  }
}

TEST(DisplayFiles, ExistAndFitTheScreen) {
  const char *const ansi[] = {"INTRO.ANS", "WIN.ANS"};
  for (const char *name : ansi) {
    SCOPED_TRACE(name);
    auto text = readFile(name);
    ASSERT_TRUE(text) << "missing";
    // Visible width and rows once the colour sequences are taken out.
    std::string plain = std::regex_replace(*text, std::regex("\x1b\\[[0-9;]*m"), "");
    EXPECT_EQ(plain.find('\x1b'), std::string::npos) << "a sequence other than colour";
    auto rows = splitLines(plain);
    EXPECT_LE(rows.size(), 22u);
    for (const auto &row : rows) {
      EXPECT_LE(row.size(), 79u) << row;
    }
    EXPECT_NE(text->rfind("\x1b[0m"), std::string::npos);
    EXPECT_GT(text->rfind("\x1b[0m"), text->rfind("\x1b[1")) << "colours not reset at the end";
  }
  const char *const ascii[] = {"INTRO.ASC", "WIN.ASC"};
  for (const char *name : ascii) {
    SCOPED_TRACE(name);
    auto text = readFile(name);
    ASSERT_TRUE(text) << "missing";
    auto rows = splitLines(*text);
    EXPECT_LE(rows.size(), 22u);
    for (const auto &row : rows) {
      EXPECT_LE(row.size(), 79u) << row;
      for (unsigned char c : row) {
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "not plain text: " << static_cast<int>(c);
      }
    }
  }
  auto avatar = readFile("INTRO.AVT");
  ASSERT_TRUE(avatar) << "INTRO.AVT missing";
  EXPECT_EQ(avatar->find('\x1b'), std::string::npos) << "ANSI sequence in the AVATAR file";
}

TEST(DisplayFiles, InstructionsUseValidCodesAndFitTheWidth) {
  for (const char *name : {"GPINSTR.ASC", "GPINSTRC.ASC"}) {
    SCOPED_TRACE(name);
    auto lines = readLines(name);
    ASSERT_GT(lines.size(), 20u) << "missing or too short";
    for (size_t i = 0; i < lines.size(); ++i) {
      auto bad = badCode(lines[i], false);
      EXPECT_FALSE(bad) << "line " << i + 1 << ": " << bad.value_or("");
      EXPECT_EQ(moreLines(lines[i]), 1) << "line " << i + 1 << " wraps";
      EXPECT_EQ(lines[i].find('\t'), std::string::npos) << "tab in line " << i + 1;
    }
  }
}

TEST(CleanFiles, HoldNoProfanityOrSex) {
  static const std::regex kWords(
      R"(\b(ass|asses|butt|crap|damn|hell|piss|shit\w*|fuck\w*|bitch\w*|bastard|laid|sex\w*|)"
      R"(condoms?|hookers?|rape\w*|naked|horny|screw\w*)\b)",
      std::regex::icase);
  for (const char *name : {"MENUSC.DAT", "MENUSC.RIP", "GPINSTRC.ASC"}) {
    SCOPED_TRACE(name);
    auto lines = readLines(name);
    ASSERT_FALSE(lines.empty());
    for (const auto &line : lines) {
      if (!line.empty() && line[0] == '@') {
        continue; // section names are the program's, not text a caller sees
      }
      std::smatch match;
      std::string shown = stripCodes(line);
      EXPECT_FALSE(std::regex_search(shown, match, kWords)) << match.str() << " in: " << line;
    }
  }
}

// The texts as a player reads them: one name for each place in every file, a main menu that
// does not take the player for a man, and lines shown after a count that read right for 1.
TEST(LineFiles, ReadAsAPlayerWould) {
  struct Place {
    std::regex any; // how the files may name the place
    std::string name;
  };
  const Place places[] = {
      {std::regex(R"(Doc \w+)"), "Doc Stitches"},
      {std::regex(R"(First [\w ]*Bank of \w+)"), "First Bank of Crime"},
  };
  // Shown right after a number ("hits you for 1 damage", "nights left: 1").
  const int afterCount[] = {105, 140, 143, 160, 210, 218, 266, 293, 296, 300, 438};
  static const std::regex kPlural(R"(^[^A-Za-z]*(more |breath |good throwing |hit )?[A-Za-z]+s\b)");
  static const std::regex kMan(R"(\b(guy|man|dude|sir|mister)\b)", std::regex::icase);
  for (const char *name : {"LINES.DAT", "LINESC.DAT", "LINES.RIP", "LINESC.RIP", "MENUS.DAT",
                           "MENUSC.DAT", "MENUS.RIP", "MENUSC.RIP"}) {
    SCOPED_TRACE(name);
    const auto lines = readLines(name);
    ASSERT_FALSE(lines.empty());
    for (const auto &line : lines) {
      const std::string shown = stripCodes(line);
      for (const Place &place : places) {
        for (std::sregex_iterator m(shown.begin(), shown.end(), place.any), end; m != end; ++m)
          EXPECT_EQ(m->str(), place.name) << "in: " << line;
      }
    }
    if (std::string(name).rfind("LINES", 0) == 0) {
      for (int n : afterCount) {
        ASSERT_LE(static_cast<size_t>(n), lines.size());
        const std::string shown = stripCodes(lines[static_cast<size_t>(n) - 1]);
        EXPECT_FALSE(std::regex_search(shown, kPlural)) << "line " << n << ": " << shown;
      }
    } else {
      const MenuFile menus = parseMenuFile(lines);
      for (const char *section : {"@CENTRAL_PARK", "@CENTRAL_PARK_IB"}) {
        ASSERT_TRUE(menus.sections.count(section)) << section;
        for (const auto &line : menus.sections.at(section)) {
          const std::string shown = stripCodes(line);
          EXPECT_FALSE(std::regex_search(shown, kMan)) << section << ": " << shown;
        }
      }
    }
  }
}

TEST(SampleFiles, ConfigurationDocumentsEveryKeywordAtItsDefault) {
  // keyword -> default ("" for switches and texts that are off or empty by default)
  const std::map<std::string, std::string> defaults = {
      {"BustedChanceBank", "33"},
      {"BustedChanceFood", "33"},
      {"BustedChanceRape", "33"},
      {"BustedChanceBeggar", "20"},
      {"BustedChanceCar", "33"},
      {"BustedChanceSchool", "33"},
      {"BustedChanceWindow", "20"},
      {"BustedChancePoison", "25"},
      {"BustedChanceBomb", "25"},
      {"SuccessChanceBank", "50"},
      {"SuccessChanceFood", "50"},
      {"SuccessChanceRape", "50"},
      {"SuccessChanceBeggar", "50"},
      {"SuccessChanceCar", "65"},
      {"SuccessChanceSchool", "50"},
      {"SuccessChanceWindow", "95"},
      {"SuccessChancePoison", "33"},
      {"SuccessChanceBomb", "33"},
      {"FightsPerDay", "20"},
      {"DeleteAfter", "15"},
      {"BankInterest", "5"},
      {"CheckFlagsEvery", "2"},
      {"PollingValue", "1500"},
      {"SingleNodeOnly", ""},
      {"NoMultitasker", ""},
      {"FlagDirectory", ""},
      {"MaintExec", ""},
      {"AnsiScores", "GPSCORES.ANS"},
      {"AsciiScores", "GPSCORES.ASC"},
      {"NoScoreFiles", ""},
      {"HtmlScores", ""},
      {"LogFile", "GP3077.LOG"},
      {"LogDays", "30"},
      {"NoLogFile", ""},
      {"InterBBS", ""},
      {"InterBBSGameNumber", "0"},
      {"InterBBSOperator", ""},
  };
  auto text = readFile("GP3077.CFG");
  ASSERT_TRUE(text) << "GP3077.CFG missing";
  EXPECT_NE(text->find("; Door kit settings"), std::string::npos);
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  std::map<std::string, std::string> byLower;
  for (const auto &[keyword, value] : defaults) {
    byLower[lower(keyword)] = value;
    EXPECT_NE(text->find(keyword), std::string::npos) << keyword << " is not documented";
  }
  // A keyword that is switched on in the shipped file must not change the game.
  for (const auto &line : splitLines(*text)) {
    std::string setting = line.substr(0, line.find(';'));
    std::istringstream words(setting);
    std::string keyword, value;
    words >> keyword >> value;
    auto found = byLower.find(lower(keyword));
    if (keyword.empty() || found == byLower.end()) {
      continue;
    }
    EXPECT_FALSE(found->second.empty()) << keyword << " is switched on";
    EXPECT_EQ(value, found->second) << keyword;
  }
}

TEST(SampleFiles, LeagueSamplesAreCommentedOut) {
  // A shipped member list or address would send netmail to systems that never asked for it.
  for (const char *name : {"INTERBBS.CFG", "GPNODE.LST"}) {
    SCOPED_TRACE(name);
    auto text = readFile(name);
    ASSERT_TRUE(text) << "missing";
    for (const auto &line : splitLines(*text)) {
      std::string setting = line.substr(0, line.find(';'));
      EXPECT_EQ(setting.find_first_not_of(" \t"), std::string::npos) << "active: " << line;
    }
  }
}

} // namespace
