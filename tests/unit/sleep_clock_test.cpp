// A recording through an hour's sleep of the machine, on a simulated machine whose millisecond
// clock counts on through the sleep while its unbiased clock, the sound device and every thread
// stand. The suspend and the resume told as Windows tells them, the resume told twice, a pause of
// the user's across the sleep, and a sleep nobody told: the paced passes leave no empty stretch
// and no position beyond the recorded time, the drift tracker sees no jump, and the kept sound
// lies where the picture's recorded clock puts it, joined at the pause.
#include "audio/clock_drift.h"
#include "recording/pause_ledger.h"
#include "video/frame_pacing.h"
#include "video/paced_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kHourMs = 3600000;
constexpr int64_t kBufferSamples = 44100;
// The unbiased clock has an origin of its own.
constexpr uint64_t kAwakeOrigin = 5000000;

enum class Told { suspend, resume, userPause, userResume };

struct Event {
    uint32_t at; // on the millisecond clock; after the sleep's start means after its end too
    Told what;
};

struct SleepCase {
    const char* name;
    std::vector<Event> events;
    // Where the picture and the sound leave off and go on again, on the millisecond clock.
    uint32_t cutBegin;
    uint32_t cutEnd;
};

// The machine. The millisecond clock moves when the loop sleeps or grabs, 1 ms at a time; at
// sleepAt it jumps by the sleep's length while the unbiased clock stands. The sound device counts
// 44.1 samples per awake millisecond from deviceStart and hands in a buffer per second, which is
// cut as the sound thread cuts it; the sound thread reads the device's position every 10 ms. A
// told event is handled as the control window handles it: the ledger looks at both clocks first.
class SleepingMachine : public PassDriver {
public:
    SleepingMachine(const SleepCase& c, uint32_t deviceStart, uint32_t sleepAt, uint32_t stopAt,
                    std::atomic<int32_t>& pending)
        : m_case(c), m_deviceStart(deviceStart), m_sleepAt(sleepAt), m_stopAt(stopAt), m_pending(pending) {
        m_ledger.Look(m_now, m_awake);
        AdvanceTo(deviceStart);
    }

    uint32_t Now() override { return m_ledger.RecordedTime(Look()); }
    uint32_t RecordedAt(uint32_t clockTime) override { return m_ledger.RecordedTime(clockTime); }
    void Sleep(uint32_t ms) override { AdvanceTo(m_now + ms); }
    bool Grab(int32_t) override {
        // A grab while paused waits for the resume, as the capture loop's does.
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

    // The millisecond clock's reading when device sample n was taken.
    double TakenAt(int64_t n) const {
        double awake = m_deviceStart + static_cast<double>(n) / 44.1;
        return awake < m_sleepAt ? awake : awake + kHourMs;
    }

    const PauseLedger& Ledger() const { return m_ledger; }
    uint32_t LastLookBeforeSleep() const { return m_lastLookBeforeSleep; }
    uint32_t FirstLookAfterSleep() const { return m_firstLookAfterSleep; }

    struct Written {
        int32_t position;
        uint32_t grabbedAt;
    };
    std::vector<Written> written;
    std::vector<SamplePiece> kept;
    DriftTracker awakeTracker; // read on the ledger's awake time, as the sound thread reads it
    DriftTracker clockTracker; // read on the bare millisecond clock
    static constexpr uint32_t kGrabMs = 3;

private:
    // The ledger's look at both clocks, as every reading of the recording's clock makes it.
    uint32_t Look() {
        if (m_now <= m_sleepAt) {
            m_lastLookBeforeSleep = m_now;
        } else if (m_firstLookAfterSleep == 0) {
            m_firstLookAfterSleep = m_now;
        }
        return m_ledger.Look(m_now, m_awake);
    }

    void AdvanceTo(uint32_t time) {
        while (m_now < time) {
            if (m_now == m_sleepAt) {
                m_now += kHourMs;
                time += kHourMs;
            }
            ++m_now;
            ++m_awake;
            for (const Event& e : m_case.events) {
                if (e.at == m_now) {
                    Tell(e.what);
                }
            }
            if (m_now >= m_deviceStart) {
                int64_t position = static_cast<int64_t>(m_awake - kAwakeOrigin - m_deviceStart) * 441 / 10;
                if (position >= m_delivered + kBufferSamples) {
                    for (const SamplePiece& p : m_ledger.KeptSamples(m_deviceStart, m_delivered, kBufferSamples)) {
                        kept.push_back(p);
                    }
                    m_delivered += kBufferSamples;
                }
                if ((m_now - m_deviceStart) % 10 == 0) {
                    Look();
                    awakeTracker.Observe(m_ledger.AwakeMs(m_deviceStart, m_now), position);
                    clockTracker.Observe(m_now - m_deviceStart, position);
                }
            }
        }
    }

    void Tell(Told what) {
        uint32_t now = Look();
        switch (what) {
        case Told::suspend:
            m_ledger.Suspend(now);
            break;
        case Told::resume:
            m_ledger.Wake(now);
            break;
        case Told::userPause:
            m_ledger.Pause(now);
            break;
        case Told::userResume:
            m_ledger.Resume(now);
            break;
        }
    }

    const SleepCase& m_case;
    uint32_t m_deviceStart;
    uint32_t m_sleepAt;
    uint32_t m_stopAt;
    std::atomic<int32_t>& m_pending;
    PauseLedger m_ledger;
    uint32_t m_now = 0;
    uint64_t m_awake = kAwakeOrigin;
    uint32_t m_lastGrab = 0;
    uint32_t m_lastLookBeforeSleep = 0;
    uint32_t m_firstLookAfterSleep = 0;
    int64_t m_delivered = 0;
};

TEST(SleepDuringRecording, AnHourAsleepLeavesNeitherAGapNorAJump) {
    // The recording is asked for at 0; the device starts at 600 ms, the passes at 900 ms. The
    // suspend is told at 20 s, the machine sleeps 1.5 s later for an hour, and wakes at
    // 3,621.5 s; the resume comes 0.7 s after the wake (and once more 0.2 s after that).
    constexpr uint32_t kDeviceStart = 600;
    constexpr uint32_t kSleepAt = 21500;
    constexpr uint32_t kWake = kSleepAt + kHourMs;
    constexpr uint32_t kStopAt = kWake + 20000;
    const SleepCase cases[] = {
        {"suspend and resume told", {{20000, Told::suspend}, {kWake + 700, Told::resume}}, 20000, kWake + 700},
        {"the resume told twice, a second suspend",
         {{20000, Told::suspend}, {20100, Told::suspend}, {kWake + 700, Told::resume}, {kWake + 900, Told::resume}},
         20000,
         kWake + 700},
        {"a resume before any suspend changes nothing",
         {{10000, Told::resume}, {20000, Told::suspend}, {kWake + 700, Told::resume}},
         20000,
         kWake + 700},
        {"the user's pause across the sleep stays until the user resumes",
         {{19000, Told::userPause},
          {20000, Told::suspend},
          {kWake + 700, Told::resume},
          {kWake + 3000, Told::userResume}},
         19000,
         kWake + 3000},
        {"a sleep nobody told", {}, 0, 0},
    };
    for (int32_t fps : {15, 30}) {
        FramePacing pacing = MakeFramePacing(fps);
        for (const SleepCase& c : cases) {
            std::atomic<int32_t> pending{0};
            int32_t writeSlot = 0;
            FrameJob job{0, 0};
            SleepingMachine machine(c, kDeviceStart, kSleepAt, kStopAt, pending);
            RunPacedPasses(machine, pacing, kDeviceStart, writeSlot, pending, job);
            const PauseLedger& ledger = machine.Ledger();
            ASSERT_FALSE(machine.written.empty()) << c.name;
            ASSERT_FALSE(ledger.Paused()) << c.name;
            // A sleep nobody told is cut from the last look at the clocks before it to the first
            // after it (the sound thread looks every 10 ms); a frame grabbed after that last
            // look, before the sleep, stands at the look's recorded time.
            bool told = c.cutBegin != 0;
            uint32_t cutBegin = told ? c.cutBegin : machine.LastLookBeforeSleep();
            uint32_t cutEnd = told ? c.cutEnd : machine.FirstLookAfterSleep();
            uint32_t noGrabFrom = told ? cutBegin : kSleepAt;

            // The picture: no position lost to the sleep, none beyond the recorded time, nothing
            // grabbed between the cut's ends.
            uint32_t recordedStart = ledger.RecordedTime(kDeviceStart);
            uint32_t recordedLength = ledger.RecordedTime(kStopAt) - recordedStart;
            int32_t lastPosition = static_cast<int32_t>(recordedLength * fps / 1000) + 1;
            int32_t previous = machine.written.front().position - 1;
            int32_t largestStep = 0;
            for (const auto& w : machine.written) {
                largestStep = std::max(largestStep, w.position - previous);
                EXPECT_EQ(w.position, previous + 1) << fps << " fps, " << c.name << ", position " << w.position;
                EXPECT_LE(w.position, lastPosition) << fps << " fps, " << c.name;
                EXPECT_FALSE(w.grabbedAt > noGrabFrom && w.grabbedAt < cutEnd) << fps << " fps, " << c.name;
                previous = w.position;
            }
            EXPECT_NEAR(recordedLength, kStopAt - kDeviceStart - (cutEnd - cutBegin), 2) << c.name;

            // The sound: every kept sample at the place in the track the recorded clock gives
            // the moment it was taken, so the track joins the cut's ends as the picture does.
            int64_t track = 0;
            double worstMs = 0;
            double lastBefore = 0;
            double firstAfter = 0;
            for (const SamplePiece& p : machine.kept) {
                for (int64_t k = 0; k < p.count; k += 441) {
                    double taken = machine.TakenAt(p.first + k);
                    double recorded = ledger.RecordedTime(static_cast<uint32_t>(taken)) - recordedStart +
                                      (taken - static_cast<uint32_t>(taken));
                    worstMs = std::max(worstMs, std::abs(recorded - static_cast<double>(track + k) / 44.1));
                }
                double first = machine.TakenAt(p.first);
                double last = machine.TakenAt(p.first + p.count - 1);
                if (last <= cutBegin + 1) {
                    lastBefore = last;
                }
                if (firstAfter == 0 && first >= cutBegin + 1) {
                    firstAfter = first;
                }
                track += p.count;
            }
            std::printf("%d fps, %s: recorded %u ms, positions to %d (bound %d), largest step %d; sound %.1f ms, "
                        "worst place %.2f ms, joins %+.2f / %+.2f ms; tracker jumps %d on the awake time, %d on "
                        "the bare clock\n",
                        fps, c.name, recordedLength, machine.written.back().position, lastPosition, largestStep,
                        static_cast<double>(track) / 44.1, worstMs, lastBefore - cutBegin, firstAfter - cutEnd,
                        machine.awakeTracker.Jumps(), machine.clockTracker.Jumps());
            // The millisecond clock's own step and the device's rounding down of each cut.
            EXPECT_LT(worstMs, 1.5) << fps << " fps, " << c.name;
            EXPECT_NEAR(lastBefore, cutBegin, 1.5) << fps << " fps, " << c.name;
            EXPECT_NEAR(firstAfter, cutEnd, 1.5) << fps << " fps, " << c.name;
            EXPECT_LE(cutEnd - cutBegin, kHourMs + 5500 + 10) << fps << " fps, " << c.name;
            EXPECT_NEAR(static_cast<double>(track) / 44.1, recordedLength, 1000.0 + 1.0) << c.name;

            // The device's position against its own time has no jump; against the bare clock it
            // falls by the hour, which the tracker takes for a device that restarted.
            EXPECT_EQ(machine.awakeTracker.Jumps(), 0) << fps << " fps, " << c.name;
            EXPECT_EQ(machine.awakeTracker.Lost(), 0) << fps << " fps, " << c.name;
            EXPECT_FALSE(machine.awakeTracker.Engaged()) << fps << " fps, " << c.name;
            EXPECT_GE(machine.clockTracker.Jumps(), 1) << fps << " fps, " << c.name;
        }
    }
}

TEST(SleepDuringRecording, OnlyASuspendsPauseIsResumedByTheWake) {
    PauseLedger ledger;
    EXPECT_FALSE(ledger.Wake(100)) << "a resume without a suspend";
    EXPECT_TRUE(ledger.Suspend(200));
    EXPECT_FALSE(ledger.Suspend(300)) << "a second suspend";
    EXPECT_FALSE(ledger.Pause(350)) << "the user's pause while the suspend's is open";
    EXPECT_TRUE(ledger.Wake(400));
    EXPECT_FALSE(ledger.Wake(450)) << "the second resume";
    EXPECT_TRUE(ledger.Pause(500));
    EXPECT_FALSE(ledger.Suspend(600)) << "the suspend of a paused recording makes no pause of its own";
    EXPECT_FALSE(ledger.Wake(700)) << "the user's pause stays";
    EXPECT_TRUE(ledger.Paused());
    EXPECT_TRUE(ledger.Resume(800));
    EXPECT_EQ(ledger.Count(), 2);
    EXPECT_EQ(ledger.RecordedTime(1000), 1000u - 200 - 300);
}

TEST(SleepDuringRecording, TheTwoClocksTellASleepFromABusyMachine) {
    const struct {
        const char* what;
        bool told; // a suspend was told before the second look
        uint32_t tickStep;
        uint64_t awakeStep;
        uint32_t asleep; // what the ledger takes for sleep
    } cases[] = {
        {"a long look-free stretch awake", false, 60000, 60000, 0},
        {"the clocks' rounding", true, 1000, 999, 0},
        {"the unbiased clock read stale after a suspend", true, 1000, 700, 0},
        {"the unbiased clock read 30 s stale", false, 31000, 1000, 0},
        {"a short sleep after a suspend", true, 8000, 3000, 5000},
        {"a short sleep nobody told", false, 8000, 3000, 0},
        {"an hour asleep nobody told", false, kHourMs + 100, 100, kHourMs},
        {"the unbiased clock ahead", false, 1000, 1010, 0},
    };
    for (const auto& c : cases) {
        PauseLedger ledger;
        const uint32_t base = 0xFFFFF000u; // the millisecond clock wraps during the sleep
        ledger.Look(base, 777);
        if (c.told) {
            ledger.Suspend(base);
        }
        ledger.Look(base + c.tickStep, 777 + c.awakeStep);
        if (c.told) {
            ledger.Wake(base + c.tickStep);
        }
        EXPECT_EQ(ledger.Count(), c.told || c.asleep != 0 ? 1 : 0) << c.what;
        EXPECT_FALSE(ledger.Paused()) << c.what;
        EXPECT_EQ(ledger.AwakeMs(base - 10, base + c.tickStep), c.tickStep + 10 - c.asleep) << c.what;
        // The recorded clock leaves out the whole stretch between the two looks of a sleep.
        uint32_t recorded = ledger.RecordedTime(base + c.tickStep) - ledger.RecordedTime(base);
        EXPECT_EQ(recorded, c.told || c.asleep != 0 ? 0u : c.tickStep) << c.what;
    }
}

} // namespace
