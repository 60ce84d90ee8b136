// The telnet layer of a socket connection: the input decoder (commands and negotiation stripped,
// line ends folded to one CR), the negotiation a door opens with, and the output escaper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gp {

namespace telnet {
inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;

inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSuppressGoAhead = 3;
inline constexpr uint8_t kNaws = 31; // window size
} // namespace telnet

// Decodes the bytes a telnet client sends. An explicit state machine: any split of the input
// across feed calls gives the same result as one call.
//  - IAC IAC is the data byte 0xFF; other two-byte commands (NOP, AYT, GA, ...) are dropped.
//  - IAC WILL/WONT/DO/DONT x are answered as the door's option table says (see negotiation()).
//  - IAC SB ... IAC SE is dropped; a window-size report is remembered. At most kMaxSubnegotiation
//    bytes of one subnegotiation are kept; the rest is skipped up to its IAC SE.
//  - CR NUL, CR LF and a lone LF are each one CR (the Enter key).
class TelnetDecoder {
public:
  static constexpr size_t kMaxSubnegotiation = 64;

  // Appends the data bytes of `input` to `data` and the answers owed to the client to
  // `replies` (to be sent as they are, never escaped).
  void feed(std::string_view input, std::string &data, std::string &replies);

  // The client's window size from its last NAWS report; 0 when none came.
  int windowColumns() const { return windowColumns_; }
  int windowRows() const { return windowRows_; }

  // The negotiation a door sends when the connection opens: the server echoes and suppresses
  // go-ahead (the client's character mode), both sides may send 8-bit data, and the client is
  // asked for its window size.
  static std::string negotiation();

private:
  enum class State : uint8_t { Data, Iac, Option, Sub, SubIac };
  void option(uint8_t verb, uint8_t code, std::string &replies);
  void subnegotiationEnd();

  State state_ = State::Data;
  bool afterCr_ = false; // the last data byte was CR: a NUL or LF right after it is swallowed
  uint8_t verb_ = 0;     // WILL/WONT/DO/DONT waiting for its option byte
  // Options we have agreed to (ours) and that the client has agreed to (theirs), one bit each
  // for codes 0..63; higher codes are always refused. Refusals are sent once per option. The
  // options negotiation() asks for start as agreed.
  uint64_t ours_ = (1u << 1) | (1u << 3) | 1u;             // ECHO, SGA, BINARY
  uint64_t theirs_ = (1u << 3) | 1u | (uint64_t{1} << 31); // SGA, BINARY, NAWS
  uint64_t refusedOurs_ = 0, refusedTheirs_ = 0;
  uint8_t sub_[kMaxSubnegotiation] = {};
  size_t subLength_ = 0;
  bool subOverflow_ = false;
  int windowColumns_ = 0, windowRows_ = 0;
};

// Output to a telnet client: every 0xFF is doubled.
std::string telnetEscape(std::string_view bytes);

} // namespace gp
