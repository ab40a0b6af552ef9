// Visible clicks: the highlight and the ring blended into BGRA frames (where they land, how far
// they reach, that nothing outside the image or the pixels' colour bytes is touched), and the
// tracker that turns looks at the buttons into presses.
#include "video/click_highlight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace click_highlight;

// A grey frame with a row padding that no drawing may touch; its own buffer, exactly sized, so
// that AddressSanitizer sees any write past it.
struct Frame {
    static constexpr uint8_t kGrey = 128;
    // Differs from both the grey and the 0x5A of the fourth bytes, so a colour or fourth byte
    // written into the padding shows up as a change.
    static constexpr uint8_t kPad = 0xA5;
    int32_t width, height, stride;
    std::vector<uint8_t> bytes;

    // The stride is set before the buffer is sized from it because it is declared first; keep that
    // member order. A width of 120 gives rows of 488 bytes, the last 8 of them padding.
    Frame(int32_t w, int32_t h) : width(w), height(h), stride(w * 4 + 8), bytes(static_cast<size_t>(stride * h)) {
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t i = 0; i < stride; ++i) {
                bool pixel = i < w * 4;
                bytes[static_cast<size_t>(y * stride + i)] = pixel ? (i % 4 == 3 ? 0x5A : kGrey) : kPad;
            }
        }
    }
    // The image points into this frame's own bytes, so it is valid only while the frame lives and
    // the vector is not resized.
    BgraImage Image() { return BgraImage{bytes.data(), stride, width, height}; }
    const uint8_t* At(int32_t x, int32_t y) const { return &bytes[static_cast<size_t>(y * stride + x * 4)]; }
    // Looks at the three colour bytes only; the fourth byte and the padding need their own checks.
    // A blend that rounds back to 128 also counts as untouched.
    bool Untouched(int32_t x, int32_t y) const {
        const uint8_t* p = At(x, y);
        return p[0] == kGrey && p[1] == kGrey && p[2] == kGrey;
    }
};

TEST(ClickHighlight, SoftDiscUnderThePointerOnly) {
    Frame f(120, 100);
    DrawClickHighlight(f.Image(), 60, 50, false, 0);
    const uint8_t* centre = f.At(60, 50);
    // Yellow over grey: more red and green, less blue, by the full cover at the pointer.
    EXPECT_EQ(centre[0], (128 * (255 - kHighlightAlpha) + 0 * kHighlightAlpha + 127) / 255);
    // Adding 127 before dividing by 255 rounds to the nearest value. With an alpha of 100, for
    // example, red would be (128 * 155 + 255 * 100 + 127) / 255 = 178.
    EXPECT_EQ(centre[2], (128 * (255 - kHighlightAlpha) + 255 * kHighlightAlpha + 127) / 255);
    // Softer further out, nothing from the radius on.
    EXPECT_LT(f.At(60 + kHighlightRadius / 2, 50)[0] - 128, 0);
    // Together with the line before, this puts the blue halfway out strictly between the centre's
    // value and the grey.
    EXPECT_GT(f.At(60 + kHighlightRadius / 2, 50)[0], centre[0]);
    for (int32_t y = 0; y < f.height; ++y) {
        for (int32_t x = 0; x < f.width; ++x) {
            double d = std::hypot(x - 60, y - 50);
            if (d >= kHighlightRadius) {
                ASSERT_TRUE(f.Untouched(x, y)) << x << "," << y;
            }
            ASSERT_EQ(f.At(x, y)[3], 0x5A) << "the fourth byte is no colour";
        }
        for (int32_t i = f.width * 4; i < f.stride; ++i) {
            ASSERT_EQ(f.bytes[static_cast<size_t>(y * f.stride + i)], Frame::kPad) << "row padding";
        }
    }
}

// How red a pixel became against the frame without the ring.
int Redness(const Frame& ring, const Frame& plain, int32_t x, int32_t y) {
    // Subtracting the plain frame cancels the yellow highlight, and subtracting the change in
    // green leaves only a shift towards red. If red rises by 22 and green falls by 58, the result
    // is 80; equal changes in both give 0.
    return (ring.At(x, y)[2] - plain.At(x, y)[2]) - (ring.At(x, y)[1] - plain.At(x, y)[1]);
}

TEST(ClickHighlight, RingWidensAndFadesAfterAPress) {
    const struct {
        uint32_t age;
        bool shown;
    } cases[] = {{0, true}, {100, true}, {200, true}, {300, true}, {380, true}, {400, false}, {5000, false}};
    Frame plain(160, 160);
    DrawClickHighlight(plain.Image(), 80, 80, false, 0);
    // Larger than any redness can be (at most 510), so the first age passes the fading check.
    int lastStrength = 1 << 30;
    for (const auto& c : cases) {
        Frame f(160, 160);
        DrawClickHighlight(f.Image(), 80, 80, true, c.age);
        if (!c.shown) {
            // Compares the whole buffers, fourth bytes and padding included.
            EXPECT_EQ(f.bytes, plain.bytes) << "no ring " << c.age << " ms after the press";
            continue;
        }
        // The expected radius grows linearly with age: a quarter of the way through kRingMs it has
        // covered a quarter of the distance between the two radii.
        double radius = kRingFirstRadius + (kRingLastRadius - kRingFirstRadius) * (c.age / double(kRingMs));
        int32_t r = static_cast<int32_t>(std::lround(radius));
        // On the ring in all four directions, not well inside or outside it.
        int strength = Redness(f, plain, 80 + r, 80);
        EXPECT_GT(strength, 0) << c.age;
        EXPECT_EQ(Redness(f, plain, 80 - r, 80), strength) << c.age;
        EXPECT_EQ(Redness(f, plain, 80, 80 + r), strength) << c.age;
        EXPECT_EQ(Redness(f, plain, 80, 80 - r), strength) << c.age;
        // The 2 extra pixels leave room for r having been rounded by up to half a pixel.
        EXPECT_EQ(Redness(f, plain, 80 + r - kRingWidth - 2, 80), 0) << c.age;
        EXPECT_EQ(Redness(f, plain, 80 + r + kRingWidth + 2, 80), 0) << c.age;
        // Relies on the shown cases being listed by rising age, each compared with the one before.
        EXPECT_LT(strength, lastStrength) << "fades " << c.age;
        lastStrength = strength;
        for (int32_t y = 0; y < f.height; ++y) {
            for (int32_t x = 0; x < f.width; ++x) {
                if (std::abs(x - 80) > kReach || std::abs(y - 80) > kReach) {
                    ASSERT_TRUE(f.Untouched(x, y)) << x << "," << y;
                }
            }
        }
    }
    EXPECT_GT(lastStrength, 0);
}

TEST(ClickHighlight, PointerNearOrBeyondTheEdgesDrawsOnlyInside) {
    // The limits follow from the 40 x 30 frame: at x = 40 + kReach the nearest column, 39, is
    // kReach + 1 away, and at x = -kReach - 1 so is column 0. At (45, 35) the pointer is outside,
    // but its drawing still reaches in.
    const struct {
        int32_t x, y;
        bool touches;
    } cases[] = {
        {0, 0, true},
        {39, 29, true},
        {-5, 10, true},
        {45, 35, true},
        {-kReach - 1, 10, false},
        {40 + kReach, 10, false},
        {10, -kReach - 1, false},
        {10, 30 + kReach, false},
        {-100000, 100000, false},
    };
    for (const auto& c : cases) {
        Frame f(40, 30);
        DrawClickHighlight(f.Image(), c.x, c.y, true, 0);
        bool touched = false;
        for (int32_t y = 0; y < f.height; ++y) {
            for (int32_t x = 0; x < f.width; ++x) {
                touched = touched || !f.Untouched(x, y);
            }
            for (int32_t i = f.width * 4; i < f.stride; ++i) {
                ASSERT_EQ(f.bytes[static_cast<size_t>(y * f.stride + i)], Frame::kPad);
            }
        }
        EXPECT_EQ(touched, c.touches) << c.x << "," << c.y;
    }
}

TEST(ClickTracker, PressesSeenFromOneLookToTheNext) {
    // A look: time, button held, "went down since the last look".
    struct Look {
        uint32_t now;
        // The two are independent: a press and release between looks gives down false with
        // pressedSince true.
        bool down, pressedSince;
    };
    const struct {
        const char* what;
        std::vector<Look> looks;
        // The time at which the ring is asked for. The age counts from the look that noticed the
        // press: seen at 66 and asked at 100, it is 34. In the wrap case, unsigned subtraction
        // gives 0x20 - 0xFFFFFFF8 = 0x28.
        uint32_t at;
        bool ring;
        uint32_t age;
    } cases[] = {
        {"no press", {{0, false, false}, {66, false, false}}, 100, false, 0},
        {"held", {{0, false, false}, {66, true, true}}, 100, true, 34},
        {"a click shorter than a frame", {{0, false, false}, {66, false, true}}, 166, true, 100},
        {"held on is one press",
         {{0, false, false}, {66, true, true}, {133, true, false}, {200, true, false}},
         300,
         true,
         234},
        {"over after the ring's time",
         {{0, false, false}, {66, true, true}, {133, true, false}},
         66 + kRingMs,
         false,
         0},
        {"pressed again between looks", {{0, true, true}, {66, true, false}, {133, true, true}}, 150, true, 17},
        {"down seen without the system's bit", {{0, false, false}, {66, true, false}}, 70, true, 4},
        {"across the clock's wrap", {{0xFFFFFFF0u, false, false}, {0xFFFFFFF8u, true, true}}, 0x20, true, 0x28},
    };
    for (const auto& c : cases) {
        // A new tracker for each case, so no press carries over into the next.
        ClickTracker tracker;
        for (const Look& look : c.looks) {
            tracker.Look(look.now, look.down, look.pressedSince);
        }
        // No case expects this value, so an age left unwritten fails wherever a ring is due.
        uint32_t age = 12345;
        EXPECT_EQ(tracker.Ring(c.at, &age), c.ring) << c.what;
        if (c.ring) {
            EXPECT_EQ(age, c.age) << c.what;
        }
    }
}

} // namespace
