// A sound card's clock against the picture's: the card delivers 44100 x (1 + d) samples per
// second of timeGetTime, d a few hundredths of a percent for a real crystal. DriftTracker
// estimates 1 + d from the device's position read against the clock, and tells a drift apart
// from sound the device lost at once; DriftResampler turns the delivered samples into samples on
// the picture's clock with that ratio, changing it smoothly, and passes them through untouched
// while there is nothing to correct. Pure.
#pragma once

#include <cstdint>
#include <vector>

namespace clock_drift {
// The device's first moments carry a backlog: the estimate starts after them.
constexpr uint32_t kWarmUpMs = 1500;
// The position is judged by the second: a block's figure is its highest excess (position less
// 44.1 x ms), the reading least held up by the device's steps and the thread's scheduling, which
// only ever make a reading late.
constexpr uint32_t kBlockMs = 1000;
// No estimate is used before it spans this long.
constexpr uint32_t kMinSpanMs = 4000;
// A drift is acted on only once it has moved the sound this far since the estimate began: then it
// stands clear of the blocks' own scatter (1 to 2 ms measured under Wine, bursts included), and a
// drift too small to have done so has cost less than a sixth of a frame. A 0.3% card is found
// about 6 s in, a 0.05% card about 22 s in.
constexpr double kMinShiftMs = 10.0;
// ... and only when it stands this many standard errors clear of zero (the error allows for
// neighbouring blocks that are late together), and is at least kMinDrift.
constexpr double kSignificance = 6.0;
constexpr double kMinDrift = 20e-6;
// Beyond this the device is not a drifting crystal (a stalled or bursting device): no correction.
constexpr double kMaxDrift = 0.005;
// A block whose level differs from the fit's line by more than this (a drift moves it at most
// 5 ms a second) is a jump, not drift: sound the device lost (a Wine process starting in the same
// prefix costs it 10 ms), or readings that were late for a while. A jump the next block confirms
// re-bases the fit there; one the next block takes back was a block of late readings and is left
// out.
constexpr double kJumpMs = 7.0;
// Jumps beyond this are no dropout the sound can be steered over: the device restarted.
constexpr double kMaxJumpMs = 1000.0;
// A fall is sound lost only after the level has held this many blocks: in a device's first
// seconds a backlog may still be draining (a 4 s recording on a loaded two-core machine had its
// tone stretched 0.04% by making up such a fall), and that is no loss.
constexpr int kBlocksBeforeLoss = 5;
} // namespace clock_drift

// The device's own 32-bit sample count (the wave-in position), which wraps to 0 after 2^32
// samples, 27 h at 44.1 kHz, as a position that goes on counting.
class UnwrappedCount {
public:
    // The position of the next reading; -1 for one that went back (read out of order).
    int64_t Next(uint32_t count);

private:
    bool m_counted = false;
    uint32_t m_lastCount = 0;
    int64_t m_unwrapped = 0;
};

class DriftTracker {
public:
    // The device's position (samples delivered into buffers so far) read at `ms` milliseconds of
    // the clock after the device started. Readings come in order of time; the first reading of
    // each new position is what counts.
    void Observe(uint32_t ms, int64_t position);
    // The same from the device's own 32-bit sample count, unwrapped here.
    void ObserveCount(uint32_t ms, uint32_t count);

    // The device's level moved for a known reason (a gap filled with silence): the fit takes the
    // readings from the next block on as a new level, without a jump, and leaves out the block the
    // move fell into.
    void Rebase() { m_rebase = true; }

    // True once a drift has been found; from then on Ratio() follows the estimate.
    bool Engaged() const { return m_engaged; }
    // Device samples per picture-clock sample: 1 until a drift has been found.
    double Ratio() const { return m_ratio; }
    // The latest estimate of d, whether acted on or not, and its standard error.
    double Estimate() const { return m_estimate; }
    double StandardError() const { return m_standardError; }
    // Samples the device lost in the falls of its level found so far; Jumps() counts rises too.
    int64_t Lost() const { return m_lost; }
    int Jumps() const { return m_jumps; }

private:
    struct Block {
        double t;    // seconds since the first reading counted
        double y;    // the block's highest excess, samples
        int segment; // blocks between two jumps share a level
    };

    void CloseBlock();
    void Accept(const Block& block);
    void Update();
    // The pooled fit's excess at t for the level of the last segment.
    double Predicted(double t) const;

    bool m_engaged = false;
    double m_ratio = 1.0;
    double m_estimate = 0.0;
    double m_standardError = 1.0;
    int64_t m_lastPosition = -1;
    UnwrappedCount m_count;
    bool m_started = false;
    uint32_t m_firstMs = 0;
    // The block being filled.
    int64_t m_blockIndex = -1;
    Block m_open{};
    // A block that left the line, waiting for the next one to confirm or take it back.
    bool m_pending = false;
    Block m_pendingBlock{};
    std::vector<Block> m_blocks;
    int m_segment = 0;
    double m_slope = 0.0;     // excess samples per second
    double m_intercept = 0.0; // the last segment's level at t = 0
    int64_t m_lost = 0;
    int m_jumps = 0;
    bool m_rebase = false;
};

class DriftResampler {
public:
    // How fast the output position is steered back to where the ratio puts it: the remaining
    // error shrinks by this fraction per output sample, and the step moves at most kMaxSlew
    // from the ratio (0.03%: an 80th of the smallest pitch step an ear tells apart, and room
    // under the 0.05% the pitch may be off for an estimate that is still 0.01% out when it is
    // first acted on; 0.04% put a 70 s recording's worst ten seconds at 0.049%).
    static constexpr double kSteerPerSample = 1.0 / (10.0 * 44100.0);
    static constexpr double kMaxSlew = 3e-4;
    // The interpolation: a Kaiser-windowed sinc over this many input frames on each side.
    static constexpr int kHalfTaps = 8;

    // Appends to `out` the picture-clock frames (interleaved 16-bit stereo) for the next
    // `frames` delivered frames, at `ratio` device frames per output frame. While the ratio is
    // exactly 1, nothing is to be made up and nothing was resampled before, the frames pass
    // through unchanged.
    void Process(const int16_t* in, uint32_t frames, double ratio, std::vector<int16_t>& out);

    // The device frames lost so far (negative: delivered in excess): the output makes up for
    // them, steered at the slew limit, so that what follows is back in step with the picture.
    void SetMadeUp(int64_t deviceFrames) { m_madeUp = deviceFrames; }

    // Frames delivered and frames produced so far.
    int64_t Consumed() const { return m_inFrames; }
    int64_t Produced() const { return m_outFrames; }

private:
    bool m_resampling = false;
    int64_t m_madeUp = 0;
    // Input position (in frames since the first delivered one) of the next output frame.
    double m_position = 0.0;
    // The input from frame m_historyStart on: what the interpolation around the position needs.
    std::vector<int16_t> m_history;
    int64_t m_historyStart = 0;
    int64_t m_inFrames = 0;
    int64_t m_outFrames = 0;
};
