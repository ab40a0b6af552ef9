// Pauses of a recording: the recorded clock that stands still while paused and goes on from
// where it stood, and the device samples left out for each pause, so that picture and sound
// join the pause's moment to the resume's alike.
#include "recording/pause_ledger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(PauseLedger, RecordedClockStandsStillWhilePaused) {
    const uint32_t base = 0xFFFFF000u; // the clock wraps during this recording
    PauseLedger ledger;
    EXPECT_FALSE(ledger.Resume(base + 10)) << "nothing to resume";
    EXPECT_TRUE(ledger.Pause(base + 1000));
    EXPECT_FALSE(ledger.Pause(base + 1100)) << "a second pause while paused changes nothing";
    EXPECT_TRUE(ledger.Resume(base + 3000));
    EXPECT_TRUE(ledger.Pause(base + 5000));
    EXPECT_TRUE(ledger.Resume(base + 5250));
    EXPECT_TRUE(ledger.Pause(base + 9000));
    const struct {
        uint32_t now;
        uint32_t recorded;
    } cases[] = {
        {base + 0, base + 0},       {base + 999, base + 999},   {base + 1000, base + 1000}, {base + 2000, base + 1000},
        {base + 3000, base + 1000}, {base + 3001, base + 1001}, {base + 5000, base + 3000}, {base + 5100, base + 3000},
        {base + 5250, base + 3000}, {base + 8000, base + 5750}, {base + 9000, base + 6750}, {base + 60000, base + 6750},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ledger.RecordedTime(c.now), c.recorded) << c.now - base;
    }
    EXPECT_TRUE(ledger.Paused());
    EXPECT_EQ(ledger.Count(), 3);
    ledger.Clear();
    EXPECT_FALSE(ledger.Paused());
    EXPECT_EQ(ledger.RecordedTime(base + 60000), base + 60000);
}

TEST(PauseLedger, SamplesOfThePausesAreLeftOut) {
    const uint32_t start = 500; // the device's start on the clock
    PauseLedger ledger;
    // Paused from 1 s to 2.5 s and from 3 s to 3.01 s of the device, then from 5 s on.
    ledger.Pause(start + 1000);
    ledger.Resume(start + 2500);
    ledger.Pause(start + 3000);
    ledger.Resume(start + 3010);
    ledger.Pause(start + 5000);
    using Pieces = std::vector<SamplePiece>;
    const struct {
        const char* what;
        int64_t first, count;
        Pieces kept;
    } cases[] = {
        {"before any pause", 0, 44100, {{0, 44100}}},
        {"a buffer the pause cuts in two", 22050, 88200, {{22050, 22050}, {110250, 0}}},
        {"wholly inside the pause", 50000, 10000, {}},
        {"one second across the short pause", 110250, 44100, {{110250, 22050}, {132741, 21609}}},
        {"into the open pause", 200000, 44100, {{200000, 20500}}},
        {"after the open pause began", 230000, 44100, {}},
        {"empty", 1000, 0, {}},
    };
    for (const auto& c : cases) {
        Pieces kept = ledger.KeptSamples(start, c.first, c.count);
        Pieces expected;
        for (const SamplePiece& p : c.kept) {
            if (p.count > 0) {
                expected.push_back(p);
            }
        }
        ASSERT_EQ(kept.size(), expected.size()) << c.what;
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].first, expected[i].first) << c.what << " piece " << i;
            EXPECT_EQ(kept[i].count, expected[i].count) << c.what << " piece " << i;
        }
    }
}

TEST(PauseLedger, KeptSamplesMatchTheRecordedClock) {
    // Over a recording with many pauses, the samples kept up to any instant are the recorded
    // time's worth, to within one sample per pause (each cut rounds down on its own).
    const uint32_t start = 123456;
    PauseLedger ledger;
    uint32_t t = start;
    for (int i = 0; i < 10; ++i) {
        t += 700 + 311 * i;
        ledger.Pause(t);
        t += 150 + 97 * i;
        ledger.Resume(t);
    }
    int64_t kept = 0;
    int64_t device = 0;
    const int64_t chunk = 44100;
    while (device < static_cast<int64_t>(t - start + 2000) * 441 / 10) {
        for (const SamplePiece& p : ledger.KeptSamples(start, device, chunk)) {
            kept += p.count;
        }
        device += chunk;
    }
    uint32_t end = start + static_cast<uint32_t>(device * 1000 / 44100);
    int64_t recordedSamples = static_cast<int64_t>(ledger.RecordedTime(end) - start) * 441 / 10;
    EXPECT_LE(std::llabs(kept - recordedSamples), 10 + 1);
}

} // namespace
