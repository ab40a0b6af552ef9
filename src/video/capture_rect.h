// The capture rectangle of a recording (the whole display, or the region frame's interior) with
// its sizes made even, and its clipping against what a surface and the display can supply.
// Pure: the recording thread and the grabbers share it, and it is tested natively.
#pragma once

#include <cstdint>

struct ScreenRect {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;

    bool IsEmpty() const { return width <= 0 || height <= 0; }
};

// Width of the region frame's band, which is never recorded.
constexpr int32_t kRegionFrameBand = 5;

// An odd size becomes one less; a size is never rounded up, and one below 0 becomes 0.
int32_t EvenSize(int32_t size);

// The whole display: (0, 0) with the display's size, made even.
ScreenRect WholeDisplayRect(int32_t displayWidth, int32_t displayHeight);

// The hollow interior of the region frame whose window rectangle is given (screen
// coordinates), made even. Not clipped to the display.
ScreenRect RegionInteriorRect(int32_t left, int32_t top, int32_t right, int32_t bottom);

// The part of the screen a capture rectangle is clipped to: the virtual screen (every monitor;
// its origin lies left of or above the primary's when a monitor does), or the primary display
// at (0, 0) when the system gives no virtual screen.
ScreenRect DisplayArea(const ScreenRect& virtualScreen, int32_t primaryWidth, int32_t primaryHeight);

// The common part of two rectangles; empty (0 x 0 at a's origin) when they do not meet.
// Computed in 64 bits: no overflow from rectangles near the ends of the 32-bit range.
ScreenRect Intersect(const ScreenRect& a, const ScreenRect& b);
