/*
 * Computes SHA-256 digests and keyed HMACs, prints digests as hex and compares texts. Input bytes
 * collect in a 64-byte buffer, and each time it fills, the compression step folds it into the
 * eight-word state. Finishing pads the remainder through that same buffer, so an object must not
 * be fed or finished again afterwards. The one-shot hash and the HMAC are built from fresh objects
 * of this class.
 */
#include "common/sha256.h"

namespace gp {
namespace {

constexpr std::array<uint32_t, 64> kRounds = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must stay within 1 to 31: with 0 the left shift would be by 32, which is undefined for a
// 32-bit value.
constexpr uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

constexpr size_t kBlock = 64;

} // namespace

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

// Reads exactly 64 bytes at p, expands them to 64 words, runs 64 rounds on a copy of the state and
// adds the result back in. Unsigned arithmetic wraps modulo 2^32, as the algorithm needs.
void Sha256::block(const uint8_t *p) {
  std::array<uint32_t, 64> w{};
  // Bytes are joined most significant first, whatever the byte order of the machine.
  for (size_t i = 0; i < 16; ++i)
    w[i] = uint32_t{p[4 * i]} << 24 | uint32_t{p[4 * i + 1]} << 16 | uint32_t{p[4 * i + 2]} << 8 |
           uint32_t{p[4 * i + 3]};
  for (size_t i = 16; i < 64; ++i) {
    const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4], f = state_[5],
           g = state_[6], h = state_[7];
  for (size_t i = 0; i < 64; ++i) {
    const uint32_t t1 =
        h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRounds[i] + w[i];
    const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const uint32_t add[] = {a, b, c, d, e, f, g, h};
  for (size_t i = 0; i < 8; ++i)
    state_[i] += add[i];
}

void Sha256::update(std::string_view bytes) {
  length_ += bytes.size();
  for (char ch : bytes) {
    buffer_[buffered_++] = static_cast<uint8_t>(ch);
    // Emptying the buffer as soon as it fills keeps buffered_ below 64 between calls, so finish()
    // has room for its 0x80 byte.
    if (buffered_ == kBlock) {
      block(buffer_.data());
      buffered_ = 0;
    }
  }
}

Sha256Digest Sha256::finish() {
  const uint64_t bits = length_ * 8;
  buffer_[buffered_++] = 0x80;
  // The last 8 bytes of the final block hold the bit length. A 55-byte message reaches 56 with its
  // 0x80 and fits in one block; a 56-byte one reaches 57, so this block is zero-filled and
  // compressed and the length goes into another.
  if (buffered_ > kBlock - 8) {
    while (buffered_ < kBlock)
      buffer_[buffered_++] = 0;
    block(buffer_.data());
    buffered_ = 0;
  }
  while (buffered_ < kBlock - 8)
    buffer_[buffered_++] = 0;
  for (int i = 7; i >= 0; --i)
    buffer_[buffered_++] = static_cast<uint8_t>(bits >> (8 * i));
  block(buffer_.data());
  Sha256Digest out{};
  for (size_t i = 0; i < 8; ++i)
    for (size_t k = 0; k < 4; ++k)
      out[4 * i + k] = static_cast<uint8_t>(state_[i] >> (24 - 8 * k));
  return out;
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish();
}

Sha256Digest hmacSha256(std::string_view key, std::string_view message) {
  std::array<uint8_t, kBlock> padded{};
  // A 64-byte key is used as it stands; a 65-byte one is replaced by its 32-byte digest. Either
  // way zeros fill the rest.
  if (key.size() > kBlock) {
    const Sha256Digest d = sha256(key);
    std::copy(d.begin(), d.end(), padded.begin());
  } else {
    for (size_t i = 0; i < key.size(); ++i)
      padded[i] = static_cast<uint8_t>(key[i]);
  }
  std::string inner(kBlock, '\0'), outer(kBlock, '\0');
  for (size_t i = 0; i < kBlock; ++i) {
    inner[i] = static_cast<char>(padded[i] ^ 0x36);
    outer[i] = static_cast<char>(padded[i] ^ 0x5c);
  }
  Sha256 in;
  in.update(inner);
  in.update(message);
  const Sha256Digest innerDigest = in.finish();
  Sha256 out;
  out.update(outer);
  out.update(
      std::string_view(reinterpret_cast<const char *>(innerDigest.data()), innerDigest.size()));
  return out.finish();
}

std::string hexOf(const Sha256Digest &digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (uint8_t b : digest) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

bool equalInConstantTime(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  // Differences are gathered without an early exit, so the time doesn't show where the first
  // mismatch lies.
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

} // namespace gp
