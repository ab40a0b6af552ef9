// The GDI grabber: the screen's device context copied into a 32-bit DIB section of the capture
// size. Used when neither Direct3D 9 nor DirectDraw proves that it reads the screen (under Wine
// neither does); GDI converts from any display depth while it copies. The same copy serves as
// the reference that the other grabbers' proof grabs are compared with.
#include "framework/gdi_handles.h"
#include "video/cursor_overlay.h"
#include "video/screen_grabber.h"

#include <memory>

namespace {

// The grabber's own surface: the screen's DC, and a top-down DIB section of the capture size
// selected into a memory DC. Its members let go in reverse order: the bitmap is deselected
// before it is deleted, and the DCs go last.
struct GdiSurface {
    ScopedGetDC screen{nullptr};
    ScopedMemoryDC memory{CreateCompatibleDC(screen.get())};
    ScopedGdiObject<HBITMAP> bitmap;
    std::unique_ptr<ScopedSelect> selected;
    uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

std::unique_ptr<GdiSurface> OpenSurface(const GrabGeometry& geometry) {
    auto g = std::make_unique<GdiSurface>();
    g->width = geometry.capture.width;
    g->height = geometry.capture.height;
    if (!g->screen || !g->memory) {
        return nullptr;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = g->width;
    info.bmiHeader.biHeight = -g->height; // top-down, like the other grabbers' surfaces
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    g->bitmap.reset(CreateDIBSection(g->screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!g->bitmap || bits == nullptr) {
        return nullptr;
    }
    g->bits = static_cast<uint8_t*>(bits);
    g->selected = std::make_unique<ScopedSelect>(g->memory.get(), g->bitmap.get());
    return g;
}

SurfaceView View(const GdiSurface& g, const GrabGeometry& geometry) {
    return SurfaceView{
        g.bits, g.width * 4, g.width, g.height, kBgra32Layout, geometry.capture.left, geometry.capture.top};
}

// Rows of one screen read. Under Wine each read is one X image whose reply and copy the X library
// holds in memory of its own; above half a megabyte that memory is mapped afresh and unmapped for
// every read. A 1366x768 grab in one read cost 15 ms of CPU, in bands under that size 4.5 ms
// (bench/frame_profile.py), and the X server's time went down too (bench/compare_ffmpeg.py).
constexpr int32_t kBandBytes = 448 * 1024;

int32_t BandRows(int32_t width) {
    int32_t rows = kBandBytes / (width > 0 ? width * 4 : 1);
    return rows > 0 ? rows : 1;
}

// Copies the screen rectangle `part` to (left, top) of dc, one band at a time.
bool CopyScreenPart(HDC dc, int32_t left, int32_t top, HDC screen, const ScreenRect& part) {
    int32_t bandRows = BandRows(part.width);
    for (int32_t row = 0; row < part.height; row += bandRows) {
        int32_t rows = part.height - row < bandRows ? part.height - row : bandRows;
        if (!BitBlt(dc, left, top + row, part.width, rows, screen, part.left, part.top + row, SRCCOPY)) {
            return false;
        }
    }
    return true;
}

void DrawCursorAt(HDC dc, int32_t originX, int32_t originY) {
    POINT old{};
    SetViewportOrgEx(dc, originX, originY, &old);
    DrawCursorOverlay(dc);
    SetViewportOrgEx(dc, old.x, old.y, nullptr);
}

bool Grab(GdiSurface& g, const GrabGeometry& geometry, FrameSlot slot, bool withCursor) {
    ScreenRect part = Intersect(geometry.capture, geometry.display);
    if (!part.IsEmpty() && !CopyScreenPart(g.memory.get(), part.left - geometry.capture.left,
                                           part.top - geometry.capture.top, g.screen.get(), part)) {
        return false;
    }
    if (withCursor) {
        // DIB pixel (0, 0) shows screen point (captureLeft, captureTop).
        DrawCursorAt(g.memory.get(), -geometry.capture.left, -geometry.capture.top);
    }
    GdiFlush();
    return CopySurfaceToSlot(View(g, geometry), geometry.capture, geometry.display, slot.bytes, slot.size);
}

// A DC for grabs straight into a slot of the recording's frame buffer (made on the first such
// grab). The frame buffer is selected into it only for the grab: it is freed after the
// recording, perhaps before the grabber closes, and a selected bitmap cannot be deleted.
using SlotTarget = ScopedMemoryDC;

bool CopyScreenIntoDib(GdiSurface& g, HDC dc, const GrabGeometry& geometry, int32_t top, bool withCursor) {
    const ScreenRect& capture = geometry.capture;
    ScreenRect part = Intersect(capture, geometry.display);
    if (!(part.left == capture.left && part.top == capture.top && part.width == capture.width &&
          part.height == capture.height) &&
        !PatBlt(dc, 0, top, capture.width, capture.height, BLACKNESS)) {
        return false;
    }
    if (part.IsEmpty()) {
        return true;
    }
    int32_t left = part.left - capture.left;
    int32_t partTop = top + part.top - capture.top;
    if (!CopyScreenPart(dc, left, partTop, g.screen.get(), part)) {
        return false;
    }
    if (withCursor) {
        // The other slot lies in the same bitmap: the cursor and click rings stay within this one.
        ScopedGdiObject<HRGN> clip(CreateRectRgn(left, partTop, left + part.width, partTop + part.height));
        SelectClipRgn(dc, clip.get());
        DrawCursorAt(dc, -capture.left, top - capture.top);
        SelectClipRgn(dc, nullptr);
    }
    return true;
}

// One grab straight into a slot of the frame buffer: the copy through the grabber's own surface
// and the row copy after it cost a pass over the frame each. What the display cannot supply is
// black, and the cursor is drawn only where the screen was read, as the row copy would have it.
bool GrabIntoDib(GdiSurface& g, SlotTarget& t, const GrabGeometry& geometry, FrameSlot slot, bool withCursor) {
    const ScreenRect& capture = geometry.capture;
    if (capture.width != g.width || capture.height != g.height ||
        static_cast<uint64_t>(capture.width) * 4 * static_cast<uint64_t>(capture.height) > slot.size) {
        return false;
    }
    if (!t) {
        t.reset(CreateCompatibleDC(g.screen.get()));
        if (!t) {
            return false;
        }
    }
    HGDIOBJ previous = SelectObject(t.get(), static_cast<HGDIOBJ>(slot.dibSection));
    if (previous == nullptr) {
        return false;
    }
    bool ok = CopyScreenIntoDib(g, t.get(), geometry, slot.dibTop, withCursor);
    SelectObject(t.get(), previous);
    GdiFlush();
    return ok;
}

class GdiRow : public SurfaceGrabber {
public:
    const char* Name() const override { return "GDI"; }
    bool Open(const GrabGeometry& geometry) override {
        m_surface = OpenSurface(geometry);
        return m_surface != nullptr;
    }
    bool Grab(const GrabGeometry& geometry, FrameSlot slot, bool withCursor) override {
        if (slot.dibSection != nullptr) {
            return GrabIntoDib(*m_surface, m_target, geometry, slot, withCursor);
        }
        return ::Grab(*m_surface, geometry, slot, withCursor);
    }
    void Close() override {
        m_target.reset();
        m_surface.reset();
    }

protected:
    bool FillSurface(const GrabGeometry& geometry, const SentinelColour& colour, uint32_t* afterCopy) override {
        GdiFlush();
        uint32_t raw = EncodePixel(kBgra32Layout, colour.blue, colour.green, colour.red);
        FillSurfaceArea(m_surface->bits, m_surface->width * 4, m_surface->width, m_surface->height, kBgra32Layout,
                        geometry.capture.left, geometry.capture.top, Intersect(geometry.capture, geometry.display),
                        raw);
        *afterCopy = SentinelAfterCopy(kBgra32Layout, raw);
        return true;
    }
    // The proof grabs go through the grabber's own surface, which FillSurface filled with the
    // sentinel: a copy that did not happen shows there.
    bool GrabInto(const GrabGeometry& geometry, FrameSlot slot, bool withCursor) override {
        return ::Grab(*m_surface, geometry, slot, withCursor);
    }
    // It is the reference itself.
    bool ComparedWithGdi() const override { return false; }

private:
    std::unique_ptr<GdiSurface> m_surface;
    SlotTarget m_target;
};

} // namespace

Grabber& GdiGrabber() {
    static GdiRow* row = new GdiRow;
    return *row;
}

bool GrabGdiReference(const GrabGeometry& geometry, FrameSlot slot) {
    std::unique_ptr<GdiSurface> reference = OpenSurface(geometry);
    return reference != nullptr && Grab(*reference, geometry, slot, false);
}
