// Splits the caller's input into keys and the replies of the caller's terminal (cursor-position
// reports, the RIP version string), and drops the sequences that cursor and function keys send.
// An explicit state machine with fixed-size state: it resumes at any byte boundary and clamps
// every number it reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gp {

struct TerminalReply {
  enum Kind { CursorPosition, Rip } kind = CursorPosition;
  int row = 0, column = 0; // CursorPosition: 1-based, clamped to 1..kMaxReplyNumber
  std::string ripVersion;  // Rip: the characters after "RIPSCRIP" (at most kMaxRipVersion)
};

inline constexpr int kMaxReplyNumber = 999;
inline constexpr size_t kMaxRipVersion = 6;

class ReplyScanner {
public:
  // Feeds bytes; keys (everything that is not a reply or a key sequence) are appended to `keys`,
  // replies to `replies`.
  //  - ESC [ row ; col R is a cursor-position report.
  //  - "RIPSCRIP" followed by up to kMaxRipVersion letters or digits is a RIP reply; a CR, LF or
  //    CR LF right after it belongs to it.
  //  - Any other complete ESC [ ... sequence (cursor keys ESC [ A..D, ESC [ n ~, ...) and
  //    ESC O x are dropped.
  //  - An ESC followed by anything else is the Escape key, followed by that byte.
  //  - A sequence broken by a byte that cannot belong to it, or longer than kMaxSequence, is
  //    abandoned: ESC alone or ESC with its '[' or 'O' becomes keys, a longer start is dropped;
  //    the breaking byte is then read afresh.
  // Bytes that may still start a reply or sequence (ESC, a prefix of "RIPSCRIP") are held until
  // the next byte decides, or until flushPending().
  void feed(std::string_view bytes, std::string &keys, std::vector<TerminalReply> &replies);
  // No more bytes came for a while: held bytes become keys (a lone ESC is the Escape key), a
  // RIP reply still being read is complete.
  void flushPending(std::string &keys, std::vector<TerminalReply> &replies);
  // The same where replies are not wanted (a RIP reply still being read is dropped).
  void flushPending(std::string &keys);
  // True while bytes are held or a RIP reply's line end may still follow (the kit then calls
  // flushPending after a short quiet time, say 100 ms).
  bool pending() const;

  static constexpr int kMaxSequence = 64;

private:
  enum class State : uint8_t {
    Ground,
    Escape,
    Csi,
    Ss3,
    RipPrefix,
    RipVersion,
    AfterRip,
    AfterRipCr
  };
  void step(uint8_t c, std::string &keys, std::vector<TerminalReply> &replies);
  void abandon(std::string &keys);
  void finishRip(std::vector<TerminalReply> &replies);

  State state_ = State::Ground;
  int sequenceLength_ = 0;  // bytes after ESC [ so far
  int params_[2] = {0, 0};  // the first two numbers of a CSI sequence, clamped
  int paramCount_ = 0;      // numbers started (counts past 2, capped)
  bool paramOther_ = false; // a byte other than a digit or ';' among the parameters
  int ripMatched_ = 0;      // letters of "RIPSCRIP" matched
  char ripVersion_[kMaxRipVersion] = {};
  size_t ripLength_ = 0;
};

} // namespace gp
