// The DirectDraw grabber: the primary surface (the visible screen), from which the capture
// rectangle is blitted into an off-screen surface of the capture size every frame. The library
// and its creation entry are named by the configuration record.
#include "video/cursor_overlay.h"
#include "video/screen_grabber.h"

#include "recording/recorder_state.h"

namespace {

using DirectDrawCreateEntry = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);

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

} // namespace

bool InitDirectDraw() {
    HMODULE library = LoadLibraryA(recorderState.ddrawLibraryName.c_str());
    if (library == nullptr) {
        return false;
    }
    auto create = reinterpret_cast<DirectDrawCreateEntry>(
        reinterpret_cast<void*>(GetProcAddress(library, recorderState.ddrawEntryName.c_str())));
    if (create == nullptr) {
        return false;
    }
    if (create(nullptr, &recorderState.ddObject, nullptr) != DD_OK) {
        recorderState.ddObject = nullptr;
        return false;
    }
    if (recorderState.ddObject->SetCooperativeLevel(recorderState.mainWindow, DDSCL_NORMAL) != DD_OK) {
        return false;
    }
    DDSURFACEDESC primary{};
    primary.dwSize = sizeof(primary);
    primary.dwFlags = DDSD_CAPS;
    primary.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (recorderState.ddObject->CreateSurface(&primary, &recorderState.ddPrimary, nullptr) != DD_OK) {
        recorderState.ddPrimary = nullptr;
        return false;
    }
    // No pixel format given: the off-screen surface takes the display's.
    DDSURFACEDESC offscreen{};
    offscreen.dwSize = sizeof(offscreen);
    offscreen.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    offscreen.dwHeight = static_cast<DWORD>(recorderState.captureHeight);
    offscreen.dwWidth = static_cast<DWORD>(recorderState.captureWidth);
    offscreen.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    if (recorderState.ddObject->CreateSurface(&offscreen, &recorderState.ddOffscreen, nullptr) != DD_OK) {
        recorderState.ddOffscreen = nullptr;
        return false;
    }
    return true;
}

bool FillDirectDrawSurface(const GrabGeometry& geometry, const SentinelColour& colour, uint32_t* afterCopy) {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof(desc);
    if (recorderState.ddOffscreen->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr) != DD_OK) {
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
    recorderState.ddOffscreen->Unlock(nullptr);
    return ok;
}

bool GrabDirectDrawFrame(const GrabGeometry& geometry, FrameSlot slot, bool withCursor) {
    IDirectDrawSurface* offscreen = recorderState.ddOffscreen;
    // Only the part on the display is blitted (a source rectangle past the primary surface fails
    // the whole blit); the rest of the frame is black.
    ScreenRect part = ReadablePart(geometry);
    if (!part.IsEmpty()) {
        RECT source{part.left, part.top, part.left + part.width, part.top + part.height};
        HRESULT result = offscreen->BltFast(static_cast<DWORD>(part.left - geometry.capture.left),
                                            static_cast<DWORD>(part.top - geometry.capture.top),
                                            recorderState.ddPrimary, &source, DDBLTFAST_WAIT);
        if (result != DD_OK) {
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
    DDSURFACEDESC& desc = recorderState.ddLockDesc;
    if (offscreen->Lock(nullptr, &desc, DDLOCK_READONLY, nullptr) != DD_OK) {
        return false;
    }
    bool ok = desc.lpSurface != nullptr &&
              CopySurfaceToSlot(ViewOf(desc, geometry), geometry.capture, geometry.display, slot.bytes, slot.size);
    offscreen->Unlock(nullptr);
    return ok;
}

void ReleaseDirectDraw() {
    if (recorderState.ddOffscreen != nullptr) {
        recorderState.ddOffscreen->Release();
        recorderState.ddOffscreen = nullptr;
    }
    if (recorderState.ddPrimary != nullptr) {
        recorderState.ddPrimary->Release();
        recorderState.ddPrimary = nullptr;
    }
    if (recorderState.ddObject != nullptr) {
        recorderState.ddObject->Release();
        recorderState.ddObject = nullptr;
    }
}
