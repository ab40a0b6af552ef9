// BGR(A) to I420 with 2x2 box-filtered chroma (centred siting, which the stream signals). Each
// pass takes two picture rows, so every source byte is read once and the flip costs nothing.
#include "codec/bgr_to_i420.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#define VANT_HAVE_SSE2 1
#endif

ColourFactors MakeColourFactors(ColourMatrix matrix, bool fullRange) {
    const double kr = matrix == ColourMatrix::bt709 ? 0.2126 : 0.299;
    const double kb = matrix == ColourMatrix::bt709 ? 0.0722 : 0.114;
    const double yScale = fullRange ? 1.0 : 219.0 / 255.0;
    const double cScale = fullRange ? 1.0 : 224.0 / 255.0;
    const double yOffset = fullRange ? 0.0 : 16.0;
    auto q15 = [](double v) { return int32_t(std::lround(v * 32768.0)); };
    auto q13 = [](double v) { return int32_t(std::lround(v * 8192.0)); }; // a block sum is 4 samples

    ColourFactors f{};
    f.yR = q15(yScale * kr);
    f.yB = q15(yScale * kb);
    f.yG = q15(yScale) - f.yR - f.yB; // white must give exactly the top of the range
    f.yBias = q15(yOffset) + (1 << 14);
    f.uB = q13(cScale * 0.5);
    f.uR = q13(-cScale * kr / (2 * (1 - kb)));
    f.uG = -f.uB - f.uR; // every grey gives exactly 128
    f.vR = q13(cScale * 0.5);
    f.vB = q13(-cScale * kb / (2 * (1 - kr)));
    f.vG = -f.vR - f.vB;
    f.cBias = (128 << 15) + (1 << 14);
    return f;
}

namespace {

struct RowPair {
    const uint8_t* top;
    const uint8_t* bottom;
    uint8_t* yTop;
    uint8_t* yBottom;
    uint8_t* u;
    uint8_t* v;
};

// Picture rows row and row + 1 (top-down), wherever the frame keeps them.
inline RowPair RowPairAt(const BgrFrame& src, const I420Planes& dst, int row) {
    const int topIndex = src.bottomUp ? src.height - 1 - row : row;
    const int bottomIndex = src.bottomUp ? topIndex - 1 : topIndex + 1;
    uint8_t* yTop = dst.y + std::ptrdiff_t(row) * dst.strideY;
    return RowPair{src.pixels + std::ptrdiff_t(topIndex) * src.rowBytes,
                   src.pixels + std::ptrdiff_t(bottomIndex) * src.rowBytes,
                   yTop,
                   yTop + dst.strideY,
                   dst.u + std::ptrdiff_t(row / 2) * dst.strideU,
                   dst.v + std::ptrdiff_t(row / 2) * dst.strideV};
}

inline uint8_t Clamp8(int32_t v) {
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Plain path for pixels [x0, width) of one row pair.
void ConvertTail(const uint8_t* top, const uint8_t* bottom, int bpp, int x0, int width, uint8_t* yTop, uint8_t* yBottom,
                 uint8_t* u, uint8_t* v, const ColourFactors& f) {
    for (int x = x0; x < width; x += 2) {
        int32_t sb = 0, sg = 0, sr = 0;
        const uint8_t* rows[2] = {top, bottom};
        uint8_t* lumaRows[2] = {yTop, yBottom};
        for (int r = 0; r < 2; ++r) {
            for (int dx = 0; dx < 2; ++dx) {
                const uint8_t* p = rows[r] + (x + dx) * bpp;
                lumaRows[r][x + dx] = Clamp8((f.yB * p[0] + f.yG * p[1] + f.yR * p[2] + f.yBias) >> 15);
                sb += p[0];
                sg += p[1];
                sr += p[2];
            }
        }
        u[x / 2] = Clamp8((f.uB * sb + f.uG * sg + f.uR * sr + f.cBias) >> 15);
        v[x / 2] = Clamp8((f.vB * sb + f.vG * sg + f.vR * sr + f.cBias) >> 15);
    }
}

#if defined(__SSE2__)

// Four pixels as B G R x bytes in each 32-bit lane.
template <int Bpp> inline __m128i Load4(const uint8_t* p);

template <> inline __m128i Load4<4>(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

template <> inline __m128i Load4<3>(const uint8_t* p) {
    // Reads 16 bytes for 12: the caller keeps 4 readable bytes after the last pixel. Lane i
    // takes bytes 3i..3i+2, found in lane i of the vector moved up by i bytes.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i m0 = _mm_setr_epi32(0x00FFFFFF, 0, 0, 0);
    const __m128i m1 = _mm_setr_epi32(0, 0x00FFFFFF, 0, 0);
    const __m128i m2 = _mm_setr_epi32(0, 0, 0x00FFFFFF, 0);
    const __m128i m3 = _mm_setr_epi32(0, 0, 0, 0x00FFFFFF);
    __m128i r = _mm_and_si128(v, m0);
    r = _mm_or_si128(r, _mm_and_si128(_mm_slli_si128(v, 1), m1));
    r = _mm_or_si128(r, _mm_and_si128(_mm_slli_si128(v, 2), m2));
    return _mm_or_si128(r, _mm_and_si128(_mm_slli_si128(v, 3), m3));
}

struct SimdFactors {
    __m128i yBR, yG, yBias, uBR, uG, vBR, vG, cBias, lowBytes;
    explicit SimdFactors(const ColourFactors& f)
        : yBR(Pair(f.yB, f.yR)), yG(Pair(f.yG, 0)), yBias(_mm_set1_epi32(f.yBias)), uBR(Pair(f.uB, f.uR)),
          uG(Pair(f.uG, 0)), vBR(Pair(f.vB, f.vR)), vG(Pair(f.vG, 0)), cBias(_mm_set1_epi32(f.cBias)),
          lowBytes(_mm_set1_epi16(0x00FF)) {}
    static __m128i Pair(int32_t low, int32_t high) {
        return _mm_set1_epi32(int32_t(uint32_t(low & 0xFFFF) | uint32_t(high) << 16));
    }
};

// Luma of four pixels, 32-bit lanes; br holds (B, R) and ga (G, x) as 16-bit pairs.
inline __m128i Luma4(__m128i br, __m128i ga, const SimdFactors& k) {
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(br, k.yBR), _mm_madd_epi16(ga, k.yG));
    return _mm_srai_epi32(_mm_add_epi32(sum, k.yBias), 15);
}

inline __m128i Chroma4(__m128i br, __m128i ga, __m128i fBR, __m128i fG, const SimdFactors& k) {
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(br, fBR), _mm_madd_epi16(ga, fG));
    return _mm_srai_epi32(_mm_add_epi32(sum, k.cBias), 15);
}

// Adds horizontal neighbours: 16-bit pair of pixel 2i and 2i+1 into 32-bit lane 2i.
inline __m128i PairSum(__m128i v) {
    return _mm_add_epi16(v, _mm_srli_epi64(v, 32));
}

// Lanes 0 and 2 of a and of b, in that order.
inline __m128i EvenLanes(__m128i a, __m128i b) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

// Sixteen pixels of a row pair per step; returns the first pixel left for the plain path.
template <int Bpp>
int ConvertRowPairSimd(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* yTop, uint8_t* yBottom,
                       uint8_t* u, uint8_t* v, const SimdFactors& k) {
    // 24-bit loads read 4 bytes past their 12; stop while those still lie inside the row.
    const int limit = Bpp == 4 ? width - 16 : width - 18;
    int x = 0;
    for (; x <= limit; x += 16) {
        __m128i br[2][4], ga[2][4];
        const uint8_t* rows[2] = {top + x * Bpp, bottom + x * Bpp};
        uint8_t* luma[2] = {yTop + x, yBottom + x};
        for (int r = 0; r < 2; ++r) {
            __m128i y32[4];
            for (int i = 0; i < 4; ++i) {
                const __m128i px = Load4<Bpp>(rows[r] + 4 * i * Bpp);
                br[r][i] = _mm_and_si128(px, k.lowBytes);
                ga[r][i] = _mm_srli_epi16(px, 8);
                y32[i] = Luma4(br[r][i], ga[r][i], k);
            }
            const __m128i y16a = _mm_packs_epi32(y32[0], y32[1]);
            const __m128i y16b = _mm_packs_epi32(y32[2], y32[3]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(luma[r]), _mm_packus_epi16(y16a, y16b));
        }
        __m128i brBlocks[2], gaBlocks[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i br0 = PairSum(_mm_add_epi16(br[0][2 * h], br[1][2 * h]));
            const __m128i br1 = PairSum(_mm_add_epi16(br[0][2 * h + 1], br[1][2 * h + 1]));
            const __m128i ga0 = PairSum(_mm_add_epi16(ga[0][2 * h], ga[1][2 * h]));
            const __m128i ga1 = PairSum(_mm_add_epi16(ga[0][2 * h + 1], ga[1][2 * h + 1]));
            brBlocks[h] = EvenLanes(br0, br1);
            gaBlocks[h] = EvenLanes(ga0, ga1);
        }
        const __m128i u16 = _mm_packs_epi32(Chroma4(brBlocks[0], gaBlocks[0], k.uBR, k.uG, k),
                                            Chroma4(brBlocks[1], gaBlocks[1], k.uBR, k.uG, k));
        const __m128i v16 = _mm_packs_epi32(Chroma4(brBlocks[0], gaBlocks[0], k.vBR, k.vG, k),
                                            Chroma4(brBlocks[1], gaBlocks[1], k.vBR, k.vG, k));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), _mm_packus_epi16(u16, u16));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_packus_epi16(v16, v16));
    }
    return x;
}

// The same steps on 256-bit vectors, 32 pixels of a row pair per step. Packing works within
// 128-bit halves, so the results are put back in order with one permute per store.
#define VANT_AVX2 __attribute__((target("avx2")))

template <int Bpp> VANT_AVX2 inline __m256i Load8(const uint8_t* p) {
    if (Bpp == 4) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load4<3>(p)), Load4<3>(p + 12), 1);
}

VANT_AVX2 inline __m256i Pair8(int32_t low, int32_t high) {
    return _mm256_set1_epi32(int32_t(uint32_t(low & 0xFFFF) | uint32_t(high) << 16));
}

VANT_AVX2 inline __m256i EvenLanes8(__m256i a, __m256i b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

VANT_AVX2 inline __m256i PairSum8(__m256i x) {
    return _mm256_add_epi16(x, _mm256_srli_epi64(x, 32));
}

struct Avx2Factors {
    __m256i yBR, yG, yBias, uBR, uG, vBR, vG, cBias, lowBytes, lumaOrder, blockOrder;
};

VANT_AVX2 inline Avx2Factors MakeAvx2Factors(const ColourFactors& f) {
    return Avx2Factors{Pair8(f.yB, f.yR),
                       Pair8(f.yG, 0),
                       _mm256_set1_epi32(f.yBias),
                       Pair8(f.uB, f.uR),
                       Pair8(f.uG, 0),
                       Pair8(f.vB, f.vR),
                       Pair8(f.vG, 0),
                       _mm256_set1_epi32(f.cBias),
                       _mm256_set1_epi16(0x00FF),
                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7),
                       _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7)};
}

// Chroma of eight blocks, which evenLanes left in the order 0 1 4 5 | 2 3 6 7, put in order.
VANT_AVX2 inline __m256i Chroma8(__m256i br, __m256i ga, __m256i fBR, __m256i fG, const Avx2Factors& k) {
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(br, fBR), _mm256_madd_epi16(ga, fG));
    return _mm256_permutevar8x32_epi32(_mm256_srai_epi32(_mm256_add_epi32(sum, k.cBias), 15), k.blockOrder);
}

VANT_AVX2 inline void StoreChroma16(uint8_t* to, __m256i a, __m256i b, const Avx2Factors& k) {
    const __m256i c16 = _mm256_packs_epi32(a, b);
    const __m256i c8 = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(c16, c16), k.lumaOrder);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(c8));
}

template <int Bpp>
VANT_AVX2 int ConvertRowPairAvx2(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* yTop, uint8_t* yBottom,
                                 uint8_t* u, uint8_t* v, const Avx2Factors& k) {
    const int limit = Bpp == 4 ? width - 32 : width - 34;
    int x = 0;
    for (; x <= limit; x += 32) {
        __m256i br[2][4], ga[2][4];
        const uint8_t* rows[2] = {top + x * Bpp, bottom + x * Bpp};
        uint8_t* luma[2] = {yTop + x, yBottom + x};
        for (int r = 0; r < 2; ++r) {
            __m256i y32[4];
            for (int i = 0; i < 4; ++i) {
                const __m256i px = Load8<Bpp>(rows[r] + 8 * i * Bpp);
                br[r][i] = _mm256_and_si256(px, k.lowBytes);
                ga[r][i] = _mm256_srli_epi16(px, 8);
                const __m256i sum =
                    _mm256_add_epi32(_mm256_madd_epi16(br[r][i], k.yBR), _mm256_madd_epi16(ga[r][i], k.yG));
                y32[i] = _mm256_srai_epi32(_mm256_add_epi32(sum, k.yBias), 15);
            }
            const __m256i y8 =
                _mm256_packus_epi16(_mm256_packs_epi32(y32[0], y32[1]), _mm256_packs_epi32(y32[2], y32[3]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(luma[r]), _mm256_permutevar8x32_epi32(y8, k.lumaOrder));
        }
        __m256i brBlocks[2], gaBlocks[2];
        for (int h = 0; h < 2; ++h) {
            brBlocks[h] = EvenLanes8(PairSum8(_mm256_add_epi16(br[0][2 * h], br[1][2 * h])),
                                     PairSum8(_mm256_add_epi16(br[0][2 * h + 1], br[1][2 * h + 1])));
            gaBlocks[h] = EvenLanes8(PairSum8(_mm256_add_epi16(ga[0][2 * h], ga[1][2 * h])),
                                     PairSum8(_mm256_add_epi16(ga[0][2 * h + 1], ga[1][2 * h + 1])));
        }
        StoreChroma16(u + x / 2, Chroma8(brBlocks[0], gaBlocks[0], k.uBR, k.uG, k),
                      Chroma8(brBlocks[1], gaBlocks[1], k.uBR, k.uG, k), k);
        StoreChroma16(v + x / 2, Chroma8(brBlocks[0], gaBlocks[0], k.vBR, k.vG, k),
                      Chroma8(brBlocks[1], gaBlocks[1], k.vBR, k.vG, k), k);
    }
    return x;
}

// SSE2 from pixel x0 of the row pair on, then the plain path for the tail.
inline void FinishRowPair(const BgrFrame& src, const RowPair& p, int x0, const ColourFactors& f, const SimdFactors& k) {
    const int bpp = src.bytesPerPixel;
    const int done = bpp == 4 ? ConvertRowPairSimd<4>(p.top + x0 * 4, p.bottom + x0 * 4, src.width - x0, p.yTop + x0,
                                                      p.yBottom + x0, p.u + x0 / 2, p.v + x0 / 2, k)
                              : ConvertRowPairSimd<3>(p.top + x0 * 3, p.bottom + x0 * 3, src.width - x0, p.yTop + x0,
                                                      p.yBottom + x0, p.u + x0 / 2, p.v + x0 / 2, k);
    ConvertTail(p.top, p.bottom, bpp, x0 + done, src.width, p.yTop, p.yBottom, p.u, p.v, f);
}

VANT_AVX2 void ConvertFrameAvx2(const BgrFrame& src, const I420Planes& dst, const ColourFactors& f,
                                const SimdFactors& k) {
    const Avx2Factors a = MakeAvx2Factors(f);
    for (int row = 0; row < src.height; row += 2) {
        const RowPair p = RowPairAt(src, dst, row);
        const int x = src.bytesPerPixel == 4
                          ? ConvertRowPairAvx2<4>(p.top, p.bottom, src.width, p.yTop, p.yBottom, p.u, p.v, a)
                          : ConvertRowPairAvx2<3>(p.top, p.bottom, src.width, p.yTop, p.yBottom, p.u, p.v, a);
        FinishRowPair(src, p, x, f, k);
    }
}

bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

#endif

} // namespace

bool ConversionPathAvailable(ConversionPath path) {
    switch (path) {
    case ConversionPath::fastest:
    case ConversionPath::plain:
        return true;
#if defined(VANT_HAVE_SSE2)
    case ConversionPath::sse2:
        return true;
    case ConversionPath::avx2:
        return HasAvx2();
#endif
    default:
        return false;
    }
}

void ConvertBgrToI420(const BgrFrame& src, const I420Planes& dst, const ColourFactors& factors, ConversionPath path) {
#if defined(VANT_HAVE_SSE2)
    if (path == ConversionPath::fastest || (path == ConversionPath::avx2 && !HasAvx2())) {
        path = HasAvx2() ? ConversionPath::avx2 : ConversionPath::sse2;
    }
    const SimdFactors k(factors);
    if (path == ConversionPath::avx2) {
        ConvertFrameAvx2(src, dst, factors, k);
        return;
    }
    if (path == ConversionPath::sse2) {
        for (int row = 0; row < src.height; row += 2) {
            FinishRowPair(src, RowPairAt(src, dst, row), 0, factors, k);
        }
        return;
    }
#endif
    (void)path;
    for (int row = 0; row < src.height; row += 2) {
        const RowPair p = RowPairAt(src, dst, row);
        ConvertTail(p.top, p.bottom, src.bytesPerPixel, 0, src.width, p.yTop, p.yBottom, p.u, p.v, factors);
    }
}

BgrFrame BgrRowBand(const BgrFrame& src, int firstRow, int rows) {
    // Bottom-up, the band's first row in memory is its bottom row: the picture row just above the
    // rows after the band.
    const int firstInMemory = src.bottomUp ? src.height - firstRow - rows : firstRow;
    BgrFrame band = src;
    band.pixels = src.pixels + std::ptrdiff_t(firstInMemory) * src.rowBytes;
    band.height = rows;
    return band;
}

I420Planes I420RowBand(const I420Planes& dst, int firstRow) {
    I420Planes band = dst;
    band.y = dst.y + std::ptrdiff_t(firstRow) * dst.strideY;
    band.u = dst.u + std::ptrdiff_t(firstRow / 2) * dst.strideU;
    band.v = dst.v + std::ptrdiff_t(firstRow / 2) * dst.strideV;
    return band;
}

int ChooseConversionBands(int processors, int width, int height) {
    // A 3840x2160 frame took 12 ms on one thread under Wine, 1920x1080 about 2.5 ms; a helper's
    // wake costs a trip to the Wine server, worth it only for a band of a few ms.
    constexpr int64_t kPixelsPerBand = 1500000;
    constexpr int kMostBands = 4;
    const int64_t pixels = int64_t(width > 0 ? width : 0) * int64_t(height > 0 ? height : 0);
    int64_t bands = pixels / kPixelsPerBand;
    const int most = std::min(processors < 1 ? 1 : processors, kMostBands);
    bands = std::min<int64_t>(bands, most);
    // A band is at least two rows.
    bands = std::min<int64_t>(bands, height / 2);
    return bands < 1 ? 1 : int(bands);
}
