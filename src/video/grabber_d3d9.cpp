// The Direct3D 9 grabber: a device on the default adapter whose front buffer (the whole
// display) is copied into a display-sized system-memory surface every frame. d3d9.dll is loaded
// by name, so the program starts also where it is missing.
#include "framework/scoped_com.h"
#include "video/cursor_overlay.h"
#include "video/screen_grabber.h"

#include <d3d9.h>

namespace {

using Direct3DCreate9Entry = IDirect3D9*(WINAPI*)(UINT);

IDirect3D9* CreateDirect3D9() {
    HMODULE library = LoadLibraryA("d3d9.dll");
    if (library == nullptr) {
        return nullptr;
    }
    auto create =
        reinterpret_cast<Direct3DCreate9Entry>(reinterpret_cast<void*>(GetProcAddress(library, "Direct3DCreate9")));
    return create != nullptr ? create(D3D_SDK_VERSION) : nullptr;
}

// The surface as the row copy sees it; ok is false when it cannot be locked.
struct LockedSurface {
    D3DLOCKED_RECT locked{};
    D3DSURFACE_DESC desc{};
    bool ok = false;

    LockedSurface(IDirect3DSurface9* surface, DWORD flags) : m_surface(surface) {
        if (FAILED(surface->GetDesc(&desc))) {
            return;
        }
        m_locked = SUCCEEDED(surface->LockRect(&locked, nullptr, flags));
        ok = m_locked && locked.pBits != nullptr;
    }
    ~LockedSurface() {
        if (m_locked) {
            m_surface->UnlockRect();
        }
    }
    LockedSurface(const LockedSurface&) = delete;
    LockedSurface& operator=(const LockedSurface&) = delete;

    SurfaceView View() const {
        return SurfaceView{static_cast<const uint8_t*>(locked.pBits),
                           locked.Pitch,
                           static_cast<int32_t>(desc.Width),
                           static_cast<int32_t>(desc.Height),
                           kBgra32Layout,
                           0,
                           0};
    }

private:
    IDirect3DSurface9* m_surface;
    bool m_locked = false;
};

class Direct3D9Row : public SurfaceGrabber {
public:
    const char* Name() const override { return "Direct3D 9"; }
    bool Open(const GrabGeometry& geometry) override;
    // The cursor goes into every frame on this path, whatever the caller asks.
    bool Grab(const GrabGeometry& geometry, FrameSlot slot, bool) override { return GrabInto(geometry, slot, true); }
    void Close() override {
        m_surface.reset();
        m_device.reset();
    }

protected:
    bool FillSurface(const GrabGeometry& geometry, const SentinelColour& colour, uint32_t* afterCopy) override;
    bool GrabInto(const GrabGeometry& geometry, FrameSlot slot, bool withCursor) override;

private:
    bool CreateDevice();
    bool CreateSurface();

    ScopedCom<IDirect3DDevice9> m_device;
    ScopedCom<IDirect3DSurface9> m_surface;
};

bool Direct3D9Row::CreateDevice() {
    ScopedCom<IDirect3D9> d3d;
    *d3d.put() = CreateDirect3D9();
    if (!d3d) {
        MessageBoxA(nullptr, "Direct3DCreate9() - FAILED", nullptr, MB_OK);
        return false;
    }
    D3DCAPS9 caps{};
    d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
    DWORD vertexProcessing = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0 ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                                                                                  : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    // The device never renders: its back buffer only has to exist; only the front buffer is read.
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = 640;
    parameters.BackBufferHeight = 480;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    parameters.MultiSampleQuality = 0;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    HWND window = CurrentGrabberSettings().window;
    parameters.hDeviceWindow = window;
    parameters.Windowed = TRUE;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    parameters.Flags = 0;
    parameters.FullScreen_RefreshRateInHz = 0;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // CreateDevice may write to the parameters; the second try starts from the same values.
    for (D3DFORMAT depth : {D3DFMT_D24S8, D3DFMT_D16}) {
        D3DPRESENT_PARAMETERS attempt = parameters;
        attempt.AutoDepthStencilFormat = depth;
        if (SUCCEEDED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, vertexProcessing, &attempt,
                                        m_device.put()))) {
            return true;
        }
        m_device.forget();
    }
    return false;
}

bool Direct3D9Row::CreateSurface() {
    D3DDISPLAYMODE mode{};
    if (FAILED(m_device->GetDisplayMode(0, &mode))) {
        return false;
    }
    if (FAILED(m_device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                     m_surface.put(), nullptr))) {
        m_surface.forget();
        return false;
    }
    return true;
}

// A device whose surface cannot be made is no use: the caller goes on to the next row.
bool Direct3D9Row::Open(const GrabGeometry&) {
    return CreateDevice() && CreateSurface();
}

bool Direct3D9Row::FillSurface(const GrabGeometry& geometry, const SentinelColour& colour, uint32_t* afterCopy) {
    LockedSurface surface(m_surface.get(), 0);
    if (!surface.ok) {
        return false;
    }
    uint32_t raw = EncodePixel(kBgra32Layout, colour.blue, colour.green, colour.red);
    FillSurfaceArea(static_cast<uint8_t*>(surface.locked.pBits), surface.locked.Pitch,
                    static_cast<int32_t>(surface.desc.Width), static_cast<int32_t>(surface.desc.Height), kBgra32Layout,
                    0, 0, ReadableArea(surface.View(), geometry.capture, geometry.display), raw);
    *afterCopy = SentinelAfterCopy(kBgra32Layout, raw);
    return true;
}

bool Direct3D9Row::GrabInto(const GrabGeometry& geometry, FrameSlot slot, bool withCursor) {
    IDirect3DSurface9* surface = m_surface.get();
    // Wine copies only the device's own swap chain here, and fails near the screen's edge. A lost
    // device fails here on every frame until it is made again (the failover reopens it).
    if (FAILED(m_device->GetFrontBufferData(0, surface))) {
        return false;
    }
    if (withCursor) {
        HDC dc = nullptr;
        if (SUCCEEDED(surface->GetDC(&dc)) && dc != nullptr) {
            // Surface pixel (0, 0) is screen point (0, 0): the cursor lands at its place.
            DrawCursorOverlay(dc);
            surface->ReleaseDC(dc);
        }
    }
    LockedSurface locked(surface, D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK | D3DLOCK_NO_DIRTY_UPDATE);
    if (!locked.ok) {
        return false;
    }
    return CopySurfaceToSlot(locked.View(), geometry.capture, geometry.display, slot.bytes, slot.size);
}

} // namespace

Grabber& Direct3D9Grabber() {
    // Never destroyed: releasing a device from a static destructor at exit may find d3d9 gone.
    static Direct3D9Row* row = new Direct3D9Row;
    return *row;
}
