// Pauses cut from a drifting card's sound: a simulated card whose every sample carries the
// instant it was taken, delivered in one-second buffers through PictureClockSound with the
// recording's pauses in a pause ledger. Where the track joins each pause and resume, the sound
// on either side must be that of the pause's and the resume's instants, and after each resume
// the sound must be where the picture is.
#include "audio/picture_clock_sound.h"
#include "recording/pause_ledger.h"
#include "instant_frames.h"
#include "ledger_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr double kSamplesPerMs = 44.1;
constexpr uint32_t kBufferFrames = 44100;

struct Pause {
    uint32_t fromMs; // after the device's start
    uint32_t toMs;
};

struct Card {
    double drift;
    uint32_t dropoutAtMs; // 0: none
    int64_t dropoutFrames;
};

// The track a card gives for a recording of `lengthMs` with `pauses`; the device position is
// read every 10 ms, as the sound thread does.
std::vector<int16_t> Record(const Card& card, const std::vector<Pause>& pauses, uint32_t lengthMs) {
    const uint32_t start = 0xFFF00000u; // the clock wraps during the recording
    PauseLedger ledger;
    LedgerClock clock(ledger);
    PictureClockSound sound;
    std::vector<int16_t> track;
    std::vector<int16_t> buffer(kBufferFrames * 2);
    const double rate = kSamplesPerMs * (1.0 + card.drift); // device frames per ms
    // Frames the card delivered by `ms`: those of the sound it lost are never delivered.
    auto madeBy = [&](double ms) {
        int64_t made = static_cast<int64_t>(std::floor(ms * rate));
        if (card.dropoutAtMs > 0 && ms >= card.dropoutAtMs) {
            made -= card.dropoutFrames;
        }
        return made;
    };
    int64_t delivered = 0;
    size_t nextEvent = 0;
    for (uint32_t ms = 0; ms <= lengthMs; ms += 10) {
        clock.Set(start + ms);
        while (nextEvent < 2 * pauses.size()) {
            const Pause& p = pauses[nextEvent / 2];
            uint32_t at = nextEvent % 2 == 0 ? p.fromMs : p.toMs;
            if (at > ms) {
                break;
            }
            if (nextEvent % 2 == 0) {
                ledger.Pause(start + at);
            } else {
                ledger.Resume(start + at);
            }
            ++nextEvent;
        }
        int64_t made = madeBy(ms);
        sound.ObserveCount(ms, static_cast<uint32_t>(made));
        while (made >= delivered + kBufferFrames) {
            for (uint32_t i = 0; i < kBufferFrames; ++i) {
                int64_t n = delivered + i;
                // Past a dropout, device frame n was taken as late as the lost frames make it.
                bool pastDropout =
                    card.dropoutAtMs > 0 && n >= static_cast<int64_t>(card.dropoutAtMs * rate) - card.dropoutFrames;
                double taken = static_cast<double>(n + (pastDropout ? card.dropoutFrames : 0)) / rate;
                EncodeInstant(taken * kSamplesPerMs, &buffer[2 * i]);
            }
            sound.Take(buffer.data(), kBufferFrames, clock, start, track);
            delivered += kBufferFrames;
        }
    }
    return track;
}

// The instant at frame `at` of the track from the nearest frames that can be read, within
// `within` frames on the side of `step` (-1 or +1).
double InstantNear(const std::vector<int16_t>& track, int64_t at, int step, int64_t within = 200) {
    for (int64_t d = 0; d < within; ++d) {
        int64_t k = at + step * d;
        if (k >= 0 && k < static_cast<int64_t>(track.size() / 2)) {
            double u = DecodeInstant(track, k);
            if (u >= 0) {
                return u - step * d;
            }
        }
    }
    return -1e12;
}

struct Join {
    double lostMs;   // sound before the pause left out (negative: sound of the pause kept)
    double resumeMs; // where the sound after the join starts against the resume (negative: early)
    double lagMs;    // the sound against the picture a while after the resume (positive: late)
};

// Each pause's join in the track, found where the instants leap forward.
std::vector<Join> Joins(const std::vector<int16_t>& track, const std::vector<Pause>& pauses, uint32_t lengthMs) {
    std::vector<Join> joins;
    double pausedFrames = 0;
    int64_t frames = static_cast<int64_t>(track.size() / 2);
    for (size_t i = 0; i < pauses.size(); ++i) {
        const Pause& p = pauses[i];
        double from = p.fromMs * kSamplesPerMs, to = p.toMs * kSamplesPerMs;
        // Where the join should be in the track, and a wide look around it.
        int64_t expected = static_cast<int64_t>(from - pausedFrames);
        int64_t join = -1;
        double previous = -1;
        for (int64_t k = std::max<int64_t>(0, expected - 3 * 44100); k < std::min(frames, expected + 3 * 44100); ++k) {
            double u = DecodeInstant(track, k);
            if (u < 0) {
                continue;
            }
            if (previous >= 0 && u - previous > (to - from) / 2) {
                join = k;
                break;
            }
            previous = u;
        }
        if (join < 0) {
            ADD_FAILURE() << "no join near the pause at " << p.fromMs << " ms";
            joins.push_back(Join{1e9, 1e9, 1e9});
            continue;
        }
        // The interpolation blurs a few frames on either side of a join: read beside them.
        double before = InstantNear(track, join - 40, -1);
        double after = InstantNear(track, join + 40, +1);
        pausedFrames += to - from;
        // Half way to the next pause (or the end), at most 10 s on.
        uint32_t next = i + 1 < pauses.size() ? pauses[i + 1].fromMs : lengthMs;
        int64_t later = join + static_cast<int64_t>(std::min(10000u, (next - p.toMs) / 2) * kSamplesPerMs);
        double lag = (static_cast<double>(later) + pausedFrames) - InstantNear(track, later, +1);
        joins.push_back(
            Join{(from - (before + 40)) / kSamplesPerMs, ((after - 40) - to) / kSamplesPerMs, lag / kSamplesPerMs});
    }
    return joins;
}

TEST(PauseCut, JoinsLandAtThePauseAndResumeWhateverTheCardsClock) {
    // Several pauses, the first once the drift is found and followed, one of a second, one of
    // a minute; cards 0.03% slow, right and fast, and a fast card that loses 20 ms early on (made
    // up before the first pause). Each join within 10 ms of its instants, and the sound where
    // the picture is after each resume.
    const std::vector<Pause> pauses = {{90000, 100000}, {115000, 175000}, {190000, 191000}, {200000, 205000}};
    const uint32_t lengthMs = 215000;
    const Card cards[] = {{-0.0003, 0, 0}, {0.0, 0, 0}, {0.0003, 0, 0}, {0.0003, 10000, 882}};
    for (const Card& card : cards) {
        std::vector<int16_t> track = Record(card, pauses, lengthMs);
        std::vector<Join> joins = Joins(track, pauses, lengthMs);
        for (size_t i = 0; i < joins.size(); ++i) {
            const Join& j = joins[i];
            std::printf(
                "drift %+.2f%% dropout %lld: pause %zu at %u s: lost %+.1f ms, resumed %+.1f ms, lag %+.1f ms\n",
                card.drift * 100, static_cast<long long>(card.dropoutFrames), i, pauses[i].fromMs / 1000, j.lostMs,
                j.resumeMs, j.lagMs);
            EXPECT_NEAR(j.lostMs, 0.0, 10.0) << card.drift << " pause " << i;
            EXPECT_NEAR(j.resumeMs, 0.0, 10.0) << card.drift << " pause " << i;
            EXPECT_NEAR(j.lagMs, 0.0, 10.0) << card.drift << " pause " << i;
        }
    }
}

} // namespace
