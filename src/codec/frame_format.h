// Which uncompressed frames the x264vfw driver takes, how their rows lie in memory, and how
// large a compressed frame can become. Pure arithmetic on the header fields, tested natively.
#pragma once

#include <cstdint>

// The fields of a BITMAPINFOHEADER that decide whether a frame can be compressed.
struct FrameFormat {
    uint32_t headerSize;
    int32_t width;
    int32_t height; // positive: rows bottom-up; negative: top-down
    uint16_t bitCount;
    uint32_t compression;
};

struct FrameLayout {
    int width;
    int height;
    int bytesPerPixel;
    int rowBytes; // rows are padded to whole 32-bit words
    bool bottomUp;
};

constexpr uint32_t kFourCCX264 = 'X' | '2' << 8 | '6' << 16 | uint32_t('4') << 24;
constexpr uint32_t kFourCCx264 = 'x' | '2' << 8 | '6' << 16 | uint32_t('4') << 24;
constexpr uint32_t kBiRgb = 0;
// Larger than any display; keeps every size below in 32 bits.
constexpr int kMaxFrameSide = 8192;

// Uncompressed BI_RGB, 24 or 32 bits, even width and height. Returns false for anything else.
bool DescribeFrame(const FrameFormat& format, FrameLayout* layout);

// Bytes an uncompressed frame of this layout occupies.
uint32_t FrameBytes(const FrameLayout& layout);

// Output bytes that no compressed frame of this size exceeds.
uint32_t CompressedFrameCapacity(int width, int height);
