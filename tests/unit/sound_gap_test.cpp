// A device that stalls and then goes on by itself, on a simulated clock: its count stands still
// over the stall and goes on from where it stood (keeping, as a sound server does, the last part
// of the stall), its frames carry the instants they were taken, and they go through the lane's
// sound (LaneSound) in one-second buffers with the position read every 10 ms, as the sound thread
// does. The track must hold silence where the device could not deliver, as soon as the gap is
// known, and every delivered frame where the picture is; small losses stay with the steering, a
// load's hold-up and a rise of the level are no gap, a drifting card goes on being corrected, and
// pauses during or right after a gap are cut where they were. Two lanes mixed keep their own gaps.
#include "audio/lost_device.h"
#include "audio/sound_gap.h"
#include "audio/sound_mix.h"
#include "recording/pause_ledger.h"
#include "instant_frames.h"
#include "ledger_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double kSamplesPerMs = 44.1;
constexpr uint32_t kBufferFrames = 44100;
constexpr int64_t kLead = sound_timeline::kDecoderLeadSamples;

// The count stands still from atMs for lengthMs, then goes on with the last keptMs of the stall
// (what the server had kept, delivered at once): the rest of the stall is lost.
struct Stall {
    uint32_t atMs;
    uint32_t lengthMs;
    uint32_t keptMs;
};

struct Pause {
    uint32_t fromMs;
    uint32_t toMs;
};

struct Card {
    double drift = 0.0;
    std::vector<Stall> stalls;
    // The readings show this many frames fewer than were delivered until risenAtMs (they were
    // late), then all of them: the level rises, and no sound came of it.
    int64_t lowReadings = 0;
    uint32_t risenAtMs = 0;
    std::vector<Pause> pauses;
    uint32_t lengthMs = 20000;
    uint32_t seed = 1;
};

struct Recorded {
    std::vector<int16_t> track;
    int64_t end = 0;               // the track's end on the device's start (the picture's end)
    std::vector<int64_t> gapsAt;   // track positions of the frames where the device stood still
    std::vector<double> lostMs;    // what each stall lost
    std::vector<SamplePiece> kept; // the picture-clock frames outside the pauses
    SoundGapFinder gaps;
    DriftTracker tracker;
};

uint32_t Random(uint32_t& seed, uint32_t range) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % range;
}

Recorded Record(const Card& card) {
    const uint32_t start = 0xFFFF8000u; // the clock wraps during the recording
    PauseLedger ledger;
    LedgerClock clock(ledger);
    LaneSound lane(0, kLead, 0);
    Recorded r;
    const double rate = kSamplesPerMs * (1.0 + card.drift); // device frames per ms
    // The stalls' losses in device frames, and the true count at each stall's start.
    std::vector<double> stallCount(card.stalls.size(), 0.0);
    auto lostBefore = [&](double ms) {
        double lost = 0;
        for (const Stall& s : card.stalls) {
            if (ms >= s.atMs + s.lengthMs) {
                lost += s.lengthMs - s.keptMs;
            }
        }
        return lost;
    };
    // Frames delivered into buffers by `ms`.
    auto made = [&](double ms) { return static_cast<int64_t>(std::floor(std::max(0.0, ms - lostBefore(ms)) * rate)); };
    // A stall comes between two of the device's 10 ms periods.
    for (size_t i = 0; i < card.stalls.size(); ++i) {
        stallCount[i] = static_cast<double>(made(card.stalls[i].atMs) / 441 * 441);
    }
    auto countAt = [&](double ms) {
        for (size_t i = 0; i < card.stalls.size(); ++i) {
            const Stall& s = card.stalls[i];
            if (ms >= s.atMs && ms < s.atMs + s.lengthMs) {
                return static_cast<int64_t>(stallCount[i]);
            }
        }
        return made(ms);
    };
    for (size_t i = 0; i < card.stalls.size(); ++i) {
        r.lostMs.push_back(card.stalls[i].lengthMs - card.stalls[i].keptMs);
    }
    // The instant of device frame n: the frames after a stall were taken that much later.
    auto instantOf = [&](int64_t n) {
        double shift = 0;
        for (size_t i = 0; i < card.stalls.size(); ++i) {
            if (static_cast<double>(n) >= stallCount[i]) {
                shift += (card.stalls[i].lengthMs - card.stalls[i].keptMs) * kSamplesPerMs;
            }
        }
        return static_cast<double>(n) / (1.0 + card.drift) + shift;
    };

    std::vector<int16_t> buffer(kBufferFrames * 2);
    int64_t delivered = 0;
    int64_t shown = 0;
    int64_t held = 0;
    uint32_t seed = card.seed;
    size_t nextPause = 0;
    auto deliver = [&](uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i) {
            EncodeInstant(instantOf(delivered + i), &buffer[2 * static_cast<size_t>(i)]);
        }
        uint32_t first = 0;
        uint32_t kept = lane.Take(buffer.data(), frames, clock, start, &first);
        const int16_t* from = lane.Kept() + static_cast<size_t>(first) * 2;
        r.track.insert(r.track.end(), from, from + static_cast<size_t>(kept) * 2);
        delivered += frames;
    };
    // The stop at lengthMs; the thread reads on until the device has recorded a little past the
    // end, then the device hands back its buffer in progress.
    const uint32_t readUntil = card.lengthMs + 60;
    for (double ms = 0; ms <= readUntil; ms += 10 + Random(seed, 1500) / 1000.0) {
        auto now = static_cast<uint32_t>(ms);
        clock.Set(start + now);
        while (nextPause < 2 * card.pauses.size()) {
            const Pause& p = card.pauses[nextPause / 2];
            uint32_t at = nextPause % 2 == 0 ? p.fromMs : p.toMs;
            if (at > now) {
                break;
            }
            if (nextPause % 2 == 0) {
                ledger.Pause(start + at);
            } else {
                ledger.Resume(start + at);
            }
            ++nextPause;
        }
        if (now >= card.lengthMs && r.end == 0) {
            r.end = static_cast<int64_t>((card.lengthMs - ledger.PausedMs(start + card.lengthMs)) * kSamplesPerMs);
            lane.SetEnd(r.end);
        }
        // The device moves in 10 ms periods, each 0 to 3 ms late.
        shown = std::max(shown, countAt(ms - Random(seed, 3000) / 1000.0) / 441 * 441);
        int64_t reading = shown;
        if (card.risenAtMs > 0 && now < card.risenAtMs) {
            // Low, and held for the last 100 ms before the rise.
            if (now + 100 < card.risenAtMs) {
                held = std::max<int64_t>(0, shown - card.lowReadings);
            }
            reading = held;
        }
        lane.ObserveCount(now, static_cast<uint32_t>(reading));
        while (shown >= delivered + kBufferFrames) {
            deliver(kBufferFrames);
        }
    }
    deliver(static_cast<uint32_t>(shown - delivered));
    r.gaps = lane.Gaps();
    r.tracker = lane.Tracker();
    // Where each stall's frame stands on the picture's clock (before the pauses are cut).
    for (size_t i = 0; i < card.stalls.size(); ++i) {
        r.gapsAt.push_back(static_cast<int64_t>(card.stalls[i].atMs * kSamplesPerMs));
    }
    r.kept = ledger.KeptSamples(start, 0, static_cast<int64_t>(card.lengthMs * kSamplesPerMs * 2));
    return r;
}

bool Silent(const std::vector<int16_t>& track, int64_t k) {
    return track[2 * k] == 0 && track[2 * k + 1] == 0;
}

// The instant of track position k where its neighbours agree with it: the interpolation smears
// a few frames round each restart of the ramp into values that read as some other instant.
double InstantAt(const std::vector<int16_t>& track, int64_t k) {
    if (k < 1 || k + 1 >= static_cast<int64_t>(track.size() / 2)) {
        return -1;
    }
    double before = DecodeInstant(track, k - 1), u = DecodeInstant(track, k), after = DecodeInstant(track, k + 1);
    bool agree =
        before >= 0 && u >= 0 && after >= 0 && std::fabs(u - before - 1.0) < 0.05 && std::fabs(after - u - 1.0) < 0.05;
    return agree ? u : -1;
}

// The picture-clock frame that track position k holds when nothing is shifted.
int64_t PictureFrame(const std::vector<SamplePiece>& kept, int64_t k) {
    int64_t at = k + kLead;
    for (const SamplePiece& piece : kept) {
        if (at < piece.count) {
            return piece.first + at;
        }
        at -= piece.count;
    }
    return -1;
}

// How a recording's track went: its silence, and the worst lag of its sound against the picture
// (positive: late) outside the buffer after each gap, and inside it.
struct Verdict {
    int64_t silent = 0;
    double worstMs = 0;      // outside the buffer after each gap
    double worstEarlyMs = 0; // inside: sound up to a buffer's time after a gap may still be early
    double worstLateMs = 0;  // anywhere
};

Verdict Judge(const Recorded& r, double toleranceMs) {
    Verdict v;
    // A drift not yet made up has moved the gap's frame this much on the picture's clock.
    const auto margin = static_cast<int64_t>(toleranceMs * kSamplesPerMs);
    const auto frames = static_cast<int64_t>(r.track.size() / 2);
    for (int64_t k = 0; k < frames; ++k) {
        if (Silent(r.track, k)) {
            v.silent += 1;
            continue;
        }
        // The interpolation blurs a few frames at each edge of a silence.
        bool nearSilence = false;
        for (int64_t d = -DriftResampler::kHalfTaps; d <= DriftResampler::kHalfTaps && !nearSilence; ++d) {
            nearSilence = k + d >= 0 && k + d < frames && Silent(r.track, k + d);
        }
        double u = InstantAt(r.track, k);
        int64_t picture = PictureFrame(r.kept, k);
        if (nearSilence || u < 0 || picture < 0) {
            continue;
        }
        double lagMs = (picture - u) / kSamplesPerMs;
        bool afterGap = false;
        for (int64_t at : r.gapsAt) {
            afterGap = afterGap || (picture >= at - margin && picture < at + kBufferFrames + 44100 / 2);
        }
        v.worstLateMs = std::max(v.worstLateMs, lagMs);
        if (afterGap) {
            v.worstEarlyMs = std::min(v.worstEarlyMs, lagMs);
        } else if (std::fabs(lagMs) > std::fabs(v.worstMs)) {
            v.worstMs = lagMs;
        }
    }
    return v;
}

struct Case {
    const char* name;
    Card card;
    int gaps;                // filled with silence
    double filledMs;         // the silence, in all
    double silentMs = -1;    // what the pauses leave of it in the track (-1: all of it)
    double toleranceMs = 12; // the sound against the picture away from the gaps
    double lateToleranceMs = 6;
};

std::vector<Case> StallCases() {
    std::vector<Case> cases;
    // At the start (the device has delivered for half a second), in the middle, and ending half
    // a second before the stop.
    for (uint32_t lengthMs : {50u, 300u, 1500u, 5000u}) {
        for (int where = 0; where < 3; ++where) {
            Card card;
            uint32_t at = where == 0 ? 500 : where == 1 ? 10000 : card.lengthMs - 500 - lengthMs;
            card.stalls = {{at, lengthMs, 0}};
            card.seed = lengthMs + where;
            static const char* const kWhere[] = {"at the start", "in the middle", "just before the stop"};
            cases.push_back({kWhere[where], card, 1, static_cast<double>(lengthMs)});
        }
    }
    return cases;
}

std::string Describe(const Card& card) {
    std::string text;
    for (const Stall& s : card.stalls) {
        text += "stall " + std::to_string(s.lengthMs) + " ms at " + std::to_string(s.atMs) + " ms (kept " +
                std::to_string(s.keptMs) + ") ";
    }
    for (const Pause& p : card.pauses) {
        text += "pause " + std::to_string(p.fromMs) + "-" + std::to_string(p.toMs) + " ";
    }
    return text + "drift " + std::to_string(card.drift);
}

void ExpectInStep(const Case& c) {
    Recorded r = Record(c.card);
    Verdict v = Judge(r, c.toleranceMs);
    std::string what = std::string(c.name) + ": " + Describe(c.card);
    // The track lasts as long as the picture.
    EXPECT_EQ(static_cast<int64_t>(r.track.size() / 2), r.end - kLead) << what;
    EXPECT_EQ(r.gaps.Gaps(), c.gaps) << what;
    // The silence is the time lost, to within the readings' scatter (a few ms), and all of it is
    // the finder's: no silence stands where sound was delivered.
    EXPECT_NEAR(r.gaps.Filled() / kSamplesPerMs / (1.0 + c.card.drift), c.filledMs, 5.0) << what;
    EXPECT_NEAR(v.silent / kSamplesPerMs, c.silentMs < 0 ? c.filledMs : c.silentMs, 5.0) << what;
    // Every delivered frame where the picture is (but for the 10 ms a Wine start costs, which the
    // steering makes up, and a drift before it is found), never late by a silence too long; right
    // after a gap found late, early by no more than the gap.
    EXPECT_LT(std::fabs(v.worstMs), c.toleranceMs) << what;
    EXPECT_LT(v.worstLateMs, c.lateToleranceMs) << what;
    double biggest = c.card.stalls.empty() ? 0.0 : c.card.stalls[0].lengthMs;
    EXPECT_GT(v.worstEarlyMs, -biggest - c.toleranceMs) << what;
}

TEST(SoundGap, AStalledDeviceLeavesSilenceWhereItCouldNotDeliver) {
    for (const Case& c : StallCases()) {
        ExpectInStep(c);
    }
}

TEST(SoundGap, WhatIsNoGapStaysAsItWas) {
    std::vector<Case> cases;
    {
        // The 10 ms a Wine process start costs the device: held 40 ms, 10 ms lost; steered.
        Card card;
        card.stalls = {{14000, 40, 30}};
        cases.push_back({"a 10 ms loss", card, 0, 0.0});
    }
    {
        // Held up by load for a quarter of a second and caught up at once: nothing lost.
        Card card;
        card.stalls = {{6000, 250, 250}, {12000, 120, 120}, {17000, 250, 250}};
        cases.push_back({"held up and caught up", card, 0, 0.0});
    }
    {
        // The readings 40 ms low for the first 10 s, then right: the level rises and stays.
        Card card;
        card.lowReadings = 1764;
        card.risenAtMs = 10000;
        cases.push_back({"a rise of the level", card, 0, 0.0});
    }
    {
        // The measured stop of the sound server under Wine: 2 s, of which it kept 130 ms.
        Card card;
        card.stalls = {{9000, 2000, 130}};
        cases.push_back({"the server stopped for 2 s", card, 1, 1870.0});
    }
    {
        // Two stalls close together: each its own gap.
        Card card;
        card.stalls = {{9000, 300, 0}, {9800, 400, 0}};
        cases.push_back({"two stalls in one buffer", card, 2, 700.0});
    }
    for (const Case& c : cases) {
        ExpectInStep(c);
    }
    // The 10 ms loss is made up by the steering, as before.
    Card loss;
    loss.stalls = {{14000, 40, 30}};
    Recorded r = Record(loss);
    EXPECT_NEAR(static_cast<double>(r.tracker.Lost()), 441.0, 100.0);
}

TEST(SoundGap, ADriftingCardIsCorrectedOverItsGaps) {
    // 0.3% fast and slow cards that stall for 1.5 s after the drift was found: the estimate
    // stays (the level after the gap is a level of its own: a minute leaves the estimate as close
    // as 40 s without a gap), the silence is what was lost, and the sound after it is where the
    // picture is.
    for (double drift : {0.003, -0.003}) {
        Card card;
        card.drift = drift;
        card.lengthMs = 60000;
        card.stalls = {{20000, 1500, 0}};
        Recorded r = Record(card);
        EXPECT_TRUE(r.tracker.Engaged()) << drift;
        EXPECT_NEAR(r.tracker.Ratio(), 1.0 + drift, 20e-6) << drift;
        EXPECT_EQ(r.tracker.Lost(), 0) << drift;
        // Until the drift is found (6 s in) the sound moves 3 ms a second; made up at 0.3 ms a second.
        Case c{"drifting", card, 1, 1500.0};
        c.toleranceMs = c.lateToleranceMs = 30;
        ExpectInStep(c);
    }
}

TEST(SoundGap, PausesDuringOrRightAfterAGapAreCutWhereTheyWere) {
    const Pause pauses[][1] = {
        {{14500, 16000}}, // begins during a stall of 14000 to 15500, ends after it
        {{15600, 17000}}, // begins right after it, before the gap is known
        {{13000, 14200}}, // ends during it
    };
    for (const auto& pause : pauses) {
        Card card;
        card.stalls = {{14000, 1500, 0}};
        card.pauses = {pause[0]};
        double inPause =
            std::max(0.0, std::min(15500.0, pause[0].toMs * 1.0) - std::max(14000.0, pause[0].fromMs * 1.0));
        Case c{"paused", card, 1, 1500.0};
        c.silentMs = 1500.0 - inPause;
        ExpectInStep(c);
    }
}

} // namespace

// The microphone and the computer's sound, each device stalling at its own time: in the mix each
// lane's silence is its own gap's, and each lane's sound after its gap is where the picture is;
// neither lane's frames are dropped for the other's.
TEST(SoundGap, TwoDevicesMixedKeepTheirOwnGaps) {
    const uint32_t start = 0x7FFFF000u;
    PauseLedger ledger;
    LedgerClock clock(ledger);
    struct Device {
        Stall stall;
        int channel; // the lane's sound is on this channel only, the other silent
        LaneSound lane{0, kLead, 0};
        int64_t delivered = 0;
        std::vector<int16_t> buffer = std::vector<int16_t>(kBufferFrames * 2);
    };
    Device devices[2] = {{{4000, 300, 0}, 0}, {{7000, 1500, 0}, 1}};
    const uint32_t lengthMs = 12000;
    // A frame's instant, as a label that repeats every 16384 frames.
    auto label = [](double u) { return static_cast<int16_t>(static_cast<int64_t>(u) % 16384 + 1); };
    SoundMix mix;
    std::vector<int16_t> out;
    auto deliver = [&](int index, uint32_t frames) {
        Device& d = devices[index];
        int64_t stallAt = static_cast<int64_t>(d.stall.atMs * kSamplesPerMs);
        for (uint32_t i = 0; i < frames; ++i) {
            int64_t n = d.delivered + i;
            double u = static_cast<double>(n) + (n >= stallAt ? d.stall.lengthMs * kSamplesPerMs : 0.0);
            d.buffer[2 * i + d.channel] = label(u);
            d.buffer[2 * i + 1 - d.channel] = 0;
        }
        uint32_t first = 0;
        uint32_t kept = d.lane.Take(d.buffer.data(), frames, clock, start, &first);
        mix.Add(index, d.lane.Kept() + static_cast<size_t>(first) * 2, kept);
        mix.Take(out);
        d.delivered += frames;
    };
    auto countAt = [&](const Device& d, uint32_t ms) {
        uint32_t at = ms < d.stall.atMs                      ? ms
                      : ms < d.stall.atMs + d.stall.lengthMs ? d.stall.atMs
                                                             : ms - d.stall.lengthMs;
        return static_cast<int64_t>(at * kSamplesPerMs) / 441 * 441;
    };
    const auto end = static_cast<int64_t>(lengthMs * kSamplesPerMs);
    for (uint32_t ms = 0; ms <= lengthMs + 60; ms += 10) {
        clock.Set(start + ms);
        for (int i = 0; i < 2; ++i) {
            if (ms == lengthMs) {
                devices[i].lane.SetEnd(end);
            }
            int64_t count = countAt(devices[i], ms);
            devices[i].lane.ObserveCount(ms, static_cast<uint32_t>(count));
            while (count >= devices[i].delivered + kBufferFrames) {
                deliver(i, kBufferFrames);
            }
        }
    }
    for (int i = 0; i < 2; ++i) {
        deliver(i, static_cast<uint32_t>(countAt(devices[i], lengthMs + 60) - devices[i].delivered));
        mix.End(i);
    }
    mix.Drain(out);

    ASSERT_EQ(static_cast<int64_t>(out.size() / 2), end - kLead);
    for (int i = 0; i < 2; ++i) {
        const Device& d = devices[i];
        EXPECT_EQ(d.lane.Gaps().Gaps(), 1) << "lane " << i;
        EXPECT_EQ(mix.Dropped(i), 0) << "lane " << i;
        int64_t silent = 0, off = 0;
        for (int64_t k = 0; k < end - kLead; ++k) {
            int16_t value = out[2 * k + d.channel];
            if (value == 0) {
                silent += 1;
                continue;
            }
            // Where the picture is, to within the readings' scatter.
            int64_t apart = (value - label(static_cast<double>(k + kLead)) + 16384 + 8192) % 16384 - 8192;
            off += std::abs(apart) > 441 ? 1 : 0;
        }
        EXPECT_NEAR(silent / kSamplesPerMs, d.stall.lengthMs, 5.0) << "lane " << i;
        EXPECT_EQ(off, 0) << "lane " << i << ": frames away from the picture";
    }
}
