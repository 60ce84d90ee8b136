#include "kitlayer/linux/avatar_decoder.h"

#include "kitlayer/linux/terminal_encoder.h"

namespace gp {
namespace {

constexpr uint8_t kClear = 0x0C;
constexpr uint8_t kRepeat = 0x19;
constexpr uint8_t kCommand = 0x16;
constexpr uint8_t kClearColour = 0x03; // AVT/0: a clear sets cyan on black
constexpr uint8_t kBlink = 0x80;

// Argument bytes of the AVT/0+ commands 16 09 .. 16 0D.
size_t argumentsOf(uint8_t code) {
  switch (code) {
  case 0x0A: // scroll up: lines, top, left, bottom, right
  case 0x0B: // scroll down
    return 5;
  case 0x0C: // clear area: attribute, rows, columns
    return 3;
  case 0x0D: // fill area: attribute, character, rows, columns
    return 4;
  default:
    return 0;
  }
}

} // namespace

void AvatarToAnsi::setAttribute(uint8_t attribute, std::string &ansi) {
  ansi += ansiColourCodes(attribute_, attribute);
  attribute_ = attribute;
}

void AvatarToAnsi::command(uint8_t code, std::string &ansi) {
  state_ = State::Text;
  switch (code) {
  case 0x01:
  case 0x08:
    code_ = code;
    argCount_ = 0;
    argsWanted_ = code == 0x01 ? 1 : 2;
    state_ = State::Arguments;
    return;
  case 0x02:
    setAttribute(static_cast<uint8_t>((attribute_ < 0 ? 0x07 : attribute_) | kBlink), ansi);
    return;
  case 0x03:
    ansi += "\x1b[A";
    return;
  case 0x04:
    ansi += "\x1b[B";
    return;
  case 0x05:
    ansi += "\x1b[D";
    return;
  case 0x06:
    ansi += "\x1b[C";
    return;
  case 0x07:
    ansi += "\x1b[K";
    return;
  case 0x19:
    state_ = State::PatternLength;
    return;
  default:
    if (const size_t n = argumentsOf(code)) {
      code_ = code;
      argCount_ = 0;
      argsWanted_ = n;
      state_ = State::Arguments;
    }
    return; // 16 09 (insert mode), 16 0E (delete character) and unknown codes: nothing
  }
}

void AvatarToAnsi::finishArguments(std::string &ansi) {
  state_ = State::Text;
  if (code_ == 0x01) {
    setAttribute(static_cast<uint8_t>(args_[0] & 0x7F), ansi);
  } else if (code_ == 0x08) {
    ansi += "\x1b[" + std::to_string(args_[0] ? args_[0] : 1) + ";" +
            std::to_string(args_[1] ? args_[1] : 1) + "H";
  } else if (code_ == 0x19) {
    // 16 19 n pattern count: the pattern's bytes and the count are skipped.
  }
}

void AvatarToAnsi::feed(std::string_view avatar, std::string &ansi) {
  for (char ch : avatar) {
    const uint8_t c = static_cast<uint8_t>(ch);
    switch (state_) {
    case State::Text:
      if (c == kClear) {
        attribute_ = -1;
        setAttribute(kClearColour, ansi);
        ansi += "\x1b[2J\x1b[H";
      } else if (c == kRepeat) {
        state_ = State::RepeatChar;
      } else if (c == kCommand) {
        state_ = State::Command;
      } else {
        ansi.push_back(ch);
      }
      break;
    case State::Command:
      command(c, ansi);
      break;
    case State::Arguments:
      if (argCount_ < sizeof args_)
        args_[argCount_] = c;
      if (++argCount_ >= argsWanted_)
        finishArguments(ansi);
      break;
    case State::RepeatChar:
      repeatChar_ = ch;
      state_ = State::RepeatCount;
      break;
    case State::RepeatCount:
      ansi.append(c, repeatChar_);
      state_ = State::Text;
      break;
    case State::PatternLength:
      // 16 19 n: n pattern bytes and a count byte follow.
      code_ = 0x19;
      argCount_ = 0;
      argsWanted_ = static_cast<size_t>(c) + 1;
      state_ = State::Arguments;
      break;
    }
  }
}

} // namespace gp
