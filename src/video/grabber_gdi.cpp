// The GDI grabber: the screen's device context copied into a 32-bit DIB section of the capture
// size. Used when neither Direct3D 9 nor DirectDraw proves that it reads the screen (under Wine
// neither does); GDI converts from any display depth while it copies. The same copy serves as
// the reference that the other grabbers' proof grabs are compared with.
#include "video/cursor_overlay.h"
#include "video/screen_grabber.h"

namespace {

struct GdiSurface {
    HDC screen = nullptr;
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

void Close(GdiSurface& g) {
    if (g.memory != nullptr && g.previous != nullptr) {
        SelectObject(g.memory, g.previous);
    }
    if (g.bitmap != nullptr) {
        DeleteObject(g.bitmap);
    }
    if (g.memory != nullptr) {
        DeleteDC(g.memory);
    }
    if (g.screen != nullptr) {
        ReleaseDC(nullptr, g.screen);
    }
    g = GdiSurface{};
}

bool Open(GdiSurface& g, const GrabGeometry& geometry) {
    Close(g);
    g.width = geometry.capture.width;
    g.height = geometry.capture.height;
    g.screen = GetDC(nullptr);
    if (g.screen == nullptr) {
        return false;
    }
    g.memory = CreateCompatibleDC(g.screen);
    if (g.memory == nullptr) {
        return false;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = g.width;
    info.bmiHeader.biHeight = -g.height; // top-down, like the other grabbers' surfaces
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    g.bitmap = CreateDIBSection(g.screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (g.bitmap == nullptr || bits == nullptr) {
        return false;
    }
    g.bits = static_cast<uint8_t*>(bits);
    g.previous = SelectObject(g.memory, g.bitmap);
    return true;
}

SurfaceView View(const GdiSurface& g, const GrabGeometry& geometry) {
    return SurfaceView{
        g.bits, g.width * 4, g.width, g.height, kBgra32Layout, geometry.capture.left, geometry.capture.top};
}

bool Grab(GdiSurface& g, const GrabGeometry& geometry, FrameSlot slot, bool withCursor) {
    ScreenRect part = Intersect(geometry.capture, geometry.display);
    if (!part.IsEmpty() && !BitBlt(g.memory, part.left - geometry.capture.left, part.top - geometry.capture.top,
                                   part.width, part.height, g.screen, part.left, part.top, SRCCOPY)) {
        return false;
    }
    if (withCursor) {
        // DIB pixel (0, 0) shows screen point (captureLeft, captureTop).
        POINT old{};
        SetViewportOrgEx(g.memory, -geometry.capture.left, -geometry.capture.top, &old);
        DrawCursorOverlay(g.memory);
        SetViewportOrgEx(g.memory, old.x, old.y, nullptr);
    }
    GdiFlush();
    return CopySurfaceToSlot(View(g, geometry), geometry.capture, geometry.display, slot.bytes, slot.size);
}

class GdiRow : public SurfaceGrabber {
public:
    const char* Name() const override { return "GDI"; }
    bool Open(const GrabGeometry& geometry) override { return ::Open(m_surface, geometry); }
    bool Grab(const GrabGeometry& geometry, FrameSlot slot, bool withCursor) override {
        return GrabInto(geometry, slot, withCursor);
    }
    void Close() override { ::Close(m_surface); }

protected:
    bool FillSurface(const GrabGeometry& geometry, const SentinelColour& colour, uint32_t* afterCopy) override {
        GdiFlush();
        uint32_t raw = EncodePixel(kBgra32Layout, colour.blue, colour.green, colour.red);
        FillSurfaceArea(m_surface.bits, m_surface.width * 4, m_surface.width, m_surface.height, kBgra32Layout,
                        geometry.capture.left, geometry.capture.top, Intersect(geometry.capture, geometry.display),
                        raw);
        *afterCopy = SentinelAfterCopy(kBgra32Layout, raw);
        return true;
    }
    bool GrabInto(const GrabGeometry& geometry, FrameSlot slot, bool withCursor) override {
        return ::Grab(m_surface, geometry, slot, withCursor);
    }
    // It is the reference itself.
    bool ComparedWithGdi() const override { return false; }

private:
    GdiSurface m_surface;
};

} // namespace

Grabber& GdiGrabber() {
    static GdiRow* row = new GdiRow;
    return *row;
}

bool GrabGdiReference(const GrabGeometry& geometry, FrameSlot slot) {
    GdiSurface reference;
    bool ok = Open(reference, geometry) && Grab(reference, geometry, slot, false);
    Close(reference);
    return ok;
}
