// Sound a device could not deliver: a device that stalls (a sound server that stops for a while,
// a USB microphone that hangs, a machine under heavy load) and then goes on by itself, its sample
// count not having advanced over the stall. SoundGapFinder tells such a gap from the position
// readings the drift tracker gets, as soon as the count moves on and its level has settled, so
// that the track can hold silence there instead of putting everything after it early. Pure.
#pragma once

#include <cstdint>
#include <deque>

namespace sound_gap {
// The count standing still this long between two new positions is a stall worth looking at
// (Wine's device moves every 10 or 30 ms); whether sound was lost is the level's to tell.
constexpr uint32_t kStallMs = 40;
// The level before a stall: the highest excess (position less 44.1 x ms) of the readings this
// long before it. A reading is only ever late, so the highest is the truest; a short window keeps
// a backlog that drains in the device's first seconds (up to 24 ms a second) out of the fall.
constexpr uint32_t kBeforeMs = 200;
// The level after: the highest excess since the count moved on, once it has not risen for this
// long. A stalled device catches up what its server had kept (130 ms after a 2 s stop under
// Wine) at once, a device held up by load catches up everything; a level still rising is not
// settled.
constexpr uint32_t kSettleMs = 250;
// A rise of the level after smaller than this is the readings' scatter, not a catch-up.
constexpr double kRiseSamples = 3.0 * 44.1;
// Falls from this size are filled with silence at once; smaller ones are left to the drift
// resampler's steering, which makes up 0.3 ms a second. A steered fall keeps the sound early by
// at most itself: under 30 ms, with the estimate's scatter (about a reading interval) still under
// the 45 ms of sound ahead of the picture that viewers notice, and no hole is put into the sound
// for a fall no one would see. The 10 ms a Wine process start costs the device stays steered.
constexpr double kFillMs = 30.0;
} // namespace sound_gap

// A gap: `frames` of silence belong before the device's frame `at`.
struct SoundGap {
    int64_t at;
    int64_t frames;
};

class SoundGapFinder {
public:
    // One reading of the device's position (frames delivered into buffers so far, unwrapped) at
    // `ms` of the device's own time; `ratio` is the card's frames per picture-clock frame as far
    // as known (1 until a drift is found), so that a stall of a drifting card is not taken for
    // more or less than it lost.
    void Observe(uint32_t ms, int64_t position, double ratio = 1.0);

    // A gap found and not yet taken; Take hands it on.
    bool HasGap() const { return !m_found.empty(); }
    SoundGap Next() const { return m_found.front(); }
    void Take() { m_found.pop_front(); }

    // Frames of silence found for gaps so far: the device's position plus this is where its
    // frames stand on the clock.
    int64_t Filled() const { return m_filled; }
    int Gaps() const { return m_gaps; }
    // True between a stall's end and the settling of the level after it.
    bool Settling() const { return m_settling; }

private:
    struct Reading {
        uint32_t ms;
        double excess;
    };
    void Settle(uint32_t ms, double ratio);

    bool m_started = false;
    int64_t m_lastPosition = 0;
    uint32_t m_lastMoveMs = 0;
    // First readings of new positions within kBeforeMs of the latest, oldest first.
    std::deque<Reading> m_recent;
    // The stall being settled: where the count stood, the level before it and when it began, the
    // highest level since and when it last rose.
    bool m_settling = false;
    int64_t m_stallAt = 0;
    double m_before = 0.0;
    uint32_t m_beforeMs = 0;
    double m_after = 0.0;
    uint32_t m_afterMs = 0;
    uint32_t m_riseMs = 0;
    std::deque<SoundGap> m_found;
    int64_t m_filled = 0;
    int m_gaps = 0;
};
