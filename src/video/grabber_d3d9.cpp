// The Direct3D 9 grabber: a device on the default adapter whose front buffer (the whole
// display) is copied into a display-sized system-memory surface every frame. d3d9.dll is loaded
// by name, so the program starts also where it is missing.
#include "video/cursor_overlay.h"
#include "video/screen_grabber.h"

#include "recording/recorder_state.h"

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

// The surface as the row copy sees it; pixels is null when it cannot be locked.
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

} // namespace

bool InitDirect3D9() {
    IDirect3D9* d3d = CreateDirect3D9();
    if (d3d == nullptr) {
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
    parameters.hDeviceWindow = recorderState.mainWindow;
    parameters.Windowed = TRUE;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    parameters.Flags = 0;
    parameters.FullScreen_RefreshRateInHz = 0;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // CreateDevice may write to the parameters; the second try starts from the same values.
    D3DPRESENT_PARAMETERS first = parameters;
    HRESULT result = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, recorderState.mainWindow, vertexProcessing,
                                       &first, &recorderState.d3dDevice);
    if (FAILED(result)) {
        recorderState.d3dDevice = nullptr;
        parameters.AutoDepthStencilFormat = D3DFMT_D16;
        result = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, recorderState.mainWindow, vertexProcessing,
                                   &parameters, &recorderState.d3dDevice);
        if (FAILED(result)) {
            recorderState.d3dDevice = nullptr;
        }
    }
    d3d->Release();
    return SUCCEEDED(result);
}

bool CreateDirect3DSurface() {
    D3DDISPLAYMODE mode{};
    if (FAILED(recorderState.d3dDevice->GetDisplayMode(0, &mode))) {
        return false;
    }
    HRESULT result = recorderState.d3dDevice->CreateOffscreenPlainSurface(
        mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &recorderState.d3dSurface, nullptr);
    if (FAILED(result)) {
        recorderState.d3dSurface = nullptr;
        return false;
    }
    return true;
}

bool FillDirect3D9Surface(const GrabGeometry& geometry, const SentinelColour& colour, uint32_t* afterCopy) {
    LockedSurface surface(recorderState.d3dSurface, 0);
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

bool GrabDirect3D9Frame(const GrabGeometry& geometry, FrameSlot slot, bool withCursor) {
    IDirect3DSurface9* surface = recorderState.d3dSurface;
    // Wine copies only the device's own swap chain here, and fails near the screen's edge.
    if (FAILED(recorderState.d3dDevice->GetFrontBufferData(0, surface))) {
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

void ReleaseDirect3D9() {
    if (recorderState.d3dSurface != nullptr) {
        recorderState.d3dSurface->Release();
        recorderState.d3dSurface = nullptr;
    }
    if (recorderState.d3dDevice != nullptr) {
        recorderState.d3dDevice->Release();
        recorderState.d3dDevice = nullptr;
    }
}
