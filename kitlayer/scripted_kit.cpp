#include "kitlayer/scripted_kit.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/ascii_case.h"

namespace gp {
namespace {

// ANSI colour number of each PC colour (low three bits of the attribute).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// And back.
constexpr int kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

} // namespace

ScriptedKit::ScriptedKit() {
  info_.terminal = Terminal::Ansi;
  info_.screenLength = 24;
  info_.userName = "Test Caller";
  info_.bbsName = "Test BBS";
  info_.sysopName = "Test Sysop";
  info_.node = 1;
  for (auto &rowCells : cells_) {
    for (auto &cell : rowCells) {
      cell[0] = ' ';
      cell[1] = 0x07;
    }
  }
}

void ScriptedKit::queueKeys(std::string_view keys) {
  for (char c : keys) {
    const int64_t at = keys_.empty() ? now_ : std::max(now_, keys_.back().at);
    keys_.push_back({at, static_cast<unsigned char>(c), false});
  }
}

void ScriptedKit::queueKeysAt(int64_t atMilliseconds, std::string_view keys) {
  for (char c : keys) {
    const int64_t at = keys_.empty() ? atMilliseconds : std::max(atMilliseconds, keys_.back().at);
    keys_.push_back({at, static_cast<unsigned char>(c), false});
  }
}

void ScriptedKit::typeAhead(std::string_view keys) {
  for (char c : keys) {
    const int64_t at = keys_.empty() ? now_ : std::max(now_, keys_.back().at);
    keys_.push_back({at, static_cast<unsigned char>(c), true});
  }
}

void ScriptedKit::clearOutput() {
  output_.clear();
  text_.clear();
  colours_.clear();
  calls_.clear();
  polls_ = 0;
}

std::string ScriptedKit::row(int index) const {
  std::string text;
  if (index < 0 || index >= kRows)
    return text;
  for (const auto &cell : cellsOf(index))
    text.push_back(static_cast<char>(cell[0]));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

uint8_t ScriptedKit::attributeAt(int rowIndex, int column) const {
  if (rowIndex < 0 || rowIndex >= kRows || column < 0 || column >= kColumns)
    return 0;
  return cellsOf(rowIndex)[column][1];
}

void ScriptedKit::modelScroll() {
  top_ = (top_ + 1) % kRows;
  for (auto &cell : cellsOf(kRows - 1)) {
    cell[0] = ' ';
    cell[1] = attribute_;
  }
}

void ScriptedKit::modelPut(unsigned char c) {
  switch (c) {
  case '\r':
    cursorColumn_ = 0;
    return;
  case '\n':
    if (++cursorRow_ == kRows) {
      modelScroll();
      cursorRow_ = kRows - 1;
    }
    return;
  case '\b':
    if (cursorColumn_ > 0)
      --cursorColumn_;
    return;
  case '\a':
    return;
  default:
    break;
  }
  cellsOf(cursorRow_)[cursorColumn_][0] = c;
  cellsOf(cursorRow_)[cursorColumn_][1] = attribute_;
  if (++cursorColumn_ == kColumns) {
    cursorColumn_ = 0;
    modelPut('\n');
  }
}

// Follows the sequences the game and this kit send: SGR, cursor position, clear to end of line.
void ScriptedKit::modelAnsi(std::string_view sequence) {
  if (sequence.size() < 3 || sequence[0] != '\x1b' || sequence[1] != '[')
    return;
  const char final = sequence.back();
  std::vector<int> params;
  int value = -1;
  for (char c : sequence.substr(2, sequence.size() - 3)) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      value = std::min((value < 0 ? 0 : value) * 10 + (c - '0'), 9999);
    } else if (c == ';') {
      params.push_back(value < 0 ? 0 : value);
      value = -1;
    }
  }
  params.push_back(value < 0 ? 0 : value);
  if (final == 'm') {
    for (int p : params) {
      if (p == 0) {
        attribute_ = 0x07;
      } else if (p == 1) {
        attribute_ |= 0x08;
      } else if (p == 5) {
        attribute_ |= 0x80;
      } else if (p >= 30 && p <= 37) {
        attribute_ = static_cast<uint8_t>((attribute_ & 0xF8) | kPcColour[p - 30]);
      } else if (p >= 40 && p <= 47) {
        attribute_ = static_cast<uint8_t>((attribute_ & 0x8F) | (kPcColour[p - 40] << 4));
      }
    }
  } else if (final == 'H') {
    const int r = params.size() > 0 && params[0] > 0 ? params[0] : 1;
    const int c = params.size() > 1 && params[1] > 0 ? params[1] : 1;
    cursorRow_ = std::min(r, kRows) - 1;
    cursorColumn_ = std::min(c, kColumns) - 1;
  } else if (final == 'K') {
    for (int c = cursorColumn_; c < kColumns; ++c) {
      cellsOf(cursorRow_)[c][0] = ' ';
      cellsOf(cursorRow_)[c][1] = attribute_;
    }
  } else if (final == 'J') {
    for (auto &rowCells : cells_) {
      for (auto &cell : rowCells) {
        cell[0] = ' ';
        cell[1] = attribute_;
      }
    }
  }
}

void ScriptedKit::emitText(std::string_view text) {
  output_.append(text);
  text_.append(text);
  // As modelPut one character at a time; the characters that only take a cell go into the
  // current row in one go.
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n' || c == '\b' || c == '\a') {
      modelPut(c);
      ++i;
      continue;
    }
    auto &cells = cellsOf(cursorRow_);
    while (i < text.size() && cursorColumn_ < kColumns) {
      const auto d = static_cast<unsigned char>(text[i]);
      if (d == '\r' || d == '\n' || d == '\b' || d == '\a')
        break;
      cells[cursorColumn_][0] = d;
      cells[cursorColumn_][1] = attribute_;
      ++cursorColumn_;
      ++i;
    }
    if (cursorColumn_ == kColumns) {
      cursorColumn_ = 0;
      modelPut('\n');
    }
  }
}

void ScriptedKit::emitSequence(std::string_view sequence) {
  output_.append(sequence);
  modelAnsi(sequence);
}

void ScriptedKit::kitDisplay(std::string_view text) { emitText(text); }

void ScriptedKit::kitPutChar(char c) { emitText(std::string_view(&c, 1)); }

void ScriptedKit::kitSendRaw(const void *data, size_t length, bool localEcho) {
  std::string_view bytes(static_cast<const char *>(data), length);
  output_.append(bytes);
  text_.append(bytes);
  if (localEcho) {
    for (char c : bytes)
      modelPut(static_cast<unsigned char>(c));
  }
}

void ScriptedKit::kitRepeat(char c, int count) {
  if (count > 0)
    emitText(std::string(static_cast<size_t>(count), c));
}

void ScriptedKit::kitSetColour(uint8_t attribute) {
  colours_.push_back(attribute);
  // Built in place: a long list sets colours several times a line.
  char sgr[16] = {'\x1b', '[', '0', ';'};
  size_t n = 4;
  if (attribute & 0x08) {
    sgr[n++] = '1';
    sgr[n++] = ';';
  }
  if (attribute & 0x80) {
    sgr[n++] = '5';
    sgr[n++] = ';';
  }
  sgr[n++] = '3';
  sgr[n++] = static_cast<char>('0' + kAnsiColour[attribute & 0x07]);
  if (attribute & 0x70) {
    sgr[n++] = ';';
    sgr[n++] = '4';
    sgr[n++] = static_cast<char>('0' + kAnsiColour[(attribute >> 4) & 0x07]);
  }
  sgr[n++] = 'm';
  output_.append(sgr, n);
  attribute_ = attribute;
}

void ScriptedKit::kitDisplayEmulated(std::string_view ansi) {
  size_t i = 0;
  while (i < ansi.size()) {
    if (ansi[i] == '\x1b' && i + 1 < ansi.size() && ansi[i + 1] == '[') {
      size_t end = i + 2;
      while (end < ansi.size() && !(ansi[end] >= 0x40 && ansi[end] <= 0x7E))
        ++end;
      end = std::min(end + 1, ansi.size());
      emitSequence(ansi.substr(i, end - i));
      i = end;
      continue;
    }
    size_t next = ansi.find('\x1b', i + 1);
    if (next == std::string_view::npos)
      next = ansi.size();
    emitText(ansi.substr(i, next - i));
    i = next;
  }
}

void ScriptedKit::kitClearScreen() {
  calls_.push_back("clear");
  emitSequence("\x1b[2J");
  emitSequence("\x1b[H");
}

void ScriptedKit::kitClearToEol() { emitSequence("\x1b[K"); }

void ScriptedKit::kitSetCursor(int row, int column) {
  emitSequence("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

void ScriptedKit::kitScrollRegion(int left, int top, int right, int bottom, int lines, int flags) {
  calls_.push_back("scroll " + std::to_string(left) + "," + std::to_string(top) + "," +
                   std::to_string(right) + "," + std::to_string(bottom) + " " +
                   std::to_string(lines) + " " + std::to_string(flags));
}

void ScriptedKit::kitSaveScreen(ScreenBuffer &out) {
  calls_.push_back("save");
  size_t i = 0;
  for (int r = 0; r < kRows; ++r) {
    for (const auto &cell : cellsOf(r)) {
      out[i++] = cell[0];
      out[i++] = cell[1];
    }
  }
  out[i++] = static_cast<uint8_t>(cursorRow_);
  out[i++] = static_cast<uint8_t>(cursorColumn_);
  out[i++] = attribute_;
  out[i] = 0;
}

void ScriptedKit::kitRestoreScreen(const ScreenBuffer &in) {
  calls_.push_back("restore");
  size_t i = 0;
  top_ = 0;
  for (auto &rowCells : cells_) {
    for (auto &cell : rowCells) {
      cell[0] = in[i++];
      cell[1] = in[i++];
    }
  }
  cursorRow_ = std::min<int>(in[i++], kRows - 1);
  cursorColumn_ = std::min<int>(in[i++], kColumns - 1);
  attribute_ = in[i];
}

void ScriptedKit::kitInputString(char *buffer, int maxLength, unsigned char lowest,
                                 unsigned char highest) {
  std::string line;
  for (;;) {
    const int key = kitGetKey(true);
    if (key == '\r' || key == '\n')
      break;
    if (key == '\b' || key == 0x7F) {
      if (!line.empty()) {
        line.pop_back();
        emitText("\b \b");
      }
      continue;
    }
    if (key >= lowest && key <= highest && static_cast<int>(line.size()) < maxLength) {
      line.push_back(static_cast<char>(key));
      kitPutChar(static_cast<char>(key));
    }
  }
  emitText("\n\r");
  std::memcpy(buffer, line.data(), line.size());
  buffer[line.size()] = '\0';
}

int ScriptedKit::kitGetKey(bool wait) {
  if (wait && hooks_.keyWait)
    hooks_.keyWait();
  if (wait)
    serviceEnd();
  if (keys_.empty()) {
    if (!wait)
      return 0;
    // Nothing more will come: the caller hung up. As on a real line, a wait inside the exit
    // hook or a change in progress then gets an Enter.
    if (!lineGone_)
      calls_.push_back("hung up");
    lineGone_ = true;
    endOrDefer();
    return '\r';
  }
  if (keys_.front().at > now_) {
    if (!wait)
      return 0;
    now_ = keys_.front().at;
  }
  const int key = keys_.front().key;
  keys_.pop_front();
  lastActivity_ = now_;
  return key;
}

void ScriptedKit::kitClearInput() {
  calls_.push_back("clear input");
  std::erase_if(keys_, [this](const Key &k) { return k.typedAhead && k.at <= now_; });
}

char ScriptedKit::kitGetAnswer(std::string_view keys) {
  for (;;) {
    serviceEnd();
    if (keys_.empty() && kitCallerGone())
      return answerWithoutCaller(keys);
    if (const char c = matchAnswer(kitGetKey(true), keys))
      return c;
  }
}

bool ScriptedKit::kitSendFile(std::string_view name) {
  calls_.push_back("file " + std::string(name));
  std::vector<std::string> candidates{std::string(name)};
  if (name.find('.') == std::string_view::npos) {
    const std::string base(name);
    for (std::string_view ext : displayFileExtensions(info_.terminal))
      candidates.push_back(base + std::string(ext));
  }
  for (const std::string &candidate : candidates) {
    for (const auto &[fileName, contents] : displayFiles) {
      if (equalsIgnoringCase(fileName, candidate)) {
        kitDisplayEmulated(contents);
        return true;
      }
    }
  }
  return false;
}

void ScriptedKit::kitSetStatusLine(int line) { calls_.push_back("status " + std::to_string(line)); }

void ScriptedKit::kitAddPersonality(std::string_view name, int firstRow, int lastRow) {
  calls_.push_back("add personality " + std::string(name) + " " + std::to_string(firstRow) + "-" +
                   std::to_string(lastRow));
}

void ScriptedKit::kitSetPersonality(std::string_view name) {
  calls_.push_back("personality " + std::string(name));
}

void ScriptedKit::kitDetectTerminal() { calls_.push_back("detect"); }

void ScriptedKit::kitStart() { calls_.push_back("start"); }

void ScriptedKit::kitExit(int errorlevel) {
  if (!exiting_) {
    exiting_ = true;
    exitLevel_ = errorlevel;
    calls_.push_back("exit " + std::to_string(errorlevel));
    if (hooks_.exitHook) {
      // An exit asked for inside the hook ends the hook, as on the real kit.
      try {
        hooks_.exitHook();
      } catch (const DoorExit &) {
      }
    }
  }
  throw DoorExit{exitLevel_};
}

void ScriptedKit::reset() {
  keys_.clear();
  lastActivity_ = now_;
  clearOutput();
  exitLevel_ = -1;
  exiting_ = false;
  lineGone_ = false;
  endAtPoll_.reset();
  info_.endReason = EndReason::Door;
}

void ScriptedKit::serviceEnd() {
  takePendingEnd();
  if (endAtPoll_) {
    if (info_.endReason == EndReason::Door)
      info_.endReason = *endAtPoll_;
    endAtPoll_.reset();
    calls_.push_back("end found");
    lineGone_ = true;
  }
  // As the real kit's carrier check: a gone line ends the run at every poll.
  if (lineGone_ && !info_.unattended)
    endOrDefer();
}

void ScriptedKit::kitPoll() {
  ++polls_;
  serviceEnd();
  if (hooks_.idle)
    hooks_.idle();
}

void ScriptedKit::kitChat() { calls_.push_back("chat"); }

void ScriptedKit::kitSleep(int milliseconds) {
  now_ += milliseconds > 0 ? milliseconds : sleepQuantum;
  kitPoll();
  if (keys_.empty() && now_ - lastActivity_ > idleLimit && !lineGone_) {
    calls_.push_back("idle timeout");
    lineGone_ = true;
    if (info_.endReason == EndReason::Door)
      info_.endReason = EndReason::Inactivity;
    endOrDefer();
  }
}

void ScriptedKit::kitWaitForKey(int milliseconds) {
  // A key typed by now ends the wait at once, a later one when its time comes; with none, the
  // whole time passes (as for a caller who types nothing), with the same idle limit as a sleep.
  int64_t wait = std::max(milliseconds, 1);
  if (!keys_.empty()) {
    if (keys_.front().at <= now_) {
      kitPoll();
      return;
    }
    wait = std::min(wait, keys_.front().at - now_);
  }
  if (kitCallerGone()) {
    kitPoll();
    return;
  }
  kitSleep(static_cast<int>(wait));
}

bool ScriptedKit::kitCallerGone() const { return lineGone_ || info_.unattended; }

void ScriptedKit::kitError(std::string_view message) {
  calls_.push_back("error " + std::string(message));
  Kit::kitError(message);
}

bool ScriptedKit::kitRunCommand(std::string_view commandLine) {
  calls_.push_back("run " + std::string(commandLine));
  if (onRunCommand)
    onRunCommand(commandLine);
  return runCommandResult;
}

} // namespace gp
