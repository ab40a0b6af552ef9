// The sound card's clock against the picture's: the drift estimate from simulated device
// positions (a backlog at the start, period steps, scheduling jitter, a stall) and the resampler
// that puts the delivered sound on the picture's clock (pitch, position, smoothness, pass-through).
#include "audio/clock_drift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A device delivering 44100 x (1 + d) samples per second, read every 10 ms the way the sound
// thread reads it: in whole periods of 441 samples, a little late by a jitter that repeats, and
// with `backlog` samples already there at the start.
struct SimulatedDevice {
    double drift;
    int64_t backlog;
    uint32_t seed = 1;

    int64_t PositionAt(uint32_t ms) {
        seed = seed * 1664525u + 1013904223u;
        double late = (seed >> 8) % 6000 / 1000.0; // 0 to 6 ms
        double t = std::max(0.0, ms - late);
        int64_t samples = static_cast<int64_t>(t * 44.1 * (1.0 + drift)) + backlog;
        return samples / 441 * 441;
    }
};

TEST(DriftTracker, FindsTheDriftOfAFastOrSlowCardAndNoneWhereThereIsNone) {
    struct Case {
        double drift;
        int64_t backlog;
        bool engaged;
        uint32_t engagedBy; // ms
    };
    const Case cases[] = {
        {0.003, 3528, true, 6000},
        {-0.003, 3528, true, 6000},
        {0.001, 0, true, 15000},
        // The 10 ms readings beat slowly against the 10 ms periods of a card this close: later.
        {-0.0001, 3528, true, 90000},
        {0.0, 3528, false, 0},
        {0.0, 0, false, 0},
        {0.02, 0, false, 0}, // no crystal is that far off: a device that misbehaves
    };
    for (const Case& c : cases) {
        SimulatedDevice device{c.drift, c.backlog};
        DriftTracker tracker;
        uint32_t engagedAt = 0;
        for (uint32_t ms = 0; ms <= 120000; ms += 10) {
            tracker.Observe(ms, device.PositionAt(ms));
            if (tracker.Engaged() && engagedAt == 0) {
                engagedAt = ms;
            }
        }
        EXPECT_EQ(tracker.Engaged(), c.engaged) << c.drift;
        if (c.engaged) {
            EXPECT_LE(engagedAt, c.engagedBy) << c.drift;
            // 20 ppm: 12 ms over ten minutes.
            EXPECT_NEAR(tracker.Ratio(), 1.0 + c.drift, 20e-6) << c.drift;
        } else {
            EXPECT_EQ(tracker.Ratio(), 1.0) << c.drift;
        }
    }
}

TEST(DriftTracker, ADeviceThatStopsFreezesTheEstimate) {
    SimulatedDevice device{0.003, 0};
    DriftTracker tracker;
    int64_t last = 0;
    for (uint32_t ms = 0; ms <= 20000; ms += 10) {
        last = device.PositionAt(ms);
        tracker.Observe(ms, last);
    }
    ASSERT_TRUE(tracker.Engaged());
    double ratio = tracker.Ratio();
    // The sound server went away: the position stands still from here on.
    for (uint32_t ms = 20010; ms <= 60000; ms += 10) {
        tracker.Observe(ms, last);
    }
    EXPECT_EQ(tracker.Ratio(), ratio);
}

// A tone of `hz` on the wall clock as a card at 44100 x (1 + drift) samples it, both channels.
std::vector<int16_t> DeviceTone(double hz, double drift, int64_t frames, double amplitude = 16000) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    for (int64_t n = 0; n < frames; ++n) {
        double v = amplitude * std::sin(2 * kPi * hz * n / (44100.0 * (1.0 + drift)));
        pcm[2 * n] = pcm[2 * n + 1] = static_cast<int16_t>(std::lround(v));
    }
    return pcm;
}

std::vector<int16_t> Resample(const std::vector<int16_t>& in, uint32_t chunk, double ratio, int64_t passFrames = 0,
                              DriftResampler* used = nullptr) {
    DriftResampler local;
    DriftResampler& resampler = used != nullptr ? *used : local;
    std::vector<int16_t> out;
    int64_t total = static_cast<int64_t>(in.size() / 2);
    for (int64_t at = 0; at < total; at += chunk) {
        uint32_t frames = static_cast<uint32_t>(std::min<int64_t>(chunk, total - at));
        resampler.Process(in.data() + at * 2, frames, at < passFrames ? 1.0 : ratio, out);
    }
    return out;
}

// Frequency from the zero crossings of the left channel between two frames.
double CrossingsFrequency(const std::vector<int16_t>& pcm, size_t from, size_t to) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t k = from; k + 1 < to; ++k) {
        double a = pcm[2 * k], b = pcm[2 * (k + 1)];
        if (a < 0 && b >= 0) {
            double at = k + (-a) / (b - a);
            if (first < 0) {
                first = at;
            } else {
                ++crossings;
            }
            last = at;
        }
    }
    return crossings * 44100.0 / (last - first);
}

int MaxJump(const std::vector<int16_t>& pcm, size_t from) {
    int jump = 0;
    for (size_t k = from; k + 1 < pcm.size() / 2; ++k) {
        jump = std::max(jump, std::abs(pcm[2 * (k + 1)] - pcm[2 * k]));
    }
    return jump;
}

TEST(DriftResampler, PutsAFastOrSlowCardsToneBackOnThePicturesClock) {
    const double hz = 1237.0;
    for (double drift : {0.003, -0.003, 0.0005}) {
        int64_t seconds = 30;
        std::vector<int16_t> in = DeviceTone(hz, drift, static_cast<int64_t>(seconds * 44100 * (1 + drift)));
        DriftResampler resampler;
        std::vector<int16_t> out = Resample(in, 44100, 1.0 + drift, 0, &resampler);
        // As long as the wall-clock time the card recorded, to a few frames.
        EXPECT_NEAR(static_cast<double>(resampler.Produced()), resampler.Consumed() / (1.0 + drift), 4) << drift;
        EXPECT_EQ(static_cast<int64_t>(out.size() / 2), resampler.Produced());
        // The pitch of the tone played, not the card's.
        EXPECT_NEAR(CrossingsFrequency(out, 100, out.size() / 2), hz, hz * 1e-5) << drift;
        // Sample for sample the tone on the picture's clock: the interpolation's error is small.
        double worst = 0;
        for (size_t k = 0; k < out.size() / 2; ++k) {
            worst = std::max(worst, std::fabs(out[2 * k] - 16000 * std::sin(2 * kPi * hz * k / 44100.0)));
        }
        EXPECT_LT(worst, 40.0) << drift; // -52 dB of the tone
        // No jump beyond what the tone itself makes from one sample to the next.
        EXPECT_LE(MaxJump(out, 0), std::ceil(2 * 16000 * std::sin(kPi * hz / 44100.0)) + 2) << drift;
    }
}

TEST(DriftResampler, StartsSmoothlyWhenTheDriftIsFoundMidway) {
    // Two seconds pass through before the drift is known; then the sound is steered to where
    // the ratio puts it, never faster than the slew limit.
    const double hz = 437.0, drift = 0.003;
    std::vector<int16_t> in = DeviceTone(hz, drift, 80 * 44100);
    DriftResampler resampler;
    std::vector<int16_t> out = Resample(in, 44100, 1.0 + drift, 2 * 44100, &resampler);
    EXPECT_LE(MaxJump(out, 0), std::ceil(2 * 16000 * std::sin(kPi * hz / 44100.0)) + 2);
    // Pitch, in one-second windows: never off by more than the slew limit allows.
    for (size_t second = 3; second + 1 < out.size() / 2 / 44100; ++second) {
        double f = CrossingsFrequency(out, second * 44100, (second + 1) * 44100);
        EXPECT_NEAR(f, hz, hz * (DriftResampler::kMaxSlew + 5e-5)) << second;
    }
    // Caught up: the output ends where the ratio puts it.
    EXPECT_NEAR(static_cast<double>(resampler.Produced()), resampler.Consumed() / (1.0 + drift), 4);
}

TEST(DriftResampler, PassesSoundThroughUntouchedWhileThereIsNoDrift) {
    std::vector<int16_t> in = DeviceTone(437.0, 0.0, 3 * 44100 + 17);
    for (uint32_t chunk : {44100u, 441u, 1u}) {
        EXPECT_EQ(Resample(in, chunk, 1.0), in) << chunk;
    }
}

TEST(DriftResampler, TheWayTheSoundIsCutIntoBuffersChangesNothing) {
    std::vector<int16_t> in = DeviceTone(1237.0, 0.003, 5 * 44100);
    std::vector<int16_t> whole = Resample(in, 5 * 44100, 1.003);
    for (uint32_t chunk : {44100u, 441u, 7u}) {
        EXPECT_EQ(Resample(in, chunk, 1.003), whole) << chunk;
    }
}

} // namespace
