// The visible clicks on a frame of any grabber: the square around the pointer is copied out of
// the frame's device context into a small DIB, drawn on there by the pure DrawClickHighlight,
// and copied back. That works the same on a DIB section, a DirectDraw and a Direct3D 9 surface.
#include "video/click_overlay.h"

#include "framework/gdi_handles.h"
#include "video/click_highlight.h"

#include <mmsystem.h>

#include <atomic>

namespace {

// The system menu's toggle, read at every frame.
std::atomic<bool> showClicks{false};

constexpr int32_t kSide = 2 * click_highlight::kReach + 1;

// Used by the recording thread only, kept from frame to frame.
ClickTracker tracker;

struct Scratch {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    uint8_t* bits = nullptr;
};
Scratch scratch;

bool MakeScratch() {
    if (scratch.dc != nullptr) {
        return true;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kSide;
    info.bmiHeader.biHeight = -kSide; // top-down, as BgraImage wants
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    ScopedGdiObject<HBITMAP> bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    ScopedMemoryDC dc(CreateCompatibleDC(nullptr));
    if (!bitmap || bits == nullptr || !dc) {
        return false;
    }
    // Kept for the life of the process: one small bitmap, selected once, reused by every recording.
    SelectObject(dc.get(), bitmap.get());
    scratch = Scratch{dc.release(), bitmap.release(), static_cast<uint8_t*>(bits)};
    return true;
}

} // namespace

void SetShowClicks(bool show) {
    showClicks.store(show);
}

bool ShowClicks() {
    return showClicks.load();
}

void DrawClickOverlay(HDC dc, POINT pointer) {
    // Every button: the low bit says it went down since the last call, also for a click shorter
    // than a frame.
    SHORT left = GetAsyncKeyState(VK_LBUTTON);
    SHORT right = GetAsyncKeyState(VK_RBUTTON);
    SHORT middle = GetAsyncKeyState(VK_MBUTTON);
    bool down = ((left | right | middle) & 0x8000) != 0;
    bool pressedSince = ((left | right | middle) & 1) != 0;
    uint32_t now = timeGetTime();
    tracker.Look(now, down, pressedSince);
    if (!showClicks.load() || !MakeScratch()) {
        return;
    }
    int32_t x0 = pointer.x - click_highlight::kReach;
    int32_t y0 = pointer.y - click_highlight::kReach;
    if (!BitBlt(scratch.dc, 0, 0, kSide, kSide, dc, x0, y0, SRCCOPY)) {
        return;
    }
    GdiFlush();
    uint32_t age = 0;
    bool ring = tracker.Ring(now, &age);
    DrawClickHighlight(BgraImage{scratch.bits, kSide * 4, kSide, kSide}, click_highlight::kReach,
                       click_highlight::kReach, ring, age);
    BitBlt(dc, x0, y0, kSide, kSide, scratch.dc, 0, 0, SRCCOPY);
}
