// A device's sound on the picture's clock with its stalls filled and the pauses left out (see
// picture_clock_sound.h).
#include "audio/picture_clock_sound.h"

#include <algorithm>
#include <cstddef>

namespace {

// Silence goes into the resampler a second at a time.
constexpr int64_t kSilenceFrames = 44100;

} // namespace

void PictureClockSound::ObserveCount(uint32_t ms, uint32_t count) {
    int64_t position = m_count.Next(count);
    if (position < 0) {
        return;
    }
    int gaps = m_gaps.Gaps();
    m_gaps.Observe(ms, position, m_tracker.Ratio());
    // The tracker sees the silence as frames the device delivered: a gap filled is no fall of
    // the level. What the silence is off by (a few ms) is the new level's, not a drift.
    if (m_gaps.Gaps() != gaps) {
        m_tracker.Rebase();
    }
    m_tracker.Observe(ms, position + m_gaps.Filled());
}

void PictureClockSound::Take(const int16_t* pcm, uint32_t frames, const RecordedClock& clock, uint32_t startTime,
                             std::vector<int16_t>& out) {
    // Sound the device lost in a small fall of its position (not a drift, not a gap filled) is
    // made up over the following seconds, so that what follows is back in step with the picture.
    m_resampler.SetMadeUp(m_tracker.Lost());
    // The pauses are cut once the sound is on the picture's clock, where frame k is k / 44.1 ms
    // after the device's start: the device's own frames drift away from that by the card's
    // crystal and by what the device lost, and a cut there would land off the pause.
    int64_t first = m_resampler.Produced();
    m_resampled.clear();
    // Each gap's silence before the frame where the device stood still; a gap found only after
    // that frame was delivered goes before this buffer, within a buffer's time of its place.
    uint32_t done = 0;
    while (m_gaps.HasGap()) {
        SoundGap gap = m_gaps.Next();
        int64_t at = std::max<int64_t>(gap.at - m_delivered, done);
        if (at > frames) {
            break;
        }
        Resample(pcm + static_cast<size_t>(done) * 2, static_cast<uint32_t>(at - done));
        Silence(gap.frames);
        done = static_cast<uint32_t>(at);
        m_gaps.Take();
    }
    Resample(pcm + static_cast<size_t>(done) * 2, frames - done);
    m_delivered += frames;
    int64_t count = static_cast<int64_t>(m_resampled.size() / 2);
    for (const SamplePiece& piece : clock.KeptSamples(startTime, first, count)) {
        const int16_t* from = m_resampled.data() + static_cast<size_t>(piece.first - first) * 2;
        out.insert(out.end(), from, from + static_cast<size_t>(piece.count) * 2);
    }
}

void PictureClockSound::Resample(const int16_t* pcm, uint32_t frames) {
    if (frames > 0) {
        m_resampler.Process(pcm, frames, m_tracker.Ratio(), m_resampled);
    }
}

void PictureClockSound::Silence(int64_t frames) {
    m_silence.resize(static_cast<size_t>(std::min(frames, kSilenceFrames)) * 2, 0);
    while (frames > 0) {
        auto piece = static_cast<uint32_t>(std::min(frames, kSilenceFrames));
        Resample(m_silence.data(), piece);
        frames -= piece;
    }
}
