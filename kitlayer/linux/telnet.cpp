#include "kitlayer/linux/telnet.h"

namespace gp {
namespace {

using namespace telnet;

constexpr uint64_t bit(uint8_t code) { return code < 64 ? uint64_t{1} << code : 0; }

// What the door agrees to do itself, and what it lets the client do.
constexpr uint64_t kOursSupported = bit(kEcho) | bit(kSuppressGoAhead) | bit(kBinary);
constexpr uint64_t kTheirsSupported = bit(kSuppressGoAhead) | bit(kBinary) | bit(kNaws);

void command(std::string &out, uint8_t verb, uint8_t code) {
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(code));
}

} // namespace

std::string TelnetDecoder::negotiation() {
  std::string out;
  command(out, kWill, kEcho);
  command(out, kWill, kSuppressGoAhead);
  command(out, kDo, kSuppressGoAhead);
  command(out, kWill, kBinary);
  command(out, kDo, kBinary);
  command(out, kDo, kNaws);
  return out;
}

// The options negotiation() asked for count as agreed until the client refuses them, so that its
// confirmations are not answered again (which would start a negotiation loop).
void TelnetDecoder::option(uint8_t verb, uint8_t code, std::string &replies) {
  const uint64_t b = bit(code);
  switch (verb) {
  case kDo:
    if (b & kOursSupported) {
      if (!(ours_ & b)) {
        ours_ |= b;
        command(replies, kWill, code);
      }
    } else if (!(refusedOurs_ & b)) { // codes above 63 are refused every time
      refusedOurs_ |= b;
      command(replies, kWont, code);
    }
    break;
  case kDont:
    if (ours_ & b) {
      ours_ &= ~b;
      command(replies, kWont, code);
    }
    break;
  case kWill:
    if (b & kTheirsSupported) {
      if (!(theirs_ & b)) {
        theirs_ |= b;
        command(replies, kDo, code);
      }
    } else if (!(refusedTheirs_ & b)) {
      refusedTheirs_ |= b;
      command(replies, kDont, code);
    }
    break;
  case kWont:
    if (theirs_ & b) {
      theirs_ &= ~b;
      command(replies, kDont, code);
    }
    break;
  }
}

void TelnetDecoder::subnegotiationEnd() {
  if (!subOverflow_ && subLength_ == 5 && sub_[0] == kNaws) {
    windowColumns_ = sub_[1] << 8 | sub_[2];
    windowRows_ = sub_[3] << 8 | sub_[4];
  }
  subLength_ = 0;
  subOverflow_ = false;
}

void TelnetDecoder::feed(std::string_view input, std::string &data, std::string &replies) {
  for (char ch : input) {
    const uint8_t c = static_cast<uint8_t>(ch);
    switch (state_) {
    case State::Data:
      if (c == kIac) {
        state_ = State::Iac;
      } else if (c == '\r') {
        data.push_back('\r');
        afterCr_ = true;
      } else if (c == '\n' || c == 0) {
        // LF after CR and NUL after CR complete the Enter already given; a lone LF is one.
        if (c == '\n' && !afterCr_)
          data.push_back('\r');
        afterCr_ = false;
      } else {
        data.push_back(ch);
        afterCr_ = false;
      }
      break;
    case State::Iac:
      if (c == kIac) {
        data.push_back(static_cast<char>(kIac));
        afterCr_ = false;
        state_ = State::Data;
      } else if (c == kWill || c == kWont || c == kDo || c == kDont) {
        verb_ = c;
        state_ = State::Option;
      } else if (c == kSb) {
        subLength_ = 0;
        subOverflow_ = false;
        state_ = State::Sub;
      } else {
        state_ = State::Data; // NOP, GA, AYT, ... carry nothing for the door
      }
      break;
    case State::Option:
      option(verb_, c, replies);
      state_ = State::Data;
      break;
    case State::Sub:
      if (c == kIac) {
        state_ = State::SubIac;
      } else if (subLength_ < kMaxSubnegotiation) {
        sub_[subLength_++] = c;
      } else {
        subOverflow_ = true;
      }
      break;
    case State::SubIac:
      if (c == kIac) {
        if (subLength_ < kMaxSubnegotiation) {
          sub_[subLength_++] = c;
        } else {
          subOverflow_ = true;
        }
        state_ = State::Sub;
      } else if (c == kSe) {
        subnegotiationEnd();
        state_ = State::Data;
      } else {
        // A command inside a subnegotiation ends it (a client that forgot IAC SE).
        subnegotiationEnd();
        state_ = State::Iac;
        // Re-read this byte as the command after IAC.
        if (c == kWill || c == kWont || c == kDo || c == kDont) {
          verb_ = c;
          state_ = State::Option;
        } else if (c == kSb) {
          state_ = State::Sub;
        } else {
          state_ = State::Data;
        }
      }
      break;
    }
  }
}

std::string telnetEscape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  for (char c : bytes) {
    out.push_back(c);
    if (static_cast<uint8_t>(c) == kIac)
      out.push_back(c);
  }
  return out;
}

} // namespace gp
