// The two-device mix and its limiter (see sound_mix.h).
#include "audio/sound_mix.h"

#include <algorithm>

namespace {

constexpr int32_t kHighest = 32767;
constexpr int32_t kLowest = -32768;

// The gain that brings one summed sample inside the 16-bit range.
double GainFor(int32_t sample) {
    // A sum of 40000 gives 32767 / 40000, about 0.819. Below the range both operands are negative,
    // so the gain is still positive.
    if (sample > kHighest) {
        return static_cast<double>(kHighest) / sample;
    }
    if (sample < kLowest) {
        return static_cast<double>(kLowest) / sample;
    }
    return 1.0;
}

int16_t Scaled(int32_t sample, double gain) {
    // At full gain the sample passes through untouched, which keeps a lone lane's sound bit for
    // bit.
    if (gain == 1.0 && sample >= kLowest && sample <= kHighest) {
        return static_cast<int16_t>(sample);
    }
    // Rounded half away from zero, without a library call per sample.
    double scaled = sample * gain;
    int32_t rounded = static_cast<int32_t>(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
    // The clamp is needed on the first release frame after a hold: the step up can lift the gain
    // just above what a steady peak allows, and the product then passes the limit by a few units.
    return static_cast<int16_t>(std::clamp(rounded, kLowest, kHighest));
}

} // namespace

void MixLimiter::Limit(const int32_t* sum, uint32_t frames, std::vector<int16_t>& out) {
    for (uint32_t i = 0; i < frames; ++i) {
        int32_t left = sum[2 * i];
        int32_t right = sum[2 * i + 1];
        double needed = std::min(GainFor(left), GainFor(right));
        // Only a peak that needs a lower gain than the present one restarts the hold; an equal or
        // smaller one lets it run on.
        if (needed < m_gain) {
            m_gain = needed;
            m_hold = sound_mix::kHoldFrames;
        } else if (m_hold > 0) {
            --m_hold;
        } else if (m_gain < 1.0) {
            // Each step is 1/8820, so a gain of 0.5 is back at 1 after 4410 frames, a tenth of a
            // second.
            m_gain = std::min(1.0, m_gain + 1.0 / sound_mix::kReleaseFrames);
        }
        if (m_gain < 1.0) {
            ++m_limited;
            m_lowest = std::min(m_lowest, m_gain);
        }
        out.push_back(Scaled(left, m_gain));
        out.push_back(Scaled(right, m_gain));
    }
}

LanePlacement PlaceLane(int64_t offsetFrames, int64_t leadFrames) {
    // The track's position 0 is the clock's instant plus the lead; a lane that started later
    // reaches that instant sooner in its own frames, and one that started after it begins with
    // silence in the track.
    int64_t lead = leadFrames - offsetFrames;
    // With a lead of 1000, an offset of 300 skips 700 own frames and starts at 0; an offset of
    // 1500 skips none and starts at position 500.
    if (lead >= 0) {
        return {lead, 0};
    }
    return {0, -lead};
}

SoundMix::SoundMix(int lanes) : m_lanes(static_cast<size_t>(lanes)) {}

void SoundMix::Place(int lane, int64_t position) {
    m_lanes[lane].cursor = std::max<int64_t>(position, 0);
}

void SoundMix::Add(int lane, const int16_t* samples, uint32_t frames) {
    Lane& own = m_lanes[lane];
    int64_t begin = own.cursor;
    // The cursor advances by the full count even when frames are dropped, so later frames keep
    // their place. With the mix at 1000 and the cursor at 900, 300 frames lose their first 100 and
    // the other 200 are added from the front of m_sum.
    own.cursor += frames;
    int64_t skip = std::max<int64_t>(m_mixed - begin, 0);
    if (skip >= frames) {
        own.dropped += frames;
        return;
    }
    own.dropped += skip;
    size_t needed = static_cast<size_t>(own.cursor - m_mixed) * 2;
    if (m_sum.size() < needed) {
        m_sum.resize(needed, 0);
    }
    int32_t* into = m_sum.data() + static_cast<size_t>(begin + skip - m_mixed) * 2;
    const int16_t* from = samples + static_cast<size_t>(skip) * 2;
    for (size_t i = 0, n = static_cast<size_t>(frames - skip) * 2; i < n; ++i) {
        into[i] += from[i];
    }
}

void SoundMix::End(int lane) {
    m_lanes[lane].ended = true;
}

int64_t SoundMix::Foremost() const {
    int64_t foremost = m_mixed;
    for (const Lane& lane : m_lanes) {
        foremost = std::max(foremost, lane.cursor);
    }
    return foremost;
}

bool SoundMix::LeftBehind(int lane) const {
    const Lane& own = m_lanes[lane];
    return !own.ended && own.cursor < Foremost() - sound_mix::kMaxLagFrames;
}

void SoundMix::Take(std::vector<int16_t>& out) {
    int64_t foremost = Foremost();
    int64_t ready = foremost;
    // Lanes at 44100 and 30000 give a mix up to 30000. If all have ended or only the foremost is
    // waited for, everything up to the foremost is handed out.
    for (int i = 0; i < static_cast<int>(m_lanes.size()); ++i) {
        if (!m_lanes[i].ended && !LeftBehind(i)) {
            ready = std::min(ready, m_lanes[i].cursor);
        }
    }
    Emit(ready, out);
}

void SoundMix::Drain(std::vector<int16_t>& out) {
    Emit(Foremost(), out);
}

void SoundMix::Emit(int64_t upTo, std::vector<int16_t>& out) {
    // A lane that was left behind and comes back within the lag limit can still stand before
    // m_mixed; nothing is emitted until it has passed that point.
    if (upTo <= m_mixed) {
        return;
    }
    size_t frames = static_cast<size_t>(upTo - m_mixed);
    // Place can move a cursor beyond what was added, so the missing stretch is filled with zeros.
    if (m_sum.size() < frames * 2) {
        m_sum.resize(frames * 2, 0);
    }
    m_limiter.Limit(m_sum.data(), static_cast<uint32_t>(frames), out);
    m_sum.erase(m_sum.begin(), m_sum.begin() + static_cast<std::ptrdiff_t>(frames * 2));
    // This must move together with the erase above: m_sum's first frame is the one at m_mixed.
    m_mixed = upTo;
}
