// The paced passes on a clock that is a pause ledger, with pauses at the edges of a recording:
// a pause taken while the recording is still being set up (before the grid's start, begun and
// ended there, or still open when the passes begin) and one after the start. Frame numbers stay
// within the recording's length, nothing is grabbed while paused, the first frame after a resume
// is taken at once, and every frame lies at its own point of the grid on the recorded clock.
#include "recording/pause_ledger.h"
#include "video/frame_pacing.h"
#include "video/paced_passes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct PauseSpan {
    uint32_t begin;
    uint32_t end;
};

// The millisecond clock moves when the loop sleeps or grabs; the pauses fall on it as the user
// made them, and the loop's clock is the ledger's recorded clock. A grab while paused waits for
// the resume, as the capture loop's does; writers finish at once.
class PausedClockSystem : public PassDriver {
public:
    PausedClockSystem(std::vector<PauseSpan> pauses, uint32_t setupEnd, uint32_t stopAt, std::atomic<int32_t>& pending)
        : m_pauses(std::move(pauses)), m_stopAt(stopAt), m_pending(pending) {
        AdvanceTo(setupEnd);
    }

    uint32_t Now() override { return m_ledger.RecordedTime(m_now); }
    uint32_t RecordedAt(uint32_t clockTime) override { return m_ledger.RecordedTime(clockTime); }
    void Sleep(uint32_t ms) override { AdvanceTo(m_now + ms); }
    bool Grab(int32_t) override {
        while (m_ledger.Paused() && m_now < m_stopAt) {
            AdvanceTo(m_now + 1);
        }
        m_lastGrab = m_now;
        AdvanceTo(m_now + kGrabMs);
        return true;
    }
    bool StartWriter(FrameJob* job) override {
        written.push_back(Written{job->frameNumber, m_lastGrab});
        m_pending.fetch_sub(1);
        return true;
    }
    bool StopRequested() override { return m_now >= m_stopAt; }

    bool PausedAt(uint32_t time) const {
        for (const PauseSpan& p : m_pauses) {
            if (time >= p.begin && time < p.end) {
                return true;
            }
        }
        return false;
    }
    uint32_t RecordedTimeAt(uint32_t time) const { return m_ledger.RecordedTime(time); }

    struct Written {
        int32_t position;
        uint32_t grabbedAt; // millisecond clock
    };
    std::vector<Written> written;

    static constexpr uint32_t kGrabMs = 3;

private:
    void AdvanceTo(uint32_t time) {
        while (m_now < time) {
            ++m_now;
            for (const PauseSpan& p : m_pauses) {
                if (p.begin == m_now) {
                    m_ledger.Pause(m_now);
                }
                if (p.end == m_now) {
                    m_ledger.Resume(m_now);
                }
            }
        }
    }

    PauseLedger m_ledger;
    std::vector<PauseSpan> m_pauses;
    uint32_t m_stopAt;
    std::atomic<int32_t>& m_pending;
    uint32_t m_now = 0;
    uint32_t m_lastGrab = 0;
};

uint32_t GridTime(const FramePacing& p, int32_t position) {
    return static_cast<uint32_t>(position / 3) * p.groupPeriod + static_cast<uint32_t>(position % 3) * p.interval;
}

TEST(PacedPasses, PausesAtTheEdgesOfTheRecordingKeepTheGrid) {
    struct Case {
        const char* name;
        std::vector<PauseSpan> pauses;
        uint32_t gridStart;   // position 0's instant: the sound device's start, or the passes' own
        uint32_t firstMoment; // the first instant of the passes that is not paused
    };
    // The recording is asked for at 0 and set-up takes until 900 ms (file, sound device, grabber
    // proof); with sound the grid starts at the device's start, 600 ms in.
    constexpr uint32_t kSetupEnd = 900;
    const Case cases[] = {
        {"pause before the start, resumed after it", {{300, 2500}}, 600, 2500},
        {"pause before the start, resumed after it, no sound", {{300, 2500}}, 900, 2500},
        {"pause and resume within set-up", {{200, 500}}, 600, 900},
        {"pause and resume within set-up, no sound", {{200, 500}}, 900, 900},
        {"pause in set-up across the device's start", {{500, 800}}, 600, 900},
        {"pause after the start", {{3000, 4200}}, 600, 900},
        {"pauses in set-up and after the start", {{200, 500}, {3000, 4200}, {5000, 5100}}, 600, 900},
    };
    constexpr uint32_t kStopAt = 8000;
    for (int32_t fps : {15, 30}) {
        FramePacing pacing = MakeFramePacing(fps);
        int32_t interval = pacing.interval;
        for (const Case& c : cases) {
            std::atomic<int32_t> pending{0};
            int32_t writeSlot = 0;
            FrameJob job{0, 0};
            PausedClockSystem system(c.pauses, kSetupEnd, kStopAt, pending);
            RunPacedPasses(system, pacing, c.gridStart, writeSlot, pending, job);
            ASSERT_FALSE(system.written.empty()) << c.name;

            // The first frame comes with the first grid point after set-up and the resume.
            uint32_t first = system.written.front().grabbedAt;
            EXPECT_GE(first, c.firstMoment) << fps << " fps, " << c.name;
            EXPECT_LT(first, c.firstMoment + interval + PausedClockSystem::kGrabMs) << fps << " fps, " << c.name;

            uint32_t recordedStart = system.RecordedTimeAt(c.gridStart);
            uint32_t recordedLength = system.RecordedTimeAt(kStopAt) - recordedStart;
            int32_t lastPosition = static_cast<int32_t>(recordedLength * fps / 1000) + 1;
            int32_t previous = -1;
            for (const auto& w : system.written) {
                std::string at = std::to_string(fps) + " fps, " + c.name + ", position " + std::to_string(w.position);
                if (previous >= 0) {
                    // From the first frame on no position is lost to a pause: the grid runs
                    // on the recorded clock.
                    EXPECT_EQ(w.position, previous + 1) << at;
                }
                EXPECT_LE(w.position, lastPosition) << at << ": beyond the recording";
                EXPECT_FALSE(system.PausedAt(w.grabbedAt)) << at << ": grabbed while paused";
                // Grabbed at its point of the recorded clock, or a little before it when a pause
                // began while the pass slept: the frame after the resume takes the pause's place.
                int32_t off = static_cast<int32_t>(system.RecordedTimeAt(w.grabbedAt) - recordedStart) -
                              static_cast<int32_t>(GridTime(pacing, w.position));
                EXPECT_GT(off, -interval) << at;
                EXPECT_LT(off, interval) << at;
                previous = w.position;
            }
        }
    }
}

} // namespace
