#include "game/session/sysop_chat.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "game/door/door_context.h"
#include "kitlayer/display.h"
#include "kitlayer/kit.h"

namespace gp {
namespace {

constexpr uint8_t kColours[2] = {0x0B, 0x0C}; // caller (top), sysop (bottom)
constexpr int kFirstRow[2] = {1, 13};
constexpr int kLastRow[2] = {11, 23};
constexpr int kBarRow = 12;
constexpr int kFullColumn = 79; // reaching it means the row is full
constexpr int kScrollRows = 9;
constexpr size_t kWordBuffer = 81;
constexpr int kMaxWord = 79;
constexpr int kEscape = 0x1B;

constexpr char kLocalPrompt[] = "Do what: (L=Laugh, S=Sigh, W=Wink, C=Cry, Other=Continue) >";
static_assert(sizeof kLocalPrompt - 1 == 59);
constexpr char kRipPrompt[] = "\r!|1\x1b"
                              "0000((*Command::L@Laugh,S@Sigh,W@Wink,C@Cry,^M@Continue))|#|#|#\n";
static_assert(sizeof kRipPrompt - 1 == 69);

struct Side {
  int16_t row = 1;
  int16_t column = 1;
  int16_t wordLength = 0;
  char word[kWordBuffer] = {};
  bool commandPending = false;
};

class SplitChat {
public:
  explicit SplitChat(DoorContext &context)
      : context_(context), kit_(*context.kit), rip_(context.display->ripMode()) {}

  void run();

private:
  void drawBar();
  void newLine();
  void makeCurrent(int side);
  void emote(int key);
  void openPrompt();
  void eraseOnTyperScreen();
  const std::string &callerName() const { return kit_.info().userName; }
  const std::string &sysopName() const { return kit_.info().sysopName; }
  const std::string &nameOf(int side) const { return side == 0 ? callerName() : sysopName(); }

  DoorContext &context_;
  Kit &kit_;
  bool rip_;
  Side sides_[2];
  int current_ = 0;
};

void SplitChat::drawBar() {
  if (!rip_) {
    kit_.kitSetCursor(kBarRow, 1);
    kit_.kitSetColour(0x70);
    kit_.kitClearToEol();
    kit_.kitPrintf("  `black white`Top : `blue white`%s  `black white`Bottom : `blue white`%s  "
                   "`red white`'/' = Command",
                   callerName().c_str(), sysopName().c_str());
    return;
  }
  // The caller's RIP bar. The local console shows no RIP: the RIP text goes to the caller only.
  kit_.kitPrintf("`black black`");
  auto ripOnly = [this](const std::string &text) {
    kit_.kitSendRaw(text.data(), text.size(), false);
  };
  ripOnly("\n\r!|*|1K|w0000270N12|Y00000100|1B00000202ZK02080F0F080700000807000000\n\r");
  ripOnly("!|1UDK4CHK4M0000<>Command<>^M/|1B000002027402080F0F080700000807000000\n\r");
  ripOnly("!|1U044CD44M0000|W0|c09|Y00000100|@0D4E");
  ripOnly("Top : " + callerName() + "  Bottom : " + sysopName() + "|#|#|#\n\r  \b\b");
  // The console's own bar: light grey background, names in blue, the command hint in red.
  kit_.kitLocalDisplay("\x1b[12;1H\x1b[0;30;47m\x1b[K  Top : \x1b[34m" + callerName() +
                       "  \x1b[30mBottom : \x1b[34m" + sysopName() +
                       "  \x1b[31m'/' = Command\x1b[0m");
}

void SplitChat::newLine() {
  Side &s = sides_[current_];
  if (s.row == kLastRow[current_]) {
    kit_.kitScrollRegion(1, kFirstRow[current_], 79, kLastRow[current_], kScrollRows, 0);
    s.row = static_cast<int16_t>(s.row - (kScrollRows - 1));
  } else {
    ++s.row;
  }
  s.column = 1;
  kit_.kitSetCursor(s.row, 1);
  kit_.kitSetColour(kColours[current_]);
}

void SplitChat::makeCurrent(int side) {
  if (side == current_)
    return;
  current_ = side;
  kit_.kitSetCursor(sides_[side].row, sides_[side].column);
  kit_.kitSetColour(kColours[side]);
}

void SplitChat::eraseOnTyperScreen() {
  const std::string erase = "\r" + std::string(59, ' ') + "\r";
  if (current_ == 1) {
    kit_.kitLocalDisplay(erase);
  } else {
    kit_.kitSendRaw(erase.data(), erase.size(), false);
  }
}

void SplitChat::openPrompt() {
  if (current_ == 1) {
    kit_.kitLocalDisplay(std::string("\x1b[0;1;37;40m") + kLocalPrompt);
  } else if (rip_) {
    kit_.kitSendRaw(kRipPrompt, sizeof kRipPrompt - 1, false);
  } else {
    kit_.kitSendRaw(kLocalPrompt, sizeof kLocalPrompt - 1, false);
  }
  sides_[current_].commandPending = true;
}

void SplitChat::emote(int key) {
  eraseOnTyperScreen();
  const char *typer = nameOf(current_).c_str();
  bool shown = true;
  switch (key) {
  case 'L':
  case 'l':
    kit_.kitPrintf("`bright green`%s `dark green`laughs...", typer);
    break;
  case 'S':
  case 's':
    kit_.kitPrintf("`bright green`%s `dark green`sighs...", typer);
    break;
  case 'W':
  case 'w':
    kit_.kitPrintf("`bright green`%s `dark green`winks at `bright green`%s`dark green`...", typer,
                   nameOf(1 - current_).c_str());
    break;
  case 'C':
  case 'c':
    kit_.kitPrintf("`bright green`%s `dark green`is crying...", typer);
    break;
  default:
    shown = false;
    break;
  }
  if (shown)
    newLine();
  sides_[current_].commandPending = false;
  kit_.kitSetColour(kColours[current_]);
}

void SplitChat::run() {
  sides_[0].row = static_cast<int16_t>(kFirstRow[0]);
  sides_[1].row = static_cast<int16_t>(kFirstRow[1]);

  kit_.kitSetColour(kColours[0]);
  context_.display->clearScreen();
  drawBar();
  kit_.kitSetCursor(1, 1);
  kit_.kitSetColour(kColours[0]);

  for (;;) {
    const int key = kit_.kitGetKey(true);
    const int side = kit_.kitLastKeyLocal() ? 1 : 0;
    if (key == kEscape && side == 1) {
      kit_.kitSetColour(7);
      context_.display->clearScreen();
      return;
    }
    makeCurrent(side);
    Side &s = sides_[side];
    if (s.commandPending) {
      emote(key);
      continue;
    }
    if (key == '/' && s.column == 1) {
      openPrompt();
      continue;
    }
    if (key == '\r' || key == '\n') {
      s.wordLength = 0;
      newLine();
    } else if (key == 0x08 || key == 0x7F) {
      if (s.column > 1) {
        --s.column;
        if (s.wordLength > 0)
          --s.wordLength;
        kit_.kitPrintf("\b \b");
      }
    } else if (key == ' ') {
      s.wordLength = 0;
      if (s.column == kFullColumn) {
        newLine();
      } else {
        ++s.column;
        kit_.kitPutChar(' ');
      }
    } else if (key > ' ' && key <= 0xFF) {
      if (s.column == kFullColumn) {
        if (s.wordLength >= 1 && s.wordLength <= 77) {
          // Word wrap: the word leaves the end of this row and starts the next one.
          const int length = s.wordLength;
          kit_.kitSetCursor(s.row, kFullColumn - length);
          kit_.kitClearToEol();
          newLine();
          kit_.kitSendRaw(s.word, static_cast<size_t>(length), true);
          s.column = static_cast<int16_t>(s.column + length);
        } else {
          newLine();
          s.wordLength = 0;
        }
      }
      if (s.wordLength < kMaxWord) {
        s.word[s.wordLength] = static_cast<char>(key);
        ++s.wordLength;
      }
      ++s.column;
      kit_.kitPutChar(static_cast<char>(key));
    }
    // Other control characters (Escape from the caller among them) are ignored.
  }
}

} // namespace

void splitScreenChat(DoorContext &context) {
  Kit &kit = *context.kit;
  if (codesOf(kit.info().terminal) == Terminal::Ascii) {
    kit.kitChat(); // the kit's line chat, for callers whose screen cannot be split
    return;
  }
  SplitChat chat(context);
  chat.run();
}

void chatHook(DoorContext &context) {
  context.display->saveScreen();
  splitScreenChat(context);
  context.display->restoreScreen();
}

} // namespace gp
