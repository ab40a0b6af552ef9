// Conversion of uncompressed BGR(A) frames (24 or 32 bits, bottom-up or top-down rows) to the
// I420 planes the encoder codes, in one pass with the row flip folded in. SSE2 where the
// compiler targets it, the same integer arithmetic in plain C++ elsewhere and for row tails.
#pragma once

#include <cstdint>

enum class ColourMatrix : uint8_t {
    bt709 = 0,
    bt601 = 1,
};

struct I420Planes {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int strideY;
    int strideU;
    int strideV;
};

// Fixed-point factors: luma in 1/32768 per 8-bit sample, chroma in 1/32768 per sum of a 2x2 block.
struct ColourFactors {
    int32_t yB, yG, yR, yBias;
    int32_t uB, uG, uR, vB, vG, vR, cBias;
};

ColourFactors MakeColourFactors(ColourMatrix matrix, bool fullRange);

struct BgrFrame {
    const uint8_t* pixels; // first row in memory
    int rowBytes;
    int bytesPerPixel; // 3 or 4
    bool bottomUp;     // the first row in memory is the bottom row of the picture
    int width;         // even
    int height;        // even
};

// Writes width x height luma and the half-size chroma planes. simd = false forces the plain path.
void ConvertBgrToI420(const BgrFrame& src, const I420Planes& dst, const ColourFactors& factors, bool simd = true);
