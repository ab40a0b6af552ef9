// The program's encoded texts: runs of capital letters, two per byte, under a rolling 16-bit key.
// Every stored text is made by tools/encode_text with these same constants. Pure C++.
#pragma once

#include <cstdint>
#include <string>

namespace text_codec {
// Key schedule: k' = (kAddend - (e + k) * kMultiplier) mod 65536, where e is the encoded byte.
constexpr uint16_t kMultiplier = 0x6F1D;
constexpr uint16_t kAddend = 0x3A95;
// The initial key every caller passes.
constexpr uint32_t kInitialKey = 0x5C27;
} // namespace text_codec

// Decodes an encoded text; a letter left over at the end is ignored. Any input decodes to
// some bytes, half as many as it has letters.
std::string DecodeText(const char* encoded, uint32_t key);

// The inverse: makes the encoded text of plain bytes.
std::string EncodeText(const std::string& plain, uint32_t key);

// DecodeText with the program's key.
inline std::string DecodeText(const char* encoded) {
    return DecodeText(encoded, text_codec::kInitialKey);
}
