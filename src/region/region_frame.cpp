// The region frame window: class, creation, band-shaped region and the edge drag driven by a
// 10 ms timer. The edge arithmetic itself is in frame_edges.cpp.
#include "region/region_frame.h"

#include "framework/afx_message_box.h"
#include "framework/gdi_handles.h"
#include "region/frame_edges.h"

namespace {

constexpr int kInitialLeft = 100;
constexpr int kInitialTop = 100;
constexpr int kInitialWidth = 600;
constexpr int kInitialHeight = 400;

// The edge under the mouse as of the last tick, and the edge being dragged. Process-wide, so a
// drag left on when its release missed the band carries over to the next frame too.
FrameEdge hoverEdge = EdgeNone;
FrameEdge dragEdge = EdgeNone;

// The window object of one frame. It is made with its window and deleted once that window is
// gone (WM_NCDESTROY), since nothing else holds it.
class RegionFrameWindow {
public:
    bool Create() {
        m_hWnd =
            CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOPARENTNOTIFY, kRegionFrameName, kRegionFrameName,
                            WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, kInitialLeft, kInitialTop,
                            kInitialWidth, kInitialHeight, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        if (m_hWnd == nullptr) {
            return false;
        }
        SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return true;
    }
    HWND m_hWnd = nullptr;
};

bool RegisterFrameClass() {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA existing{};
    if (GetClassInfoA(instance, kRegionFrameName, &existing)) {
        return true;
    }
    WNDCLASSA frameClass{};
    frameClass.style = CS_HREDRAW | CS_VREDRAW;
    frameClass.lpfnWndProc = RegionFrameProc;
    frameClass.hInstance = instance;
    frameClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    // Owned by the class, which lives as long as the process.
    frameClass.hbrBackground = CreateSolidBrush(RGB(0, 255, 0));
    frameClass.lpszClassName = kRegionFrameName;
    if (RegisterClassA(&frameClass) != 0) {
        return true;
    }
    DeleteObject(frameClass.hbrBackground);
    // Another caller may have registered it meanwhile.
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Only the band belongs to the window: clicks in the hollow reach what lies beneath.
void ApplyFrameShape(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const FrameBounds interior = FrameInterior(width, height);
    ScopedGdiObject<HRGN> outer(CreateRectRgn(0, 0, width, height));
    ScopedGdiObject<HRGN> inner(CreateRectRgn(interior.left, interior.top, interior.right, interior.bottom));
    if (!outer || !inner) {
        return;
    }
    CombineRgn(outer.get(), outer.get(), inner.get(), RGN_XOR);
    // From here on the system owns the region.
    if (SetWindowRgn(window, outer.get(), TRUE) != 0) {
        outer.release();
    }
}

void TrackFrameEdge(HWND window) {
    POINT cursor;
    RECT rect;
    GetCursorPos(&cursor);
    GetWindowRect(window, &rect);
    const FrameBounds frame{rect.left, rect.top, rect.right, rect.bottom};
    hoverEdge = EdgeUnderCursor(cursor.x, cursor.y, frame);
    FramePlacement placement;
    if (MoveFrameEdge(dragEdge, cursor.x, cursor.y, frame, &placement)) {
        SetWindowPos(window, nullptr, placement.left, placement.top, placement.width, placement.height, SWP_NOZORDER);
    }
}

LPCSTR CursorFor(FrameEdge edge) {
    switch (edge) {
    case EdgeLeft:
    case EdgeRight:
        return reinterpret_cast<LPCSTR>(IDC_SIZEWE);
    case EdgeTop:
    case EdgeBottom:
        return reinterpret_cast<LPCSTR>(IDC_SIZENS);
    default:
        return reinterpret_cast<LPCSTR>(IDC_ARROW);
    }
}

bool IsEdge(FrameEdge edge) {
    return edge == EdgeLeft || edge == EdgeRight || edge == EdgeTop || edge == EdgeBottom;
}

} // namespace

void CreateRegionFrame() {
    if (!RegisterFrameClass()) {
        AfxMessageBox("window reg error!", MB_OK, 0);
        return;
    }
    auto* frame = new RegionFrameWindow;
    if (!frame->Create()) {
        delete frame;
        return;
    }
    ShowWindow(frame->m_hWnd, SW_SHOW);
    UpdateWindow(frame->m_hWnd);
    SetTimer(frame->m_hWnd, kRegionFrameTimer, kRegionFramePeriodMs, nullptr);
}

LRESULT CALLBACK RegionFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        ApplyFrameShape(window);
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SETCURSOR:
        SetCursor(LoadCursorA(nullptr, CursorFor(hoverEdge)));
        return 1;
    case WM_TIMER:
        TrackFrameEdge(window);
        return 0;
    case WM_LBUTTONDOWN:
        if (IsEdge(hoverEdge)) {
            dragEdge = hoverEdge;
        }
        return 0;
    case WM_LBUTTONUP:
        dragEdge = EdgeNone;
        return 0;
    case WM_NCDESTROY: {
        auto* frame = reinterpret_cast<RegionFrameWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        delete frame;
        return DefWindowProcA(window, message, wParam, lParam);
    }
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
