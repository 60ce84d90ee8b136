// SHA-256 (FIPS 180-4) and HMAC-SHA256 (RFC 2104), for the league's message signatures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gp {

using Sha256Digest = std::array<uint8_t, 32>;

// The SHA-256 digest of a byte string, fed in pieces.
class Sha256 {
public:
  Sha256();
  void update(std::string_view bytes);
  Sha256Digest finish(); // the object is spent afterwards

private:
  void block(const uint8_t *p);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> buffer_{};
  size_t buffered_ = 0;
  uint64_t length_ = 0; // bytes fed
};

Sha256Digest sha256(std::string_view bytes);
Sha256Digest hmacSha256(std::string_view key, std::string_view message);

// Lowercase hexadecimal of a digest.
std::string hexOf(const Sha256Digest &digest);

// Whether two texts are equal, in time that depends on their lengths only.
bool equalInConstantTime(std::string_view a, std::string_view b);

} // namespace gp
