// The driver's state block: what the defaults hold, the two bytes the recorder sets, and the
// blocks that must not be used (wrong size, marker, version, a field out of range).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/codec_settings.h"

namespace {

std::vector<uint8_t> Block(const CodecSettings& s) {
    std::vector<uint8_t> b(kStateBlockBytes);
    WriteStateBlock(s, b.data());
    return b;
}

} // namespace

TEST(CodecState, DefaultsSuitScreenRecording) {
    const CodecSettings s = DefaultCodecSettings();
    EXPECT_EQ(s.rateControl, RateControl::constantQuality);
    EXPECT_TRUE(s.zeroLatency);
    EXPECT_EQ(s.matrix, ColourMatrix::bt709);
    EXPECT_FALSE(s.fullRange);
    EXPECT_GE(s.keyIntMax, 30) << "the recorder's own one-second key frames come first";
    EXPECT_EQ(s.extraOptions[0], 0);
}

TEST(CodecState, RoundTripsAndPlacesTheRecordersBytes) {
    CodecSettings s = DefaultCodecSettings();
    s.preset = 9;
    s.rateControl = RateControl::constantQp;
    s.qp = 51;
    s.crfTenths = 510;
    s.bitrateKbps = 0xFFFFFFFF;
    s.vbvMaxKbps = 7000;
    s.vbvBufferKbit = 3500;
    s.zeroLatency = false;
    s.threads = 255;
    s.keyIntMax = 65535;
    s.matrix = ColourMatrix::bt601;
    s.fullRange = true;
    s.logLevel = 3;
    std::strcpy(s.extraOptions, "ref=2:me=dia");
    std::vector<uint8_t> b = Block(s);
    ASSERT_EQ(b.size(), 608u);
    EXPECT_EQ(std::memcmp(b.data(), "VXS1", 4), 0);
    EXPECT_EQ(b[28], 0);
    EXPECT_EQ(b[604], 3);

    CodecSettings r = DefaultCodecSettings();
    ASSERT_TRUE(ReadStateBlock(b.data(), b.size(), &r));
    EXPECT_EQ(Block(r), b);

    // The recorder's edit: byte 604 to 0, then byte 28 to 1.
    b[604] = 0;
    b[28] = 1;
    ASSERT_TRUE(ReadStateBlock(b.data(), b.size(), &r));
    EXPECT_EQ(r.logLevel, 0);
    EXPECT_TRUE(r.zeroLatency);
    EXPECT_EQ(r.preset, 9);
}

TEST(CodecState, RefusesBlocksThatAreNotOurs) {
    const std::vector<uint8_t> good = Block(DefaultCodecSettings());
    struct Case {
        const char* what;
        size_t size;
        size_t offset;
        uint8_t value;
    };
    const Case cases[] = {
        {"one byte short", 607, 0, 'V'}, {"one byte long", 609, 0, 'V'},
        {"605 bytes", 605, 0, 'V'},      {"marker", 608, 3, '2'},
        {"version", 608, 4, 2},          {"size field", 608, 8, 0},
        {"preset 10", 608, 12, 10},      {"rate control 3", 608, 13, 3},
        {"matrix 2", 608, 14, 2},        {"CRF above 51", 608, 17, 3},
        {"QP above 51", 608, 18, 52},    {"key interval 0", 608, 30, 0},
        {"log level 4", 608, 604, 4},    {"options unterminated", 608, 575, 'x'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = good;
        b.resize(c.size, 0);
        b[c.offset] = c.value;
        if (c.offset == 575) {
            std::memset(b.data() + 64, 'x', 512);
        }
        if (c.offset == 30) {
            b[31] = 0;
        }
        CodecSettings s = DefaultCodecSettings();
        s.preset = 7; // must stay as it was
        EXPECT_FALSE(ReadStateBlock(b.data(), b.size(), &s));
        EXPECT_EQ(s.preset, 7);
    }
    CodecSettings s = DefaultCodecSettings();
    EXPECT_FALSE(ReadStateBlock(nullptr, 608, &s));
    std::vector<uint8_t> abr = good;
    abr[13] = uint8_t(RateControl::averageBitrate);
    std::memset(abr.data() + 20, 0, 4);
    EXPECT_FALSE(ReadStateBlock(abr.data(), abr.size(), &s)) << "average bitrate of 0";
}

TEST(CodecThreads, FewestSliceThreadsThatKeepAFrameWithinHalfItsTime) {
    struct Case {
        int processors, width, height;
        uint32_t rate, scale;
        int threads;
    };
    const Case cases[] = {
        {16, 590, 390, 30, 1, 1},         // a small region needs no second slice
        {16, 1366, 768, 15, 1, 1},        //
        {16, 1366, 768, 25, 1, 2},        //
        {16, 1366, 768, 30, 1, 2},        //
        {16, 1920, 1080, 15, 1, 2},       //
        {16, 1920, 1080, 30, 1, 3},       //
        {16, 3840, 2160, 30, 1, 4},       // never more than four
        {2, 1920, 1080, 30, 1, 2},        // never more than the processors
        {0, 1920, 1080, 30, 1, 1},        // a machine that says nothing has one
        {16, 1920, 1080, 30000, 1001, 3}, // a fractional rate
        {16, 1920, 1080, 0, 0, 2},        // no rate yet: 15 frames per second
        {16, 0, 0, 30, 1, 1},             //
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseSliceThreads(c.processors, c.width, c.height, c.rate, c.scale), c.threads)
            << c.processors << " processors, " << c.width << "x" << c.height << " at " << c.rate << "/" << c.scale;
    }
}
