// The two-device mix: sums that fit are exact (a silent device leaves the other untouched), sums
// beyond 16 bits are limited and never wrap round, each device keeps its own level, and the lanes
// are lined up by track position without waiting for a device that has stopped delivering.
#include "audio/sound_mix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int kRate = 44100;

std::vector<int16_t> Tone(double frequency, double amplitude, int frames, int first = 0) {
    std::vector<int16_t> samples;
    for (int n = first; n < first + frames; ++n) {
        double v = std::round(amplitude * std::sin(kTwoPi * frequency * n / kRate));
        int16_t s = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, v)));
        samples.push_back(s);
        samples.push_back(s);
    }
    return samples;
}

std::vector<int16_t> Constant(int16_t value, int frames) {
    return std::vector<int16_t>(static_cast<size_t>(frames) * 2, value);
}

// Amplitude of one frequency in the left channel of samples [from, from + frames), by correlation.
double AmplitudeAt(const std::vector<int16_t>& samples, double frequency, int from, int frames) {
    double re = 0, im = 0;
    for (int n = from; n < from + frames; ++n) {
        double phase = kTwoPi * frequency * n / kRate;
        re += samples[2 * n] * std::cos(phase);
        im += samples[2 * n] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / frames;
}

std::vector<int16_t> MixTwo(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    SoundMix mix;
    mix.Add(0, a.data(), static_cast<uint32_t>(a.size() / 2));
    mix.Add(1, b.data(), static_cast<uint32_t>(b.size() / 2));
    std::vector<int16_t> out;
    mix.Take(out);
    return out;
}

TEST(MixLimiter, SumsThatFitAreExactAndSilenceLeavesTheOtherUntouched) {
    const struct {
        int16_t a;
        int16_t b;
        int16_t mixed;
    } cases[] = {
        {0, 0, 0},         {1000, -300, 700},   {20000, 12767, 32767}, {-20000, -12768, -32768},
        {32767, 0, 32767}, {0, -32768, -32768}, {-32768, 32767, -1},
    };
    for (const auto& c : cases) {
        std::vector<int16_t> out = MixTwo(Constant(c.a, 100), Constant(c.b, 100));
        ASSERT_EQ(out.size(), 200u);
        for (int16_t s : out) {
            ASSERT_EQ(s, c.mixed) << c.a << " + " << c.b;
        }
    }
    // A device at full level with the other one silent passes bit for bit.
    std::vector<int16_t> loud = Tone(437, 32767, kRate);
    EXPECT_EQ(MixTwo(loud, Constant(0, kRate)), loud);
    EXPECT_EQ(MixTwo(Constant(0, kRate), loud), loud);
}

TEST(MixLimiter, BothAtFullScaleAreLimitedNotWrapped) {
    const struct {
        double frequencyA;
        double frequencyB;
    } cases[] = {{1000, 1000}, {437, 1283}, {50, 61}};
    for (const auto& c : cases) {
        std::vector<int16_t> a = Tone(c.frequencyA, 32767, kRate);
        std::vector<int16_t> b = Tone(c.frequencyB, 32767, kRate);
        std::vector<int16_t> out = MixTwo(a, b);
        ASSERT_EQ(out.size(), a.size());
        int peak = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            int sum = a[i] + b[i];
            // Never of the other sign than the true sum: what a wrap round makes of it.
            ASSERT_FALSE((sum > 0 && out[i] < 0) || (sum < 0 && out[i] > 0))
                << "sample " << i << ": " << sum << " became " << out[i];
            // Never louder than the sum.
            ASSERT_LE(std::abs(out[i]), std::abs(sum)) << "sample " << i;
            peak = std::max(peak, std::abs(static_cast<int>(out[i])));
        }
        // Limited, not dimmed: the sum still reaches full scale.
        EXPECT_GE(peak, 32000) << c.frequencyA << " + " << c.frequencyB;
    }
    // Two equal tones in phase: the limited sum is the tone at full scale, still clean.
    std::vector<int16_t> a = Tone(1000, 32767, kRate);
    std::vector<int16_t> out = MixTwo(a, a);
    EXPECT_NEAR(AmplitudeAt(out, 1000, kRate / 2, kRate / 2), 32767, 32767 * 0.03);
}

TEST(MixLimiter, GainComesBackAfterALoudPassage) {
    // Both loud for a second, then both quiet: after the hold and the release the quiet sum is
    // exact again.
    std::vector<int16_t> a = Tone(437, 32767, kRate);
    std::vector<int16_t> b = Tone(1283, 32767, kRate);
    std::vector<int16_t> quietA = Tone(437, 3000, kRate, kRate);
    std::vector<int16_t> quietB = Tone(1283, 2000, kRate, kRate);
    a.insert(a.end(), quietA.begin(), quietA.end());
    b.insert(b.end(), quietB.begin(), quietB.end());
    SoundMix mix;
    mix.Add(0, a.data(), 2 * kRate);
    mix.Add(1, b.data(), 2 * kRate);
    std::vector<int16_t> out;
    mix.Take(out);
    EXPECT_LT(mix.Limiter().LowestGain(), 0.6);
    const size_t back = static_cast<size_t>(kRate + sound_mix::kHoldFrames + sound_mix::kReleaseFrames) * 2;
    for (size_t i = back; i < out.size(); ++i) {
        ASSERT_EQ(out[i], a[i] + b[i]) << "sample " << i;
    }
    EXPECT_EQ(mix.Limiter().Gain(), 1.0);
}

TEST(SoundMix, EachDeviceKeepsItsLevel) {
    // Two tones at different levels (-12 dB and -20 dB): both in the mix at their own levels.
    const double levelA = 32767 * std::pow(10.0, -12 / 20.0);
    const double levelB = 32767 * std::pow(10.0, -20 / 20.0);
    std::vector<int16_t> out = MixTwo(Tone(437, levelA, kRate), Tone(1283, levelB, kRate));
    EXPECT_NEAR(20 * std::log10(AmplitudeAt(out, 437, 0, kRate) / levelA), 0.0, 0.01);
    EXPECT_NEAR(20 * std::log10(AmplitudeAt(out, 1283, 0, kRate) / levelB), 0.0, 0.01);
}

TEST(SoundMix, LanesLineUpByTrackPosition) {
    SoundMix mix;
    mix.Place(1, 100);
    std::vector<int16_t> ones = Constant(1, 1000);
    std::vector<int16_t> twos = Constant(2, 1000);
    std::vector<int16_t> out;
    mix.Add(0, ones.data(), 1000);
    mix.Take(out);
    // Lane 1 has given nothing yet: only where it begins is known.
    EXPECT_EQ(out.size(), 200u);
    mix.Add(1, twos.data(), 1000);
    mix.Take(out);
    ASSERT_EQ(out.size(), 2000u);
    EXPECT_EQ(out[2 * 99], 1);
    EXPECT_EQ(out[2 * 100], 3);
    EXPECT_EQ(out[2 * 999 + 1], 3);
    // Lane 1 runs 100 frames on; the rest of it comes out at the end.
    mix.Drain(out);
    ASSERT_EQ(out.size(), 2200u);
    EXPECT_EQ(out[2 * 1000], 2);
    EXPECT_EQ(out[2 * 1099], 2);
    EXPECT_EQ(mix.Mixed(), 1100);
}

TEST(SoundMix, ADeviceThatStopsIsNotWaitedFor) {
    std::vector<int16_t> second = Constant(5, kRate);
    std::vector<int16_t> out;
    // Ended: the other lane goes straight through.
    {
        SoundMix mix;
        mix.Add(0, second.data(), kRate);
        mix.End(1);
        mix.Take(out);
        EXPECT_EQ(out.size(), static_cast<size_t>(kRate) * 2);
        EXPECT_FALSE(mix.LeftBehind(1));
    }
    // Silent without a word: waited for up to the lag limit, then left behind; what it delivers
    // after the mix has passed its place is dropped.
    SoundMix mix;
    out.clear();
    mix.Add(1, second.data(), kRate);
    for (int s = 0; s < 4; ++s) {
        mix.Add(0, second.data(), kRate);
        mix.Take(out);
    }
    EXPECT_FALSE(mix.LeftBehind(1));
    EXPECT_EQ(mix.Mixed(), kRate);
    mix.Add(0, second.data(), kRate);
    mix.Take(out);
    EXPECT_TRUE(mix.LeftBehind(1));
    ASSERT_EQ(mix.Mixed(), 5 * kRate);
    ASSERT_EQ(out.size(), static_cast<size_t>(kRate) * 10);
    EXPECT_EQ(out[2 * (kRate - 1)], 10);
    EXPECT_EQ(out[2 * kRate], 5);
    mix.Add(1, second.data(), kRate);
    EXPECT_EQ(mix.Dropped(1), kRate);
    mix.Drain(out);
    EXPECT_EQ(out.size(), static_cast<size_t>(kRate) * 10);
}

TEST(PlaceLane, LaterDevicesLeaveLessOut) {
    const struct {
        int64_t offset;
        int64_t lead;
        int64_t ownLead;
        int64_t position;
    } cases[] = {
        {0, 1105, 1105, 0}, {441, 1105, 664, 0}, {1105, 1105, 0, 0}, {2000, 1105, 0, 895}, {-441, 1105, 1546, 0},
    };
    for (const auto& c : cases) {
        LanePlacement placed = PlaceLane(c.offset, c.lead);
        EXPECT_EQ(placed.lead, c.ownLead) << c.offset;
        EXPECT_EQ(placed.position, c.position) << c.offset;
    }
}

} // namespace
