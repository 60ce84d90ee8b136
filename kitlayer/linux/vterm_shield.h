// What libvterm (Debian 12's 0.1.4, under the screen model) cannot take, clamped or dropped
// before it gets it. The library writes past its parameter array on a control sequence with 16 or
// more parameter separators (and crashes at a later write), and spins for ever on a repeat
// (CSI b) while it has no character to repeat (after a reset, say). No byte stream through the
// shield reaches either fault.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gp {

// A streaming filter of the UTF-8 text with escape sequences that the screen model writes into
// libvterm: filter() may be called with any split of the stream and gives the same output in
// all (a sequence is passed on whole when its last byte arrives). What comes out:
//  - text and control characters as they came in;
//  - ESC and one final byte, or ESC # and a digit (line sizes, the screen test); other
//    sequences with intermediate bytes (character sets, ESC %, ESC # [) are dropped;
//  - a control sequence (ESC [) rewritten: at most one private marker, at most 16 parameters
//    (later ones dropped), each at most 9999, at most two intermediate bytes; a repeat (final
//    b) is dropped, as is a sequence with its parts out of order;
//  - command strings (ESC ] , ESC P, ESC _, ESC ^, ESC X up to BEL or ESC \) dropped whole:
//    the screen shows none of them.
// A control character inside a sequence ends the sequence unsent and is then passed on; so is
// a byte of 0x7F or above (a character). ESC inside a sequence starts a new one.
class VtermShield {
public:
  void filter(std::string_view in, std::string &out);
  // Forgets a sequence left open.
  void reset() { *this = VtermShield(); }

  static constexpr int kMaxParameters = 16;
  static constexpr int kMaxValue = 9999;
  static constexpr int kMaxIntermediates = 2;

private:
  enum class State : uint8_t { Text, Escape, Csi, String, StringEscape };
  void take(uint8_t c, std::string &out);
  void addIntermediate(uint8_t c);
  void finishCsi(uint8_t final, std::string &out);
  // Whether c, inside a sequence, ends it unsent and goes on as text.
  bool endsSequence(uint8_t c, std::string &out);

  State state_ = State::Text;
  // The sequence being read.
  bool dropped_ = false; // malformed or too many intermediates: nothing of it is sent
  char leader_ = 0;
  int parameterCount_ = 0; // parameters begun (past kMaxParameters: counted, not kept)
  bool digitSeen_[kMaxParameters] = {};
  int values_[kMaxParameters] = {};
  char separators_[kMaxParameters] = {}; // ';' or ':' after each kept parameter
  char intermediates_[kMaxIntermediates] = {};
  int intermediateCount_ = 0;
};

} // namespace gp
