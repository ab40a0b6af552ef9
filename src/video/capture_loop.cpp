// Capture loop: set-up, paced passes with one frame writer in flight, release.
#include "video/capture_loop.h"

#include "app/encoded_texts.h"
#include "app/text_codec.h"
#include "framework/afx_message_box.h"
#include "framework/afx_thread.h"
#include "recording/avi_file.h"
#include "recording/recorder_state.h"
#include "video/frame_pacing.h"
#include "video/frame_writer.h"
#include "video/screen_grabber.h"
#include "video/video_encoder_setup.h"

#include <mmsystem.h>

namespace {

// Poll period while the previous frame's writer is still at work.
constexpr DWORD kWriterPollMs = 10;

void WaitForWriter() {
    while (recorderState.pendingWrites.load() != 0) {
        Sleep(kWriterPollMs);
    }
}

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

// The paced passes, until Stop. A position is written at most once; positions whose point has
// passed, or whose grab failed, stay empty.
void RunPasses(GrabberPath path, const GrabGeometry& geometry, uint32_t startTime) {
    FramePacing pacing = MakeFramePacing(recorderState.framesPerSecond);
    int32_t lastFrameNumber = -1;
    FrameJob job{0, 0};
    do {
        FramePoint point = NextFramePoint(pacing, timeGetTime() - startTime);
        if (point.sleep != 0) {
            Sleep(point.sleep);
        }
        bool grabbed = GrabFrame(path, geometry, Slot(recorderState.writeSlot), recorderState.drawCursor != 0);
        WaitForWriter();
        if (grabbed && point.frameNumber != lastFrameNumber) {
            recorderState.pendingWrites.fetch_add(1);
            job.frameNumber = point.frameNumber;
            job.slot = recorderState.writeSlot;
            if (AfxBeginThread(FrameWriterThread, &job) != nullptr) {
                recorderState.writeSlot = recorderState.writeSlot >= 1 ? 0 : recorderState.writeSlot + 1;
            } else {
                // No writer: the frame is lost and its slot reused, and nothing stays pending.
                recorderState.pendingWrites.fetch_sub(1);
            }
        }
        lastFrameNumber = point.frameNumber;
    } while (recorderState.isIdle.load() == 0);
}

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

    uint32_t startTime = gridStart != nullptr ? *gridStart : timeGetTime();
    if (recorderState.isIdle.load() == 0) {
        RunPasses(path, geometry, startTime);
    }

    WaitForWriter();
    AviStreamRelease(recorderState.videoStream);
    AviStreamRelease(streams.rawVideoStream);
    recorderState.videoStream = nullptr;
    FreeFrameBuffer();
    ReleaseScreenGrabber(path);
    streams.codecState.block.reset();
    RemoveCodecDriver();
}
