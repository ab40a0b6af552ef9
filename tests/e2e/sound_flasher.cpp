// Screen flashes at known instants for the sound-and-picture sync test: a black window that
// turns white for 150 ms at each given timeGetTime() value, while the test plays a click into the
// sound server at the same instants.
//   sound_flasher LEFT TOP WIDTH HEIGHT T1 [T2 ...]
// Prints "ready HWND" once the window shows, then "shown T AT" for each flash: AT is when the
// screen itself first held the white (read back from the screen), which on a loaded machine can
// be some milliseconds after T. Ends on WM_CLOSE.
#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr DWORD kFlashMs = 150;
bool white = false;

LRESULT CALLBACK FlashProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT rect;
        GetClientRect(window, &rect);
        FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(white ? WHITE_BRUSH : BLACK_BRUSH)));
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

void Show(HWND window, bool on) {
    white = on;
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    GdiFlush();
}

// The time the flash is on the screen: a pixel of the screen (not of the window) read back until
// it is white. Wine draws a window into a surface of its own and hands it to the X server later;
// reading the screen goes to the server, so it sees what a screen grab sees. Wine hands the surface
// over when the thread looks at its message queue and finds it empty, so the wait looks there.
DWORD ShownAt(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    HDC screen = GetDC(nullptr);
    const DWORD start = timeGetTime();
    DWORD now = start;
    while (GetPixel(screen, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2) != RGB(255, 255, 255) &&
           now - start < kFlashMs) {
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
        now = timeGetTime();
    }
    ReleaseDC(nullptr, screen);
    return now;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: sound_flasher LEFT TOP WIDTH HEIGHT T1 [T2 ...]\n");
        return 2;
    }
    timeBeginPeriod(1);
    std::vector<DWORD> flashes;
    for (int i = 5; i < argc; ++i) {
        flashes.push_back(static_cast<DWORD>(std::strtoul(argv[i], nullptr, 10)));
    }
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = FlashProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "vantsoundflasher";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, "vantsoundflasher", "flasher", WS_POPUP | WS_VISIBLE,
                                  std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
    Show(window, false);
    std::printf("ready %#lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)));
    std::fflush(stdout);

    size_t next = 0;
    DWORD offAt = 0;
    for (;;) {
        DWORD now = timeGetTime();
        if (white && static_cast<int32_t>(now - offAt) >= 0) {
            Show(window, false);
        }
        while (next < flashes.size() && static_cast<int32_t>(now - flashes[next]) >= 0) {
            Show(window, true);
            std::printf("shown %lu %lu\n", static_cast<unsigned long>(flashes[next]),
                        static_cast<unsigned long>(ShownAt(window)));
            std::fflush(stdout);
            offAt = flashes[next] + kFlashMs;
            ++next;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                timeEndPeriod(1);
                return 0;
            }
            if (message.message == WM_CLOSE && message.hwnd == window) {
                DestroyWindow(window);
                continue;
            }
            DispatchMessageA(&message);
        }
    }
}
