// A sound device through a sleep of the machine: whether it came back (LostDeviceWatch), and its
// lane's sound in the track across a new run of the device opened again (LaneSound). Pure: the
// sound thread feeds them its devices' deliveries, failed calls and clock, the tests a simulated
// clock.
#pragma once

#include "audio/picture_clock_sound.h"
#include "audio/sound_timeline.h"
#include "framework/recorded_clock.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lost_device {
// After a wake, a device that has delivered nothing for this long is lost. Its buffers hold a
// second each and come up to 1.1 s apart on a loaded machine, so a device that came through the
// sleep has delivered well within it; waiting longer only lengthens the silence a lost device
// leaves in the track (the mix of two stops waiting for a lane at the same distance). Under Wine a
// device whose sound server's source went away fails no call; it only stops delivering.
constexpr uint32_t kSilentLimitMs = 3000;
// A buffer delivered this long after the wake was filled after it: the device came through. One
// delivered sooner may be the one it had filled before the sleep.
constexpr uint32_t kProvedMs = 1000;
} // namespace lost_device

class LostDeviceWatch {
public:
    // The machine woke at `now` (milliseconds of the clock): the device is watched until a
    // delivery proves it. A device given up is not watched again.
    void Wake(uint32_t now);
    void Delivered(uint32_t now);
    // A call on the device failed: it is lost if watched.
    void Failed() { m_failed = m_watching; }
    // The watched device has failed a call or been silent for kSilentLimitMs since the wake or
    // its last delivery.
    bool Lost(uint32_t now) const;
    bool Watching() const { return m_watching; }
    // The device was opened again at `now`; watched as after a wake. ReopenedSinceWake tells
    // whether one reopen has already been tried since the last wake.
    void Reopened(uint32_t now);
    bool ReopenedSinceWake() const { return m_reopened; }
    // The device could not be had back: no more watching, no more reopens.
    void GiveUp() {
        m_watching = false;
        m_givenUp = true;
    }
    bool GivenUp() const { return m_givenUp; }

private:
    bool m_watching = false;
    bool m_failed = false;
    bool m_reopened = false;
    bool m_givenUp = false;
    uint32_t m_since = 0;
    uint32_t m_last = 0;
};

// Where a new run of a lane's device goes in the track: it started `offsetFrames` of the recorded
// clock after the track's first device, and the lane's next frame stands at `cursor`.
struct RunJoin {
    int64_t lead;     // frames of the new run's own to leave out
    int64_t position; // the track position of its first kept frame
    int64_t silence;  // frames of silence from cursor up to position
};
RunJoin JoinRun(int64_t cursor, int64_t offsetFrames, int64_t leadFrames);

// One device's sound in the track: its delivered buffers on the picture's clock with the pauses
// left out, the part of them inside the track's start and end, and the track position it has
// reached. A new run of the device (opened again) starts on a clock of its own: a new drift
// tracker and resampler, placed by its start, the frames it could not deliver left as silence.
class LaneSound {
public:
    // offsetFrames: where the device started on the track's clock (0 for the first device);
    // lead: frames of its own the track leaves out; position: the track position of its first
    // kept frame.
    LaneSound(int64_t offsetFrames, int64_t lead, int64_t position)
        : m_offset(offsetFrames), m_position(position), m_timeline(lead) {
        m_corrected.reserve(kCorrectedRoom);
    }

    // The next delivered buffer of the run started at startTime (on the millisecond clock): the
    // frames of it that go into the track, in Kept() from *first on; 0 when none does.
    uint32_t Take(const int16_t* pcm, uint32_t frames, const RecordedClock& clock, uint32_t startTime, uint32_t* first);
    const int16_t* Kept() const { return m_corrected.data(); }

    // One reading of the run's own sample count, `ms` of its awake time after it started.
    void ObserveCount(uint32_t ms, uint32_t count) { m_sound.ObserveCount(ms, count); }
    const DriftTracker& Tracker() const { return m_sound.Tracker(); }
    const SoundGapFinder& Gaps() const { return m_sound.Gaps(); }

    // A new run that started `offsetFrames` after the track's first device: what it leaves out
    // and the silence the track needs before it. The end, when set, carries over.
    RunJoin Restart(int64_t offsetFrames);

    // The track ends at the first device's frame `end`.
    void SetEnd(int64_t end);
    bool HasEnd() const { return m_timeline.HasEnd(); }
    // The end on this run's own frames, and as it was set.
    int64_t End() const { return m_timeline.End(); }
    int64_t TrackEnd() const { return m_trackEnd; }
    // The track position of the lane's next frame.
    int64_t Cursor() const { return m_position; }
    // The run's frames on the picture's clock so far.
    int64_t Delivered() const { return m_timeline.Delivered(); }

private:
    // A one-second buffer at the most drift the resampler follows, and its history.
    static constexpr size_t kCorrectedRoom = (44100 * 101 / 100 + 8) * 2;

    int64_t m_offset;
    int64_t m_position;
    bool m_hasTrackEnd = false;
    int64_t m_trackEnd = 0;
    SoundTimeline m_timeline;
    PictureClockSound m_sound;
    std::vector<int16_t> m_corrected;
};
