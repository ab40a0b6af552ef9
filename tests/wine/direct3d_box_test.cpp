// A Direct3D 9 that cannot be had (run with d3d9.dll disabled, so that the creation fails as on a
// machine without it): its message box is shown on a thread of its own, and the recording that met
// it reads the screen at once with the next row, the box still open; a recording after it is not
// held up by the box either. A box of its own is shown once however often it is asked for while
// open.
#include "framework/box_aside.h"
#include "video/screen_grabber.h"

#include "video_scene.h"

#include <gtest/gtest.h>

#include <mmsystem.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr char kBoxText[] = "Direct3DCreate9() - FAILED";

struct BoxSearch {
    const char* text;
    int found;
    HWND last;
};

BOOL CALLBACK CountBox(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<BoxSearch*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    char text[128] = {};
    GetDlgItemTextA(window, 0xFFFF, text, sizeof text);
    if (process == GetCurrentProcessId() && std::strcmp(className, "#32770") == 0 && IsWindowVisible(window) &&
        std::strcmp(text, search->text) == 0) {
        ++search->found;
        search->last = window;
    }
    return TRUE;
}

// Message boxes of this process that show text.
BoxSearch FindBoxes(const char* text) {
    BoxSearch search{text, 0, nullptr};
    EnumWindows(CountBox, reinterpret_cast<LPARAM>(&search));
    return search;
}

// Waits up to ms for the number of boxes with text to become count.
bool WaitForBoxes(const char* text, int count, DWORD ms) {
    DWORD begin = timeGetTime();
    while (FindBoxes(text).found != count) {
        if (timeGetTime() - begin > ms) {
            return false;
        }
        video_scene::PumpMessages(20);
    }
    return true;
}

void CloseBoxes(const char* text) {
    for (BoxSearch s = FindBoxes(text); s.found > 0; s = FindBoxes(text)) {
        PostMessageA(s.last, WM_COMMAND, IDOK, 0);
        video_scene::PumpMessages(50);
    }
}

class Direct3DBox : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = video_scene::StillSceneProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "direct3d_box_scene";
        RegisterClassA(&wc);
        display = CurrentDisplay();
        scene = CreateWindowExA(WS_EX_TOOLWINDOW, wc.lpszClassName, "scene", WS_POPUP | WS_VISIBLE, 0, 0, display.width,
                                display.height, nullptr, nullptr, wc.hInstance, nullptr);
        video_scene::PumpMessages(300);
        SetGrabberSettings(GrabberSettings{scene, "ddraw.dll", "DirectDrawCreate"});
        size_t bytes = static_cast<size_t>(display.width) * display.height * 4;
        slots.assign(2 * bytes, 0);
        first = FrameSlot{slots.data(), bytes};
        second = FrameSlot{slots.data() + bytes, bytes};
    }
    void TearDown() override {
        CloseBoxes(kBoxText);
        DestroyWindow(scene);
    }

    // A recording's grabber on the whole display up to its first frame; the time it took in ms.
    DWORD FirstFrame(const char* what) {
        GrabGeometry geometry{display, display};
        DWORD begin = timeGetTime();
        RecordingGrabber grabber(geometry, first, second);
        bool grabbed = grabber.IsOpen() && grabber.Grab(timeGetTime(), first, false);
        DWORD took = timeGetTime() - begin;
        EXPECT_TRUE(grabbed) << what;
        std::printf("%s: first frame by %s %lu ms after the start, %d box(es) open\n", what, grabber.Name(),
                    static_cast<unsigned long>(took), FindBoxes(kBoxText).found);
        return took;
    }

    ScreenRect display{};
    HWND scene = nullptr;
    std::vector<uint8_t> slots;
    FrameSlot first{}, second{};
};

TEST_F(Direct3DBox, TheBoxStaysOpenAndNoRecordingWaitsForIt) {
    if (LoadLibraryA("d3d9.dll") != nullptr) {
        GTEST_SKIP() << "Direct3D 9 is there: this test runs with d3d9.dll disabled";
    }
    // Nothing proved yet in this process: the recording proves the rows itself and meets the failure.
    FirstFrame("first recording");
    ASSERT_TRUE(WaitForBoxes(kBoxText, 1, 5000)) << "the box is shown";
    // The first frame came while the box was open (nobody has closed it): it held nothing up.
    EXPECT_EQ(FindBoxes(kBoxText).found, 1);
    FirstFrame("second recording, the box still open");
    ProveGrabbersAhead();
    EXPECT_EQ(FindBoxes(kBoxText).found, 1) << "one box, not one per attempt";
    CloseBoxes(kBoxText);
    EXPECT_TRUE(WaitForBoxes(kBoxText, 0, 5000));
    FirstFrame("third recording, the box closed");
}

TEST(BoxAside, ShowsOneBoxAtATimeAndReturnsAtOnce) {
    static const char kText[] = "box aside test";
    BoxAside box(kText, nullptr);
    DWORD begin = timeGetTime();
    EXPECT_TRUE(box.Show());
    EXPECT_TRUE(box.Show());
    DWORD took = timeGetTime() - begin;
    EXPECT_TRUE(box.IsOpen());
    ASSERT_TRUE(WaitForBoxes(kText, 1, 5000));
    std::printf("two Show calls returned after %lu ms; %d box open\n", static_cast<unsigned long>(took),
                FindBoxes(kText).found);
    video_scene::PumpMessages(200);
    EXPECT_EQ(FindBoxes(kText).found, 1);
    CloseBoxes(kText);
    ASSERT_TRUE(WaitForBoxes(kText, 0, 5000));
    DWORD closedAt = timeGetTime();
    while (box.IsOpen() && timeGetTime() - closedAt < 2000) {
        Sleep(10);
    }
    EXPECT_FALSE(box.IsOpen());
    // Closed, it can be shown again.
    EXPECT_TRUE(box.Show());
    ASSERT_TRUE(WaitForBoxes(kText, 1, 5000));
    CloseBoxes(kText);
    ASSERT_TRUE(WaitForBoxes(kText, 0, 5000));
}

} // namespace
