// Conversion of uncompressed BGR(A) frames (24 or 32 bits, bottom-up or top-down rows) to the
// I420 planes the encoder codes, in one pass with the row flip folded in. AVX2 or SSE2 where the
// processor has them, the same integer arithmetic in plain C++ elsewhere and for row tails.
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

enum class ConversionPath {
    fastest, // AVX2 when the processor has it, else SSE2 where compiled in, else plain
    sse2,
    avx2,
    plain,
};

// Whether this build and processor can take the path.
bool ConversionPathAvailable(ConversionPath path);

// Writes width x height luma and the half-size chroma planes; every path gives the same bytes.
void ConvertBgrToI420(const BgrFrame& src, const I420Planes& dst, const ColourFactors& factors,
                      ConversionPath path = ConversionPath::fastest);

// Picture rows [firstRow, firstRow + rows) of a frame, and the planes' rows that they convert
// into (firstRow and rows even): bands converted one by one, in any order or at once on several
// threads, give the bytes of the whole frame converted in one call.
BgrFrame BgrRowBand(const BgrFrame& src, int firstRow, int rows);
I420Planes I420RowBand(const I420Planes& dst, int firstRow);

// How many bands of rows a frame is converted in at once, one thread each: one for frames up to
// about 1080p (a few ms), more for larger ones, never more than processors or four.
int ChooseConversionBands(int processors, int width, int height);
