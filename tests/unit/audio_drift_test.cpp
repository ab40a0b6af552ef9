// The sound card's clock against the picture's: the drift estimate from simulated device
// positions (period steps, bursts, late readings, stalls, a backlog, dropouts) and the resampler
// that puts the delivered sound on the picture's clock (level, pitch, position, smoothness, made-up loss,
// pass-through).
#include "audio/clock_drift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A device delivering 44100 x (1 + d) samples per second of the clock, read by a thread that
// sleeps 10 ms between readings, the way Wine's wave-in device and the sound thread behave (the
// series measured there: the position moves in whole periods, 10 ms or 30 ms of sound; readings
// come 10 to 11 ms apart, now and then 20 to 60 ms under load). On top of that, as asked for:
// a backlog already there at the start, bursts (the position held for up to a few periods, then
// caught up at once), stalls (held for a second or more, then caught up), and dropouts (sound
// the device lost: held, and never caught up).
struct DeviceSeries {
    double drift = 0.0;
    int64_t backlog = 0;
    int64_t period = 441;
    // Chance per reading that the device's delivery is held up, and for how long at most.
    double burstChance = 0.0;
    uint32_t burstMaxMs = 0;
    // Chance per reading that the reading thread itself is held up by 10 to 60 ms.
    double lateChance = 0.0;
    uint32_t stallEveryMs = 0;   // a 1.2 s stall every this often (0: none)
    int64_t drainingBacklog = 0; // more backlog at the start, gone by drainedAtMs
    uint32_t drainedAtMs = 0;
    uint32_t dropoutAtMs = 0; // 0: none
    int64_t dropoutSamples = 0;
    uint32_t seed = 12345;

    uint32_t Random(uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    }
    bool Chance(double p) { return Random(1000000) < p * 1e6; }

    // Calls observe(ms, position) for every reading from 0 to `lengthMs`.
    template <typename Observe> void Run(uint32_t lengthMs, Observe observe) {
        double heldUntil = -1;
        int64_t shown = 0;
        for (double ms = 0; ms <= lengthMs;) {
            if (heldUntil < ms && Chance(burstChance)) {
                heldUntil = ms + 1 + Random(burstMaxMs);
            }
            if (stallEveryMs > 0 && static_cast<uint32_t>(ms) % stallEveryMs < 11 && ms > 1000) {
                heldUntil = ms + 1200;
            }
            int64_t lost = dropoutAtMs > 0 && ms >= dropoutAtMs ? dropoutSamples : 0;
            // The device's own small lateness: 0 to 3 ms.
            double at = ms - Random(3000) / 1000.0;
            int64_t draining = ms < drainedAtMs ? static_cast<int64_t>(drainingBacklog * (1.0 - ms / drainedAtMs)) : 0;
            int64_t made = static_cast<int64_t>(std::max(0.0, at) * 44.1 * (1.0 + drift)) + backlog + draining - lost;
            if (dropoutAtMs > 0 && ms >= dropoutAtMs && ms < dropoutAtMs + 40) {
                heldUntil = std::max(heldUntil, static_cast<double>(dropoutAtMs) + 40);
            }
            if (ms >= heldUntil) {
                shown = std::max(shown, made / period * period);
            }
            observe(static_cast<uint32_t>(ms), shown);
            ms += 10 + Random(1500) / 1000.0;
            if (Chance(lateChance)) {
                ms += 10 + Random(50);
            }
        }
    }
};

// The device conditions the tracker must see through.
struct Condition {
    const char* name;
    int64_t period;
    double burstChance;
    uint32_t burstMaxMs;
    double lateChance;
    uint32_t stallEveryMs;
    int64_t backlog;
};
const Condition kConditions[] = {
    {"quiet, 10 ms periods", 441, 0.0, 0, 0.0, 0, 0},
    {"30 ms periods", 1323, 0.0, 0, 0.0, 0, 0},
    {"30 ms periods in bursts", 1323, 0.05, 120, 0.01, 0, 0},
    {"loaded: bursts and late readings", 441, 0.08, 250, 0.05, 0, 0},
    {"stalls of 1.2 s every 40 s", 441, 0.01, 60, 0.01, 40000, 0},
    {"backlog at the start", 441, 0.02, 80, 0.01, 0, 3528},
};

DeviceSeries SeriesFor(const Condition& c, double drift, uint32_t seed) {
    DeviceSeries series;
    series.drift = drift;
    series.backlog = c.backlog;
    series.period = c.period;
    series.burstChance = c.burstChance;
    series.burstMaxMs = c.burstMaxMs;
    series.lateChance = c.lateChance;
    series.stallEveryMs = c.stallEveryMs;
    series.seed = seed;
    return series;
}

TEST(DriftTracker, NeverActsOnACardWithoutDrift) {
    // Ten minutes of each condition, several seeds: the estimate never moves the sound. And a
    // recording of a few seconds is never corrected whatever it sees (a tone 0.034% off came of
    // that once).
    for (const Condition& c : kConditions) {
        for (uint32_t seed : {1u, 2u, 3u, 4u}) {
            DeviceSeries series = SeriesFor(c, 0.0, seed);
            DriftTracker tracker;
            bool everEngaged = false;
            series.Run(600000, [&](uint32_t ms, int64_t position) {
                tracker.Observe(ms, position);
                everEngaged = everEngaged || tracker.Engaged();
            });
            EXPECT_FALSE(everEngaged) << c.name << " seed " << seed << ": " << tracker.Estimate() << " +- "
                                      << tracker.StandardError();
            EXPECT_EQ(tracker.Ratio(), 1.0) << c.name;
            EXPECT_NEAR(tracker.Estimate(), 0.0, 10e-6) << c.name << " seed " << seed;
            EXPECT_EQ(tracker.Lost(), 0) << c.name << " seed " << seed;
        }
    }
    for (double drift : {0.0, 0.003, -0.003}) {
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            DeviceSeries series = SeriesFor(kConditions[3], drift, seed);
            DriftTracker tracker;
            series.Run(4500, [&](uint32_t ms, int64_t position) { tracker.Observe(ms, position); });
            EXPECT_FALSE(tracker.Engaged()) << drift << " seed " << seed;
        }
    }
}

TEST(DriftTracker, FindsAFastOrSlowCardSoonEnoughAndClosely) {
    // Found before it has moved the sound by a third of a frame (a 0.3% card by 8 s), and then
    // followed to within 10 ppm: 6 ms over ten minutes.
    struct Case {
        double drift;
        uint32_t engagedBy; // ms
    };
    const Case cases[] = {{0.003, 8000}, {-0.003, 8000}, {0.0005, 26000}, {-0.0005, 26000}};
    for (const Condition& c : kConditions) {
        for (const Case& k : cases) {
            DeviceSeries series = SeriesFor(c, k.drift, 7);
            DriftTracker tracker;
            uint32_t engagedAt = 0;
            series.Run(120000, [&](uint32_t ms, int64_t position) {
                tracker.Observe(ms, position);
                if (tracker.Engaged() && engagedAt == 0) {
                    engagedAt = ms;
                }
            });
            ASSERT_TRUE(tracker.Engaged()) << c.name << " " << k.drift;
            EXPECT_LE(engagedAt, k.engagedBy) << c.name << " " << k.drift;
            EXPECT_NEAR(tracker.Ratio(), 1.0 + k.drift, 10e-6) << c.name << " " << k.drift;
            EXPECT_EQ(tracker.Lost(), 0) << c.name << " " << k.drift;
        }
    }
    // No crystal is that far off: a device that misbehaves is left alone.
    DeviceSeries wild = SeriesFor(kConditions[0], 0.02, 7);
    DriftTracker tracker;
    wild.Run(120000, [&](uint32_t ms, int64_t position) { tracker.Observe(ms, position); });
    EXPECT_FALSE(tracker.Engaged());
}

TEST(DriftTracker, SoundTheDeviceLostIsAJumpNotADrift) {
    // 30 ms lost at 200 s (all three cards of a long bench run lost that much at once): the fit
    // re-bases there, the estimate stays where it was, and the loss is told for making up.
    for (const Condition& c : {kConditions[0], kConditions[2], kConditions[3]}) {
        for (double drift : {0.0, 0.003, -0.003}) {
            for (int64_t lost : {int64_t{441}, int64_t{1323}}) {
                DeviceSeries series = SeriesFor(c, drift, 11);
                series.dropoutAtMs = 200000;
                series.dropoutSamples = lost;
                DriftTracker tracker;
                bool everEngaged = false;
                series.Run(600000, [&](uint32_t ms, int64_t position) {
                    tracker.Observe(ms, position);
                    everEngaged = everEngaged || tracker.Engaged();
                });
                EXPECT_EQ(everEngaged, drift != 0.0) << c.name << " " << drift << " " << lost;
                EXPECT_NEAR(tracker.Estimate(), drift, 10e-6) << c.name << " " << drift << " " << lost;
                EXPECT_EQ(tracker.Jumps(), 1) << c.name << " " << drift << " " << lost;
                // To within a period and the blocks' scatter.
                EXPECT_NEAR(static_cast<double>(tracker.Lost()), static_cast<double>(lost), 441.0)
                    << c.name << " " << drift << " " << lost;
            }
        }
    }
    // A level that rises and stays (readings late for the first minutes, say) re-bases the fit
    // too, but nothing is made up: no device delivers sound it did not record.
    for (double drift : {0.0, 0.003}) {
        DeviceSeries series = SeriesFor(kConditions[2], drift, 13);
        series.dropoutAtMs = 100000;
        series.dropoutSamples = -1323;
        DriftTracker tracker;
        bool everEngaged = false;
        series.Run(300000, [&](uint32_t ms, int64_t position) {
            tracker.Observe(ms, position);
            everEngaged = everEngaged || tracker.Engaged();
        });
        EXPECT_EQ(everEngaged, drift != 0.0) << drift;
        EXPECT_NEAR(tracker.Estimate(), drift, 10e-6) << drift;
        EXPECT_EQ(tracker.Jumps(), 1) << drift;
        EXPECT_EQ(tracker.Lost(), 0) << drift;
    }
}

TEST(DriftTracker, ABacklogDrainingInTheFirstSecondsIsNoLostSound) {
    // 20 to 60 ms more in the device at the start, gone 2.5 to 4.5 s in (a loaded machine):
    // the level falls once, early, and nothing is made up, in short recordings or long ones.
    for (int64_t extraMs : {20, 40, 60}) {
        for (uint32_t drainedAtMs : {2500u, 3500u, 4500u}) {
            for (uint32_t lengthMs : {5000u, 60000u}) {
                DeviceSeries series = SeriesFor(kConditions[3], 0.0, static_cast<uint32_t>(extraMs + drainedAtMs));
                series.drainingBacklog = extraMs * 441 / 10;
                series.drainedAtMs = drainedAtMs;
                DriftTracker tracker;
                series.Run(lengthMs, [&](uint32_t ms, int64_t position) { tracker.Observe(ms, position); });
                EXPECT_EQ(tracker.Lost(), 0) << extraMs << " ms drained at " << drainedAtMs << ", " << lengthMs;
                EXPECT_FALSE(tracker.Engaged()) << extraMs << " ms drained at " << drainedAtMs << ", " << lengthMs;
            }
        }
    }
}

TEST(DriftTracker, ADeviceThatStopsKeepsTheEstimate) {
    DeviceSeries series = SeriesFor(kConditions[0], 0.003, 5);
    DriftTracker tracker;
    int64_t last = 0;
    series.Run(20000, [&](uint32_t ms, int64_t position) {
        last = position;
        tracker.Observe(ms, position);
    });
    ASSERT_TRUE(tracker.Engaged());
    double ratio = tracker.Ratio();
    // The sound server went away: the position stands still from here on.
    for (uint32_t ms = 20010; ms <= 60000; ms += 10) {
        tracker.Observe(ms, last);
    }
    EXPECT_EQ(tracker.Ratio(), ratio);
}

TEST(DriftTracker, TheDevicesSampleCountWrappingAfter27HoursChangesNothing) {
    // The wave-in count is 32 bits: 2^32 samples are 27.05 h. A device whose count is that close
    // to the wrap (as it is 27 h into a recording) must give the same estimate, jumps and loss as
    // one counting in 64 bits; without unwrapping, every reading after the wrap went unseen.
    constexpr int64_t kWrap = int64_t(1) << 32;
    for (double drift : {-0.0003, 0.0, 0.0003, 0.003}) {
        for (uint32_t wrapAtMs : {30000u, 90000u}) {
            DeviceSeries wide = SeriesFor(kConditions[3], drift, 21);
            DeviceSeries narrow = wide;
            int64_t before = static_cast<int64_t>(wrapAtMs * 44.1 * (1.0 + drift));
            wide.backlog = narrow.backlog = (kWrap - before) / 1323 * 1323;
            DriftTracker counting, wrapping;
            bool wrapped = false;
            wide.Run(180000, [&](uint32_t ms, int64_t position) { counting.Observe(ms, position); });
            narrow.Run(180000, [&](uint32_t ms, int64_t position) {
                wrapped = wrapped || position >= kWrap;
                wrapping.ObserveCount(ms, static_cast<uint32_t>(position));
            });
            ASSERT_TRUE(wrapped) << drift;
            EXPECT_EQ(wrapping.Estimate(), counting.Estimate()) << drift << ", wrapped at " << wrapAtMs;
            EXPECT_EQ(wrapping.Engaged(), counting.Engaged()) << drift << ", wrapped at " << wrapAtMs;
            EXPECT_EQ(wrapping.Ratio(), counting.Ratio()) << drift << ", wrapped at " << wrapAtMs;
            EXPECT_EQ(wrapping.Jumps(), 0) << drift << ", wrapped at " << wrapAtMs;
            EXPECT_EQ(wrapping.Lost(), 0) << drift << ", wrapped at " << wrapAtMs;
            if (drift != 0.0) {
                EXPECT_NEAR(wrapping.Estimate(), drift, 20e-6) << drift << ", wrapped at " << wrapAtMs;
            }
        }
    }
    // A reading that comes back lower without having wrapped (read out of order) is ignored.
    DriftTracker tracker;
    tracker.ObserveCount(2000, 100000);
    tracker.ObserveCount(2010, 99000);
    tracker.ObserveCount(2020, 100441);
    EXPECT_EQ(tracker.Jumps(), 0);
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
        // As long as the wall-clock time the card recorded, to a few frames (the interpolation
        // holds back its last half-width until more input comes).
        EXPECT_NEAR(static_cast<double>(resampler.Produced()), resampler.Consumed() / (1.0 + drift),
                    DriftResampler::kHalfTaps + 2)
            << drift;
        EXPECT_EQ(static_cast<int64_t>(out.size() / 2), resampler.Produced());
        // The pitch of the tone played, not the card's.
        EXPECT_NEAR(CrossingsFrequency(out, 100, out.size() / 2), hz, hz * 1e-5) << drift;
        // Sample for sample the tone on the picture's clock: the interpolation's error is small.
        // (The first frames have no input before them.)
        double worst = 0;
        for (size_t k = DriftResampler::kHalfTaps; k < out.size() / 2; ++k) {
            worst = std::max(worst, std::fabs(out[2 * k] - 16000 * std::sin(2 * kPi * hz * k / 44100.0)));
        }
        EXPECT_LT(worst, 40.0) << drift; // -52 dB of the tone
        // No jump beyond what the tone itself makes from one sample to the next.
        EXPECT_LE(MaxJump(out, 0), std::ceil(2 * 16000 * std::sin(kPi * hz / 44100.0)) + 3) << drift;
    }
}

TEST(DriftResampler, StartsSmoothlyWhenTheDriftIsFoundMidway) {
    // Two seconds pass through before the drift is known; then the sound is steered to where
    // the ratio puts it, never faster than the slew limit.
    const double hz = 437.0, drift = 0.003;
    std::vector<int16_t> in = DeviceTone(hz, drift, 80 * 44100);
    DriftResampler resampler;
    std::vector<int16_t> out = Resample(in, 44100, 1.0 + drift, 2 * 44100, &resampler);
    EXPECT_LE(MaxJump(out, 0), std::ceil(2 * 16000 * std::sin(kPi * hz / 44100.0)) + 3);
    // Pitch, in one-second windows: never off by more than the slew limit allows.
    for (size_t second = 3; second + 1 < out.size() / 2 / 44100; ++second) {
        double f = CrossingsFrequency(out, second * 44100, (second + 1) * 44100);
        EXPECT_NEAR(f, hz, hz * (DriftResampler::kMaxSlew + 5e-5)) << second;
    }
    // Caught up: the output ends where the ratio puts it.
    EXPECT_NEAR(static_cast<double>(resampler.Produced()), resampler.Consumed() / (1.0 + drift),
                DriftResampler::kHalfTaps + 2);
}

// The level of a tone over frames [from, to) of the left channel: its RMS as a sine's amplitude.
double Level(const std::vector<int16_t>& pcm, size_t from, size_t to) {
    double sum = 0;
    for (size_t k = from; k < to; ++k) {
        sum += static_cast<double>(pcm[2 * k]) * pcm[2 * k];
    }
    return std::sqrt(2.0 * sum / static_cast<double>(to - from));
}

TEST(DriftResampler, KeepsTheLevelAndPitchOfHighAndLowTones) {
    // The drift found two seconds in, as in a recording: from there the output is steered at
    // the slew limit to where the ratio puts it, which moves the pitch by up to 0.03% for a
    // while. The level in every second stays within 0.1 dB of the tone's, up to 15 kHz (the
    // cubic interpolation this replaced lost 0.4 dB at 10 kHz and 1.5 dB at 15 kHz); the pitch
    // over the whole is the tone's to 0.05%.
    for (double hz : {437.0, 1877.0, 5000.0, 10000.0, 15000.0}) {
        for (double ratio : {1.003, 0.997, 1.00034}) {
            double drift = ratio - 1.0;
            std::vector<int16_t> in = DeviceTone(hz, drift, 9 * 44100, 12000);
            std::vector<int16_t> out = Resample(in, 44100, ratio, 2 * 44100);
            for (size_t second = 1; second + 1 < out.size() / 2 / 44100; ++second) {
                double level = 20 * std::log10(Level(out, second * 44100, (second + 1) * 44100) / 12000);
                EXPECT_NEAR(level, 0.0, 0.1) << hz << " Hz at " << ratio << ", second " << second;
            }
            double f = CrossingsFrequency(out, 2 * 44100, out.size() / 2);
            EXPECT_NEAR(f, hz, hz * 5e-4) << hz << " Hz at " << ratio;
        }
    }
}

TEST(DriftResampler, MakesUpSoundTheDeviceLostSmoothly) {
    // 30 ms lost at the device, no drift: the output grows by as much over the next 100 s at
    // the slew limit (and the last half millisecond more slowly), without a jump and with the
    // pitch off by no more than that.
    const double hz = 1237.0;
    std::vector<int16_t> in = DeviceTone(hz, 0.0, 130 * 44100);
    DriftResampler resampler;
    std::vector<int16_t> out;
    for (int64_t at = 0; at < 130 * 44100; at += 44100) {
        if (at == 10 * 44100) {
            resampler.SetMadeUp(1323);
        }
        resampler.Process(in.data() + at * 2, 44100, 1.0, out);
    }
    EXPECT_NEAR(static_cast<double>(resampler.Produced()), resampler.Consumed() + 1323.0,
                DriftResampler::kHalfTaps + 22);
    EXPECT_LE(MaxJump(out, 0), std::ceil(2 * 16000 * std::sin(kPi * hz / 44100.0)) + 3);
    for (size_t second = 11; second + 1 < out.size() / 2 / 44100; ++second) {
        double f = CrossingsFrequency(out, second * 44100, (second + 1) * 44100);
        EXPECT_NEAR(f, hz, hz * (DriftResampler::kMaxSlew + 5e-5)) << second;
    }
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
