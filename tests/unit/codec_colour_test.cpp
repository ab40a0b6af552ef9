// BGR(A) to I420 conversion of the codec driver: against a floating-point reference for every
// input layout, SIMD against the plain path bit for bit, exact values for known colours, and
// buffers sized exactly so that the sanitizer sees any read past the last row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/bgr_to_i420.h"

namespace {

struct Layout {
    int width, height, bytesPerPixel;
    bool bottomUp;
};

// A picture whose every row and column differs, with flat areas and hard edges.
uint8_t Sample(int x, int y, int channel) {
    if ((x / 8 + y / 8) % 3 == 0) {
        return uint8_t(channel == 0 ? 200 : channel == 1 ? 40 : 90); // flat
    }
    return uint8_t((x * 7 + y * 13 + channel * 85 + (x * y) % 17) & 0xFF);
}

struct Frame {
    std::vector<uint8_t> pixels;
    int rowBytes;
};

Frame MakeFrame(const Layout& l) {
    Frame f;
    f.rowBytes = (l.width * l.bytesPerPixel * 8 + 31) / 32 * 4;
    f.pixels.assign(size_t(f.rowBytes) * l.height, 0x5A); // exactly the frame: no slack to read
    for (int y = 0; y < l.height; ++y) {
        uint8_t* row = f.pixels.data() + size_t(l.bottomUp ? l.height - 1 - y : y) * f.rowBytes;
        for (int x = 0; x < l.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                row[x * l.bytesPerPixel + c] = Sample(x, y, c);
            }
            if (l.bytesPerPixel == 4) {
                row[x * 4 + 3] = uint8_t(x * 31 + y); // whatever the grabber left there
            }
        }
    }
    return f;
}

struct Planes {
    Planes(int w, int h) : w(w), h(h), y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size()) {}
    I420Planes View() { return I420Planes{y.data(), u.data(), v.data(), w, w / 2, w / 2}; }
    int w, h;
    std::vector<uint8_t> y, u, v;
};

Planes Convert(const Layout& l, const Frame& f, ColourMatrix m, bool full,
               ConversionPath path = ConversionPath::fastest) {
    Planes p(l.width, l.height);
    const BgrFrame src{f.pixels.data(), f.rowBytes, l.bytesPerPixel, l.bottomUp, l.width, l.height};
    ConvertBgrToI420(src, p.View(), MakeColourFactors(m, full), path);
    return p;
}

struct Reference {
    double kr, kb;
    bool full;
    double Y(double r, double g, double b) const {
        const double e = kr * r + (1 - kr - kb) * g + kb * b;
        return full ? e : 16 + e * 219 / 255;
    }
    double U(double r, double g, double b) const {
        const double e = kr * r + (1 - kr - kb) * g + kb * b;
        return 128 + (b - e) / (2 * (1 - kb)) * (full ? 1 : 224.0 / 255);
    }
    double V(double r, double g, double b) const {
        const double e = kr * r + (1 - kr - kb) * g + kb * b;
        return 128 + (r - e) / (2 * (1 - kr)) * (full ? 1 : 224.0 / 255);
    }
};

double Clamp(double v) {
    return std::fmin(255, std::fmax(0, v));
}

const Layout kLayouts[] = {
    {2, 2, 4, true},     {16, 2, 4, false},   {18, 4, 3, true},     {34, 6, 3, false},   {48, 2, 3, true},
    {590, 390, 4, true}, {590, 390, 3, true}, {590, 390, 3, false}, {1366, 8, 4, false}, {1366, 8, 3, true},
    {62, 10, 3, false},  {64, 10, 4, true},   {66, 4, 3, true},     {98, 2, 4, false},   {100, 2, 3, false},
};

std::string Name(const Layout& l) {
    return std::to_string(l.width) + "x" + std::to_string(l.height) + "x" + std::to_string(l.bytesPerPixel * 8) +
           (l.bottomUp ? " bottom-up" : " top-down");
}

} // namespace

TEST(BgrToI420, MatchesTheReferenceInEveryLayoutAndColourSpace) {
    const struct {
        ColourMatrix matrix;
        bool full;
        Reference ref;
    } spaces[] = {
        {ColourMatrix::bt709, false, {0.2126, 0.0722, false}},
        {ColourMatrix::bt709, true, {0.2126, 0.0722, true}},
        {ColourMatrix::bt601, false, {0.299, 0.114, false}},
        {ColourMatrix::bt601, true, {0.299, 0.114, true}},
    };
    for (const Layout& l : kLayouts) {
        const Frame f = MakeFrame(l);
        for (const auto& s : spaces) {
            SCOPED_TRACE(Name(l) + (s.full ? " full" : " limited") +
                         (s.matrix == ColourMatrix::bt709 ? " BT.709" : " BT.601"));
            Planes p = Convert(l, f, s.matrix, s.full);
            double worst = 0;
            for (int y = 0; y < l.height; ++y) {
                for (int x = 0; x < l.width; ++x) {
                    const double want = Clamp(s.ref.Y(Sample(x, y, 2), Sample(x, y, 1), Sample(x, y, 0)));
                    worst = std::fmax(worst, std::fabs(p.y[size_t(y) * l.width + x] - want));
                }
            }
            for (int y = 0; y < l.height / 2; ++y) {
                for (int x = 0; x < l.width / 2; ++x) {
                    double r = 0, g = 0, b = 0;
                    for (int k = 0; k < 4; ++k) {
                        r += Sample(2 * x + k % 2, 2 * y + k / 2, 2) / 4.0;
                        g += Sample(2 * x + k % 2, 2 * y + k / 2, 1) / 4.0;
                        b += Sample(2 * x + k % 2, 2 * y + k / 2, 0) / 4.0;
                    }
                    const size_t i = size_t(y) * (l.width / 2) + x;
                    worst = std::fmax(worst, std::fabs(p.u[i] - Clamp(s.ref.U(r, g, b))));
                    worst = std::fmax(worst, std::fabs(p.v[i] - Clamp(s.ref.V(r, g, b))));
                }
            }
            EXPECT_LE(worst, 0.51) << "every sample is the reference rounded";
        }
    }
}

TEST(BgrToI420, VectorPathsAgreeWithThePlainPathExactly) {
    for (ConversionPath path : {ConversionPath::sse2, ConversionPath::avx2}) {
        if (!ConversionPathAvailable(path)) {
            continue; // not in this build or on this processor
        }
        for (const Layout& l : kLayouts) {
            SCOPED_TRACE(Name(l) + (path == ConversionPath::avx2 ? " AVX2" : " SSE2"));
            const Frame f = MakeFrame(l);
            const Planes a = Convert(l, f, ColourMatrix::bt601, true, path);
            const Planes b = Convert(l, f, ColourMatrix::bt601, true, ConversionPath::plain);
            EXPECT_EQ(a.y, b.y);
            EXPECT_EQ(a.u, b.u);
            EXPECT_EQ(a.v, b.v);
        }
    }
}

// Bands of rows converted apart, last band first (as threads may finish), give the whole frame's
// bytes: a band that started a row off, or read the wrong end of a bottom-up frame, shows here.
TEST(BgrToI420, RowBandsGiveTheWholeFrame) {
    for (const Layout& l : kLayouts) {
        const Frame f = MakeFrame(l);
        const Planes whole = Convert(l, f, ColourMatrix::bt709, false);
        const BgrFrame src{f.pixels.data(), f.rowBytes, l.bytesPerPixel, l.bottomUp, l.width, l.height};
        const int half = l.height / 4 * 2;
        for (int bandRows : {2, half > 0 ? half : 2, l.height}) {
            SCOPED_TRACE(Name(l) + " in bands of " + std::to_string(bandRows) + " rows");
            Planes banded(l.width, l.height);
            std::vector<int> starts;
            for (int row = 0; row < l.height; row += bandRows) {
                starts.push_back(row);
            }
            for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
                const int rows = std::min(bandRows, l.height - *it);
                ConvertBgrToI420(BgrRowBand(src, *it, rows), I420RowBand(banded.View(), *it),
                                 MakeColourFactors(ColourMatrix::bt709, false));
            }
            EXPECT_EQ(banded.y, whole.y);
            EXPECT_EQ(banded.u, whole.u);
            EXPECT_EQ(banded.v, whole.v);
        }
    }
}

TEST(BgrToI420, BandsOnlyForFramesLargerThan1080p) {
    struct Case {
        int processors, width, height, bands;
    };
    const Case cases[] = {
        {16, 1920, 1080, 1}, // a few ms on one thread: a helper's wake would cost more than it saves
        {16, 2560, 1440, 2}, //
        {16, 3840, 2160, 4}, //
        {16, 7680, 4320, 4}, // never more than four
        {2, 3840, 2160, 2},  // never more than the processors
        {0, 3840, 2160, 1},  // a machine that says nothing has one
        {16, 1500000, 2, 1}, // a band is at least two rows
        {16, 0, 0, 1},       //
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseConversionBands(c.processors, c.width, c.height), c.bands)
            << c.processors << " processors, " << c.width << "x" << c.height;
    }
}

TEST(BgrToI420, KnownColoursGiveExactCodes) {
    struct Case {
        uint8_t b, g, r;
        bool full;
        uint8_t y, u, v;
    };
    const Case cases[] = {
        {255, 255, 255, false, 235, 128, 128}, {0, 0, 0, false, 16, 128, 128},   {128, 128, 128, false, 126, 128, 128},
        {255, 255, 255, true, 255, 128, 128},  {0, 0, 0, true, 0, 128, 128},     {0, 0, 255, false, 63, 102, 240},
        {0, 255, 0, false, 173, 42, 26},       {255, 0, 0, false, 32, 240, 118},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
        const Layout l{32, 2, 4, true};
        Frame f{std::vector<uint8_t>(32 * 2 * 4), 128};
        for (size_t i = 0; i < f.pixels.size(); i += 4) {
            f.pixels[i] = c.b;
            f.pixels[i + 1] = c.g;
            f.pixels[i + 2] = c.r;
        }
        const Planes p = Convert(l, f, ColourMatrix::bt709, c.full);
        for (uint8_t y : p.y) {
            ASSERT_EQ(y, c.y);
        }
        for (size_t i = 0; i < p.u.size(); ++i) {
            ASSERT_EQ(p.u[i], c.u);
            ASSERT_EQ(p.v[i], c.v);
        }
    }
}

TEST(BgrToI420, RowOrderDecidesWhichRowIsOnTop) {
    // One white row at the top of the picture: bottom-up it is the last row in memory.
    for (bool bottomUp : {true, false}) {
        SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
        const Layout l{20, 6, 3, bottomUp};
        Frame f{std::vector<uint8_t>(size_t(60) * 6, 0), 60};
        std::fill_n(f.pixels.begin() + (bottomUp ? 5 * 60 : 0), 60, 0xFF);
        const Planes p = Convert(l, f, ColourMatrix::bt709, false);
        for (int x = 0; x < 20; ++x) {
            EXPECT_EQ(p.y[size_t(x)], 235);
            EXPECT_EQ(p.y[size_t(20 + x)], 16);
            EXPECT_EQ(p.y[size_t(5 * 20 + x)], 16);
        }
    }
}
