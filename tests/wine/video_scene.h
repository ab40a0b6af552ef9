// Known screen content for the video tests: a grey desktop with a row of coloured blocks, a line
// of text and a moving square, drawn by a window of the test's own. The layout is fixed so that
// tests can tell what every recorded pixel should be.
#pragma once

#include <windows.h>

#include <cstdint>

namespace video_scene {

struct Colour {
    uint8_t red, green, blue;
};

struct Block {
    int left, top, size;
    Colour colour;
};

constexpr Colour kBackground{128, 128, 128};
// Primaries, secondaries, white, black and a few in-between colours, 80 px each.
constexpr Block kBlocks[] = {
    {40, 40, 80, {255, 0, 0}},
    {140, 40, 80, {0, 255, 0}},
    {240, 40, 80, {0, 0, 255}},
    {340, 40, 80, {255, 255, 0}},
    {440, 40, 80, {0, 255, 255}},
    {540, 40, 80, {255, 0, 255}},
    {640, 40, 80, {255, 255, 255}},
    {740, 40, 80, {0, 0, 0}},
    {840, 40, 80, {255, 128, 0}},
    {940, 40, 80, {64, 160, 96}},
    {1040, 40, 80, {40, 40, 160}},
    {1140, 40, 80, {200, 200, 64}},
    {40, 400, 80, {255, 0, 0}},
    {40, 520, 80, {0, 0, 255}},
    {1240, 640, 80, {0, 255, 0}},
    // Inside a new region frame's interior (105, 105, 590 x 390).
    {160, 380, 80, {0, 200, 255}},
    {300, 380, 80, {255, 40, 40}},
    {440, 380, 80, {250, 250, 250}},
};
constexpr int kBlockCount = sizeof(kBlocks) / sizeof(kBlocks[0]);

// The moving square: kMoverSize px, on row kMoverTop, kMoverStep px further every kMoverPeriodMs.
constexpr int kMoverTop = 300;
constexpr int kMoverSize = 40;
constexpr int kMoverStep = 6;
constexpr UINT kMoverPeriodMs = 30;
constexpr Colour kMoverColour{255, 160, 0};

// The screen colour at (x, y) from the background and the blocks; text and mover not counted.
inline Colour ColourAt(int x, int y) {
    for (const Block& b : kBlocks) {
        if (x >= b.left && x < b.left + b.size && y >= b.top && y < b.top + b.size) {
            return b.colour;
        }
    }
    return kBackground;
}

inline COLORREF Ref(Colour c) {
    return RGB(c.red, c.green, c.blue);
}

// Paints the blocks and the text onto dc (screen coordinates = dc coordinates).
inline void PaintStill(HDC dc, int width, int height) {
    HBRUSH background = CreateSolidBrush(Ref(kBackground));
    RECT all{0, 0, width, height};
    FillRect(dc, &all, background);
    DeleteObject(background);
    for (const Block& b : kBlocks) {
        HBRUSH brush = CreateSolidBrush(Ref(b.colour));
        RECT r{b.left, b.top, b.left + b.size, b.top + b.size};
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    const char text[] = "Vant recording test 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    TextOutA(dc, 40, 200, text, sizeof(text) - 1);
}

// Window procedure of a window that shows the still scene over its client area.
inline LRESULT CALLBACK StillSceneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT r;
        GetClientRect(window, &r);
        PaintStill(dc, r.right, r.bottom);
        EndPaint(window, &ps);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Serves this thread's messages for about ms milliseconds, so that windows paint.
inline void PumpMessages(DWORD ms) {
    DWORD end = GetTickCount() + ms;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(10);
    }
}

} // namespace video_scene
