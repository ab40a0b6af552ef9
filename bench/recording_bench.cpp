// Benchmark pieces of a recording on the current display, driven by bench/recording_bench.py:
//   recording_bench record SECONDS FPS OUT.avi   a whole-display recording through the real
//                                                capture loop (grabber choice, encoder, pacing)
//   recording_bench grab COUNT                   ms per grab of the whole display, cursor included
//   recording_bench encode COUNT FPS OUT.avi     ms per frame write (conversion and x264 coding)
//   recording_bench profile COUNT FPS OUT.avi    where the milliseconds of one frame go: grab (with
//                                                cursor, into the recorder's frame buffer), the
//                                                same grab without the cursor, the pointer drawn
//                                                into the slot, the comparison with the frame
//                                                before, and alone: cursor, the row copy of grabbers that read into a
//                                                surface of their own, conversion,
//                                                frame write, writer thread start, AVI write; wall
//                                                and process CPU per frame
// It must sit beside x264vfw.dll, which the codec driver's forwarding entry loads by name.
#include "codec/bgr_to_i420.h"
#include "framework/afx_thread.h"
#include "avifile/avi_file.h"
#include "recording/recording_pause.h"
#include "video/capture_loop.h"
#include "video/capture_rect.h"
#include "video/cursor_overlay.h"
#include "video/frame_change.h"
#include "video/frame_pointer.h"
#include "video/frame_rows.h"
#include "video/frame_writer.h"
#include "video/screen_grabber.h"
#include "video/video_encoder_setup.h"

#include <mmsystem.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

DWORD stopAfterMs = 0;
// The recording's stop flag, as the control window's isIdle.
std::atomic<uint8_t> stopped{0};

DWORD WINAPI StopLater(LPVOID) {
    Sleep(stopAfterMs);
    stopped.store(1);
    return 0;
}

ScreenRect Display() {
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    return ScreenRect{0, 0, static_cast<int32_t>(mode.dmPelsWidth), static_cast<int32_t>(mode.dmPelsHeight)};
}

// What the program would record: the whole display at fps frames a second.
struct Setting {
    ScreenRect capture;
    int fps;
};

// The window the grabbers are given, made by main on its own thread: in the program the window
// belongs to the user-interface thread and the recording runs on a thread of its own, which owns
// none. The bench keeps that split, since a grab on a thread that had made a window measured up to
// twice the CPU of the same grab on a thread that had not (bench/grab_cost.py: the X library's
// read buffers mapped afresh for every read there).
HWND benchWindow = nullptr;

void MakeWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "recording_bench";
    RegisterClassA(&wc);
    benchWindow = CreateWindowExA(WS_EX_TOOLWINDOW, wc.lpszClassName, "recording bench", WS_POPUP, 0, 0, 10, 10,
                                  nullptr, nullptr, wc.hInstance, nullptr);
}

Setting SetUp(int fps) {
    SetGrabberSettings(GrabberSettings{benchWindow, "ddraw.dll", "DirectDrawCreate"});
    return Setting{WholeDisplayRect(Display().width, Display().height), fps};
}

double Now() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

int Record(int seconds, int fps, const char* path) {
    Setting setting = SetUp(fps);
    AviFileInit();
    AviFile* file = nullptr;
    if (AviFileOpen(&file, path) != AVIERR_OK) {
        std::fprintf(stderr, "cannot create %s\n", path);
        return 1;
    }
    stopped.store(0);
    PausedClock clock(stopped);
    stopAfterMs = static_cast<DWORD>(seconds) * 1000;
    HANDLE stopper = CreateThread(nullptr, 0, StopLater, nullptr, 0, nullptr);
    double start = Now();
    CaptureResult result = CaptureLoop(CaptureRequest{setting.capture, fps, true, "X264", file, path}, clock, nullptr);
    std::printf("record_ms %.0f\n", Now() - start);
    const FrameWriterCounts& counts = result.counts;
    std::printf("frames_coded %d unchanged %d failed %d\n", static_cast<int>(counts.coded),
                static_cast<int>(counts.unchanged), static_cast<int>(counts.failed));
    WaitForSingleObject(stopper, INFINITE);
    CloseHandle(stopper);
    AviFileRelease(file);
    AviFileExit();
    return 0;
}

// The grabber the recorder would choose, with both slots of the recorder's frame buffer.
struct OpenGrabber {
    GrabGeometry geometry;
    FrameBuffer frames;
    std::unique_ptr<RecordingGrabber> grabber;
    size_t bytes;

    explicit OpenGrabber(const Setting& setting) {
        geometry = GrabGeometry{setting.capture, Display()};
        bytes = static_cast<size_t>(geometry.capture.width) * geometry.capture.height * 4;
        FrameBufferLayout layout{};
        if (!frames.PrepareFrameBuffer(geometry.capture.width, geometry.capture.height, &layout)) {
            std::fprintf(stderr, "recording_bench: no frame buffer\n");
            std::exit(1);
        }
        grabber.reset(new RecordingGrabber(geometry, Slot(0), Slot(1)));
    }
    ~OpenGrabber() { grabber.reset(); }
    FrameSlot Slot(int k) { return frames.Slot(k); }
};

int Grab(int count) {
    OpenGrabber grabber(SetUp(15));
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
    Setting setting = SetUp(fps);
    OpenGrabber grabber(setting);
    AviFileInit();
    AviFile* file = nullptr;
    if (AviFileOpen(&file, path) != AVIERR_OK) {
        return 1;
    }
    VideoStreams streams;
    if (!OpenVideoStream(VideoStreamRequest{file, setting.capture.width, setting.capture.height, fps, "X264"},
                         &streams)) {
        return 1;
    }
    double total = 0;
    for (int i = 0; i < count; ++i) {
        // A new screen for every frame (the scene moves), so the coder sees real changes.
        grabber.grabber->Grab(timeGetTime(), grabber.Slot(0), true);
        Sleep(1000 / fps);
        double t = Now();
        AviStreamWrite(streams.videoStream, i, 1, grabber.Slot(0).bytes,
                       static_cast<LONG>(streams.videoFormat.biSizeImage), AVIIF_KEYFRAME, nullptr, nullptr);
        total += Now() - t;
    }
    std::printf("encode_ms %.2f\n", total / count);
    streams.Release();
    RemoveCodecDriver();
    AviFileRelease(file);
    AviFileExit();
    return 0;
}

double ProcessCpuMs() {
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    auto ms = [](const FILETIME& t) {
        return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

// Wall and process CPU milliseconds per call of one step.
struct StepTimer {
    const char* name;
    double wall = 0;
    double cpu = 0;
    int calls = 0;
    double wallStart = 0;
    double cpuStart = 0;
    void Begin() {
        wallStart = Now();
        cpuStart = ProcessCpuMs();
    }
    void End() {
        wall += Now() - wallStart;
        cpu += ProcessCpuMs() - cpuStart;
        ++calls;
    }
    void Print() const {
        std::printf("profile %-12s wall_ms %6.2f cpu_ms %6.2f\n", name, calls ? wall / calls : 0.0,
                    calls ? cpu / calls : 0.0);
    }
};

UINT __cdecl EmptyWriter(LPVOID done) {
    SetEvent(static_cast<HANDLE>(done));
    return 0;
}

// A long-lived thread woken once per frame, as the frame writer is: the wake and the answer.
struct Waker {
    HANDLE wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    bool stop = false;
};

UINT __cdecl WokenWriter(LPVOID raw) {
    Waker* w = static_cast<Waker*>(raw);
    while (WaitForSingleObject(w->wake, INFINITE) == WAIT_OBJECT_0 && !w->stop) {
        SetEvent(w->done);
    }
    return 0;
}

int Profile(int count, int fps, const char* path) {
    Setting setting = SetUp(fps);
    OpenGrabber grabber(setting);
    AviFileInit();
    AviFile* file = nullptr;
    if (AviFileOpen(&file, path) != AVIERR_OK) {
        return 1;
    }
    VideoStreams streams;
    if (!OpenVideoStream(VideoStreamRequest{file, setting.capture.width, setting.capture.height, fps, "X264"},
                         &streams)) {
        return 1;
    }
    const ScreenRect& capture = grabber.geometry.capture;
    // A surface of the capture size, for the cursor and the row copy (the other grabbers') alone.
    std::vector<uint8_t> surface(grabber.bytes);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = capture.width;
    info.bmiHeader.biHeight = -capture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    std::vector<uint8_t> y(static_cast<size_t>(capture.width) * capture.height);
    std::vector<uint8_t> u(y.size() / 4);
    std::vector<uint8_t> v(y.size() / 4);
    I420Planes planes{y.data(), u.data(), v.data(), capture.width, capture.width / 2, capture.width / 2};
    ColourFactors factors = MakeColourFactors(ColourMatrix::bt709, false);
    HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // A second file takes the AVI write alone: a chunk of the size of a coded frame.
    std::vector<uint8_t> chunk(30000, 0x5a);
    std::string chunkPath = std::string(path) + ".chunks.avi";
    AviFile* chunkFile = nullptr;
    AviStream* chunkStream = nullptr;
    AVISTREAMINFOA chunkInfo{};
    chunkInfo.fccType = streamtypeVIDEO;
    chunkInfo.dwScale = 1;
    chunkInfo.dwRate = static_cast<DWORD>(fps);
    BITMAPINFOHEADER chunkFormat = streams.videoFormat;
    chunkFormat.biCompression = CodecFourCC("X264");
    if (AviFileOpen(&chunkFile, chunkPath.c_str()) != AVIERR_OK ||
        AviFileCreateStream(chunkFile, &chunkStream, &chunkInfo) != AVIERR_OK ||
        AviStreamSetFormat(chunkStream, 0, &chunkFormat, sizeof(chunkFormat)) != AVIERR_OK) {
        return 1;
    }

    StepTimer grab{"grab"}, bare{"grab_bare"}, pointer{"pointer"}, compare{"compare"}, cursor{"cursor"},
        rows{"row_copy"}, convert{"conversion"}, write{"frame_write"}, start{"writer_start"}, wake{"writer_wake"},
        avi{"avi_write"};
    FrameChange change;
    Waker waker;
    std::unique_ptr<CWinThread> woken = AfxBeginThread(WokenWriter, &waker);
    for (int i = 0; i < count; ++i) {
        FrameSlot slot = grabber.Slot(i & 1);
        grab.Begin();
        grabber.grabber->Grab(timeGetTime(), slot, true);
        grab.End();
        bare.Begin();
        grabber.grabber->Grab(timeGetTime(), slot, false);
        bare.End();
        pointer.Begin();
        DrawPointerIntoSlot(grabber.geometry, slot);
        pointer.End();
        compare.Begin();
        change.Same(slot.bytes, grabber.Slot((i + 1) & 1).bytes, slot.size);
        compare.End();
        cursor.Begin();
        DrawCursorOverlay(memory);
        GdiFlush();
        cursor.End();
        SurfaceView view{static_cast<const uint8_t*>(bits),
                         capture.width * 4,
                         capture.width,
                         capture.height,
                         kBgra32Layout,
                         capture.left,
                         capture.top};
        rows.Begin();
        CopySurfaceToSlot(view, capture, grabber.geometry.display, slot.bytes, slot.size);
        rows.End();
        convert.Begin();
        ConvertBgrToI420(BgrFrame{slot.bytes, capture.width * 4, 4, true, capture.width, capture.height}, planes,
                         factors);
        convert.End();
        write.Begin();
        AviStreamWrite(streams.videoStream, i, 1, slot.bytes, static_cast<LONG>(streams.videoFormat.biSizeImage),
                       AVIIF_KEYFRAME, nullptr, nullptr);
        write.End();
        start.Begin();
        std::unique_ptr<CWinThread> thread = AfxBeginThread(EmptyWriter, done);
        WaitForSingleObject(done, INFINITE);
        thread->Wait(INFINITE);
        start.End();
        wake.Begin();
        SetEvent(waker.wake);
        WaitForSingleObject(waker.done, INFINITE);
        wake.End();
        avi.Begin();
        AviStreamWrite(chunkStream, i, 1, chunk.data(), static_cast<LONG>(chunk.size()), 0, nullptr, nullptr);
        avi.End();
        Sleep(1000 / fps);
    }
    for (const StepTimer* t :
         {&grab, &bare, &pointer, &compare, &cursor, &rows, &convert, &write, &start, &wake, &avi}) {
        t->Print();
    }
    std::printf("profile path %s\n", grabber.grabber->Name());
    CloseHandle(done);
    waker.stop = true;
    SetEvent(waker.wake);
    woken->Wait(INFINITE);
    CloseHandle(waker.wake);
    CloseHandle(waker.done);
    AviStreamRelease(chunkStream);
    AviFileRelease(chunkFile);
    DeleteFileA(chunkPath.c_str());
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    streams.Release();
    RemoveCodecDriver();
    AviFileRelease(file);
    AviFileExit();
    return 0;
}

int Run(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "record") == 0) {
        return Record(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    }
    if (argc == 3 && std::strcmp(argv[1], "grab") == 0) {
        return Grab(std::atoi(argv[2]));
    }
    if (argc == 5 && std::strcmp(argv[1], "encode") == 0) {
        return Encode(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    }
    if (argc == 5 && std::strcmp(argv[1], "profile") == 0) {
        return Profile(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    }
    std::fprintf(stderr, "usage: recording_bench record SECONDS FPS OUT.avi | grab COUNT | encode COUNT FPS OUT.avi | "
                         "profile COUNT FPS OUT.avi\n");
    return 2;
}

struct Arguments {
    int argc;
    char** argv;
};

DWORD WINAPI RunOnThread(LPVOID raw) {
    const Arguments* a = static_cast<const Arguments*>(raw);
    return static_cast<DWORD>(Run(a->argc, a->argv));
}

} // namespace

int main(int argc, char** argv) {
    MakeWindow();
    Arguments arguments{argc, argv};
    HANDLE worker = CreateThread(nullptr, 0, RunOnThread, &arguments, 0, nullptr);
    if (worker == nullptr) {
        std::fprintf(stderr, "recording_bench: no thread\n");
        return 1;
    }
    // The window's messages are handled here, as the program's window thread does, so that a
    // grabber's call that sends it one goes on.
    while (MsgWaitForMultipleObjects(1, &worker, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&message);
        }
    }
    DWORD code = 1;
    GetExitCodeThread(worker, &code);
    CloseHandle(worker);
    return static_cast<int>(code);
}
