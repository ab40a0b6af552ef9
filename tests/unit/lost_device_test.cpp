// A sound device through a sleep of the machine on a simulated clock: when the watch takes a device
// for lost after the wake (and when it leaves one alone), where a new run of a device opened again
// joins the track, and a whole recording whose drifting device stops at an hour's sleep and is
// opened again: the new run's samples land at the track positions its start puts them, silence
// fills the time the device could not deliver, and the new run's drift tracker starts afresh.
#include "audio/lost_device.h"
#include "audio/sound_mix.h"
#include "recording/pause_ledger.h"
#include "ledger_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kHourMs = 3600000;
constexpr int64_t kLead = sound_timeline::kDecoderLeadSamples;

enum class Seen { wake, delivery, failure, reopen, look };

struct Step {
    uint32_t at; // ms after the first wake
    Seen what;
    bool lost; // for a look: what the watch must say
};

struct WatchCase {
    const char* name;
    std::vector<Step> steps;
};

constexpr uint32_t kLimit = lost_device::kSilentLimitMs;

TEST(LostDeviceWatch, TakesForLostOnlyWhatTheDeviceShows) {
    const WatchCase cases[] = {
        {"silent after the wake",
         {{0, Seen::wake, false}, {kLimit - 1, Seen::look, false}, {kLimit, Seen::look, true}}},
        {"goes on delivering: left alone",
         {{0, Seen::wake, false},
          {400, Seen::delivery, false},
          {1400, Seen::delivery, false},
          {1400 + kLimit + 5000, Seen::look, false}}},
        {"the buffer filled before the sleep, then nothing",
         {{0, Seen::wake, false},
          {300, Seen::delivery, false},
          {kLimit, Seen::look, false},
          {300 + kLimit - 1, Seen::look, false},
          {300 + kLimit, Seen::look, true}}},
        {"a failed call after the wake",
         {{0, Seen::wake, false}, {100, Seen::failure, false}, {100, Seen::look, true}}},
        {"no wake: neither silence nor a failed call is a loss",
         {{100, Seen::failure, false}, {kLimit * 10, Seen::look, false}}},
        {"opened again and silent again",
         {{0, Seen::wake, false},
          {kLimit, Seen::reopen, false},
          {2 * kLimit - 1, Seen::look, false},
          {2 * kLimit, Seen::look, true}}},
        {"opened again and delivering",
         {{0, Seen::wake, false},
          {kLimit, Seen::reopen, false},
          {kLimit + 1000, Seen::delivery, false},
          {kLimit + 20000, Seen::look, false}}},
    };
    for (const WatchCase& c : cases) {
        // Near the wrap of the millisecond clock: the limits are differences.
        const uint32_t wake = 0xFFFFF000u;
        LostDeviceWatch watch;
        for (const Step& step : c.steps) {
            uint32_t now = wake + step.at;
            switch (step.what) {
            case Seen::wake:
                watch.Wake(now);
                break;
            case Seen::delivery:
                watch.Delivered(now);
                break;
            case Seen::failure:
                watch.Failed();
                break;
            case Seen::reopen:
                watch.Reopened(now);
                break;
            case Seen::look:
                EXPECT_EQ(watch.Lost(now), step.lost) << c.name << " at " << step.at << " ms";
                break;
            }
        }
    }
}

TEST(LostDeviceWatch, OneReopenPerWakeAndNoneOnceGivenUp) {
    LostDeviceWatch watch;
    watch.Wake(1000);
    EXPECT_FALSE(watch.ReopenedSinceWake());
    watch.Reopened(5000);
    EXPECT_TRUE(watch.ReopenedSinceWake());
    // The next sleep may take the device again: it may be opened again after that wake too.
    watch.Wake(90000);
    EXPECT_FALSE(watch.ReopenedSinceWake());
    watch.GiveUp();
    watch.Wake(200000);
    EXPECT_FALSE(watch.Watching());
    EXPECT_FALSE(watch.Lost(300000));
}

struct JoinCase {
    const char* name;
    int64_t cursor;
    int64_t offset;
    RunJoin expected;
};

TEST(JoinRun, SilenceUpToTheRunsStartNeverAShift) {
    const JoinCase cases[] = {
        // The usual: the lane stands before where the new run's start puts it.
        {"after a gap", 500000, 700000, {0, 700000 - kLead, 700000 - kLead - 500000}},
        {"right at the cursor", 500000, 500000 + kLead, {0, 500000, 0}},
        // The track has passed the run's first frames: those are left out, nothing moves.
        {"overlapping the lane's sound", 500000, 500000 + kLead - 300, {300, 500000, 0}},
        // Within the track's own lead at its start.
        {"before the track's position 0", 0, 400, {kLead - 400, 0, 0}},
    };
    for (const JoinCase& c : cases) {
        RunJoin join = JoinRun(c.cursor, c.offset, kLead);
        EXPECT_EQ(join.lead, c.expected.lead) << c.name;
        EXPECT_EQ(join.position, c.expected.position) << c.name;
        EXPECT_EQ(join.silence, c.expected.silence) << c.name;
    }
}

// Of two devices, the one opened again joins the mix at its new run's position: what lies between
// its last sound and the join is the other device's alone, and nothing of either moves.
TEST(JoinRun, ASecondDeviceOpenedAgainJoinsTheMixWithSilenceBetween) {
    SoundMix mix;
    const std::vector<int16_t> first(2 * 1000, 100);
    const std::vector<int16_t> second(2 * 1000, 7);
    std::vector<int16_t> out;
    for (int block = 0; block < 3; ++block) {
        mix.Add(0, first.data(), 1000);
        mix.Add(1, second.data(), 1000);
        mix.Take(out);
    }
    // The second device is lost; the first records on while the mix waits for the second.
    for (int block = 3; block < 8; ++block) {
        mix.Add(0, first.data(), 1000);
        mix.Take(out);
    }
    EXPECT_EQ(out.size(), 2u * 3000);
    RunJoin join = JoinRun(3000, 8000 + kLead, kLead);
    ASSERT_EQ(join.position, 8000);
    mix.Place(1, join.position);
    for (int block = 8; block < 10; ++block) {
        mix.Add(0, first.data(), 1000);
        mix.Add(1, second.data(), 1000);
        mix.Take(out);
    }
    ASSERT_EQ(out.size(), 2u * 10000);
    for (size_t k = 0; k < 10000; ++k) {
        int16_t expected = k < 3000 || k >= 8000 ? 107 : 100;
        ASSERT_EQ(out[2 * k], expected) << "track position " << k;
    }
}

// A sample labelled with its recorded instant in samples (n >= 0): the left channel the low 15
// bits, the right one the rest plus one, so that silence (both 0) is no label.
void Label(int64_t n, int16_t* frame) {
    frame[0] = static_cast<int16_t>(n & 0x7FFF);
    frame[1] = static_cast<int16_t>((n >> 15) + 1);
}
int64_t LabelAt(const std::vector<int16_t>& track, int64_t k) {
    if (track[2 * k + 1] == 0) {
        return -1;
    }
    return ((static_cast<int64_t>(track[2 * k + 1]) - 1) << 15) | track[2 * k];
}

// A drifting card records 12.5 s, the machine sleeps an hour (told), and after the wake the card
// delivers nothing: the sound thread's watch, looked at every 10 ms, finds it lost, the device
// opens again 40 ms later and records on, at no drift, until the stop 6 s after.
TEST(LostDeviceThroughSleep, NewRunLandsWhereItsStartPutsItWithSilenceBefore) {
    const uint32_t start = 0xFFFF0000u; // the clock wraps during the recording
    const uint32_t suspendAt = start + 12500;
    const uint32_t wakeAt = suspendAt + kHourMs;
    const double drift = 0.003;
    PauseLedger ledger;
    LedgerClock clock(ledger);
    LostDeviceWatch watch;
    LaneSound lane(0, kLead, 0);
    std::vector<int16_t> track;
    std::vector<int16_t> buffer(44100 * 2);
    auto add = [&](uint32_t first, uint32_t frames) {
        const int16_t* kept = lane.Kept() + static_cast<size_t>(first) * 2;
        track.insert(track.end(), kept, kept + static_cast<size_t>(frames) * 2);
    };

    // Run 1: buffers of 44100 device frames, delivered when full; its position read every 10 ms.
    int64_t delivered = 0;
    for (uint32_t ms = 0; start + ms != suspendAt; ms += 10) {
        clock.Set(start + ms);
        auto made = static_cast<int64_t>(std::floor(ms * 44.1 * (1.0 + drift)));
        lane.ObserveCount(ms, static_cast<uint32_t>(made));
        if (made >= delivered + 44100) {
            for (int i = 0; i < 44100; ++i) {
                Label(0, &buffer[2 * static_cast<size_t>(i)]);
            }
            uint32_t first = 0;
            uint32_t frames = lane.Take(buffer.data(), 44100, clock, start, &first);
            add(first, frames);
            watch.Delivered(start + ms);
            delivered += 44100;
        }
    }
    EXPECT_TRUE(lane.Tracker().Engaged()) << "the card's drift was found before the sleep";
    ledger.Suspend(suspendAt);
    ledger.Look(suspendAt, 0);
    ledger.Look(wakeAt, 0);
    ASSERT_TRUE(ledger.Wake(wakeAt));
    EXPECT_GE(ledger.Wakes(), 1u);

    // After the wake: nothing from the device until the watch calls it lost.
    watch.Wake(wakeAt);
    uint32_t now = wakeAt;
    while (!watch.Lost(now)) {
        now += 10;
        ASSERT_LT(now - wakeAt, 10000u) << "the silent device is never taken for lost";
    }
    EXPECT_EQ(now - wakeAt, lost_device::kSilentLimitMs);
    EXPECT_EQ(static_cast<int64_t>(track.size() / 2), lane.Cursor());

    // Opened again: the new run starts 40 ms later on a clock of its own.
    const uint32_t start2 = now + 40;
    watch.Reopened(start2);
    int64_t offset = SampleAtTime(clock.RecordedAt(start), clock.RecordedAt(start2));
    EXPECT_EQ(offset, (12500 + lost_device::kSilentLimitMs + 40) * 441 / 10);
    int64_t cursorAtWake = lane.Cursor();
    RunJoin join = lane.Restart(offset);
    EXPECT_EQ(join.position, offset - kLead);
    EXPECT_EQ(join.silence, join.position - cursorAtWake);
    // The card's last buffer (in progress at the suspend) and the time until the new run: more
    // than the wait, less than it and a buffer's time.
    EXPECT_GT(join.silence, static_cast<int64_t>(lost_device::kSilentLimitMs) * 441 / 10);
    EXPECT_LT(join.silence, static_cast<int64_t>(lost_device::kSilentLimitMs + 1040) * 441 / 10);
    track.resize(track.size() + static_cast<size_t>(join.silence) * 2, 0);
    EXPECT_FALSE(lane.Tracker().Engaged()) << "a new run is a new clock";
    EXPECT_EQ(lane.Tracker().Ratio(), 1.0);
    EXPECT_EQ(lane.Tracker().Jumps(), 0);

    // Run 2 at no drift, each frame labelled with its recorded instant; the stop comes 6 s in.
    const int64_t end = offset + 6 * 44100;
    lane.SetEnd(end);
    delivered = 0;
    for (uint32_t ms = 0; ms <= 7000; ms += 10) {
        clock.Set(start2 + ms);
        auto made = static_cast<int64_t>(ms) * 441 / 10;
        lane.ObserveCount(clock.AwakeMs(start2, start2 + ms), static_cast<uint32_t>(made));
        if (made >= delivered + 44100) {
            for (int i = 0; i < 44100; ++i) {
                Label(offset + delivered + i, &buffer[2 * static_cast<size_t>(i)]);
            }
            uint32_t first = 0;
            uint32_t frames = lane.Take(buffer.data(), 44100, clock, start2, &first);
            add(first, frames);
            watch.Delivered(start2 + ms);
            delivered += 44100;
        }
    }
    EXPECT_FALSE(watch.Lost(start2 + 7000));
    EXPECT_FALSE(watch.Watching()) << "the new run proved itself";
    EXPECT_EQ(lane.Tracker().Jumps(), 0) << "the new run's start is no jump of the old run's position";

    // The track ends where the picture does, and every frame between the silence and the end
    // is the new run's sound of that instant.
    ASSERT_EQ(static_cast<int64_t>(track.size() / 2), end - kLead);
    for (int64_t k = cursorAtWake; k < join.position; ++k) {
        ASSERT_EQ(LabelAt(track, k), -1) << "silence at track position " << k;
    }
    for (int64_t k = join.position; k < end - kLead; ++k) {
        ASSERT_EQ(LabelAt(track, k), k + kLead) << "track position " << k;
    }
}

} // namespace
