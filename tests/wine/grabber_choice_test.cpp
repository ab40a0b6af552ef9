// The recording's choice among real rows that prove: under Wine DirectDraw without a window reads
// the real screen of a single monitor, so with no program window both it and GDI prove there, and
// the recording takes the one whose grab is faster on its capture rectangle (the whole display, a
// region, a small region, and a monitor other than the primary where there is one), reports the
// times of the rows that proved, and its frames show the scene.
#include "video/screen_grabber.h"

#include "video_scene.h"

#include <gtest/gtest.h>

#include <mmsystem.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM param) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoA(monitor, &info) && (info.dwFlags & MONITORINFOF_PRIMARY) == 0) {
        const RECT& r = info.rcMonitor;
        reinterpret_cast<std::vector<ScreenRect>*>(param)->push_back(
            ScreenRect{r.left, r.top, EvenSize(r.right - r.left), EvenSize(r.bottom - r.top)});
    }
    return TRUE;
}

double BlocksShown(const FrameSlot& slot, const ScreenRect& c) {
    int counted = 0, shown = 0;
    for (const video_scene::Block& b : video_scene::kBlocks) {
        int x = b.left + b.size / 2 - c.left, y = b.top + b.size / 2 - c.top;
        if (x < 0 || y < 0 || x >= c.width || y >= c.height) {
            continue;
        }
        ++counted;
        const uint8_t* p = slot.bytes + (static_cast<size_t>(c.height - 1 - y) * c.width + x) * 4;
        shown += std::abs(p[2] - b.colour.red) <= 8 && std::abs(p[1] - b.colour.green) <= 8 &&
                 std::abs(p[0] - b.colour.blue) <= 8;
    }
    return counted == 0 ? 1.0 : static_cast<double>(shown) / counted;
}

TEST(GrabberChoice, TheFasterOfTwoProvedRowsIsTakenForEachRectangle) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = video_scene::StillSceneProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "grabber_choice_scene";
    RegisterClassA(&wc);
    ScreenRect primary = CurrentDisplay();
    // As the recording clips its capture: to the virtual screen, every monitor.
    ScreenRect display =
        DisplayArea(ScreenRect{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                               GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)},
                    primary.width, primary.height);
    HWND scene = CreateWindowExA(WS_EX_TOOLWINDOW, wc.lpszClassName, "scene", WS_POPUP | WS_VISIBLE, 0, 0,
                                 primary.width, primary.height, nullptr, nullptr, wc.hInstance, nullptr);
    SetCursorPos(primary.width - 2, primary.height - 2);
    video_scene::PumpMessages(400);
    // No program window: DirectDraw reads the screen (with one it writes black).
    SetGrabberSettings(GrabberSettings{nullptr, "ddraw.dll", "DirectDrawCreate"});
    std::vector<ScreenRect> captures{primary, ScreenRect{105, 105, 590, 390}, ScreenRect{40, 40, 200, 120}};
    EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&captures));
    for (size_t k = 0; k < captures.size(); ++k) {
        const ScreenRect& capture = captures[k];
        bool onPrimary = k < 3;
        size_t bytes = static_cast<size_t>(capture.width) * capture.height * 4;
        std::vector<uint8_t> slots(2 * bytes, 0);
        FrameSlot first{slots.data(), bytes}, second{slots.data() + bytes, bytes};
        GrabGeometry geometry{capture, display};
        RecordingGrabber grabber(geometry, first, second);
        ASSERT_TRUE(grabber.IsOpen());
        std::string report = grabber.ChoiceReport();
        std::printf("%s %d,%d %dx%d: %s\n", onPrimary ? "primary monitor" : "other monitor", capture.left, capture.top,
                    capture.width, capture.height, report.c_str());
        // With one monitor both real rows prove and are timed (with several, Wine's DirectDraw
        // reads none of them right); the one taken has the least time.
        EXPECT_NE(report.find("GDI "), std::string::npos) << report;
        if (GetSystemMetrics(SM_CMONITORS) == 1) {
            EXPECT_NE(report.find("DirectDraw "), std::string::npos) << report;
        }
        double chosenMs = -1, otherMs = 1e9;
        for (const char* name : {"DirectDraw", "GDI"}) {
            size_t at = report.find(std::string(name) + " ", report.find(" of "));
            if (at == std::string::npos) {
                continue;
            }
            double ms = std::atof(report.c_str() + at + std::strlen(name) + 1);
            (std::strcmp(name, grabber.Name()) == 0 ? chosenMs : otherMs) = ms;
        }
        EXPECT_LE(chosenMs, otherMs) << report;
        ASSERT_TRUE(grabber.Grab(timeGetTime(), first, false));
        EXPECT_GT(BlocksShown(first, capture), 0.99) << grabber.Name();
    }
    DestroyWindow(scene);
}

} // namespace
