// Benchmark pieces of a recording on the current display, driven by bench/recording_bench.py:
//   recording_bench record SECONDS FPS OUT.avi   a whole-display recording through the real
//                                                capture loop (grabber choice, encoder, pacing)
//   recording_bench grab COUNT                   ms per grab of the whole display, cursor included
//   recording_bench encode COUNT FPS OUT.avi     ms per frame write (conversion and x264 coding)
// It must sit beside x264vfw.dll, which the codec driver's forwarding entry loads by name.
#include "recording/avi_file.h"
#include "recording/recorder_state.h"
#include "video/capture_loop.h"
#include "video/capture_rect.h"
#include "video/screen_grabber.h"
#include "video/video_encoder_setup.h"

#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

DWORD stopAfterMs = 0;

DWORD WINAPI StopLater(LPVOID) {
    Sleep(stopAfterMs);
    recorderState.isIdle.store(1);
    return 0;
}

ScreenRect Display() {
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    return ScreenRect{0, 0, static_cast<int32_t>(mode.dmPelsWidth), static_cast<int32_t>(mode.dmPelsHeight)};
}

void SetUp(int fps) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "recording_bench";
    RegisterClassA(&wc);
    recorderState.mainWindow = CreateWindowExA(WS_EX_TOOLWINDOW, wc.lpszClassName, "recording bench", WS_POPUP, 0, 0,
                                               10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    recorderState.ddrawLibraryName = "ddraw.dll";
    recorderState.ddrawEntryName = "DirectDrawCreate";
    recorderState.codecName = "X264";
    recorderState.framesPerSecond = fps;
    recorderState.drawCursor = 1;
    ScreenRect whole = WholeDisplayRect(Display().width, Display().height);
    recorderState.captureLeft = whole.left;
    recorderState.captureTop = whole.top;
    recorderState.captureWidth = whole.width;
    recorderState.captureHeight = whole.height;
}

double Now() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

int Record(int seconds, int fps, const char* path) {
    SetUp(fps);
    AviFileInit();
    if (AviFileOpen(&recorderState.aviFile, path) != AVIERR_OK) {
        std::fprintf(stderr, "cannot create %s\n", path);
        return 1;
    }
    recorderState.isIdle.store(0);
    stopAfterMs = static_cast<DWORD>(seconds) * 1000;
    HANDLE stopper = CreateThread(nullptr, 0, StopLater, nullptr, 0, nullptr);
    double start = Now();
    CaptureLoop(nullptr);
    std::printf("record_ms %.0f\n", Now() - start);
    WaitForSingleObject(stopper, INFINITE);
    CloseHandle(stopper);
    AviFileRelease(recorderState.aviFile);
    AviFileExit();
    return 0;
}

// The grabber the recorder would choose, with both slots.
struct OpenGrabber {
    GrabGeometry geometry;
    std::vector<uint8_t> slots;
    std::unique_ptr<RecordingGrabber> grabber;
    size_t bytes;

    OpenGrabber() {
        geometry = GrabGeometry{ScreenRect{recorderState.captureLeft, recorderState.captureTop,
                                           recorderState.captureWidth, recorderState.captureHeight},
                                Display()};
        bytes = static_cast<size_t>(geometry.capture.width) * geometry.capture.height * 4;
        slots.resize(2 * bytes);
        grabber.reset(new RecordingGrabber(geometry, Slot(0), Slot(1)));
    }
    FrameSlot Slot(int k) { return FrameSlot{slots.data() + k * bytes, bytes}; }
};

int Grab(int count) {
    SetUp(15);
    OpenGrabber grabber;
    double total = 0;
    for (int i = 0; i < count; ++i) {
        double t = Now();
        grabber.grabber->Grab(timeGetTime(), grabber.Slot(i & 1), true);
        total += Now() - t;
    }
    std::printf("grab_ms %.2f path %s\n", total / count, grabber.grabber->Name());
    return 0;
}

int Encode(int count, int fps, const char* path) {
    SetUp(fps);
    OpenGrabber grabber;
    AviFileInit();
    if (AviFileOpen(&recorderState.aviFile, path) != AVIERR_OK) {
        return 1;
    }
    FrameBufferLayout layout{};
    PrepareFrameBuffer(&layout);
    VideoStreams streams;
    if (!OpenVideoStream(&streams)) {
        return 1;
    }
    double total = 0;
    for (int i = 0; i < count; ++i) {
        // A new screen for every frame (the scene moves), so the coder sees real changes.
        grabber.grabber->Grab(timeGetTime(), grabber.Slot(0), true);
        Sleep(1000 / fps);
        double t = Now();
        AviStreamWrite(recorderState.videoStream, i, 1, grabber.Slot(0).bytes,
                       static_cast<LONG>(recorderState.videoFormat.biSizeImage), AVIIF_KEYFRAME, nullptr, nullptr);
        total += Now() - t;
    }
    std::printf("encode_ms %.2f\n", total / count);
    AviStreamRelease(recorderState.videoStream);
    AviStreamRelease(streams.rawVideoStream);
    delete[] recorderState.frameBuffer;
    recorderState.frameBuffer = nullptr;
    RemoveCodecDriver();
    AviFileRelease(recorderState.aviFile);
    AviFileExit();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "record") == 0) {
        return Record(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    }
    if (argc == 3 && std::strcmp(argv[1], "grab") == 0) {
        return Grab(std::atoi(argv[2]));
    }
    if (argc == 5 && std::strcmp(argv[1], "encode") == 0) {
        return Encode(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    }
    std::fprintf(stderr, "usage: recording_bench record SECONDS FPS OUT.avi | grab COUNT | encode COUNT FPS OUT.avi\n");
    return 2;
}
