// A still scene over the whole virtual screen (every monitor, origins left of or above the primary
// included), for the tests of recordings on several monitors: cells of 40 pixels, each of a colour
// made from its place on the virtual screen, with a line of text in every fourth row of cells. A
// misplaced or scaled recording shows at every cell's edge. Prints "virtual L T W H" and
// "ready HWND", then runs until closed (WM_CLOSE) or killed.
#include <windows.h>

#include <cstdio>

namespace {

constexpr int kCell = 40;

COLORREF CellColour(int column, int row) {
    // Steps of 85 in each channel, mixed so that neighbouring cells differ in at least one.
    unsigned mix = static_cast<unsigned>(column * 7 + row * 13 + 1000);
    return RGB(85 * (mix % 4), 85 * ((mix / 4) % 4), 85 * ((mix / 16) % 4));
}

LRESULT CALLBACK SceneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        RECT client;
        GetClientRect(window, &client);
        // Cells are laid out in virtual-screen coordinates; floor division keeps negative ones whole.
        auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
        int firstColumn = floorDiv(origin.x, kCell), firstRow = floorDiv(origin.y, kCell);
        int lastColumn = floorDiv(origin.x + client.right - 1, kCell);
        int lastRow = floorDiv(origin.y + client.bottom - 1, kCell);
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int column = firstColumn; column <= lastColumn; ++column) {
                HBRUSH brush = CreateSolidBrush(CellColour(column, row));
                RECT r{column * kCell - origin.x, row * kCell - origin.y, (column + 1) * kCell - origin.x,
                       (row + 1) * kCell - origin.y};
                FillRect(dc, &r, brush);
                DeleteObject(brush);
            }
        }
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, RGB(255, 255, 255));
        SetTextColor(dc, RGB(0, 0, 0));
        char text[64];
        for (int row = firstRow; row <= lastRow; row += 4) {
            for (int column = firstColumn; column <= lastColumn; column += 6) {
                int n = std::snprintf(text, sizeof(text), "%d,%d", column * kCell, row * kCell);
                TextOutA(dc, column * kCell - origin.x + 4, row * kCell - origin.y + 12, text, n);
            }
        }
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

} // namespace

int main() {
    int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    int width = GetSystemMetrics(SM_CXVIRTUALSCREEN), height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    WNDCLASSA wc{};
    wc.lpfnWndProc = SceneProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = "vant_monitor_scene";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, wc.lpszClassName, "vant monitor scene", WS_POPUP | WS_VISIBLE, left,
                                  top, width, height, nullptr, nullptr, wc.hInstance, nullptr);
    if (window == nullptr) {
        return 1;
    }
    std::printf("virtual %d %d %d %d\n", left, top, width, height);
    std::printf("ready %#lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)));
    std::fflush(stdout);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageA(&msg);
    }
    return 0;
}
