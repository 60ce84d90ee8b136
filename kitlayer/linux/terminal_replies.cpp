#include "kitlayer/linux/terminal_replies.h"

#include <algorithm>

namespace gp {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kRipPrefix = "RIPSCRIP";
// Numbers counted among a sequence's parameters (only the first two are kept).
constexpr int kMaxParams = 16;

bool isAlnum(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

void ReplyScanner::feed(std::string_view bytes, std::string &keys,
                        std::vector<TerminalReply> &replies) {
  for (char c : bytes)
    step(static_cast<uint8_t>(c), keys, replies);
}

bool ReplyScanner::pending() const { return state_ != State::Ground; }

void ReplyScanner::flushPending(std::string &keys, std::vector<TerminalReply> &replies) {
  switch (state_) {
  case State::Escape:
    keys += kEsc;
    break;
  case State::Csi:
  case State::Ss3:
    abandon(keys);
    break;
  case State::RipPrefix:
    keys += kRipPrefix.substr(0, static_cast<size_t>(ripMatched_));
    break;
  case State::RipVersion:
    finishRip(replies);
    break;
  case State::Ground:
  case State::AfterRip:
  case State::AfterRipCr:
    break;
  }
  state_ = State::Ground;
}

void ReplyScanner::flushPending(std::string &keys) {
  std::vector<TerminalReply> dropped;
  flushPending(keys, dropped);
}

// An escape sequence cannot go on. ESC alone or with its '[' or 'O' was most likely typed (the
// Escape key, then a character); anything longer came from the terminal and is dropped.
void ReplyScanner::abandon(std::string &keys) {
  if (state_ == State::Ss3) {
    keys += "\x1bO";
  } else if (state_ == State::Csi && sequenceLength_ == 0) {
    keys += "\x1b[";
  }
  state_ = State::Ground;
}

void ReplyScanner::finishRip(std::vector<TerminalReply> &replies) {
  TerminalReply reply;
  reply.kind = TerminalReply::Rip;
  reply.ripVersion.assign(ripVersion_, ripLength_);
  replies.push_back(std::move(reply));
}

void ReplyScanner::step(uint8_t c, std::string &keys, std::vector<TerminalReply> &replies) {
  // Each pass either takes the byte or leaves a state that gives it up; the byte is then read
  // again from Ground, which always takes it.
  for (;;) {
    switch (state_) {
    case State::Ground:
      if (c == kEsc) {
        state_ = State::Escape;
      } else if (c == static_cast<uint8_t>(kRipPrefix[0])) {
        state_ = State::RipPrefix;
        ripMatched_ = 1;
      } else {
        keys += static_cast<char>(c);
      }
      return;

    case State::Escape:
      if (c == '[') {
        state_ = State::Csi;
        sequenceLength_ = 0;
        params_[0] = params_[1] = 0;
        paramCount_ = 0;
        paramOther_ = false;
        return;
      }
      if (c == 'O') {
        state_ = State::Ss3;
        return;
      }
      keys += kEsc; // the Escape key, then this byte
      state_ = State::Ground;
      continue;

    case State::Csi:
      if (c >= 0x40 && c <= 0x7E) { // final byte
        state_ = State::Ground;
        if (c == 'R' && !paramOther_ && paramCount_ <= 2) {
          TerminalReply reply;
          reply.kind = TerminalReply::CursorPosition;
          reply.row = std::clamp(params_[0], 1, kMaxReplyNumber);
          reply.column = std::clamp(params_[1], 1, kMaxReplyNumber);
          replies.push_back(std::move(reply));
        }
        // Every other complete sequence is a cursor or function key: dropped.
        return;
      }
      if (c >= 0x20 && c <= 0x3F) { // parameter or intermediate byte
        if (sequenceLength_ >= kMaxSequence) {
          abandon(keys);
          continue;
        }
        ++sequenceLength_;
        if (c >= '0' && c <= '9') {
          if (paramCount_ == 0)
            paramCount_ = 1;
          if (paramCount_ <= 2) {
            int &p = params_[paramCount_ - 1];
            p = std::min(p * 10 + (c - '0'), kMaxReplyNumber);
          }
        } else if (c == ';') {
          if (paramCount_ == 0)
            paramCount_ = 1;
          paramCount_ = std::min(paramCount_ + 1, kMaxParams);
        } else {
          paramOther_ = true;
        }
        return;
      }
      abandon(keys);
      continue;

    case State::Ss3:
      if (c >= 0x40 && c <= 0x7E) { // a key of the keypad or a function key: dropped
        state_ = State::Ground;
        return;
      }
      abandon(keys);
      continue;

    case State::RipPrefix:
      if (c == static_cast<uint8_t>(kRipPrefix[static_cast<size_t>(ripMatched_)])) {
        if (++ripMatched_ == static_cast<int>(kRipPrefix.size())) {
          state_ = State::RipVersion;
          ripLength_ = 0;
        }
        return;
      }
      // Not a reply after all: what matched was typed. (No shorter start of "RIPSCRIP" can
      // hide inside the part that matched, so only this byte needs reading again.)
      keys += kRipPrefix.substr(0, static_cast<size_t>(ripMatched_));
      state_ = State::Ground;
      continue;

    case State::RipVersion:
      if (isAlnum(c)) {
        ripVersion_[ripLength_++] = static_cast<char>(c);
        if (ripLength_ == kMaxRipVersion) {
          finishRip(replies);
          state_ = State::AfterRip;
        }
        return;
      }
      finishRip(replies);
      state_ = State::AfterRip;
      continue;

    case State::AfterRip: // a line end straight after the reply belongs to it
      if (c == '\r') {
        state_ = State::AfterRipCr;
        return;
      }
      state_ = State::Ground;
      if (c == '\n')
        return;
      continue;

    case State::AfterRipCr:
      state_ = State::Ground;
      if (c == '\n')
        return;
      continue;
    }
  }
}

} // namespace gp
