// The capture loop's passes over the frame grid, apart from the system: the clock, sleeping,
// grabbing, starting a frame writer and the stop flag come in through PassDriver, so the rules
// (one write per position, at most one writer in flight, slots that alternate with every frame
// written, nothing left pending when a writer cannot start) are tested natively. Pure.
#pragma once

#include "video/frame_pacing.h"

#include <atomic>
#include <cstdint>

// The record handed to a frame writer; rewritten only after pendingWrites is 0 again, read by a
// writer only at its start.
struct FrameJob {
    int32_t frameNumber; // position in the video stream
    int32_t slot;        // slot of the frame buffer that holds the frame (0 or 1)
};

class PassDriver {
public:
    virtual ~PassDriver() = default;
    virtual uint32_t Now() = 0; // milliseconds of the recorded clock (pauses taken out), wrapping
    // The recorded clock's reading at an earlier instant of the millisecond clock. The grid's
    // start is such an instant (the sound device's start), and a pause may begin or end during
    // the set-up before it. Without pauses both clocks read the same.
    virtual uint32_t RecordedAt(uint32_t clockTime) { return clockTime; }
    virtual void Sleep(uint32_t milliseconds) = 0;
    // Waits at most milliseconds for the writer at work; a system whose writer signals its end
    // returns as soon as it does.
    virtual void AwaitWriter(uint32_t milliseconds) { Sleep(milliseconds); }
    virtual bool Grab(int32_t slot) = 0;         // false: the screen was not read into the slot
    virtual bool StartWriter(FrameJob* job) = 0; // false: no writer was started
    virtual bool StopRequested() = 0;
};

// Longest wait at once for the previous frame's writer (it is looked at again after each).
constexpr uint32_t kWriterPollMs = 10;

// Passes until StopRequested is seen at the end of one; at least one pass. gridStart: the instant
// of the millisecond clock at which position 0 lies.
void RunPacedPasses(PassDriver& driver, const FramePacing& pacing, uint32_t gridStart, int32_t& writeSlot,
                    std::atomic<int32_t>& pendingWrites, FrameJob& job);

// Waits until no frame writer is at work.
void WaitForWriter(PassDriver& driver, std::atomic<int32_t>& pendingWrites);
