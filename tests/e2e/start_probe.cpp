// A clock on the screen for recordings (bench/start_latency.py, tests/e2e/test_grabber_outage.py):
// a window over the whole screen shows a running tick as a colour, and the probe starts and stops
// a running Vant Recorder through its remote-start message. The colour of a frame then tells when
// it was grabbed, against the moment Start was posted.
//   start_probe RECORDINGS SECONDS PAUSE_MS
// Per recording prints "start T0", then "tick K T" for every colour shown (T: timeGetTime() once the
// colour has been drawn), then "stop T"; ends with "done". Tick colours: red (K % 16) * 16 + 8,
// green (K / 16 % 16) * 16 + 8, blue (K / 256 % 8) * 16 + 136; before the first tick of a recording
// the window is black.
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// One colour every 10 ms: the latency is read to within a tick.
constexpr DWORD kTickMs = 10;
// 2048 distinct colours, 16 steps apart in each channel (compression moves a flat colour by a few):
// over 20 s of ticks before they repeat.
constexpr int kDistinctTicks = 2048;

LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND) {
        return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void Paint(HWND window, COLORREF colour) {
    HDC dc = GetDC(window);
    RECT r;
    GetClientRect(window, &r);
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    GdiFlush();
    ReleaseDC(window, dc);
}

COLORREF TickColour(int k) {
    k %= kDistinctTicks;
    return RGB((k % 16) * 16 + 8, (k / 16 % 16) * 16 + 8, (k / 256 % 8) * 16 + 136);
}

bool PostRemote(const char* atomName) {
    HWND recorder = FindWindowA("#32770", "Vant Recorder v9.0");
    ATOM id = GlobalAddAtomA(atomName);
    return recorder != nullptr && id != 0 && PostMessageA(recorder, WM_HOTKEY, id, 0);
}

// Ticks for `ms` milliseconds, printing each.
void Ticks(HWND window, DWORD ms) {
    DWORD begin = timeGetTime();
    for (int k = 0; timeGetTime() - begin < ms; ++k) {
        Paint(window, TickColour(k));
        std::printf("tick %d %lu\n", k, static_cast<unsigned long>(timeGetTime()));
        Pump();
        Sleep(kTickMs);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: start_probe RECORDINGS SECONDS PAUSE_MS\n");
        return 2;
    }
    int recordings = std::atoi(argv[1]);
    DWORD seconds = static_cast<DWORD>(std::atoi(argv[2]));
    DWORD pauseMs = static_cast<DWORD>(std::atoi(argv[3]));
    timeBeginPeriod(1);
    WNDCLASSA wc{};
    wc.lpfnWndProc = ProbeProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "vant_start_probe";
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    RegisterClassA(&wc);
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, wc.lpszClassName, "start probe", WS_POPUP | WS_VISIBLE, 0, 0, width,
                                  height, nullptr, nullptr, wc.hInstance, nullptr);
    std::string start = "hotkey";
    start += "qorvam";
    std::string stop = start + "2";
    for (int i = 0; i < recordings; ++i) {
        Paint(window, RGB(0, 0, 0));
        Pump();
        Sleep(300);
        Pump();
        if (!PostRemote(start.c_str())) {
            std::printf("no recorder\n");
            return 1;
        }
        std::printf("start %lu\n", static_cast<unsigned long>(timeGetTime()));
        Ticks(window, seconds * 1000);
        PostRemote(stop.c_str());
        std::printf("stop %lu\n", static_cast<unsigned long>(timeGetTime()));
        std::fflush(stdout);
        DWORD end = timeGetTime();
        while (timeGetTime() - end < pauseMs) {
            Pump();
            Sleep(20);
        }
    }
    std::printf("done\n");
    DestroyWindow(window);
    timeEndPeriod(1);
    return 0;
}
