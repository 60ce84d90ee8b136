// AVATAR (AVT/0) display bytes turned into the ANSI the local screen model reads, so that a
// screen drawn from an .AVT file can be saved and drawn back like any other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gp {

// A streaming decoder: feed() may be called with any split of the stream and resumes where the
// last call stopped. Understood: 0C (clear, colour 3), 19 ch n (repeat), 16 01 attr, 16 02
// (blink), 16 03..06 (cursor up, down, left, right), 16 07 (clear to end of line), 16 08 row
// col. The AVT/0+ commands with arguments (16 09..0D, 16 19) are consumed and not drawn; every
// count is bounded by its byte.
class AvatarToAnsi {
public:
  void feed(std::string_view avatar, std::string &ansi);

private:
  enum class State { Text, Command, Arguments, RepeatChar, RepeatCount, PatternLength };
  void command(uint8_t code, std::string &ansi);
  void finishArguments(std::string &ansi);
  void setAttribute(uint8_t attribute, std::string &ansi);

  State state_ = State::Text;
  uint8_t code_ = 0;
  uint8_t args_[8] = {};
  size_t argCount_ = 0;
  size_t argsWanted_ = 0;
  char repeatChar_ = 0;
  int attribute_ = -1;
};

} // namespace gp
