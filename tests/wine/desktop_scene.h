// Desktop-like test frames for the codec tests and benchmark: a flat desktop with a wallpaper
// gradient, a taskbar, a window of small text, a window that moves, a row of known colour
// patches and a mouse pointer. Deterministic in the frame number; top-down BGRA rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace desktop_scene {

struct Colour {
    uint8_t b, g, r;
};

// Flat patches whose colour must come back after coding: primaries, secondaries, greys and a
// few typical interface colours.
constexpr Colour kPatches[] = {
    {0, 0, 255},     {0, 255, 0},     {255, 0, 0},     {0, 255, 255}, {255, 255, 0}, {255, 0, 255},
    {255, 255, 255}, {0, 0, 0},       {128, 128, 128}, {0, 128, 255}, {215, 120, 0}, {240, 240, 240},
    {64, 64, 64},    {180, 105, 255}, {50, 205, 154},  {139, 61, 72},
};
constexpr int kPatchCount = sizeof kPatches / sizeof kPatches[0];
constexpr int kPatchSide = 24;
constexpr int kPatchTop = 8;
constexpr int kPatchLeft = 8;

struct Rect {
    int left, top, width, height;
};

// Where patch i lies; patches that do not fit the frame are left out.
inline Rect PatchRect(int i) {
    return Rect{kPatchLeft + i * (kPatchSide + 4), kPatchTop, kPatchSide, kPatchSide};
}

inline bool PatchFits(int i, int width, int height) {
    const Rect r = PatchRect(i);
    return r.left + r.width <= width && r.top + r.height <= height;
}

class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height * 4) {}

    int width() const { return width_; }
    int height() const { return height_; }
    const uint8_t* data() const { return pixels_.data(); }
    uint8_t* data() { return pixels_.data(); }

    void Put(int x, int y, Colour c) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) {
            return;
        }
        uint8_t* p = &pixels_[(size_t(y) * width_ + x) * 4];
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
        p[3] = 0xFF;
    }

    void Fill(Rect r, Colour c) {
        const int x0 = std::max(r.left, 0), y0 = std::max(r.top, 0);
        const int x1 = std::min(r.left + r.width, width_), y1 = std::min(r.top + r.height, height_);
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                Put(x, y, c);
            }
        }
    }

    // A line of pseudo-text: 5x7 glyphs of one-pixel strokes from a hash of (line, column).
    void Text(int left, int top, int columns, uint32_t seed, Colour ink) {
        for (int col = 0; col < columns; ++col) {
            uint32_t h = Hash(seed * 131u + uint32_t(col));
            if (h % 7 == 0) {
                continue; // a space
            }
            for (int gy = 0; gy < 7; ++gy) {
                for (int gx = 0; gx < 5; ++gx) {
                    const bool stem = gx == 0 || gx == 4 ? (h >> (gy % 4)) & 1
                                                         : (gy == 0 || gy == 3 || gy == 6) && ((h >> (8 + gx)) & 1);
                    if (stem) {
                        Put(left + col * 6 + gx, top + gy, ink);
                    }
                }
            }
        }
    }

    static uint32_t Hash(uint32_t x) {
        x ^= x >> 16;
        x *= 0x7feb352dU;
        x ^= x >> 15;
        x *= 0x846ca68bU;
        x ^= x >> 16;
        return x;
    }

private:
    int width_, height_;
    std::vector<uint8_t> pixels_;
};

inline void Window(Canvas& c, Rect r, Colour title, uint32_t seed) {
    c.Fill(Rect{r.left - 1, r.top - 1, r.width + 2, r.height + 2}, Colour{90, 90, 90});
    c.Fill(Rect{r.left, r.top, r.width, 22}, title);
    c.Text(r.left + 6, r.top + 8, std::min(30, (r.width - 12) / 6), seed, Colour{255, 255, 255});
    c.Fill(Rect{r.left, r.top + 22, r.width, r.height - 22}, Colour{255, 255, 255});
    for (int line = 0; (line + 1) * 11 + 26 < r.height; ++line) {
        c.Text(r.left + 6, r.top + 28 + line * 11, (r.width - 12) / 6, seed + uint32_t(line), Colour{20, 20, 20});
    }
}

inline void Pointer(Canvas& c, int x, int y) {
    // The standard arrow: a black outline around a white wedge, 12 rows high.
    for (int row = 0; row < 17; ++row) {
        const int span = row < 12 ? row : 12 - (row - 12) * 2;
        for (int col = 0; col <= std::max(span, 0); ++col) {
            const bool edge = col == 0 || col == span || row == 16;
            c.Put(x + col, y + row, edge ? Colour{0, 0, 0} : Colour{255, 255, 255});
        }
    }
}

// Frame `frame` of a width x height desktop.
inline void Render(Canvas& c, int frame) {
    const int w = c.width(), h = c.height();
    // Wallpaper: a soft diagonal gradient, what a photo background looks like up close.
    for (int y = 0; y < h; ++y) {
        uint8_t* p = c.data() + size_t(y) * w * 4;
        for (int x = 0; x < w; ++x, p += 4) {
            p[0] = uint8_t(120 + (x + y) * 60 / (w + h));
            p[1] = uint8_t(80 + y * 50 / h);
            p[2] = uint8_t(30 + x * 40 / w);
            p[3] = 0xFF;
        }
    }
    const int taskbar = std::max(h / 24, 16);
    c.Fill(Rect{0, h - taskbar, w, taskbar}, Colour{48, 40, 32});
    for (int i = 0; i < 6; ++i) {
        c.Fill(Rect{8 + i * (w / 10), h - taskbar + 3, w / 12, taskbar - 6}, Colour{90, 80, 70});
        c.Text(12 + i * (w / 10), h - taskbar + taskbar / 2 - 3, w / 12 / 6 - 1, 900u + uint32_t(i),
               Colour{240, 240, 240});
    }
    // The clock changes every 15 frames.
    c.Text(w - 40, h - taskbar + taskbar / 2 - 3, 5, 5000u + uint32_t(frame / 15), Colour{240, 240, 240});

    // A text window that stays, with a caret that blinks.
    const Rect editor{w / 20, h / 6, w / 2, h / 2};
    Window(c, editor, Colour{160, 90, 30}, 100u);
    if ((frame / 8) % 2 == 0) {
        c.Fill(Rect{editor.left + 40, editor.top + 50, 1, 9}, Colour{0, 0, 0});
    }
    // A window dragged across the screen, four pixels right and two down each frame.
    const int travel = std::max(w / 3, 1);
    const Rect moving{w / 3 + (frame * 4) % travel, h / 4 + (frame * 2) % std::max(h / 4, 1), w / 3, h / 3};
    Window(c, moving, Colour{40, 120, 40}, 300u);

    for (int i = 0; i < kPatchCount; ++i) {
        if (PatchFits(i, w, h)) {
            c.Fill(PatchRect(i), kPatches[i]);
        }
    }
    Pointer(c, w / 2 + (frame * 7) % (w / 3), h / 2 + (frame * 3) % (h / 4));
}

// Copies a top-down BGRA canvas into a BI_RGB frame of bitsPerPixel 24 or 32, rows padded to
// 32-bit words, bottom-up when asked; returns the row length in bytes.
inline int Pack(const Canvas& c, int bitsPerPixel, bool bottomUp, std::vector<uint8_t>* out) {
    const int bpp = bitsPerPixel / 8;
    const int rowBytes = (c.width() * bitsPerPixel + 31) / 32 * 4;
    out->assign(size_t(rowBytes) * c.height(), 0xCD);
    for (int y = 0; y < c.height(); ++y) {
        const uint8_t* s = c.data() + size_t(y) * c.width() * 4;
        uint8_t* d = out->data() + size_t(bottomUp ? c.height() - 1 - y : y) * rowBytes;
        for (int x = 0; x < c.width(); ++x) {
            std::memcpy(d + x * bpp, s + x * 4, size_t(bpp));
        }
    }
    return rowBytes;
}

} // namespace desktop_scene
