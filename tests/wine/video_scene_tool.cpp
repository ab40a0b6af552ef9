// Puts known content on the screen for the end-to-end recording tests and tells them what it is.
//   video_scene        a window over the whole screen with the scene of
//                      video_scene.h and its moving square; prints the layout, then runs until
//                      closed (WM_CLOSE) or killed
//   video_scene ... frame L T W H   also a hidden stand-in for the region frame window (class and
//                      title "selectvantwd") with that window rectangle, so that a recording
//                      takes the region from it
//   video_scene handles PID  prints the process's handle count, GDI and user objects and memory:
//                      "handles H gdi G user U private P"
//   video_scene cursor [arrow|hand]  prints the standard cursor's hotspot and the box of the pixels
//                      that the cursor, drawn at its own size as recordings draw it, changes clearly
//                      (by more than 60 in a channel) on the scene's grey, relative to the hotspot:
//                      "hotspot X Y box L T R B"
#include "video_scene.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int moverX = 0;
int screenWidth = 0;

LRESULT CALLBACK SceneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        // The window's client pixel (0, 0) is at the screen origin of the scene.
        RECT r;
        GetClientRect(window, &r);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        SetViewportOrgEx(dc, -origin.x, -origin.y, nullptr);
        video_scene::PaintStill(dc, origin.x + r.right, origin.y + r.bottom);
        HBRUSH mover = CreateSolidBrush(video_scene::Ref(video_scene::kMoverColour));
        RECT m{moverX, video_scene::kMoverTop, moverX + video_scene::kMoverSize,
               video_scene::kMoverTop + video_scene::kMoverSize};
        FillRect(dc, &m, mover);
        DeleteObject(mover);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_TIMER: {
        int old = moverX;
        moverX = (moverX + video_scene::kMoverStep) % (screenWidth - video_scene::kMoverSize);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        RECT dirty{std::min(old, moverX) - origin.x, video_scene::kMoverTop - origin.y,
                   std::max(old, moverX) + video_scene::kMoverSize - origin.x,
                   video_scene::kMoverTop + video_scene::kMoverSize - origin.y};
        if (moverX < old) {
            dirty.left = -origin.x;
            dirty.right = screenWidth - origin.x;
        }
        InvalidateRect(window, &dirty, FALSE);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

int PrintCursor(const char* name) {
    LPCSTR id = std::strcmp(name, "hand") == 0 ? IDC_HAND : IDC_ARROW;
    HCURSOR arrow = LoadCursorA(nullptr, id);
    ICONINFO info{};
    if (!GetIconInfo(arrow, &info)) {
        return 1;
    }
    if (info.hbmMask) {
        DeleteObject(info.hbmMask);
    }
    if (info.hbmColor) {
        DeleteObject(info.hbmColor);
    }
    const int side = 128, at = 32;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = side;
    bi.bmiHeader.biHeight = -side;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    HBRUSH grey = CreateSolidBrush(video_scene::Ref(video_scene::kBackground));
    RECT all{0, 0, side, side};
    FillRect(dc, &all, grey);
    // Its own size, as the X server shows it and recordings draw it; DrawIcon would stretch it to
    // the system's icon size, which differs at 120 DPI.
    DrawIconEx(dc, at, at, arrow, 0, 0, 0, nullptr, DI_NORMAL);
    GdiFlush();
    const uint8_t* p = static_cast<const uint8_t*>(bits);
    int left = side, top = side, right = -1, bottom = -1;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const uint8_t* q = p + (y * side + x) * 4;
            if (std::abs(q[0] - 128) > 60 || std::abs(q[1] - 128) > 60 || std::abs(q[2] - 128) > 60) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        }
    }
    int hx = static_cast<int>(info.xHotspot), hy = static_cast<int>(info.yHotspot);
    std::printf("hotspot %d %d box %d %d %d %d\n", hx, hy, left - at - hx, top - at - hy, right - at - hx,
                bottom - at - hy);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteObject(grey);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return 0;
}

int PrintHandles(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process == nullptr) {
        return 1;
    }
    DWORD handles = 0;
    GetProcessHandleCount(process, &handles);
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof(memory);
    GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory));
    std::printf("handles %lu gdi %lu user %lu private %lu\n", handles, GetGuiResources(process, GR_GDIOBJECTS),
                GetGuiResources(process, GR_USEROBJECTS), static_cast<unsigned long>(memory.PrivateUsage));
    CloseHandle(process);
    return 0;
}

void MakeStandInFrame(int left, int top, int width, int height) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "selectvantwd";
    RegisterClassA(&wc);
    CreateWindowExA(WS_EX_TOOLWINDOW, "selectvantwd", "selectvantwd", WS_POPUP, left, top, width, height, nullptr,
                    nullptr, wc.hInstance, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "cursor") == 0) {
        return PrintCursor(argc >= 3 ? argv[2] : "arrow");
    }
    screenWidth = GetSystemMetrics(SM_CXSCREEN);
    if (argc == 3 && std::strcmp(argv[1], "handles") == 0) {
        return PrintHandles(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0)));
    }
    int left = 0, top = 0, width = screenWidth, height = GetSystemMetrics(SM_CYSCREEN);
    if (argc == 6 && std::strcmp(argv[1], "frame") == 0) {
        MakeStandInFrame(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    }
    WNDCLASSA wc{};
    wc.lpfnWndProc = SceneProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = "vant_video_scene";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, wc.lpszClassName, "vant video scene", WS_POPUP | WS_VISIBLE, left,
                                  top, width, height, nullptr, nullptr, wc.hInstance, nullptr);
    if (window == nullptr) {
        return 1;
    }
    SetTimer(window, 1, video_scene::kMoverPeriodMs, nullptr);
    for (const video_scene::Block& b : video_scene::kBlocks) {
        std::printf("block %d %d %d %d %d %d\n", b.left, b.top, b.size, b.colour.red, b.colour.green, b.colour.blue);
    }
    std::printf("background %d %d %d\n", video_scene::kBackground.red, video_scene::kBackground.green,
                video_scene::kBackground.blue);
    std::printf("mover %d %d %d %d %d\n", video_scene::kMoverTop, video_scene::kMoverSize,
                video_scene::kMoverColour.red, video_scene::kMoverColour.green, video_scene::kMoverColour.blue);
    std::printf("ready %#lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)));
    std::fflush(stdout);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
