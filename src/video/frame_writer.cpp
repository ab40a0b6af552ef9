// Frame writer thread: one frame into the compressed video stream.
#include "video/frame_writer.h"

#include "recording/avi_file.h"
#include "recording/recorder_state.h"

namespace {

// pendingWrites goes back to 0 however the write ends, or the capture loop would wait for ever.
struct PendingWriteDone {
    ~PendingWriteDone() { recorderState.pendingWrites.fetch_sub(1); }
};

} // namespace

UINT __cdecl FrameWriterThread(LPVOID job) {
    PendingWriteDone done;
    const FrameJob* frame = static_cast<const FrameJob*>(job);
    int32_t frameNumber = frame->frameNumber;
    int32_t slot = frame->slot;
    const uint8_t* pixels = recorderState.frameBuffer + static_cast<size_t>(slot) * recorderState.frameBytes;
    AviStreamWrite(recorderState.videoStream, frameNumber, 1, pixels,
                   static_cast<LONG>(recorderState.videoFormat.biSizeImage), AVIIF_KEYFRAME, nullptr, nullptr);
    return 0;
}
