// Capture loop: set-up, paced passes with one frame writer in flight, release.
#include "video/capture_loop.h"

#include "res/encoded_texts.h"
#include "app/tell_user.h"
#include "framework/afx_thread.h"
#include "recording/avi_file.h"
#include "recording/recorder_state.h"
#include "recording/recording_pause.h"
#include "video/frame_pacing.h"
#include "video/frame_writer.h"
#include "video/paced_passes.h"
#include "video/screen_grabber.h"
#include "video/video_encoder_setup.h"

#include <mmsystem.h>

#include <cstdio>
#include <string>

namespace {

// The capture rectangle may lie on any monitor: it is clipped to the whole virtual screen.
GrabGeometry CurrentGeometry() {
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    ScreenRect virtualScreen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                             GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    return GrabGeometry{
        ScreenRect{recorderState.captureLeft, recorderState.captureTop, recorderState.captureWidth,
                   recorderState.captureHeight},
        DisplayArea(virtualScreen, static_cast<int32_t>(mode.dmPelsWidth), static_cast<int32_t>(mode.dmPelsHeight))};
}

// The system side of the paced passes: the millisecond clock, the recording's grabber, frame
// writer threads and Stop.
class SystemPassDriver : public PassDriver {
public:
    SystemPassDriver(RecordingGrabber& grabber, FrameWriter& writer) : m_grabber(grabber), m_writer(writer) {}
    // The grid runs on the recorded clock, which stands still while paused.
    uint32_t Now() override { return RecordedNow(); }
    void Sleep(uint32_t milliseconds) override { ::Sleep(milliseconds); }
    bool Grab(int32_t slot) override {
        // Nothing is grabbed while paused; the frame after the resume takes the pause's place.
        if (!WaitWhilePaused(recorderState.isIdle)) {
            return false;
        }
        return m_grabber.Grab(RecordedNow(), FrameBufferSlot(slot), recorderState.drawCursor != 0);
    }
    bool StartWriter(FrameJob* job) override {
        // The other slot holds the last frame handed on (the slots switch only when one is), and
        // its writer has finished: a frame equal to it needs no coding.
        bool unchanged = m_lastHanded >= 0 && job->slot != m_lastHanded &&
                         SameFrame(FrameBufferSlot(job->slot).bytes, FrameBufferSlot(m_lastHanded).bytes,
                                   FrameBufferSlot(job->slot).size);
        int32_t end = job->frameNumber + 1;
        if (!m_writer.Hand(*job, unchanged)) {
            return false;
        }
        m_lastHanded = job->slot;
        // Where the picture ends so far; the sound track ends there (final once the loop returns).
        recorderState.videoEndPosition.store(end);
        return true;
    }
    // A file that failed (a full disk) ends the recording as Stop does.
    bool StopRequested() override {
        return recorderState.isIdle.load() != 0 || AviFileStatus(recorderState.aviFile) != AVIERR_OK;
    }

private:
    RecordingGrabber& m_grabber;
    FrameWriter& m_writer;
    int32_t m_lastHanded = -1; // slot of the last frame handed to the writer; none yet after the proof grabs
};

FrameWriterCounts lastCounts;

// For a debugger and the benchmarks: how the frames of the recording went.
void ReportCounts(const FrameWriterCounts& c) {
    std::string path = recorderState.OutputPath();
    size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char text[400];
    std::snprintf(text, sizeof text, "vant video: %s: %d frames coded, %d unchanged, %d failed\n", name.c_str(),
                  static_cast<int>(c.coded), static_cast<int>(c.unchanged), static_cast<int>(c.failed));
    OutputDebugStringA(text);
}

} // namespace

FrameWriterCounts LastRecordingCounts() {
    return lastCounts;
}

void CaptureLoop(const uint32_t* gridStart) {
    lastCounts = FrameWriterCounts{};
    FrameBufferLayout layout{};
    if (!PrepareFrameBuffer(&layout)) {
        TellUser(encoded_text::kFrameBufferFailed);
        return;
    }
    GrabGeometry geometry = CurrentGeometry();
    RecordingGrabber grabber(geometry, FrameBufferSlot(0), FrameBufferSlot(1));
    if (!grabber.IsOpen()) {
        FreeFrameBuffer();
        return;
    }
    VideoStreams streams;
    if (!OpenVideoStream(&streams)) {
        FreeFrameBuffer();
        return;
    }

    FrameWriter writer;
    // No writer thread: every frame is lost, as when a thread cannot start, and the file keeps
    // its video stream empty.
    writer.Start();
    SystemPassDriver driver(grabber, writer);
    uint32_t startTime = gridStart != nullptr ? *gridStart : timeGetTime();
    FrameJob job{0, 0};
    if (recorderState.isIdle.load() == 0) {
        RunPacedPasses(driver, MakeFramePacing(recorderState.framesPerSecond), startTime, recorderState.writeSlot,
                       recorderState.pendingWrites, job);
    }

    WaitForWriter(driver, recorderState.pendingWrites);
    writer.Stop();
    lastCounts = writer.Counts();
    ReportCounts(lastCounts);
    AviStreamRelease(recorderState.videoStream);
    AviStreamRelease(streams.rawVideoStream);
    recorderState.videoStream = nullptr;
    FreeFrameBuffer();
    streams.codecState.block.reset();
    RemoveCodecDriver();
}
