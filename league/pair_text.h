// Pair text: the netmail body encoding of raw payload bytes. Each byte b becomes two characters,
// 0x40 + (b & 0x3F) and 0x40 + ((b & 0xC0) >> 2); a CR follows every 70 characters and one more
// CR ends the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace gp::league {

// Characters the encoding of n bytes takes: 2n + 2n/70 + 1.
size_t pairTextSize(size_t n);

std::string encodePairText(std::span<const uint8_t> payload);

// Decodes the pair text that follows the first '$' of body, up to the next '$', a NUL, the end of
// body or until out is full. Characters 0x40..0x7F are data, taken in pairs; all others are
// skipped. Gives the number of bytes written to out (bytes of out beyond it are untouched).
size_t decodePairText(std::string_view body, std::span<uint8_t> out);

// How many bytes the pair text after the first '$' of body holds (whole pairs only).
size_t pairTextBytes(std::string_view body);

} // namespace gp::league
