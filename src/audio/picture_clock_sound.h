// One sound device's delivered buffers made into sound of the track: the card's drift taken out
// (DriftTracker, DriftResampler), so that the sound runs on the picture's clock, and then the
// recording's pauses left out of it at their instants on that clock. Pure: the sound thread feeds it, the tests feed it
// a simulated card.
#pragma once

#include "audio/clock_drift.h"
#include "framework/recorded_clock.h"

#include <cstdint>
#include <vector>

class PictureClockSound {
public:
    // One reading of the device's own sample count, `ms` milliseconds after it started.
    void ObserveCount(uint32_t ms, uint32_t count) { m_tracker.ObserveCount(ms, count); }

    // Appends to `out` (interleaved 16-bit stereo) what the next `frames` delivered frames give
    // the track: on the picture's clock, without what falls into the pauses of `clock` for a
    // device started at `startTime`.
    void Take(const int16_t* pcm, uint32_t frames, const RecordedClock& clock, uint32_t startTime,
              std::vector<int16_t>& out);

    const DriftTracker& Tracker() const { return m_tracker; }

private:
    DriftTracker m_tracker;
    DriftResampler m_resampler;
    // One delivered buffer on the picture's clock, before the pauses are cut from it.
    std::vector<int16_t> m_resampled;
};
