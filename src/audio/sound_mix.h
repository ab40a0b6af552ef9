// Two sound devices in one track: each device's sound, already on the picture's clock, is placed
// at its own track position and added to the other's at its own level; a peak limiter keeps the
// sum inside 16 bits without wrapping round. While the sum fits, the limiter changes nothing, so
// one device that is silent leaves the other's samples exactly as they were. Pure.
#pragma once

#include <cstdint>
#include <vector>

namespace sound_mix {
// The microphone and the computer's sound.
constexpr int kLanes = 2;
// The gain stays down this long after the peak that lowered it, so that a low tone's next cycle
// is not limited afresh each time (20 ms: one cycle of 50 Hz).
constexpr uint32_t kHoldFrames = 44100 / 50;
// From the deepest reduction back to full gain in at most this long, in even steps: slow enough
// not to be heard as pumping, quick enough to give a quiet passage after a loud one its level.
constexpr uint32_t kReleaseFrames = 44100 / 5;
// A lane this far behind the foremost one is not waited for: its part of the mix goes on as
// silence. Devices deliver one-second buffers up to 1.1 s apart under load; a lane 3 s behind
// has stopped delivering, and the other's sound must not pile up behind it.
constexpr int64_t kMaxLagFrames = 3 * 44100;
} // namespace sound_mix

// The sum of the lanes as 16-bit stereo: a peak limiter with an instant attack (no sample ever
// beyond the 16-bit range), a hold and a linear release. Both channels share one gain, so the
// stereo picture stays where it was.
class MixLimiter {
public:
    // Appends to `out` the limited form of `frames` frames of summed interleaved stereo.
    void Limit(const int32_t* sum, uint32_t frames, std::vector<int16_t>& out);

    double Gain() const { return m_gain; }
    // Frames written at a gain below 1 so far.
    int64_t LimitedFrames() const { return m_limited; }
    // The lowest gain used so far.
    double LowestGain() const { return m_lowest; }

private:
    double m_gain = 1.0;
    uint32_t m_hold = 0;
    int64_t m_limited = 0;
    double m_lowest = 1.0;
};

// Where a device that started `offsetFrames` after the track's clock (negative: before it) puts
// its first frame, given the decoder lead the track leaves out at its start: the frames of its own
// to leave out, and the track position of its first kept frame.
struct LanePlacement {
    int64_t lead;
    int64_t position;
};
LanePlacement PlaceLane(int64_t offsetFrames, int64_t leadFrames);

// Lines up the lanes' frames by track position and mixes what every lane that still delivers has
// reached. A lane that has ended, or has fallen kMaxLagFrames behind, is not waited for; its frames
// that arrive after the mix has passed their place are dropped.
class SoundMix {
public:
    explicit SoundMix(int lanes = sound_mix::kLanes);

    // The track position of the lane's next frame (before its first Add: where it begins).
    void Place(int lane, int64_t position);
    // The lane's next `frames` frames of interleaved 16-bit stereo.
    void Add(int lane, const int16_t* samples, uint32_t frames);
    // The lane delivers no more.
    void End(int lane);

    // Appends to `out` the mix up to where the lanes waited for have all reached.
    void Take(std::vector<int16_t>& out);
    // Appends everything that was added, up to the foremost lane, the lanes short of it silent.
    void Drain(std::vector<int16_t>& out);

    // True when the lane still delivers, as far as the mix knows, but is no longer waited for.
    bool LeftBehind(int lane) const;
    // Frames of the lane that arrived too late for the mix.
    int64_t Dropped(int lane) const { return m_lanes[lane].dropped; }
    // Track position up to which the mix has been handed out.
    int64_t Mixed() const { return m_mixed; }
    const MixLimiter& Limiter() const { return m_limiter; }

private:
    struct Lane {
        int64_t cursor = 0;
        bool ended = false;
        int64_t dropped = 0;
    };

    int64_t Foremost() const;
    void Emit(int64_t upTo, std::vector<int16_t>& out);

    std::vector<Lane> m_lanes;
    // The sum of every frame from m_mixed on, interleaved stereo.
    std::vector<int32_t> m_sum;
    int64_t m_mixed = 0;
    MixLimiter m_limiter;
};
