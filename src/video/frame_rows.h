// Turning a grabbed surface into a frame slot: the capture rectangle's rows, top-down in the
// surface, become bottom-up 32-bit BGRA rows of the slot in one pass; whatever part of the
// rectangle the surface or the display cannot supply is black. Pure.
#pragma once

#include "video/capture_rect.h"

#include <cstddef>
#include <cstdint>

// How a surface stores one pixel: 16, 24 or 32 bits with the given channel masks.
struct PixelLayout {
    int32_t bitsPerPixel;
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;

    bool IsSupported() const;
};

// Blue, green, red, fourth byte: the layout of 32-bit BI_RGB frames and of the A8R8G8B8 and
// X8R8G8B8 surfaces.
constexpr PixelLayout kBgra32Layout{32, 0x00FF0000, 0x0000FF00, 0x000000FF};

// A locked surface: `pixels` is its top-left pixel, which shows the screen point `origin`.
struct SurfaceView {
    const uint8_t* pixels;
    int32_t pitch; // bytes from one row to the next
    int32_t width;
    int32_t height;
    PixelLayout layout;
    int32_t originLeft;
    int32_t originTop;
};

// The screen rectangle that a grab can fill from the surface: capture, surface and display in
// common.
ScreenRect ReadableArea(const SurfaceView& surface, const ScreenRect& capture, const ScreenRect& display);

// Fills the slot (capture.height rows of capture.width * 4 bytes, bottom-up) from the surface.
// Reads only inside the surface and writes only inside the slot (slotBytes); returns false,
// writing nothing, when the slot is too small or the layout is not supported.
bool CopySurfaceToSlot(const SurfaceView& surface, const ScreenRect& capture, const ScreenRect& display, uint8_t* slot,
                       size_t slotBytes);

// Converts one row of pixels of a supported layout into BGRA (fourth byte 0 unless copied).
void ConvertRowToBgra(const uint8_t* source, const PixelLayout& layout, uint8_t* target, int32_t pixels);

// The raw pixel value of a colour in a layout (the bits of the masks only).
uint32_t EncodePixel(const PixelLayout& layout, uint8_t blue, uint8_t green, uint8_t red);

// Writes value into every pixel of `area` (screen coordinates) that lies on the surface.
void FillSurfaceArea(uint8_t* pixels, int32_t pitch, int32_t width, int32_t height, const PixelLayout& layout,
                     int32_t originLeft, int32_t originTop, const ScreenRect& area, uint32_t value);
