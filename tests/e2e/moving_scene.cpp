// A desktop-like scene that moves in known steps, for comparing recordings with the screen: a
// top-most window over the whole screen shows one of STATES fixed pictures (a wallpaper, text,
// colour patches, a scrolled text page and a moving square) that depend only on the state number.
// A mouse click leaves a ring for the next four states (so without clicks the pictures stay fixed);
// clicks never take the foreground, as on a desktop behind the recorder's window.
//   moving_scene STATES PERIOD_MS
// Prints "ready" and then reads commands from standard input, one a line:
//   show K     draw state K and keep it (answers "shown K" once it is on the screen)
//   animate    step through the states, one every PERIOD_MS by timeGetTime (answers "animating")
//   quit
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr UINT kShow = WM_APP + 1;
constexpr UINT kAnimate = WM_APP + 2;

int states = 20;
DWORD periodMs = 200;
int width = 0;
int height = 0;
HDC canvas = nullptr;
int drawn = -1;
// The last click: where, and the state it came in.
POINT clickAt{};
int clickState = -1;

COLORREF Mix(int seed) {
    return RGB((seed * 67) & 255, (seed * 151 + 40) & 255, (seed * 29 + 90) & 255);
}

void Fill(HDC dc, int left, int top, int w, int h, COLORREF colour) {
    RECT r{left, top, left + w, top + h};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// Everything of state k into the off-screen canvas; then one blit, so no frame shows half a change.
void Paint(int k) {
    for (int y = 0; y < height; y += 8) {
        Fill(canvas, 0, y, width, 8, RGB(30 + y * 60 / height, 70 + y * 90 / height, 120 + y * 100 / height));
    }
    SetBkMode(canvas, TRANSPARENT);
    // A window of small text that stays.
    Fill(canvas, 60, 60, 520, 300, RGB(250, 250, 250));
    Fill(canvas, 60, 60, 520, 22, RGB(0, 90, 170));
    SetTextColor(canvas, RGB(255, 255, 255));
    TextOutA(canvas, 68, 64, "Notes - scene", 13);
    SetTextColor(canvas, RGB(20, 20, 20));
    for (int line = 0; line < 16; ++line) {
        char text[96];
        int n = std::snprintf(text, sizeof text, "%02d  The quick brown fox jumps over the lazy dog %d;", line,
                              line * 7919 % 1000);
        TextOutA(canvas, 70, 88 + line * 16, text, n);
    }
    // A page that scrolls: its lines move up a step per state.
    Fill(canvas, 640, 60, 420, 420, RGB(255, 255, 240));
    HRGN clip = CreateRectRgn(640, 60, 1060, 480);
    SelectClipRgn(canvas, clip);
    for (int line = 0; line < 40; ++line) {
        int y = 64 + line * 18 - k * 9;
        char text[96];
        int n = std::snprintf(text, sizeof text, "line %03d: scrolling text, step %d of the page", line, line % 7);
        SetTextColor(canvas, Mix(line));
        TextOutA(canvas, 648, y, text, n);
    }
    SelectClipRgn(canvas, nullptr);
    DeleteObject(clip);
    // Colour patches, and a square that crosses the screen.
    for (int i = 0; i < 12; ++i) {
        Fill(canvas, 60 + i * 44, 400, 40, 40, Mix(i + 3));
    }
    Fill(canvas, 40 + k * (width - 200) / states, 520, 120, 120, RGB(230, 60, 30));
    Ellipse(canvas, 1100, 100 + k * 20, 1200, 200 + k * 20);
    if (clickState >= 0 && (k - clickState + states) % states <= 4) {
        HPEN pen = CreatePen(PS_SOLID, 4, RGB(255, 200, 0));
        HGDIOBJ oldPen = SelectObject(canvas, pen);
        HGDIOBJ oldBrush = SelectObject(canvas, GetStockObject(NULL_BRUSH));
        Ellipse(canvas, clickAt.x - 22, clickAt.y - 22, clickAt.x + 22, clickAt.y + 22);
        SelectObject(canvas, oldBrush);
        SelectObject(canvas, oldPen);
        DeleteObject(pen);
    }
    // A taskbar.
    Fill(canvas, 0, height - 40, width, 40, RGB(40, 40, 48));
    SetTextColor(canvas, RGB(230, 230, 230));
    char clock[32];
    int n = std::snprintf(clock, sizeof clock, "state %02d", k);
    TextOutA(canvas, width - 100, height - 30, clock, n);
}

void Show(HWND window, int k) {
    if (k == drawn) {
        return;
    }
    Paint(k);
    HDC dc = GetDC(window);
    BitBlt(dc, 0, 0, width, height, canvas, 0, 0, SRCCOPY);
    ReleaseDC(window, dc);
    GdiFlush();
    drawn = k;
}

LRESULT CALLBACK SceneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    // Under Wine a recorder draws the cursor of the foreground window only when that window is its own.
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_LBUTTONDOWN:
        clickAt = POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        clickState = drawn;
        drawn = -1; // the next state draws the ring
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        BitBlt(dc, 0, 0, width, height, canvas, 0, 0, SRCCOPY);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// Standard input is read on a thread of its own, so the window keeps its pace meanwhile.
DWORD WINAPI ReadCommands(LPVOID parameter) {
    DWORD mainThread = static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameter));
    char line[128];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        if (std::strncmp(line, "show ", 5) == 0) {
            PostThreadMessageA(mainThread, kShow, static_cast<WPARAM>(std::atoi(line + 5)), 0);
        } else if (std::strncmp(line, "animate", 7) == 0) {
            PostThreadMessageA(mainThread, kAnimate, 0, 0);
        } else if (std::strncmp(line, "quit", 4) == 0) {
            break;
        }
    }
    PostThreadMessageA(mainThread, WM_QUIT, 0, 0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: moving_scene STATES PERIOD_MS\n");
        return 2;
    }
    states = std::max(1, std::atoi(argv[1]));
    periodMs = std::max(1ul, std::strtoul(argv[2], nullptr, 10));
    timeBeginPeriod(1);
    width = GetSystemMetrics(SM_CXSCREEN);
    height = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(nullptr);
    canvas = CreateCompatibleDC(screen);
    SelectObject(canvas, CreateCompatibleBitmap(screen, width, height));
    ReleaseDC(nullptr, screen);
    SelectObject(canvas, GetStockObject(DEFAULT_GUI_FONT));

    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = SceneProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "vantmovingscene";
    // Like any desktop window: under Wine a recorder draws the cursor of the window the pointer is over.
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    RegisterClassA(&windowClass);
    Paint(0);
    drawn = 0;
    HWND window =
        CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "vantmovingscene", "moving scene", WS_POPUP | WS_VISIBLE, 0,
                        0, width, height, nullptr, nullptr, windowClass.hInstance, nullptr);
    UpdateWindow(window);
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue, before the reader posts
    CreateThread(nullptr, 0, ReadCommands, reinterpret_cast<LPVOID>(static_cast<uintptr_t>(GetCurrentThreadId())), 0,
                 nullptr);
    std::printf("ready\n");
    std::fflush(stdout);

    bool animating = false;
    for (;;) {
        if (animating) {
            Show(window, static_cast<int>((timeGetTime() / periodMs) % static_cast<DWORD>(states)));
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, animating ? 1 : INFINITE, QS_ALLINPUT);
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                timeEndPeriod(1);
                return 0;
            }
            if (message.message == kShow) {
                animating = false;
                Show(window, static_cast<int>(message.wParam) % states);
                std::printf("shown %d\n", drawn);
                std::fflush(stdout);
            } else if (message.message == kAnimate) {
                animating = true;
                std::printf("animating\n");
                std::fflush(stdout);
            } else {
                DispatchMessageA(&message);
            }
        }
    }
}
