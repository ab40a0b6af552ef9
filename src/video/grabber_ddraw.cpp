// The DirectDraw grabber: the primary surface (the visible screen), from which the capture
// rectangle is blitted into an off-screen surface of the capture size every frame. The library
// and its creation entry are named by the configuration record.
#include "framework/scoped_com.h"
#include "video/cursor_overlay.h"
#include "video/screen_grabber.h"

#include <ddraw.h>

namespace {

using DirectDrawCreateEntry = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);

static_assert(sizeof(DDSURFACEDESC) == 108, "DirectDraw surface description");

// The off-screen surface's pixel format as the row copy knows it; bitsPerPixel 0 when it is
// not plain RGB (a palette, say).
PixelLayout LayoutOf(const DDPIXELFORMAT& format) {
    if ((format.dwFlags & DDPF_RGB) == 0) {
        return PixelLayout{0, 0, 0, 0};
    }
    return PixelLayout{static_cast<int32_t>(format.dwRGBBitCount), format.dwRBitMask, format.dwGBitMask,
                       format.dwBBitMask};
}

// The readable part of the capture rectangle, in the off-screen surface's coordinates.
ScreenRect ReadablePart(const GrabGeometry& geometry) {
    return Intersect(geometry.capture, geometry.display);
}

SurfaceView ViewOf(const DDSURFACEDESC& desc, const GrabGeometry& geometry) {
    return SurfaceView{static_cast<const uint8_t*>(desc.lpSurface),
                       static_cast<int32_t>(desc.lPitch),
                       static_cast<int32_t>(desc.dwWidth),
                       static_cast<int32_t>(desc.dwHeight),
                       LayoutOf(desc.ddpfPixelFormat),
                       geometry.capture.left,
                       geometry.capture.top};
}

class DirectDrawRow : public SurfaceGrabber {
public:
    const char* Name() const override { return "DirectDraw"; }
    bool Open(const GrabGeometry& geometry) override;
    bool Grab(const GrabGeometry& geometry, FrameSlot slot, bool withCursor) override {
        return GrabInto(geometry, slot, withCursor);
    }
    void Close() override {
        m_offscreen.reset();
        m_primary.reset();
        m_object.reset();
    }

protected:
    bool FillSurface(const GrabGeometry& geometry, const SentinelColour& colour, uint32_t* afterCopy) override;
    bool GrabInto(const GrabGeometry& geometry, FrameSlot slot, bool withCursor) override;

private:
    // A display-mode change or another program's exclusive mode loses the surfaces' memory:
    // every blit fails until they are restored.
    void RestoreIfLost(HRESULT result) {
        if (result == DDERR_SURFACELOST) {
            m_primary->Restore();
            m_offscreen->Restore();
        }
    }

    ScopedCom<IDirectDraw> m_object;
    ScopedCom<IDirectDrawSurface> m_primary;
    ScopedCom<IDirectDrawSurface> m_offscreen;
    DDSURFACEDESC m_lockDesc{};
};

bool DirectDrawRow::Open(const GrabGeometry& geometry) {
    GrabberSettings settings = CurrentGrabberSettings();
    HMODULE library = LoadLibraryA(settings.ddrawLibraryName.c_str());
    if (library == nullptr) {
        return false;
    }
    auto create = reinterpret_cast<DirectDrawCreateEntry>(
        reinterpret_cast<void*>(GetProcAddress(library, settings.ddrawEntryName.c_str())));
    if (create == nullptr) {
        return false;
    }
    if (create(nullptr, m_object.put(), nullptr) != DD_OK) {
        m_object.forget();
        return false;
    }
    if (m_object->SetCooperativeLevel(settings.window, DDSCL_NORMAL) != DD_OK) {
        return false;
    }
    DDSURFACEDESC primary{};
    primary.dwSize = sizeof(primary);
    primary.dwFlags = DDSD_CAPS;
    primary.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (m_object->CreateSurface(&primary, m_primary.put(), nullptr) != DD_OK) {
        m_primary.forget();
        return false;
    }
    // No pixel format given: the off-screen surface takes the display's.
    DDSURFACEDESC offscreen{};
    offscreen.dwSize = sizeof(offscreen);
    offscreen.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    offscreen.dwHeight = static_cast<DWORD>(geometry.capture.height);
    offscreen.dwWidth = static_cast<DWORD>(geometry.capture.width);
    offscreen.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    if (m_object->CreateSurface(&offscreen, m_offscreen.put(), nullptr) != DD_OK) {
        m_offscreen.forget();
        return false;
    }
    m_lockDesc = DDSURFACEDESC{};
    m_lockDesc.dwSize = sizeof(m_lockDesc);
    return true;
}

bool DirectDrawRow::FillSurface(const GrabGeometry& geometry, const SentinelColour& colour, uint32_t* afterCopy) {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof(desc);
    if (m_offscreen->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr) != DD_OK) {
        return false;
    }
    PixelLayout layout = LayoutOf(desc.ddpfPixelFormat);
    bool ok = desc.lpSurface != nullptr && layout.IsSupported();
    if (ok) {
        uint32_t raw = EncodePixel(layout, colour.blue, colour.green, colour.red);
        FillSurfaceArea(static_cast<uint8_t*>(desc.lpSurface), static_cast<int32_t>(desc.lPitch),
                        static_cast<int32_t>(desc.dwWidth), static_cast<int32_t>(desc.dwHeight), layout,
                        geometry.capture.left, geometry.capture.top, ReadablePart(geometry), raw);
        *afterCopy = SentinelAfterCopy(layout, raw);
    }
    m_offscreen->Unlock(nullptr);
    return ok;
}

bool DirectDrawRow::GrabInto(const GrabGeometry& geometry, FrameSlot slot, bool withCursor) {
    IDirectDrawSurface* offscreen = m_offscreen.get();
    // Only the part on the display is blitted (a source rectangle past the primary surface fails
    // the whole blit); the rest of the frame is black.
    ScreenRect part = ReadablePart(geometry);
    if (!part.IsEmpty()) {
        RECT source{part.left, part.top, part.left + part.width, part.top + part.height};
        HRESULT result = offscreen->BltFast(static_cast<DWORD>(part.left - geometry.capture.left),
                                            static_cast<DWORD>(part.top - geometry.capture.top), m_primary.get(),
                                            &source, DDBLTFAST_WAIT);
        if (result != DD_OK) {
            RestoreIfLost(result);
            return false;
        }
    }
    HDC dc = nullptr;
    if (offscreen->GetDC(&dc) == DD_OK && dc != nullptr) {
        if (withCursor) {
            // Pixel (0, 0) shows screen point (captureLeft, captureTop).
            POINT old{};
            SetViewportOrgEx(dc, -geometry.capture.left, -geometry.capture.top, &old);
            DrawCursorOverlay(dc);
            SetViewportOrgEx(dc, old.x, old.y, nullptr);
        }
        offscreen->ReleaseDC(dc);
    }
    HRESULT locked = offscreen->Lock(nullptr, &m_lockDesc, DDLOCK_READONLY, nullptr);
    if (locked != DD_OK) {
        RestoreIfLost(locked);
        return false;
    }
    bool ok = m_lockDesc.lpSurface != nullptr && CopySurfaceToSlot(ViewOf(m_lockDesc, geometry), geometry.capture,
                                                                   geometry.display, slot.bytes, slot.size);
    offscreen->Unlock(nullptr);
    return ok;
}

} // namespace

Grabber& DirectDrawGrabber() {
    // Never destroyed: releasing surfaces from a static destructor at exit may find ddraw gone.
    static DirectDrawRow* row = new DirectDrawRow;
    return *row;
}
