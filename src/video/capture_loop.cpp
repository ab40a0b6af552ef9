// Capture loop: set-up, paced passes with one frame writer in flight, release.
#include "video/capture_loop.h"

#include "avifile/avi_file.h"
#include "framework/fault_seam.h"
#include "framework/user_notice.h"
#include "res/encoded_texts.h"
#include "video/frame_change.h"
#include "video/frame_pacing.h"
#include "video/frame_writer.h"
#include "video/paced_passes.h"
#include "video/screen_grabber.h"
#include "video/video_encoder_setup.h"

#include <mmsystem.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>

namespace {

// The capture rectangle may lie on any monitor: it is clipped to the whole virtual screen, the
// area the grabbers were proved on ahead.
GrabGeometry CurrentGeometry(const ScreenRect& capture) {
    return GrabGeometry{capture, CurrentDisplay()};
}

// The system side of the paced passes: the recording's clock, its grabber and frame writer, and
// its end (Stop, or a file that failed).
class SystemPassDriver : public PassDriver {
public:
    SystemPassDriver(const RecordedClock& clock, RecordingGrabber& grabber, const FrameBuffer& frames,
                     FrameWriter& writer, AviFile* file, bool drawCursor)
        : m_clock(clock), m_grabber(grabber), m_frames(frames), m_writer(writer), m_file(file),
          m_drawCursor(drawCursor) {}
    // The grid runs on the recorded clock, which stands still while paused.
    uint32_t Now() override { return m_clock.Now(); }
    uint32_t RecordedAt(uint32_t clockTime) override { return m_clock.RecordedAt(clockTime); }
    void Sleep(uint32_t milliseconds) override { ::Sleep(milliseconds); }
    void AwaitWriter(uint32_t milliseconds) override { m_writer.AwaitWrite(milliseconds); }
    bool Grab(int32_t slot) override {
        // Nothing is grabbed while paused; the frame after the resume takes the pause's place.
        if (!m_clock.WaitWhilePaused()) {
            return false;
        }
        if (++m_grabs == kSeamGrabs) {
            ThrowAtStage("passes");
        }
        return m_grabber.Grab(m_clock.Now(), m_frames.Slot(slot), m_drawCursor);
    }
    bool StartWriter(FrameJob* job) override {
        // The other slot holds the last frame handed on (the slots switch only when one is), and
        // its writer has finished: a frame equal to it needs no coding.
        bool unchanged = m_lastHanded >= 0 && job->slot != m_lastHanded &&
                         m_change.Same(m_frames.Slot(job->slot).bytes, m_frames.Slot(m_lastHanded).bytes,
                                       m_frames.Slot(job->slot).size);
        int32_t end = job->frameNumber + 1;
        if (!m_writer.Hand(*job, unchanged)) {
            return false;
        }
        m_lastHanded = job->slot;
        // Where the picture ends so far; the sound track ends there.
        m_pictureEnd = end;
        return true;
    }
    // A file that failed (a full disk) ends the recording as Stop does.
    bool StopRequested() override { return m_clock.StopRequested() || AviFileStatus(m_file) != AVIERR_OK; }
    int32_t PictureEnd() const { return m_pictureEnd; }

private:
    const RecordedClock& m_clock;
    RecordingGrabber& m_grabber;
    const FrameBuffer& m_frames;
    FrameWriter& m_writer;
    AviFile* m_file;
    bool m_drawCursor;
    int32_t m_lastHanded = -1; // slot of the last frame handed to the writer; none yet after the proof grabs
    FrameChange m_change;
    int32_t m_pictureEnd = 0;
    // The test seam's exception in the passes comes with this grab: the file has frames by then.
    static constexpr int32_t kSeamGrabs = 30;
    int32_t m_grabs = 0;
};

// For a debugger and the benchmarks: which grabber the recording took, and the grab times of the
// rows that proved.
void ReportGrabber(const std::string& name, const RecordingGrabber& grabber, const GrabGeometry& geometry) {
    char text[600];
    std::snprintf(text, sizeof text, "vant grabber: %s: %d,%d %dx%d: %s\n", name.c_str(),
                  static_cast<int>(geometry.capture.left), static_cast<int>(geometry.capture.top),
                  static_cast<int>(geometry.capture.width), static_cast<int>(geometry.capture.height),
                  grabber.ChoiceReport().c_str());
    OutputDebugStringA(text);
}

// For a debugger and the benchmarks: how the frames of the recording went.
void ReportCounts(const std::string& name, const FrameWriterCounts& c) {
    char text[400];
    std::snprintf(text, sizeof text, "vant video: %s: %d frames coded, %d unchanged, %d failed\n", name.c_str(),
                  static_cast<int>(c.coded), static_cast<int>(c.unchanged), static_cast<int>(c.failed));
    OutputDebugStringA(text);
}

} // namespace

CaptureResult CaptureLoop(const CaptureRequest& request, const RecordedClock& clock, const uint32_t* gridStart) {
    CaptureResult result;
    FrameBuffer frames;
    FrameBufferLayout layout{};
    if (!frames.PrepareFrameBuffer(request.capture.width, request.capture.height, &layout)) {
        TellUser(encoded_text::kFrameBufferFailed);
        return result;
    }
    GrabGeometry geometry = CurrentGeometry(request.capture);
    RecordingGrabber grabber(geometry, frames.Slot(0), frames.Slot(1));
    if (!grabber.IsOpen()) {
        return result;
    }
    ReportGrabber(request.fileName, grabber, geometry);
    VideoStreams streams;
    if (!OpenVideoStream(VideoStreamRequest{request.file, request.capture.width, request.capture.height,
                                            request.framesPerSecond, request.codecName},
                         &streams)) {
        return result;
    }

    std::exception_ptr thrown;
    {
        std::atomic<int32_t> pendingWrites{0};
        int32_t writeSlot = 0;
        FrameWriter writer(streams.videoStream, frames, pendingWrites);
        // No writer thread: every frame is lost, as when a thread cannot start, and the file keeps
        // its video stream empty.
        writer.Start();
        SystemPassDriver driver(clock, grabber, frames, writer, request.file, request.drawCursor);
        uint32_t startTime = gridStart != nullptr ? *gridStart : timeGetTime();
        FrameJob job{0, 0};
        try {
            ThrowAtStage("video");
            if (!clock.StopRequested()) {
                RunPacedPasses(driver, MakeFramePacing(request.framesPerSecond), startTime, writeSlot, pendingWrites,
                               job);
            }
        } catch (...) {
            // A failed allocation: the loop ends as at Stop, with the picture it has.
            thrown = std::current_exception();
        }
        WaitForWriter(driver, pendingWrites);
        writer.Stop();
        result.counts = writer.Counts();
        result.pictureEnd = driver.PictureEnd();
    }
    ReportCounts(request.fileName, result.counts);
    streams.Release();
    RemoveCodecDriver();
    result.failed = thrown != nullptr;
    return result;
}
