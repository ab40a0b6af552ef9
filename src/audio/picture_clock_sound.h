// One sound device's delivered buffers made into sound of the track: the card's drift taken out
// (DriftTracker, DriftResampler), so that the sound runs on the picture's clock, the time a
// stalled device could not deliver put back as silence (SoundGapFinder), and then the
// recording's pauses left out of it at their instants on that clock. Pure: the sound thread feeds
// it, the tests feed it a simulated card.
#pragma once

#include "audio/clock_drift.h"
#include "audio/sound_gap.h"
#include "framework/recorded_clock.h"

#include <cstdint>
#include <vector>

class PictureClockSound {
public:
    // One reading of the device's own sample count, `ms` milliseconds after it started.
    void ObserveCount(uint32_t ms, uint32_t count);

    // Appends to `out` (interleaved 16-bit stereo) what the next `frames` delivered frames give
    // the track: on the picture's clock, with silence where the device stalled, without what
    // falls into the pauses of `clock` for a device started at `startTime`.
    void Take(const int16_t* pcm, uint32_t frames, const RecordedClock& clock, uint32_t startTime,
              std::vector<int16_t>& out);

    const DriftTracker& Tracker() const { return m_tracker; }
    const SoundGapFinder& Gaps() const { return m_gaps; }

private:
    // Delivered frames (and silence) into the resampler.
    void Resample(const int16_t* pcm, uint32_t frames);
    void Silence(int64_t frames);

    UnwrappedCount m_count;
    SoundGapFinder m_gaps;
    DriftTracker m_tracker;
    DriftResampler m_resampler;
    // Frames the device delivered so far.
    int64_t m_delivered = 0;
    // One delivered buffer on the picture's clock, before the pauses are cut from it.
    std::vector<int16_t> m_resampled;
    std::vector<int16_t> m_silence;
};
