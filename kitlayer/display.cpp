#include "kitlayer/display.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <new>

#include "common/ascii_case.h"
#include "common/line_numbers.h"
#include "common/typable_text.h"

namespace gp {
namespace {

struct ColourCode {
  char code;
  uint8_t attribute;
  std::string_view sequence; // sent in RIP mode and written to ANSI bulletins
};

constexpr ColourCode kColourCodes[] = {
    {'0', 0x0A, "\x1b[1;32m"}, {'1', 0x01, "\x1b[0;34m"}, {'2', 0x02, "\x1b[0;32m"},
    {'3', 0x03, "\x1b[0;36m"}, {'4', 0x04, "\x1b[0;31m"}, {'5', 0x05, "\x1b[0;35m"},
    {'6', 0x06, "\x1b[0;33m"}, {'7', 0x07, "\x1b[0;37m"}, {'8', 0x08, "\x1b[1;30m"},
    {'9', 0x09, "\x1b[1;34m"}, {'!', 0x0B, "\x1b[1;36m"}, {'@', 0x0C, "\x1b[1;31m"},
    {'#', 0x0D, "\x1b[1;35m"}, {'$', 0x0E, "\x1b[1;33m"}, {'%', 0x0F, "\x1b[1;37m"},
};

const ColourCode *findColour(char c) {
  for (const ColourCode &code : kColourCodes) {
    if (code.code == c)
      return &code;
  }
  return nullptr;
}

// The text a `v or `w code inserts; empty for other characters.
std::string_view insertedText(char c) {
  if (c == 'v')
    return kVersionText;
  if (c == 'w')
    return kReleaseText;
  return {};
}

// RIP strings of the screen save stack. "\x1b" "0000" is split so that the hex escape ends at
// the 1b.
constexpr std::string_view kRipResetWindows = "\n\r!|*|#|#|#\n\r";
constexpr std::string_view kRipSaveAll = "\n\r!|1\x1b"
                                         "0000$SAVEALL$|#|#|#\n\r";
constexpr std::string_view kRipSave0 = "\n\r!|1\x1b"
                                       "0000$SAVE0$|#|#|#\n\r";
constexpr std::string_view kRipRestoreAll = "\n\r!|1\x1b"
                                            "0000$RESTOREALL$|#|#|#\n\r  \b\b";
constexpr std::string_view kRipRestore0 = "\n\r!|1\x1b"
                                          "0000$RESTORE0$|#|#|#\n\r  \b\b";

constexpr std::string_view kMorePrompt = "`%More (Y/n/=)";
// The longest a prompt sleeps between its turns of the kit's servicing hooks (a renumbering
// taken up, an idle node's chores), even when its next look for notices is further off.
constexpr int64_t kLongestKeyWait = 500;
constexpr std::string_view kMoreErase = "\r            \r";
constexpr std::string_view kTabSpaces = "        ";

bool isBackspace(int key) { return key == '\b' || key == 0x7F; }
bool isEnter(int key) { return key == '\r' || key == '\n'; }

template <typename T> std::string withThousands(T value) {
  std::string text = std::to_string(value);
  if (text.size() <= 4)
    return text;
  const size_t first = text[0] == '-' ? 1 : 0;
  for (size_t pos = text.size(); pos > first + 3;) {
    pos -= 3;
    text.insert(pos, 1, ',');
  }
  return text;
}

} // namespace

MonotonicClock steadyClock() {
  return [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
}

int colourCodeAttribute(char c) {
  const ColourCode *code = findColour(c);
  return code ? code->attribute : -1;
}

std::string_view colourCodeSequence(char c) {
  const ColourCode *code = findColour(c);
  return code ? code->sequence : std::string_view{};
}

std::string stripCodes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '`') {
      out.push_back(text[i]);
      continue;
    }
    if (++i >= text.size())
      break;
    if (text[i] == '`') {
      out.push_back('`');
    } else {
      out.append(insertedText(text[i]));
    }
  }
  return out;
}

void stripCodesInPlace(std::string &text) { text = stripCodes(text); }

void writeCodedField(std::string &ansi, std::string &ascii, std::string_view text, int width) {
  int count = 0;
  for (size_t i = 0; i < text.size() && count < width; ++i) {
    const char c = text[i];
    if (c != '`') {
      ansi.push_back(c);
      ascii.push_back(c);
      ++count;
      continue;
    }
    if (++i >= text.size())
      break;
    const char code = text[i];
    if (code == '`') {
      ansi.push_back('`');
      ascii.push_back('`');
    } else if (std::string_view inserted = insertedText(code); !inserted.empty()) {
      ansi.append(inserted);
      ascii.append(inserted);
      count += static_cast<int>(inserted.size()) - 1;
    } else {
      ansi.append(colourCodeSequence(code));
    }
  }
  if (count < width) {
    ansi.append(static_cast<size_t>(width - count), ' ');
    ascii.append(static_cast<size_t>(width - count), ' ');
  }
}

void writeCodedField(std::FILE *ansi, std::FILE *ascii, std::string_view text, int width) {
  std::string ansiText;
  std::string asciiText;
  writeCodedField(ansiText, asciiText, text, width);
  std::fwrite(ansiText.data(), 1, ansiText.size(), ansi);
  std::fwrite(asciiText.data(), 1, asciiText.size(), ascii);
}

std::string formatNumber(int16_t value) { return withThousands(static_cast<int>(value)); }
std::string formatNumber(int32_t value) { return withThousands(value); }
std::string formatNumber(uint32_t value) { return withThousands(value); }

bool lacksText(std::string_view needle, std::string_view text) {
  return asciiLowerCase(text).find(asciiLowerCase(needle)) == std::string::npos;
}

int pagedLength(std::string_view line) {
  int length = 2; // "\n\r"
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '`') {
      ++i;
      continue;
    }
    ++length;
  }
  return length;
}

Display::Display(Kit &kit, const Settings &settings, Random &random, MonotonicClock clock)
    : kit_(kit), settings_(settings), random_(random), clock_(clock ? clock : steadyClock()) {}

Display::~Display() = default;

int Display::screenLength() const {
  const int length = kit_.info().screenLength;
  return length < 2 ? 24 : length;
}

void Display::send(std::string_view text) {
  if (!text.empty())
    kit_.kitDisplay(text);
}

void Display::emitCode(char code) {
  const ColourCode *colour = findColour(code);
  if (!colour)
    return;
  if (ripMode_) {
    // The game sends the sequence itself so that the local screen shows the colour too.
    kit_.kitDisplayEmulated(colour->sequence);
  } else {
    kit_.kitSetColour(colour->attribute);
  }
}

void Display::showText(std::string_view text) {
  // Plain characters go out in runs between codes; the caller sees the same bytes as one
  // character at a time.
  size_t runStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '`' && c != '\t')
      continue;
    send(text.substr(runStart, i - runStart));
    if (c == '\t') {
      send(kTabSpaces);
    } else if (++i >= text.size()) {
      runStart = text.size();
      break;
    } else if (text[i] == '`') {
      send("`");
    } else if (std::string_view inserted = insertedText(text[i]); !inserted.empty()) {
      send(inserted);
    } else {
      emitCode(text[i]);
    }
    runStart = i + 1;
  }
  if (runStart < text.size())
    send(text.substr(runStart));
  kit_.kitPoll();
}

void Display::showField(std::string_view text, int width) {
  // Plain characters go out in runs, as in showText: a list of thousands of lines shows one
  // field a line.
  std::string run;
  const auto flush = [&] {
    send(run);
    run.clear();
  };
  int count = 0;
  for (size_t i = 0; i < text.size() && count < width; ++i) {
    const char c = text[i];
    if (c == '\t') {
      const int left = width - count;
      flush();
      kit_.kitRepeat(' ', std::min(left, 8));
      count += 8;
    } else if (c != '`') {
      // A field is one line of a record, often from outside (a league peer's player list, a
      // drop file): a control in it is shown as a space.
      run.push_back(isTypable(c) ? c : ' ');
      ++count;
    } else if (++i >= text.size()) {
      break;
    } else if (text[i] == '`') {
      run.push_back('`');
      ++count;
    } else if (std::string_view inserted = insertedText(text[i]); !inserted.empty()) {
      run.append(inserted);
      count += static_cast<int>(inserted.size()) - 1;
    } else {
      flush();
      emitCode(text[i]);
    }
  }
  flush();
  if (count < width)
    kit_.kitRepeat(' ', width - count);
  kit_.kitPoll();
}

void Display::clearScreen() {
  if (!ripMode_) {
    kit_.kitClearScreen();
    return;
  }
  // The kit must not treat the clear as a RIP screen reset of its own while the windows are
  // reset by hand.
  kit_.info().terminal = Terminal::Ansi;
  send(kRipResetWindows);
  kit_.kitClearScreen();
  kit_.info().terminal = Terminal::Rip;
  send("\r\r");
  kit_.kitPoll();
}

void Display::saveScreen() {
  if (saveDepth_ < 2) {
    const int slot = saveDepth_;
    if (ripMode_) {
      send(slot == 0 ? kRipSaveAll : kRipSave0);
    } else {
      // Without memory for the copy the save is skipped; the depth still counts.
      saved_[slot].reset(new (std::nothrow) ScreenBuffer);
      if (saved_[slot])
        kit_.kitSaveScreen(*saved_[slot]);
    }
  }
  ++saveDepth_;
}

void Display::restoreScreen() {
  if (saveDepth_ == 0)
    return;
  if (saveDepth_ <= 2) {
    const int slot = saveDepth_ - 1;
    if (ripMode_) {
      send(slot == 0 ? kRipRestoreAll : kRipRestore0);
    } else if (saved_[slot]) {
      kit_.kitRestoreScreen(*saved_[slot]);
    }
    saved_[slot].reset();
  }
  --saveDepth_;
}

void Display::showLine(int n, int before, int after) {
  if (hooks_.showLine)
    hooks_.showLine(n, before, after);
}

char Display::getAnswer(std::string_view keys) {
  const int64_t interval = std::max(settings_.checkFlagsEvery, 1) * int64_t{1000};
  int64_t noted = now();
  const bool watchful = keys != "YN" && !(hooks_.isBusy && hooks_.isBusy());
  auto checkNotices = [&] {
    if (watchful && hooks_.checkNotices)
      hooks_.checkNotices();
  };
  if (watchful && hooks_.keyWaitEvent)
    hooks_.keyWaitEvent();
  checkNotices();

  for (;;) {
    // A wait for the caller, as in the kit's own key reads.
    if (kit_.hooks().keyWait)
      kit_.hooks().keyWait();
    int key = kit_.kitGetKey(false);
    while (key == 0) {
      // Nobody left to press a key: the door ends, or (in the exit hook, in a sysop run) the
      // wait ends at once.
      if (kit_.kitCallerGone())
        return kit_.answerWithoutCaller(keys);
      if (now() - noted >= interval) {
        checkNotices();
        noted = now();
      }
      // Sleeps until the key or the next look for notices, whichever comes first.
      const int64_t untilLook = interval - (now() - noted);
      kit_.kitWaitForKey(static_cast<int>(std::clamp<int64_t>(untilLook, 1, kLongestKeyWait)));
      key = kit_.kitGetKey(false);
    }
    char c = static_cast<char>(key);
    if (isBackspace(key) && keys.find('\b') != std::string_view::npos)
      c = '\b';
    if (keys.find(c) == std::string_view::npos) {
      if (!std::islower(static_cast<unsigned char>(c)))
        continue;
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (keys.find(c) == std::string_view::npos)
        continue;
    }
    checkNotices();
    return c;
  }
}

void Display::pause() {
  showLine(kLinePressEnter, 1, 0);
  getAnswer("\n\r");
}

bool Display::askYesNo(std::string_view question) {
  showLine(kLineDoYouMean, 1, 0);
  if (ripMode_) {
    send(stripCodes(question));
  } else {
    showText(question);
  }
  showLine(kLineQuestionEnd, 0, 0);
  const char key = getAnswer("YN");
  if (ripMode_) {
    send("\n\r");
  } else {
    kit_.kitPrintf("%c\n\r", key);
  }
  return key == 'Y';
}

uint32_t Display::inputNumber(uint32_t defaultValue, uint32_t maximum) {
  constexpr size_t kLastPosition = 28; // the 29th character of the 30-character work buffer
  std::string digits;
  for (;;) {
    digits.clear();
    const char first = kit_.kitGetAnswer("0123456789M>\n\r");
    if (first == 'M' || first == '>') {
      kit_.kitPrintf("%lu\n\r", static_cast<unsigned long>(maximum));
      return maximum;
    }
    if (isEnter(first)) {
      kit_.kitPrintf("%lu\n\r", static_cast<unsigned long>(defaultValue));
      return defaultValue;
    }
    kit_.kitPutChar(first);
    digits.push_back(first);

    for (;;) {
      // With the buffer full the cursor steps back onto the last digit, which the next digit
      // then overwrites.
      const bool full = digits.size() > kLastPosition;
      if (full)
        kit_.kitPutChar('\b');
      const char key = kit_.kitGetAnswer("0123456789>\n\r\b");
      if (key == '>')
        return maximum;
      if (isEnter(key)) {
        // Read saturating just above the largest maximum, so that a long row of digits can
        // neither wrap round to a small number nor pass as the maximum unseen.
        constexpr uint64_t kAboveAny = uint64_t{UINT32_MAX} + 1;
        uint64_t value = 0;
        for (char d : digits)
          value = std::min<uint64_t>(value * 10 + (d - '0'), kAboveAny);
        if (value > maximum) {
          for (size_t i = 0; i < digits.size(); ++i)
            send("\b \b");
          kit_.kitPrintf("%lu", static_cast<unsigned long>(maximum));
          value = maximum;
        }
        send("\n\r");
        return static_cast<uint32_t>(value);
      }
      if (key == '\b') {
        send(full ? " \b" : "\b \b");
        digits.pop_back();
        if (digits.empty())
          break; // the first digit went: start again
        continue;
      }
      kit_.kitPutChar(key);
      if (full) {
        digits.back() = key;
      } else {
        digits.push_back(key);
      }
    }
  }
}

Display::MessageLine Display::inputMessageLine(std::string_view carry, bool wrap) {
  constexpr size_t kFullLine = 78;
  constexpr size_t kUnwrappedMax = 77;
  MessageLine result;
  result.line.assign(carry.substr(0, wrap ? kFullLine - 1 : kUnwrappedMax));
  kit_.kitPrintf("`bright green`%s", result.line.c_str());

  std::string &line = result.line;
  while (!(wrap && line.size() >= kFullLine)) {
    const int key = kit_.kitGetKey(true);
    if (isBackspace(key)) {
      if (!line.empty()) {
        line.pop_back();
        send("\b \b");
      }
      continue;
    }
    if (key == '/' && line.empty()) {
      showLine(kLineSaveAbortContinue);
      const char choice = getAnswer("SAC");
      kit_.kitPutChar(choice);
      if (choice == 'S' || choice == 'A') {
        line = std::string("/") + choice;
        send("\n\r");
        return result;
      }
      kit_.kitPrintf("\r                          \r`bright green`");
      continue;
    }
    if (isEnter(key)) {
      send("\n\r");
      return result;
    }
    // Control characters would reach other players' terminals inside the message.
    if (key < 0x20 || key == 0x7F)
      continue;
    const char c = static_cast<char>(key);
    if (!wrap && line.size() >= kUnwrappedMax - 1) {
      // The last column: each key replaces the last character, the cursor stays on it.
      line.resize(kUnwrappedMax - 1);
      line.push_back(c);
      kit_.kitPutChar(c);
      kit_.kitPutChar('\b');
      continue;
    }
    line.push_back(c);
    kit_.kitPutChar(c);
  }

  // The line is full: the last word moves to the next line.
  const size_t space = line.rfind(' ');
  if (space != std::string::npos) {
    result.carryOut = line.substr(space + 1);
    kit_.kitRepeat('\b', static_cast<int>(result.carryOut.size()));
    line.resize(space + 1);
    kit_.kitClearToEol();
  }
  send("\n\r");
  return result;
}

char Display::morePrompt() {
  showText(kMorePrompt);
  const char key = getAnswer("YN=\n\r");
  send(kMoreErase);
  return key;
}

bool MorePager::lineShown(std::string_view line) { return countLine(pagedLength(line)); }

bool MorePager::countLine(int length) {
  if (continuous_)
    return true;
  count_ += length > 80 ? 2 : 1;
  if (count_ <= display_.screenLength())
    return true;
  const char key = display_.morePrompt();
  if (key == 'N')
    return false;
  if (key == '=') {
    continuous_ = true;
  } else {
    count_ = 2;
  }
  return true;
}

} // namespace gp
