// The cursor overlay drawn into a frame slot through a DC on its DIB.
#include "video/frame_pointer.h"

#include "framework/gdi_handles.h"
#include "video/cursor_overlay.h"
#include "video/cursor_placement.h"

#include <windows.h>

#include <cstring>

namespace {

bool DrawInDib(HDC dc, HBITMAP dib, const GrabGeometry& geometry, int32_t dibTop) {
    // Select fails for a bitmap that is selected elsewhere or is no bitmap: nothing drawn.
    HGDIOBJ previous = SelectObject(dc, dib);
    if (previous == nullptr) {
        return false;
    }
    SlotPlacement place = PlaceInSlot(geometry.capture, geometry.display, dibTop);
    if (!place.clip.IsEmpty()) {
        ScopedGdiObject<HRGN> clip(CreateRectRgn(place.clip.left, place.clip.top, place.clip.left + place.clip.width,
                                                 place.clip.top + place.clip.height));
        SelectClipRgn(dc, clip.get());
        POINT old{};
        SetViewportOrgEx(dc, place.originX, place.originY, &old);
        DrawCursorOverlay(dc);
        SetViewportOrgEx(dc, old.x, old.y, nullptr);
        SelectClipRgn(dc, nullptr);
    }
    SelectObject(dc, previous);
    GdiFlush();
    return true;
}

// A slot outside the frame buffer: its bytes are the bottom-up rows of a DIB of the capture
// size, so they go into one and back.
bool DrawThroughOwnDib(HDC dc, const GrabGeometry& geometry, FrameSlot slot) {
    const ScreenRect& capture = geometry.capture;
    size_t bytes = static_cast<size_t>(capture.width) * static_cast<size_t>(capture.height) * 4;
    if (capture.IsEmpty() || bytes > slot.size) {
        return false;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = capture.width;
    info.bmiHeader.biHeight = capture.height; // bottom-up, as the slot
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    ScopedGdiObject<HBITMAP> dib(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!dib || bits == nullptr) {
        return false;
    }
    std::memcpy(bits, slot.bytes, bytes);
    if (!DrawInDib(dc, dib.get(), geometry, 0)) {
        return false;
    }
    std::memcpy(slot.bytes, bits, bytes);
    return true;
}

} // namespace

bool DrawPointerIntoSlot(const GrabGeometry& geometry, FrameSlot slot) {
    ScopedMemoryDC dc(CreateCompatibleDC(nullptr));
    if (!dc) {
        return false;
    }
    if (slot.dibSection != nullptr) {
        return DrawInDib(dc.get(), static_cast<HBITMAP>(slot.dibSection), geometry, slot.dibTop);
    }
    return DrawThroughOwnDib(dc.get(), geometry, slot);
}
