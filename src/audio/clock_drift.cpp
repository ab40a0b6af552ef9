// Drift of the sound card's clock: a least-squares estimate from the device's position against
// timeGetTime, and a cubic resampler steered to it (see clock_drift.h).
#include "audio/clock_drift.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr double kSamplesPerMs = 44.1;
constexpr int kChannels = 2;

int16_t ToSample(double value) {
    double rounded = std::floor(value + 0.5);
    return static_cast<int16_t>(std::clamp(rounded, -32768.0, 32767.0));
}

} // namespace

void DriftTracker::Observe(uint32_t ms, int64_t position) {
    if (m_frozen) {
        return;
    }
    if (position <= m_lastPosition) {
        // A device that stopped (removed, sound server gone) says nothing more about its clock.
        if (ms - m_lastAdvanceMs > clock_drift::kStallMs) {
            m_frozen = true;
        }
        return;
    }
    // Only the first reading of each new position counts: the moment the device got there.
    m_lastPosition = position;
    m_lastAdvanceMs = ms;
    if (ms < clock_drift::kWarmUpMs) {
        return;
    }
    if (m_n == 0) {
        m_firstMs = ms;
    }
    double t = (ms - m_firstMs) / 1000.0;
    double y = static_cast<double>(position) - kSamplesPerMs * ms;
    m_n += 1;
    m_t += t;
    m_y += y;
    m_tt += t * t;
    m_ty += t * y;
    m_yy += y * y;
    if (ms - m_firstMs >= clock_drift::kMinSpanMs && m_n >= 10) {
        Update();
    }
}

void DriftTracker::Update() {
    double sxx = m_tt - m_t * m_t / m_n;
    double sxy = m_ty - m_t * m_y / m_n;
    double syy = m_yy - m_y * m_y / m_n;
    if (sxx <= 0) {
        return;
    }
    double slope = sxy / sxx; // excess samples per second
    double residual = std::max(0.0, (syy - slope * sxy) / (m_n - 2));
    m_estimate = slope / (kSamplesPerMs * 1000);
    // The device's lateness is not new from one 10 ms reading to the next (measured under Wine:
    // about 6 ms, correlated over a tenth of a second or more): count ten readings a second.
    double span = m_t / m_n * 2; // readings are even in time: twice the mean time
    double independent = std::max(10.0 * span, 3.0);
    double inflation = std::sqrt(std::max(1.0, m_n / independent));
    m_standardError = inflation * std::sqrt(residual / sxx) / (kSamplesPerMs * 1000);
    double size = std::fabs(m_estimate);
    if (!m_engaged && size > clock_drift::kSignificance * m_standardError && size >= clock_drift::kMinDrift &&
        size < clock_drift::kMaxDrift) {
        m_engaged = true;
    }
    if (m_engaged) {
        m_ratio = 1.0 + std::clamp(m_estimate, -clock_drift::kMaxDrift, clock_drift::kMaxDrift);
    }
}

void DriftResampler::Process(const int16_t* in, uint32_t frames, double ratio, std::vector<int16_t>& out) {
    if (!m_resampling && ratio == 1.0) {
        out.insert(out.end(), in, in + static_cast<size_t>(frames) * kChannels);
        m_inFrames += frames;
        m_outFrames += frames;
        m_position = static_cast<double>(m_outFrames);
        // Keep the last frames for a resampling that starts later.
        m_history.insert(m_history.end(), in, in + static_cast<size_t>(frames) * kChannels);
        size_t keep = 3 * kChannels;
        if (m_history.size() > keep) {
            m_history.erase(m_history.begin(), m_history.end() - keep);
        }
        m_historyStart = m_inFrames - static_cast<int64_t>(m_history.size() / kChannels);
        return;
    }
    if (!m_resampling) {
        m_resampling = true;
        m_position = static_cast<double>(m_outFrames);
    }
    m_history.insert(m_history.end(), in, in + static_cast<size_t>(frames) * kChannels);
    m_inFrames += frames;

    auto frame = [&](int64_t index, int channel) -> double {
        int64_t at = std::clamp<int64_t>(index, m_historyStart, m_inFrames - 1) - m_historyStart;
        return m_history[static_cast<size_t>(at) * kChannels + channel];
    };
    // Each output frame needs the input frames from floor(position) - 1 to floor(position) + 2.
    while (static_cast<int64_t>(std::floor(m_position)) + 2 < m_inFrames) {
        int64_t i = static_cast<int64_t>(std::floor(m_position));
        double f = m_position - static_cast<double>(i);
        for (int channel = 0; channel < kChannels; ++channel) {
            double p0 = frame(i - 1, channel), p1 = frame(i, channel), p2 = frame(i + 1, channel),
                   p3 = frame(i + 2, channel);
            // Catmull-Rom: through p1 at f = 0 and p2 at f = 1, with their neighbours' slopes.
            double value =
                p1 + 0.5 * f * (p2 - p0 + f * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3 + f * (3.0 * (p1 - p2) + p3 - p0)));
            out.push_back(ToSample(value));
        }
        // Where this output frame's successor belongs at this ratio, approached smoothly.
        double target = static_cast<double>(m_outFrames + 1) * ratio;
        double steer = std::clamp((target - (m_position + ratio)) * kSteerPerSample, -kMaxSlew, kMaxSlew);
        m_position += ratio + steer;
        m_outFrames += 1;
    }
    int64_t keepFrom = std::min<int64_t>(static_cast<int64_t>(std::floor(m_position)) - 1, m_inFrames - 3);
    if (keepFrom > m_historyStart) {
        m_history.erase(m_history.begin(),
                        m_history.begin() + static_cast<std::ptrdiff_t>((keepFrom - m_historyStart) * kChannels));
        m_historyStart = keepFrom;
    }
}
