// Gaps of a stalled device found from its position readings (see sound_gap.h).
#include "audio/sound_gap.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSamplesPerMs = 44.1;

} // namespace

void SoundGapFinder::Observe(uint32_t ms, int64_t position, double ratio) {
    // Before its first frame the device has not begun: how late it begins is no gap of its sound.
    if (position <= 0) {
        return;
    }
    double excess = static_cast<double>(position + m_filled) - kSamplesPerMs * ms;
    if (!m_started) {
        m_started = true;
        m_lastPosition = position;
        m_lastMoveMs = ms;
        m_recent.push_back({ms, excess});
        return;
    }
    // Only the first reading of each new position counts: the moment the device got there.
    if (position <= m_lastPosition) {
        return;
    }
    bool stalled = ms - m_lastMoveMs >= sound_gap::kStallMs;
    int64_t stoodAt = m_lastPosition;
    m_lastPosition = position;
    m_lastMoveMs = ms;
    if (stalled) {
        if (!m_settling) {
            m_settling = true;
            m_stallAt = stoodAt;
            auto highest = std::max_element(m_recent.begin(), m_recent.end(),
                                            [](const Reading& a, const Reading& b) { return a.excess < b.excess; });
            m_before = highest->excess;
            m_beforeMs = highest->ms;
            m_recent.clear();
        }
        // The level after is the one after the latest stall: one that comes while the level of an
        // earlier one settles adds its own loss.
        m_after = excess;
        m_afterMs = ms;
        m_riseMs = ms;
    } else if (m_settling) {
        if (excess > m_after + sound_gap::kRiseSamples) {
            m_riseMs = ms;
        }
        if (excess > m_after) {
            m_after = excess;
            m_afterMs = ms;
        }
    }
    if (m_settling) {
        if (ms - m_riseMs >= sound_gap::kSettleMs) {
            Settle(ms, ratio);
        }
    } else {
        m_recent.push_back({ms, excess});
        while (ms - m_recent.front().ms > sound_gap::kBeforeMs) {
            m_recent.pop_front();
        }
    }
}

void SoundGapFinder::Settle(uint32_t ms, double ratio) {
    m_settling = false;
    // Where the level would stand had the device lost nothing: a drifting card moves it on.
    double expected = m_before + 44100.0 * (ratio - 1.0) * (static_cast<double>(m_afterMs - m_beforeMs) / 1000.0);
    double fall = expected - m_after;
    if (fall >= sound_gap::kFillMs * kSamplesPerMs) {
        auto frames = static_cast<int64_t>(std::llround(fall));
        m_found.push_back({m_stallAt, frames});
        m_filled += frames;
        m_gaps += 1;
    }
    m_recent.clear();
    m_recent.push_back({ms, static_cast<double>(m_lastPosition + m_filled) - kSamplesPerMs * ms});
}
