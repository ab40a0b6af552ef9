// Capture loop: set-up, paced passes with one frame writer in flight, release.
#include "video/capture_loop.h"

#include "app/encoded_texts.h"
#include "app/text_codec.h"
#include "framework/afx_message_box.h"
#include "framework/afx_thread.h"
#include "recording/avi_file.h"
#include "recording/recorder_state.h"
#include "recording/recording_pause.h"
#include "video/frame_pacing.h"
#include "video/paced_passes.h"
#include "video/frame_writer.h"
#include "video/screen_grabber.h"
#include "video/video_encoder_setup.h"

#include <mmsystem.h>

namespace {

FrameSlot Slot(int32_t index) {
    return FrameSlot{recorderState.frameBuffer + static_cast<size_t>(index) * recorderState.frameBytes,
                     static_cast<size_t>(recorderState.frameBytes)};
}

GrabGeometry CurrentGeometry() {
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    return GrabGeometry{
        ScreenRect{recorderState.captureLeft, recorderState.captureTop, recorderState.captureWidth,
                   recorderState.captureHeight},
        ScreenRect{0, 0, static_cast<int32_t>(mode.dmPelsWidth), static_cast<int32_t>(mode.dmPelsHeight)}};
}

void FreeFrameBuffer() {
    delete[] recorderState.frameBuffer;
    recorderState.frameBuffer = nullptr;
}

// The system side of the paced passes: the millisecond clock, the chosen grabber, frame writer
// threads and Stop.
class SystemPassDriver : public PassDriver {
public:
    SystemPassDriver(GrabberPath path, const GrabGeometry& geometry) : m_path(path), m_geometry(geometry) {}
    // The grid runs on the recorded clock, which stands still while paused.
    uint32_t Now() override { return RecordedNow(); }
    void Sleep(uint32_t milliseconds) override { ::Sleep(milliseconds); }
    bool Grab(int32_t slot) override {
        // Nothing is grabbed while paused; the frame after the resume takes the pause's place.
        if (!WaitWhilePaused(recorderState.isIdle)) {
            return false;
        }
        return GrabFrame(m_path, m_geometry, Slot(slot), recorderState.drawCursor != 0);
    }
    bool StartWriter(FrameJob* job) override { return AfxBeginThread(FrameWriterThread, job) != nullptr; }
    bool StopRequested() override { return recorderState.isIdle.load() != 0; }

private:
    GrabberPath m_path;
    GrabGeometry m_geometry;
};

} // namespace

void CaptureLoop(const uint32_t* gridStart) {
    FrameBufferLayout layout{};
    if (!PrepareFrameBuffer(&layout)) {
        std::string text = DecodeText(encoded_text::kFrameBufferFailed);
        AfxMessageBox(text.c_str(), MB_OK);
        return;
    }
    GrabGeometry geometry = CurrentGeometry();
    GrabberPath path = OpenScreenGrabber(geometry, Slot(0), Slot(1));
    if (path == GrabberPath::none) {
        FreeFrameBuffer();
        return;
    }
    VideoStreams streams;
    if (!OpenVideoStream(&streams)) {
        ReleaseScreenGrabber(path);
        FreeFrameBuffer();
        return;
    }

    SystemPassDriver driver(path, geometry);
    uint32_t startTime = gridStart != nullptr ? *gridStart : timeGetTime();
    FrameJob job{0, 0};
    if (recorderState.isIdle.load() == 0) {
        RunPacedPasses(driver, MakeFramePacing(recorderState.framesPerSecond), startTime, recorderState.writeSlot,
                       recorderState.pendingWrites, job);
    }

    WaitForWriter(driver, recorderState.pendingWrites);
    AviStreamRelease(recorderState.videoStream);
    AviStreamRelease(streams.rawVideoStream);
    recorderState.videoStream = nullptr;
    FreeFrameBuffer();
    ReleaseScreenGrabber(path);
    streams.codecState.block.reset();
    RemoveCodecDriver();
}
