// Decoding and encoding of the program's stored texts.
#include "framework/text_codec.h"

#include <cstring>

namespace {

uint16_t NextKey(uint16_t key, uint8_t encodedByte) {
    uint32_t sum = static_cast<uint32_t>(encodedByte) + key;
    return static_cast<uint16_t>(text_codec::kAddend - sum * text_codec::kMultiplier);
}

} // namespace

std::string DecodeText(const char* encoded, uint32_t key) {
    std::string out;
    if (encoded == nullptr) {
        return out;
    }
    size_t pairs = std::strlen(encoded) / 2;
    out.reserve(pairs);
    uint16_t k = static_cast<uint16_t>(key & 0xFFFF);
    for (size_t i = 0; i < pairs; ++i) {
        // Letters are taken as character codes, unchecked: any byte decodes to something.
        int high = static_cast<unsigned char>(encoded[2 * i]) - 'A';
        int low = static_cast<unsigned char>(encoded[2 * i + 1]) - 'A';
        uint8_t b = static_cast<uint8_t>(high * 26 + low);
        out.push_back(static_cast<char>(b ^ (k >> 8)));
        k = NextKey(k, b);
    }
    return out;
}

std::string EncodeText(const std::string& plain, uint32_t key) {
    std::string out;
    out.reserve(plain.size() * 2);
    uint16_t k = static_cast<uint16_t>(key & 0xFFFF);
    for (unsigned char c : plain) {
        uint8_t e = static_cast<uint8_t>(c ^ (k >> 8));
        out.push_back(static_cast<char>('A' + e / 26));
        out.push_back(static_cast<char>('A' + e % 26));
        k = NextKey(k, e);
    }
    return out;
}
