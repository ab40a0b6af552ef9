// A device's sound on the picture's clock with the pauses left out (see picture_clock_sound.h).
#include "audio/picture_clock_sound.h"

#include <cstddef>

void PictureClockSound::Take(const int16_t* pcm, uint32_t frames, const RecordedClock& clock, uint32_t startTime,
                             std::vector<int16_t>& out) {
    // Sound the device lost (a jump in its position, not a drift) is made up over the following
    // seconds, so that what follows is back in step with the picture.
    m_resampler.SetMadeUp(m_tracker.Lost());
    // The pauses are cut once the sound is on the picture's clock, where frame k is k / 44.1 ms
    // after the device's start: the device's own frames drift away from that by the card's
    // crystal and by what the device lost, and a cut there would land off the pause.
    int64_t first = m_resampler.Produced();
    m_resampled.clear();
    m_resampler.Process(pcm, frames, m_tracker.Ratio(), m_resampled);
    int64_t count = static_cast<int64_t>(m_resampled.size() / 2);
    for (const SamplePiece& piece : clock.KeptSamples(startTime, first, count)) {
        const int16_t* from = m_resampled.data() + static_cast<size_t>(piece.first - first) * 2;
        out.insert(out.end(), from, from + static_cast<size_t>(piece.count) * 2);
    }
}
