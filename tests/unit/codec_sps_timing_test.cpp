// The fixed-frame-rate flag cleared in the sequence parameter sets of coded frames: parameter
// sets of several shapes written bit by bit, with and without the emulation prevention bytes
// that the change of one bit can add or take away, and the units around them left alone.
#include "codec/sps_timing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

class BitWriter {
public:
    void Bits(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            Bit((value >> i) & 1);
        }
    }
    void Bit(uint32_t b) {
        if (m_used % 8 == 0) {
            m_bytes.push_back(0);
        }
        if (b) {
            m_bytes.back() = uint8_t(m_bytes.back() | (0x80 >> (m_used % 8)));
        }
        ++m_used;
    }
    void Ue(uint32_t v) {
        uint32_t x = v + 1;
        int len = 0;
        while ((x >> len) > 1) {
            ++len;
        }
        Bits(0, len);
        Bits(x, len + 1);
    }
    void Se(int32_t v) { Ue(v > 0 ? uint32_t(2 * v - 1) : uint32_t(-2 * v)); }
    std::vector<uint8_t> Finish() { // rbsp_trailing_bits
        Bit(1);
        while (m_used % 8 != 0) {
            Bit(0);
        }
        return m_bytes;
    }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_used = 0;
};

struct SpsShape {
    const char* name;
    uint32_t profile;
    bool scalingMatrix;
    uint32_t pocType;
    uint32_t widthMbs, heightMbs;
    bool cropping;
    bool vui;
    bool aspectExtended;
    bool signalType;
    bool chromaLoc;
    bool timing;
    uint32_t unitsInTick, timeScale;
    bool fixed;
};

std::vector<uint8_t> MakeSps(const SpsShape& s) {
    BitWriter w;
    w.Bits(0x67, 8);
    w.Bits(s.profile, 8);
    w.Bits(0, 8);
    w.Bits(40, 8);
    w.Ue(0);
    if (s.profile >= 100) {
        w.Ue(1);
        w.Ue(0);
        w.Ue(0);
        w.Bit(0);
        w.Bit(s.scalingMatrix);
        if (s.scalingMatrix) {
            for (int i = 0; i < 8; ++i) {
                w.Bit(i == 1); // one list sent, the rest default
                if (i == 1) {
                    for (int j = 0; j < 16; ++j) {
                        w.Se(j == 0 ? 8 : 1);
                    }
                }
            }
        }
    }
    w.Ue(0);
    w.Ue(s.pocType);
    if (s.pocType == 0) {
        w.Ue(2);
    } else if (s.pocType == 1) {
        w.Bit(0);
        w.Se(-3);
        w.Se(2);
        w.Ue(2);
        w.Se(1);
        w.Se(-1);
    }
    w.Ue(3);
    w.Bit(0);
    w.Ue(s.widthMbs - 1);
    w.Ue(s.heightMbs - 1);
    w.Bit(1);
    w.Bit(1);
    w.Bit(s.cropping);
    if (s.cropping) {
        w.Ue(0);
        w.Ue(3);
        w.Ue(0);
        w.Ue(4);
    }
    w.Bit(s.vui);
    if (s.vui) {
        w.Bit(1);
        w.Bits(s.aspectExtended ? 255 : 1, 8);
        if (s.aspectExtended) {
            w.Bits(4, 16);
            w.Bits(3, 16);
        }
        w.Bit(0);
        w.Bit(s.signalType);
        if (s.signalType) {
            w.Bits(5, 3);
            w.Bit(0);
            w.Bit(1);
            w.Bits(6, 8);
            w.Bits(13, 8);
            w.Bits(6, 8);
        }
        w.Bit(s.chromaLoc);
        if (s.chromaLoc) {
            w.Ue(1);
            w.Ue(1);
        }
        w.Bit(s.timing);
        if (s.timing) {
            w.Bits(s.unitsInTick, 32);
            w.Bits(s.timeScale, 32);
            w.Bit(s.fixed);
        }
        w.Bit(0);
        w.Bit(0);
        w.Bit(0); // pic_struct_present_flag
        w.Bit(1); // bitstream_restriction_flag
        w.Bit(1);
        w.Ue(0);
        w.Ue(16);
        w.Ue(16);
        w.Ue(0);
        w.Ue(3);
    }
    return w.Finish();
}

std::vector<uint8_t> Escaped(const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

void Append(std::vector<uint8_t>& au, const std::vector<uint8_t>& nal, bool longStartCode) {
    if (longStartCode) {
        au.push_back(0);
    }
    au.insert(au.end(), {0, 0, 1});
    au.insert(au.end(), nal.begin(), nal.end());
}

const std::vector<uint8_t> kPps = {0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0};
const std::vector<uint8_t> kSei = {0x06, 0x05, 0x02, 0xAB, 0xCD, 0x80};
const std::vector<uint8_t> kSlice = {0x65, 0x88, 0x84, 0x00, 0x00, 0x03, 0x01, 0x67, 0x42, 0x00};

const SpsShape kShapes[] = {
    // name, profile, scaling, poc, w, h, crop, vui, sar255, signal, chroma, timing, tick, scale, fixed
    {"x264 high, 1366x768 at 15", 100, false, 0, 86, 48, true, true, false, true, true, true, 1, 30, true},
    {"baseline, no cropping", 66, false, 2, 40, 30, false, true, false, false, false, true, 1, 50, true},
    {"extended aspect, poc type 1", 77, false, 1, 120, 68, true, true, true, true, false, true, 1001, 60000, true},
    {"scaling matrix", 100, true, 0, 80, 45, false, true, false, true, true, true, 1, 16, true},
    // Clearing the flag makes two zero bytes followed by a small one: an escape byte comes in.
    {"escape comes in", 66, false, 2, 2, 2, false, true, false, false, false, true, 0x00000100, 0x00000000, true},
    {"already variable", 100, false, 0, 86, 48, true, true, false, true, true, true, 1, 30, false},
    {"no timing", 100, false, 0, 86, 48, true, true, false, true, true, false, 0, 0, false},
    {"no VUI", 66, false, 2, 40, 30, false, false, false, false, false, false, 0, 0, false},
};

TEST(SpsTiming, FlagClearedInEveryShapeAndEverythingElseKept) {
    for (const SpsShape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        const std::vector<uint8_t> rbsp = MakeSps(shape);
        const std::vector<uint8_t> sps = Escaped(rbsp);
        SpsTiming before = ReadSpsTiming(sps.data(), sps.size());
        ASSERT_TRUE(before.parsed);
        EXPECT_EQ(before.timingInfo, shape.timing);
        EXPECT_EQ(before.fixedFrameRate, shape.fixed);
        EXPECT_EQ(before.unitsInTick, shape.unitsInTick);
        EXPECT_EQ(before.timeScale, shape.timeScale);

        std::vector<uint8_t> au;
        Append(au, sps, true);
        Append(au, kPps, false);
        Append(au, kSei, false);
        Append(au, kSlice, false);
        std::vector<uint8_t> out;
        ASSERT_TRUE(ClearFixedFrameRate(au.data(), au.size(), out));

        SpsShape variable = shape;
        variable.fixed = false;
        std::vector<uint8_t> expected;
        Append(expected, Escaped(MakeSps(variable)), true);
        Append(expected, kPps, false);
        Append(expected, kSei, false);
        Append(expected, kSlice, false);
        EXPECT_EQ(out, expected);
        const std::vector<uint8_t> newSps(out.begin() + 4,
                                          out.begin() + 4 + long(expected.size() - au.size() + sps.size()));
        SpsTiming after = ReadSpsTiming(newSps.data(), newSps.size());
        ASSERT_TRUE(after.parsed);
        EXPECT_FALSE(after.fixedFrameRate);
        EXPECT_EQ(after.timingInfo, shape.timing);
        EXPECT_EQ(after.unitsInTick, shape.unitsInTick);
        EXPECT_EQ(after.timeScale, shape.timeScale);
    }
}

TEST(SpsTiming, EscapeByteThatComesInLengthensTheUnitAndASecondPassChangesNothing) {
    SpsShape grows = kShapes[4];
    std::vector<uint8_t> rbsp = MakeSps(grows);
    std::vector<uint8_t> au;
    Append(au, Escaped(rbsp), false);
    Append(au, kSlice, false);
    std::vector<uint8_t> out;
    ASSERT_TRUE(ClearFixedFrameRate(au.data(), au.size(), out));
    EXPECT_EQ(out.size(), au.size() + 1);

    std::vector<uint8_t> back;
    ASSERT_TRUE(ClearFixedFrameRate(out.data(), out.size(), back));
    EXPECT_EQ(back, out) << "a cleared flag stays cleared and nothing else moves";
}

TEST(SpsTiming, FramesWithoutParameterSetsAndUnreadableOnesPassUnchanged) {
    std::vector<uint8_t> delta;
    Append(delta, {0x41, 0x9A, 0x00, 0x00, 0x03, 0x02, 0x67, 0x11}, true);
    std::vector<uint8_t> out;
    EXPECT_TRUE(ClearFixedFrameRate(delta.data(), delta.size(), out));
    EXPECT_EQ(out, delta) << "bytes like a parameter set inside a slice are slice data";

    std::vector<uint8_t> cut;
    Append(cut, {0x67, 0x64, 0x00}, true);
    Append(cut, kSlice, false);
    EXPECT_FALSE(ClearFixedFrameRate(cut.data(), cut.size(), out));
    EXPECT_EQ(out, cut);

    EXPECT_TRUE(ClearFixedFrameRate(nullptr, 0, out));
    EXPECT_TRUE(out.empty());
}

} // namespace
