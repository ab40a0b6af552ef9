// A device's sound on the picture's clock with the pauses left out (see picture_clock_sound.h).
#include "audio/picture_clock_sound.h"

#include <cstddef>

void PictureClockSound::Take(const int16_t* pcm, uint32_t frames, const RecordedClock& clock, uint32_t startTime,
                             std::vector<int16_t>& out) {
    // Sound the device lost (a jump in its position, not a drift) is made up over the following
    // seconds, so that what follows is back in step with the picture.
    m_resampler.SetMadeUp(m_tracker.Lost());
    for (const SamplePiece& piece : clock.KeptSamples(startTime, m_deviceFrames, frames)) {
        m_resampler.Process(pcm + static_cast<size_t>(piece.first - m_deviceFrames) * 2,
                            static_cast<uint32_t>(piece.count), m_tracker.Ratio(), out);
    }
    m_deviceFrames += frames;
}
