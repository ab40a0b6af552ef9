// The clock of the running recording as the recording driver keeps it: the millisecond clock
// with the recording's pauses taken out, the samples of a sound device that fall outside them,
// and whether the recording was stopped. Video and audio are given one and take their time from
// it, so that neither needs to know who pauses or stops a recording.
#pragma once

#include <cstdint>
#include <vector>

// A run of device samples that belongs in the recording.
struct SamplePiece {
    int64_t first;
    int64_t count;
};

class RecordedClock {
public:
    virtual ~RecordedClock() = default;
    // timeGetTime() less the pauses; it stands still while paused.
    virtual uint32_t Now() const = 0;
    // The recorded clock at an earlier reading of timeGetTime(): the pauses up to then taken out.
    // A start taken on the millisecond clock (the sound device's) is read on this clock with it.
    virtual uint32_t RecordedAt(uint32_t clockTime) const = 0;
    // Milliseconds between two readings of timeGetTime() that the machine was awake: the clock
    // counts on while it sleeps, a sound device does not.
    virtual uint32_t AwakeMs(uint32_t from, uint32_t to) const = 0;
    // How often the machine woke from a sleep during the recording (a resume told, or a sleep
    // found on the clocks): a sound device may not have come through it.
    virtual uint32_t Wakes() const = 0;
    // True once the recording was stopped.
    virtual bool StopRequested() const = 0;
    // Returns once the recording is not paused (true), or false when it was stopped during a
    // pause it waited through.
    virtual bool WaitWhilePaused() const = 0;
    // Of the samples [first, first + count) of 44.1 kHz sound on the picture's clock (a device's
    // sound with its drift taken out) that started at startTime, the pieces outside every pause.
    virtual std::vector<SamplePiece> KeptSamples(uint32_t startTime, int64_t first, int64_t count) const = 0;
};
