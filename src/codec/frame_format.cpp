// Checks of the uncompressed input format and the output capacity of the x264vfw driver.
#include "codec/frame_format.h"

bool DescribeFrame(const FrameFormat& f, FrameLayout* layout) {
    if (f.headerSize < 40 || f.compression != kBiRgb || (f.bitCount != 24 && f.bitCount != 32)) {
        return false;
    }
    // Negate in 64 bits: INT32_MIN has no positive counterpart.
    const int64_t height = f.height < 0 ? -int64_t(f.height) : int64_t(f.height);
    if (f.width <= 0 || f.width > kMaxFrameSide || height == 0 || height > kMaxFrameSide || f.width % 2 != 0 ||
        height % 2 != 0) {
        return false;
    }
    layout->width = f.width;
    layout->height = int(height);
    layout->bytesPerPixel = f.bitCount / 8;
    layout->rowBytes = (f.width * f.bitCount + 31) / 32 * 4;
    layout->bottomUp = f.height > 0;
    return true;
}

uint32_t FrameBytes(const FrameLayout& layout) {
    return uint32_t(layout.rowBytes) * uint32_t(layout.height);
}

uint32_t CompressedFrameCapacity(int width, int height) {
    // A coded macroblock may not exceed 3200 bits (H.264 A.3.1: 128 + RawMbBits for 8-bit
    // 4:2:0), i.e. 400 bytes; twice that per macroblock, plus room for the parameter sets, the
    // encoder's SEI and slice headers, leaves a margin that no frame reaches.
    const uint32_t macroblocks = uint32_t((width + 15) / 16) * uint32_t((height + 15) / 16);
    return macroblocks * 800 + 64 * 1024;
}
