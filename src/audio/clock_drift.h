// A sound card's clock against the picture's: the card delivers 44100 x (1 + d) samples per
// second of timeGetTime, d a few hundredths of a percent for a real crystal. DriftTracker
// estimates 1 + d from the device's position read against the clock; DriftResampler turns the
// delivered samples into samples on the picture's clock with that ratio, changing it smoothly,
// and passes them through untouched while no drift has been found. Pure.
#pragma once

#include <cstdint>
#include <vector>

namespace clock_drift {
// The device's first moments carry a backlog: the estimate starts after them.
constexpr uint32_t kWarmUpMs = 1500;
// No estimate is used before it spans this long.
constexpr uint32_t kMinSpanMs = 2000;
// A drift is acted on only when it stands this many standard errors clear of zero, and is at
// least kMinDrift: the estimate of a device without drift never moves the sound.
constexpr double kSignificance = 6.0;
constexpr double kMinDrift = 20e-6;
// Beyond this the device is not a drifting crystal (a stalled or bursting device): no correction.
constexpr double kMaxDrift = 0.005;
// A device whose position stands still this long has stopped; the estimate is frozen.
constexpr uint32_t kStallMs = 300;
} // namespace clock_drift

class DriftTracker {
public:
    // The device's position (samples delivered into buffers so far) read at `ms` milliseconds of
    // the clock after the device started. Readings come in order of time; the first reading of
    // each new position is what counts.
    void Observe(uint32_t ms, int64_t position);

    // True once a drift has been found; from then on Ratio() follows the estimate.
    bool Engaged() const { return m_engaged; }
    // Device samples per picture-clock sample: 1 until a drift has been found.
    double Ratio() const { return m_ratio; }
    // The latest estimate of d, whether acted on or not, and its standard error.
    double Estimate() const { return m_estimate; }
    double StandardError() const { return m_standardError; }

private:
    void Update();

    bool m_engaged = false;
    bool m_frozen = false;
    double m_ratio = 1.0;
    double m_estimate = 0.0;
    double m_standardError = 1.0;
    int64_t m_lastPosition = -1;
    uint32_t m_lastAdvanceMs = 0;
    uint32_t m_firstMs = 0;
    // Least-squares sums of the excess (position - 44.1 x ms) over time in seconds.
    double m_n = 0, m_t = 0, m_y = 0, m_tt = 0, m_ty = 0, m_yy = 0;
};

class DriftResampler {
public:
    // How fast the output position is steered back to where the ratio puts it: the remaining
    // error shrinks by this fraction per output sample, and the step moves at most kMaxSlew
    // from the ratio (0.04%: a 60th of the smallest pitch step an ear tells apart).
    static constexpr double kSteerPerSample = 1.0 / (10.0 * 44100.0);
    static constexpr double kMaxSlew = 4e-4;

    // Appends to `out` the picture-clock frames (interleaved 16-bit stereo) for the next
    // `frames` delivered frames, at `ratio` device frames per output frame. While the ratio is
    // exactly 1 and nothing was resampled before, the frames pass through unchanged.
    void Process(const int16_t* in, uint32_t frames, double ratio, std::vector<int16_t>& out);

    // Frames delivered and frames produced so far.
    int64_t Consumed() const { return m_inFrames; }
    int64_t Produced() const { return m_outFrames; }

private:
    bool m_resampling = false;
    // Input position (in frames since the first delivered one) of the next output frame.
    double m_position = 0.0;
    // The input from frame m_historyStart on: what the interpolation around the position needs.
    std::vector<int16_t> m_history;
    int64_t m_historyStart = 0;
    int64_t m_inFrames = 0;
    int64_t m_outFrames = 0;
};
