// Paced passes of the capture loop: sleep to the next grid point, grab, wait for the previous
// writer, hand the slot to a new writer at the frame's position, switch slots.
#include "video/paced_passes.h"

void WaitForWriter(PassDriver& driver, std::atomic<int32_t>& pendingWrites) {
    while (pendingWrites.load() != 0) {
        driver.AwaitWriter(kWriterPollMs);
    }
}

void RunPacedPasses(PassDriver& driver, const FramePacing& pacing, uint32_t gridStart, int32_t& writeSlot,
                    std::atomic<int32_t>& pendingWrites, FrameJob& job) {
    // The grid runs on the recorded clock, so its start is read on that clock too: a pause taken
    // during set-up would otherwise put the start ahead of the clock, and the elapsed time would
    // wrap to frame numbers the file refuses.
    uint32_t startTime = driver.RecordedAt(gridStart);
    int32_t lastFrameNumber = -1;
    do {
        int32_t elapsed = static_cast<int32_t>(driver.Now() - startTime);
        FramePoint point = NextFramePoint(pacing, elapsed < 0 ? 0u : static_cast<uint32_t>(elapsed));
        if (point.sleep != 0) {
            driver.Sleep(point.sleep);
        }
        // A frame that could not be grabbed is not written: its position stays empty.
        bool grabbed = driver.Grab(writeSlot);
        WaitForWriter(driver, pendingWrites);
        if (grabbed && point.frameNumber != lastFrameNumber) {
            pendingWrites.fetch_add(1);
            job.frameNumber = point.frameNumber;
            job.slot = writeSlot;
            if (driver.StartWriter(&job)) {
                writeSlot = writeSlot >= 1 ? 0 : writeSlot + 1;
            } else {
                // No writer: the frame is lost and its slot reused, and nothing stays pending.
                pendingWrites.fetch_sub(1);
            }
        }
        lastFrameNumber = point.frameNumber;
    } while (!driver.StopRequested());
}
