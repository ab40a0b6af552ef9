// The stored-text codec: decoding undoes encoding for any bytes, with the key starting afresh on
// every call, and malformed input (odd length, non-letters) still decodes without fault.
#include "framework/text_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string AllByteValues() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes.push_back(static_cast<char>(i));
    }
    return bytes;
}

struct RoundTripCase {
    const char* name;
    std::string plain;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

class TextCodecRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(TextCodecRoundTrip, DecodeUndoesEncode) {
    const std::string& plain = GetParam().plain;
    std::string encoded = EncodeText(plain, text_codec::kInitialKey);
    ASSERT_EQ(encoded.size(), plain.size() * 2);
    for (char c : encoded) {
        ASSERT_TRUE(c >= 'A' && c <= 'Z') << "encoded texts are capital letters only";
    }
    EXPECT_EQ(DecodeText(encoded.c_str(), text_codec::kInitialKey), plain);
    // Same text twice: the key starts afresh with every call.
    EXPECT_EQ(DecodeText(encoded.c_str(), text_codec::kInitialKey), plain);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextCodecRoundTrip,
                         testing::Values(RoundTripCase{"empty", ""}, RoundTripCase{"one_byte", "x"},
                                         RoundTripCase{"ascii", "x264vfw.dll"},
                                         RoundTripCase{"cp936", "\xC2\xBC\xD2\xF4 \xC8\xAB\xC6\xC1"},
                                         RoundTripCase{"every_byte_value", AllByteValues()},
                                         RoundTripCase{"repeated", std::string(300, '\xFF')}),
                         [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

TEST(TextCodec, OddLengthIgnoresTheLastLetter) {
    std::string encoded = EncodeText("abc", text_codec::kInitialKey);
    std::string odd = encoded + "Q";
    EXPECT_EQ(DecodeText(odd.c_str(), text_codec::kInitialKey), "abc");
    EXPECT_EQ(DecodeText("Q", text_codec::kInitialKey), "");
    EXPECT_EQ(DecodeText("", text_codec::kInitialKey), "");
}

TEST(TextCodec, OnlyTheLow16BitsOfTheKeyCount) {
    std::string encoded = EncodeText("hello", text_codec::kInitialKey);
    EXPECT_EQ(DecodeText(encoded.c_str(), text_codec::kInitialKey | 0xABCD0000u), "hello");
}

TEST(TextCodec, WrongKeyGivesOtherBytes) {
    std::string encoded = EncodeText("hello", text_codec::kInitialKey);
    EXPECT_NE(DecodeText(encoded.c_str(), text_codec::kInitialKey + 1), "hello");
}

TEST(TextCodec, KeyRollsWithTheEncodedByteNotTheOutput) {
    // Worked by hand from the definition: first pair "AA" is byte 0, output 0 ^ (k >> 8);
    // the next key is (A - (0 + k) * M) mod 65536.
    uint16_t k = text_codec::kInitialKey;
    std::string decoded = DecodeText("AAAB", text_codec::kInitialKey);
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(decoded[0]), static_cast<uint8_t>(k >> 8));
    uint16_t next = static_cast<uint16_t>(text_codec::kAddend - static_cast<uint32_t>(k) * text_codec::kMultiplier);
    EXPECT_EQ(static_cast<uint8_t>(decoded[1]), static_cast<uint8_t>(1 ^ (next >> 8)));
}

TEST(TextCodec, NonLettersDecodeModulo256) {
    // Characters outside A..Z are used as their codes, unchecked: ('a' - 'A') * 26 + ('z' - 'A') = 889 -> 121.
    std::string decoded = DecodeText("az", 0);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(static_cast<uint8_t>(decoded[0]), (32 * 26 + 57) % 256);
}

} // namespace
