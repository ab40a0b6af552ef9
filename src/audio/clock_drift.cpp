// Drift of the sound card's clock: an estimate from the device's position against timeGetTime
// that re-bases at jumps, and a windowed-sinc resampler steered to it (see clock_drift.h).
#include "audio/clock_drift.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace {

constexpr double kSamplesPerMs = 44.1;
constexpr double kSamplesPerSecond = 44100.0;
constexpr int kChannels = 2; // the loops below are written for stereo
constexpr double kPi = 3.14159265358979323846;

int16_t ToSample(double value) {
    double rounded = std::floor(value + 0.5);
    return static_cast<int16_t>(std::clamp(rounded, -32768.0, 32767.0));
}

// The interpolation kernel, tabled at kPhases fractional positions (and the next whole one):
// a sinc cut off at 20.3 kHz under a Kaiser window (beta 7). 16 taps keep the level within
// 0.1 dB up to 15 kHz (a cubic loses 1.5 dB there) for 32 multiplications per stereo frame.
constexpr int kTaps = 2 * DriftResampler::kHalfTaps;
constexpr int kPhases = 512;
constexpr double kCutoff = 0.46; // of the sample rate
constexpr double kBeta = 7.0;

double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

using Kernel = std::array<std::array<double, kTaps>, kPhases + 1>;

Kernel MakeKernel() {
    Kernel kernel{};
    for (int phase = 0; phase <= kPhases; ++phase) {
        double f = static_cast<double>(phase) / kPhases;
        double sum = 0;
        for (int tap = 0; tap < kTaps; ++tap) {
            // Tap `tap` weighs input frame floor(position) - kHalfTaps + 1 + tap.
            double x = (tap - DriftResampler::kHalfTaps + 1) - f;
            double r = x / DriftResampler::kHalfTaps;
            double window = std::fabs(r) >= 1.0 ? 0.0 : BesselI0(kBeta * std::sqrt(1.0 - r * r)) / BesselI0(kBeta);
            double arg = 2.0 * kCutoff * x;
            double sinc = std::fabs(arg) < 1e-12 ? 1.0 : std::sin(kPi * arg) / (kPi * arg);
            kernel[phase][tap] = sinc * window;
            sum += kernel[phase][tap];
        }
        // Unity gain for a constant: no level change of the low tones at any position.
        for (double& weight : kernel[phase]) {
            weight /= sum;
        }
    }
    return kernel;
}

const Kernel& TheKernel() {
    static const Kernel kernel = MakeKernel();
    return kernel;
}

} // namespace

void DriftTracker::Observe(uint32_t ms, int64_t position) {
    // A device that stands still (under load, or stopped for good) gives no readings; when it
    // moves again, its level tells whether it lost sound meanwhile.
    if (position <= m_lastPosition) {
        return;
    }
    // Only the first reading of each new position counts: the moment the device got there.
    m_lastPosition = position;
    if (ms < clock_drift::kWarmUpMs) {
        return;
    }
    if (!m_started) {
        m_started = true;
        m_firstMs = ms;
    }
    int64_t index = (ms - m_firstMs) / clock_drift::kBlockMs;
    if (index != m_blockIndex) {
        if (m_rebase) {
            m_rebase = false;
            m_pending = false;
            if (!m_blocks.empty()) {
                m_segment += 1;
            }
        } else if (m_blockIndex >= 0) {
            CloseBlock();
        }
        m_blockIndex = index;
        m_open = Block{0.0, -1e300, 0};
    }
    double y = static_cast<double>(position) - kSamplesPerMs * ms;
    if (y > m_open.y) {
        m_open = Block{(ms - m_firstMs) / 1000.0, y, 0};
    }
}

int64_t UnwrappedCount::Next(uint32_t count) {
    if (m_counted) {
        // The count only goes forward, never by half its range between two readings: a reading
        // below the last one has wrapped. One that went back (read out of order) is ignored.
        uint32_t step = count - m_lastCount;
        if (step >= 0x80000000u) {
            return -1;
        }
        m_unwrapped += step;
    } else {
        m_counted = true;
        m_unwrapped = count;
    }
    m_lastCount = count;
    return m_unwrapped;
}

void DriftTracker::ObserveCount(uint32_t ms, uint32_t count) {
    int64_t position = m_count.Next(count);
    if (position >= 0) {
        Observe(ms, position);
    }
}

double DriftTracker::Predicted(double t) const {
    const Block& last = m_blocks.back();
    size_t inSegment = 0;
    for (auto it = m_blocks.rbegin(); it != m_blocks.rend() && it->segment == last.segment && inSegment < 3; ++it) {
        ++inSegment;
    }
    // The fit's line once the segment has a few blocks; until then its last block.
    if (inSegment >= 3) {
        return m_intercept + m_slope * t;
    }
    return last.y + m_slope * (t - last.t);
}

void DriftTracker::CloseBlock() {
    Block block = m_open;
    // The first block of a level begun by a re-base.
    if (m_blocks.empty() || m_blocks.back().segment != m_segment) {
        Accept(block);
        return;
    }
    double jump = clock_drift::kJumpMs * kSamplesPerMs;
    double off = block.y - Predicted(block.t);
    if (m_pending) {
        m_pending = false;
        double fromPending = block.y - (m_pendingBlock.y + m_slope * (block.t - m_pendingBlock.t));
        if (std::fabs(fromPending) <= jump) {
            // The level moved and stayed. Fallen: the device lost sound, which is made up. Risen:
            // no sound was gained (an 8 ms rise under Wine left the beeps where they were, and
            // making it up put them 8 ms early), the readings were late before: the fit only
            // re-bases.
            double step = m_pendingBlock.y - Predicted(m_pendingBlock.t);
            int held = 0;
            for (auto it = m_blocks.rbegin(); it != m_blocks.rend() && it->segment == m_segment; ++it) {
                ++held;
            }
            if (step < 0 && -step <= clock_drift::kMaxJumpMs * kSamplesPerMs &&
                held >= clock_drift::kBlocksBeforeLoss) {
                m_lost += static_cast<int64_t>(std::llround(-step));
            }
            m_jumps += 1;
            m_segment += 1;
            Accept(m_pendingBlock);
            Accept(block);
            return;
        }
        if (std::fabs(off) > jump) {
            // Neither level: this block is the one to confirm.
            m_pending = true;
            m_pendingBlock = block;
            return;
        }
        // Back on the line: the pending block was only late.
    } else if (std::fabs(off) > jump) {
        m_pending = true;
        m_pendingBlock = block;
        return;
    }
    Accept(block);
}

void DriftTracker::Accept(const Block& block) {
    Block kept = block;
    kept.segment = m_segment;
    m_blocks.push_back(kept);
    Update();
}

void DriftTracker::Update() {
    // One slope for all segments, each with its own level: the means of each segment first.
    size_t n = m_blocks.size();
    std::vector<double> meanT, meanY;
    std::vector<int> count;
    for (const Block& b : m_blocks) {
        if (static_cast<size_t>(b.segment) >= count.size()) {
            meanT.resize(b.segment + 1, 0.0);
            meanY.resize(b.segment + 1, 0.0);
            count.resize(b.segment + 1, 0);
        }
        meanT[b.segment] += b.t;
        meanY[b.segment] += b.y;
        count[b.segment] += 1;
    }
    int segments = 0;
    for (size_t s = 0; s < count.size(); ++s) {
        if (count[s] > 0) {
            meanT[s] /= count[s];
            meanY[s] /= count[s];
            segments += 1;
        }
    }
    double sxx = 0, sxy = 0;
    for (const Block& b : m_blocks) {
        double dt = b.t - meanT[b.segment];
        sxx += dt * dt;
        sxy += dt * (b.y - meanY[b.segment]);
    }
    if (sxx <= 0) {
        m_intercept = m_blocks.back().y;
        return;
    }
    m_slope = sxy / sxx;
    int last = m_blocks.back().segment;
    m_intercept = meanY[last] - m_slope * meanT[last];
    double freedom = static_cast<double>(n) - segments - 1;
    if (freedom < 2) {
        return;
    }
    // Residuals, and how alike neighbours are: late readings come in runs under load, and a
    // fit that took each block as news would trust itself too much.
    double squares = 0, products = 0, previous = 0;
    int previousSegment = -1;
    for (const Block& b : m_blocks) {
        double r = (b.y - meanY[b.segment]) - m_slope * (b.t - meanT[b.segment]);
        squares += r * r;
        if (b.segment == previousSegment) {
            products += r * previous;
        }
        previous = r;
        previousSegment = b.segment;
    }
    double rho = squares > 0 ? std::clamp(products / squares, 0.0, 0.9) : 0.0;
    double variance = squares / freedom;
    double error = std::sqrt(variance / sxx * (1.0 + rho) / (1.0 - rho));
    m_estimate = m_slope / kSamplesPerSecond;
    m_standardError = error / kSamplesPerSecond;

    double span = m_blocks.back().t - m_blocks.front().t;
    double size = std::fabs(m_estimate);
    if (!m_engaged && span * 1000.0 >= clock_drift::kMinSpanMs &&
        std::fabs(m_slope) * span >= clock_drift::kMinShiftMs * kSamplesPerMs &&
        size > clock_drift::kSignificance * m_standardError && size >= clock_drift::kMinDrift &&
        size < clock_drift::kMaxDrift) {
        m_engaged = true;
    }
    if (m_engaged) {
        m_ratio = 1.0 + std::clamp(m_estimate, -clock_drift::kMaxDrift, clock_drift::kMaxDrift);
    }
}

void DriftResampler::Process(const int16_t* in, uint32_t frames, double ratio, std::vector<int16_t>& out) {
    constexpr int64_t kKeep = kTaps;
    if (!m_resampling && ratio == 1.0 && m_madeUp == 0) {
        out.insert(out.end(), in, in + static_cast<size_t>(frames) * kChannels);
        m_inFrames += frames;
        m_outFrames += frames;
        m_position = static_cast<double>(m_outFrames);
        // Keep the last frames for a resampling that starts later.
        m_history.insert(m_history.end(), in, in + static_cast<size_t>(frames) * kChannels);
        size_t keep = static_cast<size_t>(kKeep) * kChannels;
        if (m_history.size() > keep) {
            m_history.erase(m_history.begin(), m_history.end() - static_cast<std::ptrdiff_t>(keep));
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

    const Kernel& kernel = TheKernel();
    auto frame = [&](int64_t index, int channel) -> double {
        int64_t at = std::clamp<int64_t>(index, m_historyStart, m_inFrames - 1) - m_historyStart;
        return m_history[static_cast<size_t>(at) * kChannels + channel];
    };
    // Each output frame needs the input frames from floor(position) - 7 to floor(position) + 8.
    while (static_cast<int64_t>(std::floor(m_position)) + kHalfTaps < m_inFrames) {
        int64_t i = static_cast<int64_t>(std::floor(m_position));
        double phase = (m_position - static_cast<double>(i)) * kPhases;
        int row = std::min(static_cast<int>(phase), kPhases - 1);
        double between = phase - row;
        double weights[kTaps];
        for (int tap = 0; tap < kTaps; ++tap) {
            weights[tap] = kernel[row][tap] + between * (kernel[row + 1][tap] - kernel[row][tap]);
        }
        int64_t first = i - kHalfTaps + 1;
        double left = 0, right = 0;
        if (first >= m_historyStart) {
            const int16_t* at = m_history.data() + static_cast<size_t>(first - m_historyStart) * kChannels;
            for (int tap = 0; tap < kTaps; ++tap) {
                left += weights[tap] * at[2 * tap];
                right += weights[tap] * at[2 * tap + 1];
            }
        } else {
            // Only where resampling begins at the very first frames: no input before them.
            for (int tap = 0; tap < kTaps; ++tap) {
                left += weights[tap] * frame(first + tap, 0);
                right += weights[tap] * frame(first + tap, 1);
            }
        }
        out.push_back(ToSample(left));
        out.push_back(ToSample(right));
        // Where this output frame's successor belongs at this ratio, with the lost frames made
        // up, approached smoothly.
        double target = static_cast<double>(m_outFrames + 1) * ratio - static_cast<double>(m_madeUp);
        double steer = std::clamp((target - (m_position + ratio)) * kSteerPerSample, -kMaxSlew, kMaxSlew);
        m_position += ratio + steer;
        m_outFrames += 1;
    }
    int64_t keepFrom =
        std::min<int64_t>(static_cast<int64_t>(std::floor(m_position)) - kHalfTaps + 1, m_inFrames - kKeep);
    if (keepFrom > m_historyStart) {
        m_history.erase(m_history.begin(),
                        m_history.begin() + static_cast<std::ptrdiff_t>((keepFrom - m_historyStart) * kChannels));
        m_historyStart = keepFrom;
    }
}
