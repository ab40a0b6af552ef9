// The pointer in the recorded frames, through the recording's own grabber (the choice, the
// failover and the one place where the pointer is drawn): a row whose surface gives no device
// context, as IDirect3DSurface9::GetDC refuses on the A8R8G8B8 surface of the Direct3D 9 row,
// still gives frames with the pointer and the click marks, at the pointer's place within a pixel,
// and so does the real GDI row, in both slots of the frame buffer, for the whole display and a
// region. Then what the frames show of the recorder's own pointer (under Wine the recorder sees
// its own process's pointer): nothing while it is hidden, a large pointer at its own size with its
// hotspot on the pointer's place, an animated pointer stepping with time.
#include "video/click_overlay.h"
#include "video/screen_grabber.h"
#include "video/video_encoder_setup.h"

#include "video_scene.h"

#include <gtest/gtest.h>

#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr POINT kPointer{500, 300};

// A cursor of 32 x 32 with its hotspot at (16, 16): a black square with a white 2-pixel frame.
HCURSOR MakeFramedCursor() {
    int w = GetSystemMetrics(SM_CXCURSOR), h = GetSystemMetrics(SM_CYCURSOR);
    std::vector<uint8_t> andMask(w * h / 8, 0x00), xorMask(w * h / 8, 0x00);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2) {
                xorMask[(y * w + x) / 8] |= 0x80 >> (x % 8);
            }
        }
    }
    return CreateCursor(GetModuleHandleA(nullptr), 16, 16, w, h, andMask.data(), xorMask.data());
}

// A 32-bit top-down colour bitmap of side x side from a function of (x, y), and an opaque mask.
struct CursorBitmaps {
    HBITMAP colour, mask;
};

template <typename F> CursorBitmaps MakeBitmaps(int side, F colourAt) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = side;
    info.bmiHeader.biHeight = -side;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* p = static_cast<uint32_t*>(bits);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            p[y * side + x] = colourAt(x, y);
        }
    }
    std::vector<uint8_t> zeros(static_cast<size_t>((side + 15) / 16 * 2) * side, 0);
    return CursorBitmaps{colour, CreateBitmap(side, side, 1, 1, zeros.data())};
}

// A cursor of side x side with its hotspot in the middle: black inside a white 2-pixel frame.
HCURSOR MakeLargeCursor(int side) {
    CursorBitmaps b = MakeBitmaps(side, [side](int x, int y) {
        bool frame = x < 2 || y < 2 || x >= side - 2 || y >= side - 2;
        return frame ? 0x00FFFFFFu : 0x00000000u;
    });
    ICONINFO icon{FALSE, static_cast<DWORD>(side / 2), static_cast<DWORD>(side / 2), b.mask, b.colour};
    HCURSOR cursor = CreateIconIndirect(&icon);
    DeleteObject(b.colour);
    DeleteObject(b.mask);
    return cursor;
}

// The colours of the animated cursor's steps, one solid colour each (0x00RRGGBB).
constexpr uint32_t kStepColours[] = {0x00E00000, 0x0000E000, 0x000000E0};
constexpr int kSteps = 3;
constexpr DWORD kStepJiffies = 9; // 150 ms a step

void Put32(std::string& s, uint32_t v) {
    s.append(reinterpret_cast<const char*>(&v), 4);
}
void Put16(std::string& s, uint16_t v) {
    s.append(reinterpret_cast<const char*>(&v), 2);
}
std::string Chunk(const char* id, const std::string& data) {
    std::string s(id, 4);
    Put32(s, static_cast<uint32_t>(data.size()));
    s += data;
    if (data.size() % 2 != 0) {
        s += '\0';
    }
    return s;
}

// One cursor file of 32 x 32 in one colour, hotspot (0, 0): directory, entry, DIB with its mask.
std::string CursorFile(uint32_t colour) {
    const int side = 32;
    std::string dib;
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(h);
    h.biWidth = side;
    h.biHeight = 2 * side; // colour and mask
    h.biPlanes = 1;
    h.biBitCount = 32;
    dib.append(reinterpret_cast<const char*>(&h), sizeof(h));
    for (int i = 0; i < side * side; ++i) {
        Put32(dib, colour | 0xFF000000u);
    }
    dib.append(static_cast<size_t>(side) * 4, '\0'); // mask rows of 4 bytes: all opaque
    std::string file;
    Put16(file, 0);
    Put16(file, 2); // a cursor
    Put16(file, 1);
    file += static_cast<char>(side);
    file += static_cast<char>(side);
    file += '\0';
    file += '\0';
    Put16(file, 0); // hotspot x
    Put16(file, 0); // hotspot y
    Put32(file, static_cast<uint32_t>(dib.size()));
    Put32(file, 6 + 16);
    return file + dib;
}

// An animated cursor of kSteps steps of kStepJiffies each, made from its file's bytes.
HCURSOR MakeAnimatedCursor() {
    std::string header;
    for (uint32_t v : {36u, static_cast<uint32_t>(kSteps), static_cast<uint32_t>(kSteps), 32u, 32u, 32u, 1u,
                       static_cast<uint32_t>(kStepJiffies), 1u /* frames are cursor files */}) {
        Put32(header, v);
    }
    std::string frames("fram");
    for (uint32_t colour : kStepColours) {
        frames += Chunk("icon", CursorFile(colour));
    }
    std::string body = std::string("ACON") + Chunk("anih", header) + Chunk("LIST", frames);
    std::string riff = Chunk("RIFF", body);
    return reinterpret_cast<HCURSOR>(CreateIconFromResourceEx(
        reinterpret_cast<BYTE*>(&riff[0]), static_cast<DWORD>(riff.size()), FALSE, 0x00030000, 0, 0, LR_DEFAULTCOLOR));
}

// A row whose surface gives no device context (the Direct3D 9 row's A8R8G8B8 surface on
// Windows): it reads the screen right, into the slot's bytes, and can draw nothing itself.
class NoDcRow : public Grabber {
public:
    const char* Name() const override { return "no device context"; }
    bool Open(const GrabGeometry&) override { return true; }
    bool Prove(const GrabGeometry& geometry, FrameSlot first, FrameSlot) override {
        return GrabGdiReference(geometry, FrameSlot{first.bytes, first.size});
    }
    bool Grab(const GrabGeometry& geometry, FrameSlot slot) override {
        return GrabGdiReference(geometry, FrameSlot{slot.bytes, slot.size});
    }
    void Close() override {}
};

const uint8_t* PixelAt(const FrameSlot& slot, const ScreenRect& c, int x, int y) {
    return slot.bytes + (static_cast<size_t>(c.height - 1 - y) * c.width + x) * 4;
}

bool IsWhite(const uint8_t* p) {
    return p[0] > 240 && p[1] > 240 && p[2] > 240;
}

// The top-left corner of a white cursor frame in a slot, searched near where it should be.
bool FindCursorFrame(const FrameSlot& slot, const ScreenRect& c, int nearX, int nearY, int* foundX, int* foundY) {
    for (int y = std::max(0, nearY - 20); y < std::min(c.height, nearY + 20); ++y) {
        for (int x = std::max(0, nearX - 20); x < std::min(c.width, nearX + 20); ++x) {
            if (IsWhite(PixelAt(slot, c, x, y))) {
                *foundX = x;
                *foundY = y;
                return true;
            }
        }
    }
    return false;
}

bool ShowsScene(const uint8_t* p, int sx, int sy) {
    video_scene::Colour want = video_scene::ColourAt(sx, sy);
    return std::abs(p[2] - want.red) <= 8 && std::abs(p[1] - want.green) <= 8 && std::abs(p[0] - want.blue) <= 8;
}

class PointerFrames : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = video_scene::StillSceneProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "pointer_frames_scene";
        // No class cursor: the cursor each test sets stays until it sets another.
        RegisterClassA(&wc);
        width = GetSystemMetrics(SM_CXSCREEN);
        height = GetSystemMetrics(SM_CYSCREEN);
        scene = CreateWindowExA(WS_EX_TOOLWINDOW, wc.lpszClassName, "scene", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                nullptr, nullptr, wc.hInstance, nullptr);
        SetForegroundWindow(scene);
        SetCursorPos(kPointer.x, kPointer.y);
        video_scene::PumpMessages(500);
        SetGrabberSettings(GrabberSettings{scene, "ddraw.dll", "DirectDrawCreate"});
    }
    static void TearDownTestSuite() { DestroyWindow(scene); }
    void TearDown() override {
        SetShowClicks(false);
        frames.reset();
    }

    // The recording's frame buffer for capture, and the cursor shown at kPointer; false (with the
    // test skipped) when the system does not report this process's cursor.
    bool Use(const ScreenRect& capture, HCURSOR cursor) {
        geometry = GrabGeometry{capture, ScreenRect{0, 0, width, height}};
        frames = std::make_unique<FrameBuffer>();
        FrameBufferLayout layout{};
        EXPECT_TRUE(frames->PrepareFrameBuffer(capture.width, capture.height, &layout));
        first = frames->Slot(0);
        second = frames->Slot(1);
        SetCursorPos(kPointer.x, kPointer.y);
        SetCursor(cursor);
        video_scene::PumpMessages(100);
        CURSORINFO info{};
        info.cbSize = sizeof(info);
        return GetCursorInfo(&info) && info.hCursor == cursor && info.ptScreenPos.x == kPointer.x &&
               info.ptScreenPos.y == kPointer.y;
    }

    static HWND scene;
    static int width, height;
    GrabGeometry geometry{};
    std::unique_ptr<FrameBuffer> frames;
    FrameSlot first{}, second{};
};

HWND PointerFrames::scene = nullptr;
int PointerFrames::width = 0;
int PointerFrames::height = 0;

TEST_F(PointerFrames, EveryRowGivesThePointerAndTheClickMarksAtThePointersPlace) {
    static HCURSOR framed = MakeFramedCursor();
    NoDcRow noDc;
    const GrabberTable noDcTable{&noDc};
    struct Case {
        const char* name;
        const GrabberTable* rows; // null: this system's rows
    };
    const Case cases[] = {{"a row without a device context", &noDcTable}, {"this system's rows", nullptr}};
    for (const Case& c : cases) {
        for (const ScreenRect& capture : {ScreenRect{0, 0, width, height}, ScreenRect{105, 105, 590, 390}}) {
            if (!Use(capture, framed)) {
                GTEST_SKIP() << "the system does not report this process's cursor";
            }
            RecordingGrabber grabber = c.rows != nullptr ? RecordingGrabber(*c.rows, geometry, first, second)
                                                         : RecordingGrabber(geometry, first, second);
            ASSERT_TRUE(grabber.IsOpen()) << c.name;
            // The image's top-left corner: the pointer's place less the hotspot, in the frame.
            int wantX = kPointer.x - 16 - capture.left, wantY = kPointer.y - 16 - capture.top;
            // Left of the image, within the click highlight's reach.
            int markX = kPointer.x - 20 - capture.left, markY = kPointer.y - capture.top;
            for (bool clicks : {false, true}) {
                SetShowClicks(clicks);
                for (const FrameSlot& slot : {first, second}) {
                    ASSERT_TRUE(grabber.Grab(timeGetTime(), slot, true)) << c.name;
                    int x = -1, y = -1;
                    EXPECT_TRUE(FindCursorFrame(slot, capture, wantX, wantY, &x, &y)) << c.name;
                    EXPECT_NEAR(x, wantX, 1) << c.name << " " << capture.width;
                    EXPECT_NEAR(y, wantY, 1) << c.name << " " << capture.width;
                    bool marked = !ShowsScene(PixelAt(slot, capture, markX, markY), kPointer.x - 20, kPointer.y);
                    EXPECT_EQ(marked, clicks) << c.name << ": the click highlight beside the pointer";
                    std::printf("%s (%s), %dx%d, clicks %d, slot %d: pointer image at (%d, %d) of the frame, wanted "
                                "(%d, %d); highlight %s\n",
                                c.name, grabber.Name(), capture.width, capture.height, clicks,
                                slot.bytes == first.bytes ? 0 : 1, x, y, wantX, wantY, marked ? "seen" : "not seen");
                }
            }
            SetShowClicks(false);
            // Asked for no cursor, a row that does not always draw it leaves the scene alone.
            ASSERT_TRUE(grabber.Grab(timeGetTime(), first, false));
            EXPECT_TRUE(ShowsScene(PixelAt(first, capture, wantX, wantY), kPointer.x - 16, kPointer.y - 16)) << c.name;
        }
    }
}

TEST_F(PointerFrames, AHiddenPointerIsNotDrawn) {
    static HCURSOR framed = MakeFramedCursor();
    ScreenRect region{105, 105, 590, 390};
    if (!Use(region, framed)) {
        GTEST_SKIP() << "the system does not report this process's cursor";
    }
    RecordingGrabber grabber(geometry, first, second);
    int wantX = kPointer.x - 16 - region.left, wantY = kPointer.y - 16 - region.top;
    for (bool hidden : {true, false}) {
        int count = ShowCursor(hidden ? FALSE : TRUE);
        CURSORINFO info{};
        info.cbSize = sizeof(info);
        ASSERT_TRUE(GetCursorInfo(&info));
        ASSERT_EQ((info.flags & CURSOR_SHOWING) == 0, hidden) << "show count " << count;
        ASSERT_TRUE(grabber.Grab(timeGetTime(), first, true));
        int x = -1, y = -1;
        bool found = FindCursorFrame(first, region, wantX, wantY, &x, &y);
        std::printf("pointer %s (show count %d): %s in the frame\n", hidden ? "hidden" : "shown", count,
                    found ? "drawn" : "not drawn");
        EXPECT_EQ(found, !hidden);
        if (hidden) {
            EXPECT_TRUE(ShowsScene(PixelAt(first, region, wantX, wantY), kPointer.x - 16, kPointer.y - 16));
        }
    }
}

TEST_F(PointerFrames, ALargePointerIsDrawnAtItsOwnSizeWithItsHotspotOnThePointer) {
    for (int side : {64, 96}) {
        HCURSOR large = MakeLargeCursor(side);
        ASSERT_NE(large, nullptr);
        ScreenRect region{105, 105, 590, 390};
        if (!Use(region, large)) {
            GTEST_SKIP() << "the system does not report this process's cursor";
        }
        {
            RecordingGrabber grabber(geometry, first, second);
            ASSERT_TRUE(grabber.Grab(timeGetTime(), first, true));
        }
        int wantX = kPointer.x - side / 2 - region.left, wantY = kPointer.y - side / 2 - region.top;
        int x = -1, y = -1;
        EXPECT_TRUE(FindCursorFrame(first, region, wantX, wantY, &x, &y)) << side;
        EXPECT_NEAR(x, wantX, 1) << side;
        EXPECT_NEAR(y, wantY, 1) << side;
        // The far corner of its frame is where its own size puts it, and the scene goes on past it.
        int end = side - 1;
        bool farWhite = IsWhite(PixelAt(first, region, wantX + end, wantY + end));
        bool pastIsScene = ShowsScene(PixelAt(first, region, wantX + end + 2, wantY + end + 2),
                                      kPointer.x - side / 2 + end + 2, kPointer.y - side / 2 + end + 2);
        std::printf("pointer of %d x %d: image at (%d, %d), wanted (%d, %d); far corner %s, past it %s\n", side, side,
                    x, y, wantX, wantY, farWhite ? "white" : "not white", pastIsScene ? "scene" : "not scene");
        EXPECT_TRUE(farWhite) << side;
        EXPECT_TRUE(pastIsScene) << side;
        SetCursor(nullptr);
        DestroyCursor(large);
    }
}

int StepOf(const uint8_t* p) {
    uint32_t c = p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
    for (int i = 0; i < kSteps; ++i) {
        uint32_t w = kStepColours[i];
        if (std::abs(static_cast<int>(c & 0xFF) - static_cast<int>(w & 0xFF)) <= 16 &&
            std::abs(static_cast<int>((c >> 8) & 0xFF) - static_cast<int>((w >> 8) & 0xFF)) <= 16 &&
            std::abs(static_cast<int>(c >> 16) - static_cast<int>(w >> 16)) <= 16) {
            return i;
        }
    }
    return -1;
}

TEST_F(PointerFrames, AnAnimatedPointerStepsWithTime) {
    HCURSOR animated = MakeAnimatedCursor();
    ASSERT_NE(animated, nullptr) << "the animated cursor could not be made";
    ScreenRect region{105, 105, 590, 390};
    if (!Use(region, animated)) {
        GTEST_SKIP() << "the system does not report this process's cursor";
    }
    RecordingGrabber grabber(geometry, first, second);
    // Frames every 40 ms for two rounds of the animation; the step each shows, where the image
    // lies (hotspot (0, 0): right of and below the pointer).
    std::vector<int> seen;
    DWORD begin = timeGetTime();
    while (timeGetTime() - begin < 2 * kSteps * kStepJiffies * 1000 / 60) {
        ASSERT_TRUE(grabber.Grab(timeGetTime(), first, true));
        seen.push_back(StepOf(PixelAt(first, region, kPointer.x + 8 - region.left, kPointer.y + 8 - region.top)));
        Sleep(40);
    }
    std::string shown;
    std::set<int> steps;
    int changes = 0, inOrder = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        shown += seen[i] < 0 ? '?' : static_cast<char>('0' + seen[i]);
        steps.insert(seen[i]);
        if (i > 0 && seen[i] != seen[i - 1]) {
            ++changes;
            inOrder += seen[i - 1] >= 0 && seen[i] == (seen[i - 1] + 1) % kSteps;
        }
    }
    std::printf("animated pointer, a frame every 40 ms, steps of %lu ms: %s\n",
                static_cast<unsigned long>(kStepJiffies * 1000 / 60), shown.c_str());
    EXPECT_EQ(steps.count(-1), 0u) << "every frame shows one of the steps: " << shown;
    EXPECT_EQ(steps.size(), static_cast<size_t>(kSteps)) << shown;
    EXPECT_GE(changes, kSteps) << shown;
    EXPECT_EQ(inOrder, changes) << "steps follow each other in order: " << shown;
    SetCursor(nullptr);
    DestroyCursor(animated);
}

} // namespace
