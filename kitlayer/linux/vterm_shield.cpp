#include "kitlayer/linux/vterm_shield.h"

#include <algorithm>

namespace gp {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBel = 0x07;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kSub = 0x1A;
constexpr uint8_t kDel = 0x7F;

bool isIntermediate(uint8_t c) { return c >= 0x20 && c <= 0x2F; }
bool isPrivateMarker(uint8_t c) { return c >= 0x3C && c <= 0x3F; }
bool isStringOpener(uint8_t c) { return c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X'; }

} // namespace

void VtermShield::filter(std::string_view in, std::string &out) {
  for (char c : in)
    take(static_cast<uint8_t>(c), out);
}

bool VtermShield::endsSequence(uint8_t c, std::string &out) {
  if (c == kEsc) {
    // A new sequence; the open one is never sent.
    *this = VtermShield();
    state_ = State::Escape;
    return true;
  }
  if (c < 0x20 || c > kDel) {
    *this = VtermShield();
    out.push_back(static_cast<char>(c));
    return true;
  }
  return false;
}

void VtermShield::addIntermediate(uint8_t c) {
  if (intermediateCount_ < kMaxIntermediates)
    intermediates_[intermediateCount_++] = static_cast<char>(c);
  else
    dropped_ = true;
}

void VtermShield::finishCsi(uint8_t final, std::string &out) {
  // A repeat needs a character the library may not have: dropped.
  if (!dropped_ && final != 'b') {
    out += "\x1b[";
    if (leader_)
      out.push_back(leader_);
    const int kept = std::min(parameterCount_, kMaxParameters);
    for (int i = 0; i < kept; ++i) {
      if (digitSeen_[i])
        out += std::to_string(values_[i]);
      if (i + 1 < kept)
        out.push_back(separators_[i]);
    }
    out.append(intermediates_, static_cast<size_t>(intermediateCount_));
    out.push_back(static_cast<char>(final));
  }
  *this = VtermShield();
}

void VtermShield::take(uint8_t c, std::string &out) {
  switch (state_) {
  case State::Text:
    if (c == kEsc)
      state_ = State::Escape;
    else
      out.push_back(static_cast<char>(c));
    return;

  case State::Escape:
    if (c == kDel)
      return; // ignored inside a sequence, as terminals do
    if (endsSequence(c, out))
      return;
    if (intermediateCount_ == 0 && !dropped_) {
      if (c == '[') {
        state_ = State::Csi;
        return;
      }
      if (isStringOpener(c)) {
        state_ = State::String;
        return;
      }
    }
    if (isIntermediate(c)) {
      addIntermediate(c);
      return;
    }
    // A final byte (0x30..0x7E). Of the sequences with intermediates only the screen tests
    // (ESC # n) pass: a character set designated (ESC ( 0 ...) is applied by the library to a
    // text only when the text's first byte is ASCII, so the screen would depend on how the text
    // is split, and ESC % would switch its UTF-8 decoding off.
    // The library reads ESC # [ as the start of a control sequence: only ESC # and a digit.
    if (intermediateCount_ > 0 &&
        (intermediateCount_ > 1 || intermediates_[0] != '#' || c < '0' || c > '9'))
      dropped_ = true;
    if (!dropped_) {
      out.push_back(static_cast<char>(kEsc));
      out.append(intermediates_, static_cast<size_t>(intermediateCount_));
      out.push_back(static_cast<char>(c));
    }
    *this = VtermShield();
    return;

  case State::Csi:
    if (c == kDel)
      return;
    if (endsSequence(c, out))
      return;
    if (c >= 0x40) {
      finishCsi(c, out);
      return;
    }
    if (isIntermediate(c)) {
      addIntermediate(c);
      return;
    }
    // A parameter byte (0x30..0x3F) after an intermediate, or a private marker after the
    // start: the sequence is malformed and read to its end unsent.
    if (intermediateCount_ > 0 || (isPrivateMarker(c) && (leader_ || parameterCount_ > 0))) {
      dropped_ = true;
      return;
    }
    if (isPrivateMarker(c)) {
      leader_ = static_cast<char>(c);
      return;
    }
    if (parameterCount_ == 0)
      parameterCount_ = 1;
    if (c >= '0' && c <= '9') {
      const int i = parameterCount_ - 1;
      if (i < kMaxParameters) {
        digitSeen_[i] = true;
        values_[i] = std::min(values_[i] * 10 + (c - '0'), kMaxValue);
      }
      return;
    }
    if (c == ';' || c == ':') {
      if (parameterCount_ <= kMaxParameters) {
        separators_[parameterCount_ - 1] = static_cast<char>(c);
        ++parameterCount_;
      }
      return;
    }
    dropped_ = true; // 0x3C..0x3F are taken above; nothing else is left
    return;

  case State::String:
    if (c == kBel || c == kCan || c == kSub)
      state_ = State::Text;
    else if (c == kEsc)
      state_ = State::StringEscape;
    return;

  case State::StringEscape:
    if (c == '\\') {
      state_ = State::Text; // the string terminator
      return;
    }
    // Any other byte: the string is over and a new sequence has begun.
    *this = VtermShield();
    state_ = State::Escape;
    take(c, out);
    return;
  }
}

} // namespace gp
