// The proof grab's arithmetic: sentinels left unread by both grabs, and the comparison with the
// GDI reference that tells a real read from a grabber with a constant output.
#include "video/frame_rows.h"
#include "video/grab_proof.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(FrameRows, SentinelProofFindsUnreadPixels) {
    for (const PixelLayout& layout : {kBgra32Layout, PixelLayout{16, 0xF800, 0x07E0, 0x001F}}) {
        int bytes = layout.bitsPerPixel / 8;
        const int32_t w = 40, h = 30;
        std::vector<uint8_t> surface(static_cast<size_t>(w) * h * bytes, 0);
        ScreenRect capture{0, 0, w, h};
        uint32_t first = EncodePixel(layout, kFirstSentinel.blue, kFirstSentinel.green, kFirstSentinel.red);
        uint32_t second = EncodePixel(layout, kSecondSentinel.blue, kSecondSentinel.green, kSecondSentinel.red);
        std::vector<uint8_t> slot0(w * h * 4), slot1(w * h * 4);
        SurfaceView view{surface.data(), w * bytes, w, h, layout, 0, 0};

        // A grab that replaced everything but a 640 x 480-like corner of 10 x 8 pixels.
        auto grab = [&](uint32_t sentinel, std::vector<uint8_t>& slot) {
            FillSurfaceArea(surface.data(), w * bytes, w, h, layout, 0, 0, capture, sentinel);
            FillSurfaceArea(surface.data(), w * bytes, w, h, layout, 0, 0, ScreenRect{10, 0, 30, 30}, 0);
            FillSurfaceArea(surface.data(), w * bytes, w, h, layout, 0, 0, ScreenRect{0, 8, 10, 22}, 0);
            ASSERT_TRUE(CopySurfaceToSlot(view, capture, capture, slot.data(), slot.size()));
        };
        grab(first, slot0);
        grab(second, slot1);
        uint32_t a = SentinelAfterCopy(layout, first), b = SentinelAfterCopy(layout, second);
        EXPECT_EQ(CountUnreadPixels(slot0.data(), slot1.data(), w * h, a, b), 10 * 8) << layout.bitsPerPixel;

        // A screen that shows the first sentinel's colour during the first grab and something
        // else during the second was read: it does not count.
        FillSurfaceArea(surface.data(), w * bytes, w, h, layout, 0, 0, capture, first);
        ASSERT_TRUE(CopySurfaceToSlot(view, capture, capture, slot0.data(), slot0.size()));
        FillSurfaceArea(surface.data(), w * bytes, w, h, layout, 0, 0, capture, 0);
        ASSERT_TRUE(CopySurfaceToSlot(view, capture, capture, slot1.data(), slot1.size()));
        EXPECT_EQ(CountUnreadPixels(slot0.data(), slot1.data(), w * h, a, b), 0);
    }
}

// A BGRA frame of `pixels` pixels of one colour.
std::vector<uint8_t> Flat(int64_t pixels, uint8_t b, uint8_t g, uint8_t r) {
    std::vector<uint8_t> f(static_cast<size_t>(pixels) * 4);
    for (int64_t i = 0; i < pixels; ++i) {
        f[4 * i] = b;
        f[4 * i + 1] = g;
        f[4 * i + 2] = r;
    }
    return f;
}

void Paint(std::vector<uint8_t>& f, int64_t from, int64_t count, uint8_t b, uint8_t g, uint8_t r) {
    for (int64_t i = from; i < from + count; ++i) {
        f[4 * i] = b;
        f[4 * i + 1] = g;
        f[4 * i + 2] = r;
    }
}

TEST(GrabProof, ReferenceComparison) {
    const int64_t n = 1366 * 768;
    // A grey desktop with 3 % of blocks and text: the telling pixels.
    std::vector<uint8_t> desktop = Flat(n, 128, 128, 128);
    Paint(desktop, 1000, n / 33, 0, 0, 255);
    Paint(desktop, n / 2, 500, 0, 0, 0);

    std::vector<uint8_t> same = desktop;
    EXPECT_TRUE(AgreesWithReference(same.data(), desktop.data(), n)) << "a real read";

    std::vector<uint8_t> moved = desktop; // a window that changed between the two grabs
    Paint(moved, n / 4, n / 20, 255, 255, 255);
    EXPECT_TRUE(AgreesWithReference(moved.data(), desktop.data(), n)) << "a little movement";

    std::vector<uint8_t> close = desktop; // 16-bit display: a few steps off everywhere
    for (size_t i = 0; i < close.size(); i += 4) {
        close[i] = static_cast<uint8_t>(close[i] ^ 0x07);
    }
    EXPECT_TRUE(AgreesWithReference(close.data(), desktop.data(), n)) << "conversion steps";

    std::vector<uint8_t> black = Flat(n, 0, 0, 0);
    EXPECT_FALSE(AgreesWithReference(black.data(), desktop.data(), n)) << "constant black output";

    // A constant output of the desktop's own commonest colour agrees with 97 % of the pixels,
    // but with none of the telling ones.
    std::vector<uint8_t> grey = Flat(n, 128, 128, 128);
    EXPECT_FALSE(AgreesWithReference(grey.data(), desktop.data(), n)) << "constant dominant colour";

    // A blank screen cannot tell a real read from a constant output.
    std::vector<uint8_t> blank = Flat(n, 0, 0, 0);
    EXPECT_FALSE(AgreesWithReference(black.data(), blank.data(), n)) << "blank screen";

    // A black desktop with bright content, read as black everywhere (Wine's DirectDraw with a
    // window), fails however dark the screen is.
    std::vector<uint8_t> dark = Flat(n, 0, 0, 0);
    Paint(dark, 0, n / 200, 200, 200, 200);
    EXPECT_FALSE(AgreesWithReference(black.data(), dark.data(), n));
    EXPECT_TRUE(AgreesWithReference(dark.data(), dark.data(), n));

    EXPECT_EQ(DominantColour(desktop.data(), n), 0x808080u);
}

} // namespace
