// Row copy from grabbed surfaces into bottom-up BGRA frame slots, and pixel conversion from 16-,
// 24- and 32-bit surfaces.
#include "video/frame_rows.h"

#include <algorithm>
#include <cstring>

namespace {

int BytesPerPixel(const PixelLayout& layout) {
    return layout.bitsPerPixel / 8;
}

struct Channel {
    int shift;
    int bits;
};

Channel ChannelOf(uint32_t mask) {
    Channel c{0, 0};
    if (mask == 0) {
        return c;
    }
    while ((mask & 1u) == 0) {
        mask >>= 1;
        ++c.shift;
    }
    while ((mask & 1u) != 0) {
        mask >>= 1;
        ++c.bits;
    }
    return c;
}

uint8_t Expand(uint32_t raw, Channel c) {
    uint32_t v = (raw >> c.shift) & ((c.bits >= 32) ? 0xFFFFFFFFu : ((1u << c.bits) - 1));
    if (c.bits >= 8) {
        return static_cast<uint8_t>(v >> (c.bits - 8));
    }
    uint32_t max = (1u << c.bits) - 1;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

uint32_t ReadPixel(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    }
    return v;
}

bool IsBgra32(const PixelLayout& layout) {
    return layout.bitsPerPixel == 32 && layout.redMask == kBgra32Layout.redMask &&
           layout.greenMask == kBgra32Layout.greenMask && layout.blueMask == kBgra32Layout.blueMask;
}

} // namespace

void ConvertRowToBgra(const uint8_t* source, const PixelLayout& layout, uint8_t* target, int32_t pixels) {
    if (IsBgra32(layout)) {
        std::memcpy(target, source, static_cast<size_t>(pixels) * 4);
        return;
    }
    int bytes = BytesPerPixel(layout);
    Channel red = ChannelOf(layout.redMask);
    Channel green = ChannelOf(layout.greenMask);
    Channel blue = ChannelOf(layout.blueMask);
    for (int32_t x = 0; x < pixels; ++x) {
        uint32_t raw = ReadPixel(source + static_cast<size_t>(x) * bytes, bytes);
        target[4 * x + 0] = Expand(raw, blue);
        target[4 * x + 1] = Expand(raw, green);
        target[4 * x + 2] = Expand(raw, red);
        target[4 * x + 3] = 0;
    }
}

namespace {

bool MaskFits(uint32_t mask, int bits) {
    return mask != 0 && (bits >= 32 || (mask >> bits) == 0);
}

} // namespace

bool PixelLayout::IsSupported() const {
    if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) {
        return false;
    }
    return MaskFits(redMask, bitsPerPixel) && MaskFits(greenMask, bitsPerPixel) && MaskFits(blueMask, bitsPerPixel);
}

ScreenRect ReadableArea(const SurfaceView& surface, const ScreenRect& capture, const ScreenRect& display) {
    ScreenRect onSurface{surface.originLeft, surface.originTop, surface.width, surface.height};
    return Intersect(Intersect(capture, onSurface), display);
}

bool CopySurfaceToSlot(const SurfaceView& surface, const ScreenRect& capture, const ScreenRect& display, uint8_t* slot,
                       size_t slotBytes) {
    if (capture.width < 0 || capture.height < 0 || !surface.layout.IsSupported()) {
        return false;
    }
    if (static_cast<uint64_t>(capture.width) * 4 * static_cast<uint64_t>(capture.height) > slotBytes) {
        return false;
    }
    size_t rowBytes = static_cast<size_t>(capture.width) * 4;
    ScreenRect area = ReadableArea(surface, capture, display);
    if (surface.pixels == nullptr) {
        area.width = 0;
    }
    // Columns and rows of the readable part within the capture rectangle.
    int32_t leftBlack = area.IsEmpty() ? capture.width : area.left - capture.left;
    int32_t firstRow = area.top - capture.top;
    int32_t bytes = BytesPerPixel(surface.layout);
    for (int32_t row = 0; row < capture.height; ++row) {
        uint8_t* target = slot + static_cast<size_t>(capture.height - 1 - row) * rowBytes;
        if (area.IsEmpty() || row < firstRow || row >= firstRow + area.height) {
            std::memset(target, 0, rowBytes);
            continue;
        }
        const uint8_t* source = surface.pixels +
                                static_cast<ptrdiff_t>(capture.top + row - surface.originTop) * surface.pitch +
                                static_cast<ptrdiff_t>(area.left - surface.originLeft) * bytes;
        std::memset(target, 0, static_cast<size_t>(leftBlack) * 4);
        ConvertRowToBgra(source, surface.layout, target + static_cast<size_t>(leftBlack) * 4, area.width);
        size_t done = static_cast<size_t>(leftBlack + area.width) * 4;
        std::memset(target + done, 0, rowBytes - done);
    }
    return true;
}

uint32_t EncodePixel(const PixelLayout& layout, uint8_t blue, uint8_t green, uint8_t red) {
    auto place = [](uint8_t value, uint32_t mask) {
        Channel c = ChannelOf(mask);
        if (c.bits == 0) {
            return 0u;
        }
        uint32_t v = c.bits <= 8 ? (static_cast<uint32_t>(value) >> (8 - c.bits))
                                 : (static_cast<uint32_t>(value) << (c.bits - 8));
        return (v << c.shift) & mask;
    };
    return place(red, layout.redMask) | place(green, layout.greenMask) | place(blue, layout.blueMask);
}

void FillSurfaceArea(uint8_t* pixels, int32_t pitch, int32_t width, int32_t height, const PixelLayout& layout,
                     int32_t originLeft, int32_t originTop, const ScreenRect& area, uint32_t value) {
    if (pixels == nullptr || !layout.IsSupported()) {
        return;
    }
    ScreenRect part = Intersect(area, ScreenRect{originLeft, originTop, width, height});
    if (part.IsEmpty()) {
        return;
    }
    int bytes = BytesPerPixel(layout);
    for (int32_t y = 0; y < part.height; ++y) {
        uint8_t* p = pixels + static_cast<ptrdiff_t>(part.top - originTop + y) * pitch +
                     static_cast<ptrdiff_t>(part.left - originLeft) * bytes;
        for (int32_t x = 0; x < part.width; ++x) {
            for (int i = 0; i < bytes; ++i) {
                p[x * bytes + i] = static_cast<uint8_t>(value >> (8 * i));
            }
        }
    }
}
