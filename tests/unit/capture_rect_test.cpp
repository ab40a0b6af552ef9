// The capture rectangle (whole display, region interior, even sizes), its clipping against
// surface, display and the virtual screen of several monitors, and the row copy into bottom-up BGRA frame slots from
// 32-, 24- and 16-bit surfaces, with black where nothing can be read.
#include "video/capture_rect.h"
#include "video/frame_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void ExpectRect(const ScreenRect& r, int32_t left, int32_t top, int32_t width, int32_t height) {
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.width, width);
    EXPECT_EQ(r.height, height);
}

TEST(CaptureRect, WholeDisplayAndRegionInterior) {
    ExpectRect(WholeDisplayRect(1366, 768), 0, 0, 1366, 768);
    ExpectRect(WholeDisplayRect(1367, 769), 0, 0, 1366, 768);
    // A new region frame: 600 x 400 at (100, 100).
    ExpectRect(RegionInteriorRect(100, 100, 700, 500), 105, 105, 590, 390);
    // 601 x 401 at (10, 20): interior 591 x 391, recorded as 590 x 390 at (15, 25).
    ExpectRect(RegionInteriorRect(10, 20, 611, 421), 15, 25, 590, 390);
    // Not clipped to the display: a frame partly off the screen keeps its place and size.
    ExpectRect(RegionInteriorRect(-200, 600, 400, 1000), -195, 605, 590, 390);
    // A frame no larger than its band has an empty interior, never a negative size.
    ExpectRect(RegionInteriorRect(50, 50, 58, 61), 55, 55, 0, 0);
}

TEST(CaptureRect, EvenSizesAreNeverRoundedUp) {
    const int32_t cases[][2] = {{0, 0},     {1, 0},  {2, 2},  {3, 2},
                                {591, 590}, {-1, 0}, {-4, 0}, {INT32_MAX, INT32_MAX - 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(EvenSize(c[0]), c[1]) << c[0];
    }
}

TEST(CaptureRect, Intersection) {
    ScreenRect display{0, 0, 1366, 768};
    ExpectRect(Intersect({105, 105, 590, 390}, display), 105, 105, 590, 390);
    ExpectRect(Intersect({1000, 500, 590, 390}, display), 1000, 500, 366, 268);
    ExpectRect(Intersect({-100, -50, 590, 390}, display), 0, 0, 490, 340);
    ExpectRect(Intersect({2000, 100, 50, 50}, display), 2000, 100, 0, 0);
    ExpectRect(Intersect({INT32_MAX - 10, 0, INT32_MAX, 10}, {0, 0, INT32_MAX, 10}), INT32_MAX - 10, 0, 10, 10);
}

// A top-down surface whose pixel at (x, y) encodes its own position: blue = x, green = y,
// red = 0x80, with `pad` spare bytes at the end of each row.
struct TestSurface {
    int32_t width, height, pitch;
    std::vector<uint8_t> bytes;
    TestSurface(int32_t w, int32_t h, int32_t pad = 8) : width(w), height(h), pitch(w * 4 + pad) {
        bytes.assign(static_cast<size_t>(pitch) * h, 0xEE);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* p = &bytes[static_cast<size_t>(y) * pitch + x * 4];
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(y);
                p[2] = 0x80;
                p[3] = 0xFF;
            }
        }
    }
    SurfaceView View(int32_t originLeft, int32_t originTop) const {
        return SurfaceView{bytes.data(), pitch, width, height, kBgra32Layout, originLeft, originTop};
    }
};

// The slot pixel at capture column x, capture row y (top-down), from bottom-up rows.
const uint8_t* SlotPixel(const std::vector<uint8_t>& slot, const ScreenRect& capture, int32_t x, int32_t y) {
    return &slot[(static_cast<size_t>(capture.height - 1 - y) * capture.width + x) * 4];
}

bool IsBlack(const uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

TEST(FrameRows, WholeDisplaySurfaceToBottomUpSlot) {
    TestSurface surface(64, 40);
    ScreenRect display{0, 0, 64, 40};
    ScreenRect capture{10, 5, 20, 12};
    std::vector<uint8_t> slot(capture.width * capture.height * 4, 0x55);
    ASSERT_TRUE(CopySurfaceToSlot(surface.View(0, 0), capture, display, slot.data(), slot.size()));
    for (int32_t y = 0; y < capture.height; ++y) {
        for (int32_t x = 0; x < capture.width; ++x) {
            const uint8_t* p = SlotPixel(slot, capture, x, y);
            ASSERT_EQ(p[0], 10 + x);
            ASSERT_EQ(p[1], 5 + y);
            ASSERT_EQ(p[2], 0x80);
        }
    }
    // The top row of the capture rectangle is the last row of the slot.
    EXPECT_EQ(slot[(capture.height - 1) * capture.width * 4 + 1], 5);
}

// A second monitor of 1280 x 1024 left of the 1366 x 768 primary, its top 256 pixels above the
// primary's: the virtual screen begins at (-1280, -256).
TEST(CaptureRect, VirtualScreenLeftOfAndAboveThePrimary) {
    const ScreenRect virtualScreen{-1280, -256, 1280 + 1366, 1024};
    const ScreenRect area = DisplayArea(virtualScreen, 1366, 768);
    ExpectRect(area, -1280, -256, 2646, 1024);
    // No virtual screen from the system: the primary display.
    ExpectRect(DisplayArea({0, 0, 0, 0}, 1366, 768), 0, 0, 1366, 768);

    struct Case {
        ScreenRect capture;
        ScreenRect recorded; // the part that is read from the screen
    };
    const Case cases[] = {
        {{-1000, -200, 590, 390}, {-1000, -200, 590, 390}}, // wholly on the second monitor
        {{-300, 100, 590, 390}, {-300, 100, 590, 390}},     // across both monitors
        {{-1400, -300, 590, 390}, {-1280, -256, 470, 346}}, // past the virtual screen's top left
        {{1000, 600, 590, 390}, {1000, 600, 366, 168}},     // past the primary's bottom right
        {{-2000, 0, 100, 100}, {-2000, 0, 0, 0}},           // wholly outside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.capture.left << "," << c.capture.top);
        ScreenRect part = Intersect(c.capture, area);
        ExpectRect(part, c.recorded.left, c.recorded.top, c.recorded.width, c.recorded.height);

        // A surface of the capture size at the rectangle's origin (as GDI copies it): what lies
        // on the virtual screen keeps its pixels, the rest is black.
        const ScreenRect& capture = c.capture;
        TestSurface surface(capture.width, capture.height);
        std::vector<uint8_t> slot(static_cast<size_t>(capture.width) * capture.height * 4, 0x55);
        ASSERT_TRUE(
            CopySurfaceToSlot(surface.View(capture.left, capture.top), capture, area, slot.data(), slot.size()));
        int32_t read = 0;
        for (int32_t y = 0; y < capture.height; ++y) {
            for (int32_t x = 0; x < capture.width; ++x) {
                int32_t sx = capture.left + x, sy = capture.top + y;
                bool inside =
                    sx >= part.left && sx < part.left + part.width && sy >= part.top && sy < part.top + part.height;
                const uint8_t* p = SlotPixel(slot, capture, x, y);
                if (inside) {
                    ASSERT_EQ(p[0], static_cast<uint8_t>(x));
                    ASSERT_EQ(p[1], static_cast<uint8_t>(y));
                    ++read;
                } else {
                    ASSERT_TRUE(IsBlack(p)) << sx << "," << sy;
                }
            }
        }
        EXPECT_EQ(read, part.width * part.height);
    }
}

TEST(FrameRows, RectanglePastTheDisplayKeepsItsSizeWithBlackOutside) {
    struct Case {
        ScreenRect capture;
    };
    const Case cases[] = {
        {{50, 30, 20, 16}},   // past the right and bottom edges
        {{-6, -4, 20, 16}},   // past the left and top edges
        {{-10, -10, 84, 60}}, // larger than the display on every side
        {{100, 100, 8, 8}},   // entirely off the display
    };
    TestSurface surface(64, 40, 0); // no row padding: a read past a row would be out of bounds
    ScreenRect display{0, 0, 64, 40};
    for (const Case& c : cases) {
        const ScreenRect& capture = c.capture;
        std::vector<uint8_t> slot(static_cast<size_t>(capture.width) * capture.height * 4, 0x55);
        ASSERT_TRUE(CopySurfaceToSlot(surface.View(0, 0), capture, display, slot.data(), slot.size()));
        for (int32_t y = 0; y < capture.height; ++y) {
            for (int32_t x = 0; x < capture.width; ++x) {
                int32_t sx = capture.left + x, sy = capture.top + y;
                const uint8_t* p = SlotPixel(slot, capture, x, y);
                bool inside = sx >= 0 && sy >= 0 && sx < 64 && sy < 40;
                if (inside) {
                    ASSERT_EQ(p[0], sx) << capture.left << "," << capture.top;
                    ASSERT_EQ(p[1], sy);
                } else {
                    ASSERT_TRUE(IsBlack(p)) << sx << "," << sy;
                }
            }
        }
    }
}

TEST(FrameRows, CaptureSizedSurfaceAtTheRectangleOrigin) {
    // DirectDraw and GDI surfaces hold the capture rectangle only; the part off the display is
    // black even though the surface covers it.
    ScreenRect capture{1350, 700, 32, 20};
    ScreenRect display{0, 0, 1366, 768};
    TestSurface surface(capture.width, capture.height);
    std::vector<uint8_t> slot(capture.width * capture.height * 4);
    ASSERT_TRUE(CopySurfaceToSlot(surface.View(capture.left, capture.top), capture, display, slot.data(), slot.size()));
    for (int32_t y = 0; y < capture.height; ++y) {
        for (int32_t x = 0; x < capture.width; ++x) {
            const uint8_t* p = SlotPixel(slot, capture, x, y);
            if (capture.left + x < 1366) {
                ASSERT_EQ(p[0], x);
                ASSERT_EQ(p[1], y);
            } else {
                ASSERT_TRUE(IsBlack(p));
            }
        }
    }
}

TEST(FrameRows, SixteenAndTwentyFourBitSurfacesBecomeBgra) {
    const PixelLayout rgb565{16, 0xF800, 0x07E0, 0x001F};
    const PixelLayout rgb555{16, 0x7C00, 0x03E0, 0x001F};
    const PixelLayout rgb24{24, 0xFF0000, 0x00FF00, 0x0000FF};
    struct Colour {
        uint8_t b, g, r;
    };
    const Colour colours[] = {{0, 0, 0}, {255, 255, 255}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {128, 64, 200}};
    for (const PixelLayout& layout : {rgb565, rgb555, rgb24, kBgra32Layout}) {
        int bytes = layout.bitsPerPixel / 8;
        std::vector<uint8_t> row(sizeof(colours) / sizeof(colours[0]) * bytes);
        int i = 0;
        for (const Colour& c : colours) {
            uint32_t raw = EncodePixel(layout, c.b, c.g, c.r);
            for (int k = 0; k < bytes; ++k) {
                row[i * bytes + k] = static_cast<uint8_t>(raw >> (8 * k));
            }
            ++i;
        }
        int32_t n = i;
        SurfaceView view{row.data(), static_cast<int32_t>(row.size()), n, 1, layout, 0, 0};
        ScreenRect capture{0, 0, n, 1};
        std::vector<uint8_t> slot(n * 4);
        ASSERT_TRUE(CopySurfaceToSlot(view, capture, capture, slot.data(), slot.size()));
        // Lossy only by the layout's precision (5 bits: within 8 steps).
        int tolerance = layout.bitsPerPixel == 16 ? 8 : 0;
        for (int32_t x = 0; x < n; ++x) {
            EXPECT_NEAR(slot[x * 4 + 0], colours[x].b, tolerance) << layout.bitsPerPixel;
            EXPECT_NEAR(slot[x * 4 + 1], colours[x].g, tolerance) << layout.bitsPerPixel;
            EXPECT_NEAR(slot[x * 4 + 2], colours[x].r, tolerance) << layout.bitsPerPixel;
        }
        // Full-scale channels stay full scale.
        EXPECT_EQ(slot[1 * 4 + 0], 255);
    }
}

TEST(FrameRows, RefusesWhatItCannotDoSafely) {
    TestSurface surface(16, 16);
    ScreenRect capture{0, 0, 16, 16};
    std::vector<uint8_t> slot(16 * 16 * 4 - 1, 0x55);
    EXPECT_FALSE(CopySurfaceToSlot(surface.View(0, 0), capture, capture, slot.data(), slot.size()));
    EXPECT_EQ(slot.front(), 0x55);
    SurfaceView paletted = surface.View(0, 0);
    paletted.layout = PixelLayout{8, 0xE0, 0x1C, 0x03};
    std::vector<uint8_t> room(16 * 16 * 4);
    EXPECT_FALSE(CopySurfaceToSlot(paletted, capture, capture, room.data(), room.size()));
    // No surface at all: the slot is black.
    SurfaceView none = surface.View(0, 0);
    none.pixels = nullptr;
    ASSERT_TRUE(CopySurfaceToSlot(none, capture, capture, room.data(), room.size()));
    EXPECT_TRUE(IsBlack(&room[0]) && IsBlack(&room[room.size() - 4]));
}

} // namespace
