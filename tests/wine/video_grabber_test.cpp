// The screen grabbers under Wine against known screen content: each grabber's proof grab agrees
// with whether its frames really show the screen, the chosen grabber's frames match the scene,
// a region past the display's edge keeps its size with black outside, and the cursor lands at
// its place (hotspot (16, 16) at (500, 300) in the region (105, 105, 590 x 390): top-left at
// (379, 179)) on the paths that read the whole display and those that read only the region;
// all of it also in the slots of the recorder's frame buffer, which the GDI grabber fills
// straight from the screen (and there a grab into one slot leaves the other as it was);
// opening and releasing a grabber again and again leaves no GDI objects (counted in the
// process's handle table where Wine reports none) nor, for the GDI grabber, memory behind.
#include "video/cursor_overlay.h"
#include "video/screen_grabber.h"
#include "video/video_encoder_setup.h"

#include "video_scene.h"

#include <gtest/gtest.h>

#include <mmsystem.h>
#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <cstdlib>
#include <vector>

namespace {

// A cursor of 32 x 32 with its hotspot at (16, 16): a black square with a white 2-pixel frame.
HCURSOR MakeTestCursor() {
    int w = GetSystemMetrics(SM_CXCURSOR), h = GetSystemMetrics(SM_CYCURSOR);
    std::vector<uint8_t> andMask(w * h / 8, 0x00), xorMask(w * h / 8, 0x00);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            bool frame = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
            if (frame) {
                xorMask[(y * w + x) / 8] |= 0x80 >> (x % 8); // white
            }
        }
    }
    return CreateCursor(GetModuleHandleA(nullptr), 16, 16, w, h, andMask.data(), xorMask.data());
}

class Grabbers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = video_scene::StillSceneProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "video_grabber_scene";
        cursor = MakeTestCursor();
        wc.hCursor = cursor;
        RegisterClassA(&wc);
        width = GetSystemMetrics(SM_CXSCREEN);
        height = GetSystemMetrics(SM_CYSCREEN);
        scene = CreateWindowExA(WS_EX_TOOLWINDOW, "video_grabber_scene", "scene", WS_POPUP | WS_VISIBLE, 0, 0, width,
                                height, nullptr, nullptr, wc.hInstance, nullptr);
        SetForegroundWindow(scene);
        SetCursorPos(500, 300);
        video_scene::PumpMessages(500);
        SetCursor(cursor);
        UseWindow(scene);
    }
    static void TearDownTestSuite() { DestroyWindow(scene); }
    void TearDown() override { frames.reset(); }

    // The window that Direct3D 9 and DirectDraw attach to.
    static void UseWindow(HWND window) { SetGrabberSettings(GrabberSettings{window, "ddraw.dll", "DirectDrawCreate"}); }

    // inFrameBuffer: the slots of the recorder's frame buffer, else slots of plain memory.
    void Use(const ScreenRect& capture, bool inFrameBuffer = false) {
        geometry = GrabGeometry{capture, ScreenRect{0, 0, width, height}};
        frames.reset();
        size_t bytes = static_cast<size_t>(capture.width) * capture.height * 4;
        if (inFrameBuffer) {
            frames = std::make_unique<FrameBuffer>();
            FrameBufferLayout layout{};
            ASSERT_TRUE(frames->PrepareFrameBuffer(capture.width, capture.height, &layout));
            first = frames->Slot(0);
            second = frames->Slot(1);
            std::memset(first.bytes, 0, 2 * bytes);
            return;
        }
        slots.assign(2 * bytes, 0);
        first = FrameSlot{slots.data(), bytes};
        second = FrameSlot{slots.data() + bytes, bytes};
    }

    // Share of the capture's pixels that show the scene (or black off the display), leaving out
    // the text line, the pointer's square and the rows of the mover.
    double MatchingShare(const FrameSlot& slot) const {
        const ScreenRect& c = geometry.capture;
        int64_t counted = 0, matching = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                int sx = c.left + x, sy = c.top + y;
                if ((sy >= 195 && sy < 225) || (sx >= 470 && sx < 540 && sy >= 270 && sy < 340)) {
                    continue;
                }
                const uint8_t* p = slot.bytes + (static_cast<size_t>(c.height - 1 - y) * c.width + x) * 4;
                bool off = sx < 0 || sy < 0 || sx >= width || sy >= height;
                video_scene::Colour want = off ? video_scene::Colour{0, 0, 0} : video_scene::ColourAt(sx, sy);
                ++counted;
                if (std::abs(p[2] - want.red) <= 8 && std::abs(p[1] - want.green) <= 8 &&
                    std::abs(p[0] - want.blue) <= 8) {
                    ++matching;
                }
            }
        }
        return counted == 0 ? 0.0 : static_cast<double>(matching) / counted;
    }

    static HWND scene;
    static HCURSOR cursor;
    static int width, height;
    GrabGeometry geometry{};
    std::vector<uint8_t> slots;
    std::unique_ptr<FrameBuffer> frames;
    FrameSlot first{}, second{};
};

HWND Grabbers::scene = nullptr;
HCURSOR Grabbers::cursor = nullptr;
int Grabbers::width = 0;
int Grabbers::height = 0;

TEST_F(Grabbers, ProofAgreesWithWhatTheFramesShow) {
    // DirectDraw once with the program's window (as the recorder opens it) and once without,
    // which under Wine reads the real screen.
    struct Case {
        Grabber* row;
        bool window;
    };
    const Case cases[] = {{&Direct3D9Grabber(), true},
                          {&DirectDrawGrabber(), true},
                          {&DirectDrawGrabber(), false},
                          {&GdiGrabber(), true}};
    for (const ScreenRect& capture : {ScreenRect{0, 0, width, height}, ScreenRect{105, 105, 590, 390}}) {
        for (const Case& c : cases) {
            Use(capture);
            UseWindow(c.window ? scene : nullptr);
            if (!c.row->Open(geometry)) {
                std::printf("%s (window %d): cannot be opened here\n", c.row->Name(), c.window);
                c.row->Close();
                continue;
            }
            bool proved = c.row->Prove(geometry, first, second);
            // The cursor is outside the compared pixels: Direct3D 9 draws it always.
            bool grabbed = c.row->Grab(geometry, first, false);
            double share = grabbed ? MatchingShare(first) : 0.0;
            std::printf("%s (window %d) %dx%d: proof %d, grab %d, %.1f%% of the pixels show the scene\n", c.row->Name(),
                        c.window, capture.width, capture.height, proved, grabbed, share * 100);
            EXPECT_EQ(proved, grabbed && share > 0.99) << c.row->Name() << " window " << c.window;
            c.row->Close();
        }
    }
    UseWindow(scene);
}

TEST_F(Grabbers, ChosenGrabberShowsTheScene) {
    for (bool inFrameBuffer : {false, true}) {
        for (const ScreenRect& capture :
             {ScreenRect{0, 0, width, height}, ScreenRect{105, 105, 590, 390},
              ScreenRect{width - 300, height - 200, 590, 390}, ScreenRect{-100, -60, 400, 300}}) {
            Use(capture, inFrameBuffer);
            RecordingGrabber grabber(geometry, first, second);
            // Both slots, the second over what the first grab left there.
            for (const FrameSlot& slot : {first, second, second}) {
                ASSERT_TRUE(grabber.Grab(timeGetTime(), slot, false));
                double share = MatchingShare(slot);
                std::printf("chosen %s for %d,%d %dx%d%s: %.2f%% match\n", grabber.Name(), capture.left, capture.top,
                            capture.width, capture.height, inFrameBuffer ? " (frame buffer)" : "", share * 100);
                EXPECT_GT(share, 0.995) << grabber.Name() << " frame buffer " << inFrameBuffer;
            }
        }
    }
}

// The top-left corner of the cursor's white frame in a slot, searched near where it should be.
bool FindCursorFrame(const FrameSlot& slot, const ScreenRect& c, int nearX, int nearY, int* foundX, int* foundY) {
    for (int y = std::max(0, nearY - 20); y < std::min(c.height, nearY + 20); ++y) {
        for (int x = std::max(0, nearX - 20); x < std::min(c.width, nearX + 20); ++x) {
            const uint8_t* p = slot.bytes + (static_cast<size_t>(c.height - 1 - y) * c.width + x) * 4;
            if (p[0] > 240 && p[1] > 240 && p[2] > 240) {
                *foundX = x;
                *foundY = y;
                return true;
            }
        }
    }
    return false;
}

TEST_F(Grabbers, CursorLandsAtItsPlaceOnEveryPath) {
    SetCursorPos(500, 300);
    SetCursor(cursor);
    video_scene::PumpMessages(200);
    CURSORINFO info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetCursorInfo(&info));
    ASSERT_EQ(info.ptScreenPos.x, 500);
    if (info.hCursor != cursor) {
        GTEST_SKIP() << "the system does not report this process's cursor";
    }
    struct Case {
        Grabber* row;
        bool window;
    };
    const Case cases[] = {{&Direct3D9Grabber(), true}, {&DirectDrawGrabber(), false}, {&GdiGrabber(), true}};
    ScreenRect region{105, 105, 590, 390};
    for (bool inFrameBuffer : {false, true}) {
        for (const Case& c : cases) {
            Use(region, inFrameBuffer);
            UseWindow(c.window ? scene : nullptr);
            if (!c.row->Open(geometry)) {
                c.row->Close();
                continue;
            }
            // Only where the path really reads the screen does the frame show where the cursor is.
            if (c.row->Prove(geometry, first, second)) {
                for (const FrameSlot& slot : {first, second}) {
                    ASSERT_TRUE(c.row->Grab(geometry, slot, true));
                    int x = -1, y = -1;
                    EXPECT_TRUE(FindCursorFrame(slot, region, 379, 179, &x, &y)) << c.row->Name();
                    EXPECT_EQ(x, 379) << c.row->Name() << " frame buffer " << inFrameBuffer;
                    EXPECT_EQ(y, 179) << c.row->Name() << " frame buffer " << inFrameBuffer;
                    std::printf("%s%s: cursor image at (%d, %d) of the frame\n", c.row->Name(),
                                inFrameBuffer ? " (frame buffer)" : "", x, y);
                }
            }
            c.row->Close();
        }
    }
    UseWindow(scene);
}

TEST_F(Grabbers, GrabIntoOneSlotOfTheFrameBufferLeavesTheOtherAsItWas) {
    SetCursorPos(500, 300);
    SetCursor(cursor);
    video_scene::PumpMessages(200);
    // The region ends in the middle of the cursor image (rows 284..315 of the screen): in the
    // frame buffer the next picture row is the other slot's first.
    for (const ScreenRect& region : {ScreenRect{105, 105, 590, 200}, ScreenRect{105, 295, 590, 200}}) {
        Use(region, true);
        Grabber& row = GdiGrabber();
        ASSERT_TRUE(row.Open(geometry));
        for (int k = 0; k < 2; ++k) {
            FrameSlot grabbed = k == 0 ? first : second;
            FrameSlot other = k == 0 ? second : first;
            std::memset(other.bytes, 0x5a, other.size);
            ASSERT_TRUE(row.Grab(geometry, grabbed, true));
            size_t changed = 0;
            for (size_t i = 0; i < other.size; ++i) {
                changed += other.bytes[i] != 0x5a;
            }
            EXPECT_EQ(changed, 0u) << "region top " << region.top << ", grab into slot " << k;
        }
        row.Close();
    }
}

} // namespace

namespace {

// GDI objects of this process. Wine's GetGuiResources is a stub that reports 0 for every
// process; there they are counted in the process's GDI handle table, whose lookup (GetObjectType)
// takes a bare table index for the handle of that entry.
long GdiObjects() {
    DWORD reported = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (reported != 0) {
        return static_cast<long>(reported);
    }
    long count = 0;
    for (UINT_PTR index = 0; index <= 0xFFFF; ++index) {
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0) {
            ++count;
        }
    }
    return count;
}

// Resident memory of this process (Wine fills the working set from its Linux process's status).
size_t PrivateBytes() {
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof(memory);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory));
    return memory.WorkingSetSize;
}

TEST_F(Grabbers, OpeningAndReleasingLeavesNothingBehind) {
    // The count must see an object come and go, or the check below could not fail.
    long objects = GdiObjects();
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    ASSERT_EQ(GdiObjects(), objects + 1);
    DeleteObject(brush);
    ASSERT_EQ(GdiObjects(), objects);

    Use(ScreenRect{0, 0, width, height}, true);
    for (Grabber* row : ScreenGrabbers()) {
        auto cycle = [&] {
            if (row->Open(geometry)) {
                row->Prove(geometry, first, second);
                row->Grab(geometry, first, true);
            }
            row->Close();
        };
        cycle(); // what the first use loads once
        cycle();
        size_t before = PrivateBytes();
        long gdiBefore = GdiObjects();
        for (int i = 0; i < 10; ++i) {
            cycle();
        }
        size_t after = PrivateBytes();
        long gdiAfter = GdiObjects();
        std::printf("%s: 10 cycles from %lu KB, memory %+ld KB, GDI objects %ld, %+ld\n", row->Name(),
                    static_cast<unsigned long>(before / 1024),
                    (static_cast<long>(after) - static_cast<long>(before)) / 1024, gdiBefore, gdiAfter - gdiBefore);
        EXPECT_LE(gdiAfter - gdiBefore, 0) << row->Name();
        // Wine's Direct3D 9 and DirectDraw keep memory per device made (the recorder makes them
        // only until they fail their proof once); the GDI grabber is all ours.
        if (row == &GdiGrabber()) {
            EXPECT_LE(static_cast<long>(after) - static_cast<long>(before), 512 * 1024) << row->Name();
        }
    }
}

} // namespace
