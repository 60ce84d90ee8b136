#include "common/config_file.h"

#include "common/ascii_case.h"
#include "common/decimal_text.h"
#include "common/dosfs.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <memory>
#include <optional>

namespace gp {
namespace {

constexpr size_t kMaxLineLength = 256;
constexpr size_t kMaxKeywordLength = 32;
constexpr size_t kMaxCommandLength = 79; // MaintExec

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Splits one line (line end already removed) into keyword and value and hands them on.
void handleLine(std::string_view line, const KeywordHandler &handler) {
  if (size_t semicolon = line.find(';'); semicolon != std::string_view::npos) {
    line = line.substr(0, semicolon);
  }
  while (!line.empty() && (isBlank(line.front()) || line.front() == '\r'))
    line.remove_prefix(1);
  while (!line.empty() && (isBlank(line.back()) || line.back() == '\r'))
    line.remove_suffix(1);
  if (line.empty())
    return;

  size_t end = 0;
  while (end < line.size() && !isBlank(line[end]))
    ++end;
  std::string_view keyword = line.substr(0, std::min(end, kMaxKeywordLength));
  std::string_view value = line.substr(end);
  while (!value.empty() && isBlank(value.front()))
    value.remove_prefix(1);
  handler(keyword, value);
}

enum class Kind { kNumber, kSwitch, kText, kPath };

struct Keyword {
  std::string_view name;
  Kind kind;
  int Settings::*number = nullptr;
  int low = INT_MIN;
  int high = INT_MAX;
  bool Settings::*flag = nullptr;
  std::string Settings::*text = nullptr;
};

constexpr Keyword number(std::string_view name, int Settings::*field, int low, int high) {
  return {name, Kind::kNumber, field, low, high, nullptr, nullptr};
}
constexpr Keyword toggle(std::string_view name, bool Settings::*field) {
  return {name, Kind::kSwitch, nullptr, 0, 0, field, nullptr};
}
constexpr Keyword text(std::string_view name, Kind kind, std::string Settings::*field) {
  return {name, kind, nullptr, 0, 0, nullptr, field};
}

// The game's keywords in the order they are tested; the first match handles a line.
const Keyword kKeywords[] = {
    number("BustedChanceBank", &Settings::bustedChanceBank, 1, 90),
    number("BustedChanceFood", &Settings::bustedChanceFood, 1, 90),
    number("BustedChanceRape", &Settings::bustedChanceRape, 1, 90),
    number("BustedChanceBeggar", &Settings::bustedChanceBeggar, 1, 90),
    number("BustedChanceCar", &Settings::bustedChanceCar, 1, 90),
    number("BustedChanceSchool", &Settings::bustedChanceSchool, 1, 90),
    number("BustedChanceWindow", &Settings::bustedChanceWindow, 1, 90),
    number("BustedChancePoison", &Settings::bustedChancePoison, 1, 90),
    number("BustedChanceBomb", &Settings::bustedChanceBomb, 1, 90),
    number("SuccessChanceBank", &Settings::successChanceBank, 1, 100),
    number("SuccessChanceFood", &Settings::successChanceFood, 1, 100),
    number("SuccessChanceRape", &Settings::successChanceRape, 1, 100),
    number("SuccessChanceBeggar", &Settings::successChanceBeggar, 1, 100),
    number("SuccessChanceCar", &Settings::successChanceCar, 1, 100),
    number("SuccessChanceSchool", &Settings::successChanceSchool, 1, 100),
    number("SuccessChanceWindow", &Settings::successChanceWindow, 1, 100),
    number("SuccessChancePoison", &Settings::successChancePoison, 1, 100),
    number("SuccessChanceBomb", &Settings::successChanceBomb, 1, 100),
    number("FightsPerDay", &Settings::fightsPerDay, 0, 800),
    text("MaintExec", Kind::kText, &Settings::maintExec),
    toggle("SingleNodeOnly", &Settings::singleNodeOnly),
    toggle("NoMultitasker", &Settings::noMultitasker),
    number("DeleteAfter", &Settings::deleteAfter, 5, 800),
    number("PollingValue", &Settings::pollingValue, 0, 2000),
    number("CheckFlagsEvery", &Settings::checkFlagsEvery, 1, 60),
    number("BankInterest", &Settings::bankInterest, 0, 100),
    text("AnsiScores", Kind::kPath, &Settings::ansiScores),
    text("AsciiScores", Kind::kPath, &Settings::asciiScores),
    toggle("NoScoreFiles", &Settings::noScoreFiles),
    text("HtmlScores", Kind::kPath, &Settings::htmlScores),
    text("LogFile", Kind::kPath, &Settings::logFile),
    number("LogDays", &Settings::logDays, 0, 3650),
    toggle("NoLogFile", &Settings::noLogFile),
    text("FlagDirectory", Kind::kPath, &Settings::flagDirectory),
    toggle("InterBBS", &Settings::interBbs),
    toggle("InterBBSOperator", &Settings::interBbsOperator),
    number("InterBBSGameNumber", &Settings::interBbsGameNumber, INT_MIN, INT_MAX),
};

} // namespace

bool readKeywordFile(const std::string &path, const KeywordHandler &handler) {
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rb"),
                                                        &std::fclose);
  if (!file)
    return false;

  // Characters past the 256th of a line are dropped up to its end.
  std::string line;
  line.reserve(kMaxLineLength);
  int c;
  bool any = false;
  while ((c = std::getc(file.get())) != EOF) {
    any = true;
    if (c == '\n') {
      handleLine(line, handler);
      line.clear();
      any = false;
    } else if (line.size() < kMaxLineLength) {
      line.push_back(static_cast<char>(c));
    }
  }
  if (any)
    handleLine(line, handler);
  return true;
}

bool applyGameKeyword(Settings &settings, std::string_view keyword, std::string_view value) {
  for (const Keyword &k : kKeywords) {
    if (!equalsIgnoringCase(k.name, keyword))
      continue;
    switch (k.kind) {
    case Kind::kNumber:
      if (std::optional<int> n = parseDecimal(value)) {
        settings.*k.number = std::clamp(*n, k.low, k.high);
      }
      break;
    case Kind::kSwitch:
      settings.*k.flag = true;
      break;
    case Kind::kText:
      settings.*k.text = std::string(value.substr(0, kMaxCommandLength));
      break;
    case Kind::kPath:
      // Kept whole and in its own case: a Linux path cut short or upper-cased names another
      // file. The line length bounds it.
      settings.*k.text = dosPathToLinux(value);
      break;
    }
    return true;
  }
  return false;
}

KeywordCheck checkGameKeyword(std::string_view keyword, std::string_view value, std::string &why) {
  for (const Keyword &k : kKeywords) {
    if (!equalsIgnoringCase(k.name, keyword))
      continue;
    if (k.kind != Kind::kNumber)
      return KeywordCheck::kFine;
    const std::string name(k.name);
    const std::optional<int> n = parseDecimal(value);
    if (!n) {
      why = name + " needs a number, not \"" + std::string(value) + "\": the default holds.";
      return KeywordCheck::kProblem;
    }
    if (*n < k.low || *n > k.high) {
      why = name + " " + std::to_string(*n) + " is outside " + std::to_string(k.low) + " to " +
            std::to_string(k.high) + ": " + std::to_string(std::clamp(*n, k.low, k.high)) +
            " is used.";
      return KeywordCheck::kProblem;
    }
    return KeywordCheck::kFine;
  }
  return KeywordCheck::kNotGame;
}

bool readGameConfig(const std::string &path, Settings &settings) {
  return readKeywordFile(path, [&settings](std::string_view keyword, std::string_view value) {
    applyGameKeyword(settings, keyword, value);
  });
}

} // namespace gp
