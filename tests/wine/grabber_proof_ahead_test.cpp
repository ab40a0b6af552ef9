// The grabbers' proof made ahead of the recordings, in a fresh process (nothing proved yet): a
// recording that begins while the proof runs on its own thread waits for it and then reads the
// screen with the row it found; later recordings and a second proof of the same mode find it
// proved. Each recording's grabber shows the scene.
#include "framework/afx_thread.h"
#include "video/screen_grabber.h"

#include "video_scene.h"

#include <gtest/gtest.h>

#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Share of the still scene's blocks whose centre the frame shows in the block's colour.
double BlocksShown(const FrameSlot& slot, const ScreenRect& c) {
    int shown = 0;
    for (const video_scene::Block& b : video_scene::kBlocks) {
        int x = b.left + b.size / 2 - c.left, y = b.top + b.size / 2 - c.top;
        const uint8_t* p = slot.bytes + (static_cast<size_t>(c.height - 1 - y) * c.width + x) * 4;
        shown += std::abs(p[2] - b.colour.red) <= 8 && std::abs(p[1] - b.colour.green) <= 8 &&
                 std::abs(p[0] - b.colour.blue) <= 8;
    }
    return static_cast<double>(shown) / video_scene::kBlockCount;
}

class ProofAhead : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = video_scene::StillSceneProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "grabber_proof_ahead_scene";
        RegisterClassA(&wc);
        display = CurrentDisplay();
        scene = CreateWindowExA(WS_EX_TOOLWINDOW, wc.lpszClassName, "scene", WS_POPUP | WS_VISIBLE, 0, 0, display.width,
                                display.height, nullptr, nullptr, wc.hInstance, nullptr);
        SetCursorPos(display.width - 2, display.height - 2);
        video_scene::PumpMessages(500);
        SetGrabberSettings(GrabberSettings{scene, "ddraw.dll", "DirectDrawCreate"});
        size_t bytes = static_cast<size_t>(display.width) * display.height * 4;
        slots.assign(2 * bytes, 0);
        first = FrameSlot{slots.data(), bytes};
        second = FrameSlot{slots.data() + bytes, bytes};
    }
    void TearDown() override { DestroyWindow(scene); }

    // Opens a recording's grabber on the whole display, grabs once; its opening time in ms.
    DWORD Record(const char* what) {
        GrabGeometry geometry{display, display};
        DWORD begin = timeGetTime();
        RecordingGrabber grabber(geometry, first, second);
        DWORD opened = timeGetTime() - begin;
        EXPECT_TRUE(grabber.Grab(timeGetTime(), first, false)) << what;
        double shown = BlocksShown(first, display);
        std::printf("%s: %s opened in %lu ms, %.0f%% of the blocks shown\n", what, grabber.Name(),
                    static_cast<unsigned long>(opened), shown * 100);
        EXPECT_GT(shown, 0.99) << what;
        return opened;
    }

    ScreenRect display{};
    HWND scene = nullptr;
    std::vector<uint8_t> slots;
    FrameSlot first{}, second{};
};

TEST_F(ProofAhead, StartDuringTheProofWaitsForItAndLaterStartsNeedNone) {
    auto proof = AfxBeginThread(GrabberProofThread, nullptr);
    ASSERT_NE(proof, nullptr);
    Sleep(30); // the proof is under way: making a Direct3D 9 device alone takes longer
    Record("Start during the proof");
    EXPECT_TRUE(proof->Wait(5000)) << "the proof has ended once the recording could open";
    // The proof's result serves every later recording on this mode; proving again is a no-op.
    Record("later Start");
    DWORD begin = timeGetTime();
    ProveGrabbersAhead();
    std::printf("a second proof of the same mode: %lu ms\n", static_cast<unsigned long>(timeGetTime() - begin));
    Record("Start after the second proof");
}

} // namespace
