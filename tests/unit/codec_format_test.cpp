// Input formats the codec driver takes and refuses, the row layout it reads them with, and the
// output capacity it promises.
#include <gtest/gtest.h>

#include "codec/frame_format.h"

TEST(CodecFrameFormat, DescribesTheFormatsItTakes) {
    struct Case {
        FrameFormat format;
        FrameLayout want;
    };
    const Case cases[] = {
        {{40, 1366, 768, 32, 0}, {1366, 768, 4, 5464, true}},
        {{40, 590, -390, 32, 0}, {590, 390, 4, 2360, false}},
        {{40, 590, 390, 24, 0}, {590, 390, 3, 1772, true}}, // 1770 padded to a whole word
        {{124, 2, -2, 24, 0}, {2, 2, 3, 8, false}},         // a larger header is fine
        {{40, 8192, 8192, 32, 0}, {8192, 8192, 4, 32768, true}},
    };
    for (const Case& c : cases) {
        FrameLayout got{};
        ASSERT_TRUE(DescribeFrame(c.format, &got)) << c.format.width << "x" << c.format.height;
        EXPECT_EQ(got.width, c.want.width);
        EXPECT_EQ(got.height, c.want.height);
        EXPECT_EQ(got.bytesPerPixel, c.want.bytesPerPixel);
        EXPECT_EQ(got.rowBytes, c.want.rowBytes);
        EXPECT_EQ(got.bottomUp, c.want.bottomUp);
        EXPECT_EQ(FrameBytes(got), uint32_t(c.want.rowBytes) * uint32_t(c.want.height));
    }
}

TEST(CodecFrameFormat, RefusesEverythingElse) {
    const FrameFormat cases[] = {
        {40, 640, 480, 16, 0},           {40, 640, 480, 8, 0},   {40, 640, 480, 32, 3 /* BI_BITFIELDS */},
        {40, 640, 480, 24, kFourCCX264}, {40, 641, 480, 32, 0},  {40, 640, 481, 24, 0},
        {40, 640, -481, 24, 0},          {40, 0, 480, 32, 0},    {40, 640, 0, 32, 0},
        {40, -640, 480, 32, 0},          {40, 8194, 480, 32, 0}, {40, 640, -8194, 32, 0},
        {40, 640, INT32_MIN, 32, 0},     {39, 640, 480, 32, 0},
    };
    for (const FrameFormat& f : cases) {
        FrameLayout layout{};
        EXPECT_FALSE(DescribeFrame(f, &layout))
            << f.width << "x" << f.height << " " << f.bitCount << " bits, compression " << f.compression;
    }
}

TEST(CodecFrameFormat, CapacityExceedsTheLargestLegalFrame) {
    for (auto [w, h] : {std::pair{2, 2}, {590, 390}, {1366, 768}, {1920, 1080}, {8192, 8192}}) {
        const uint32_t macroblocks = uint32_t((w + 15) / 16) * uint32_t((h + 15) / 16);
        EXPECT_GT(CompressedFrameCapacity(w, h), macroblocks * 400 + 4096) << w << "x" << h;
    }
}
