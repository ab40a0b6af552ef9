// The frame grid of the capture loop: interval and group lengths per rate, frame numbers and
// sleeps at and between grid points, the worked example at 15 fps and the group edges at 15 and
// 30 fps, the clock's wrap, and the long-run count of positions. Then the passes themselves on a
// simulated clock: one writer at a time, alternating slots, failed grabs and writers that cannot
// start.
#include "video/frame_pacing.h"
#include "video/paced_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

TEST(FramePacing, IntervalAndGroupPerRate) {
    struct Case {
        int32_t fps, interval, group;
    };
    const Case cases[] = {{8, 125, 375}, {15, 66, 200}, {20, 50, 150}, {25, 40, 120}, {30, 33, 100}};
    for (const Case& c : cases) {
        FramePacing p = MakeFramePacing(c.fps);
        EXPECT_EQ(p.interval, c.interval) << c.fps;
        EXPECT_EQ(p.groupPeriod, c.group) << c.fps;
    }
}

TEST(FramePacing, RatesOutsideTheRangeNeverGiveAZeroLength) {
    for (int32_t fps : {0, -5, 1001, 100000}) {
        FramePacing p = MakeFramePacing(fps);
        EXPECT_GT(p.interval, 0) << fps;
        EXPECT_GT(p.groupPeriod, 0) << fps;
        NextFramePoint(p, 12345); // no division by zero
    }
}

struct PointCase {
    int32_t fps;
    uint32_t elapsed;
    int32_t frameNumber;
    uint32_t sleep;
};

TEST(FramePacing, FrameNumbersAndSleeps) {
    const PointCase cases[] = {
        // Worked example at 15 fps (I = 66, P = 200).
        {15, 0, 0, 0},    // first pass at e = 0: frame 0 at once
        {15, 30, 1, 36},  // a pass that ended at 30 sleeps 36 ms and takes frame 1 at 66
        {15, 70, 2, 62},  // one that ended at 70 sleeps 62 ms and takes 2 at 132; 1 is never written
        {15, 198, 3, 0},  // 198 mod 66 = 0: number 3 without sleep, the next group's first number
        {15, 66, 1, 0},   // on a grid point
        {15, 132, 2, 0},  //
        {15, 199, 4, 65}, // 200 g + 199 sleeps 65 ms and takes 3 g + 4
        {15, 200, 3, 0},  // the group boundary itself
        {15, 200 * 7 + 198, 3 * 7 + 3, 0},
        {15, 200 * 7 + 199, 3 * 7 + 4, 65},
        {15, 1, 1, 65}, // the clock moved on before the first pass: position 0 stays empty
        // 30 fps (I = 33, P = 100).
        {30, 99, 3, 0}, // 99 ms into a group: the next group's first number
        {30, 100 * 4 + 99, 3 * 4 + 3, 0},
        {30, 98, 3, 1},
        {30, 34, 2, 32},
        {30, 33, 1, 0},
        // Other rates.
        {8, 124, 1, 1},
        {8, 375, 3, 0},
        {25, 119, 3, 1},
        {20, 149, 3, 1},
    };
    for (const PointCase& c : cases) {
        FramePoint point = NextFramePoint(MakeFramePacing(c.fps), c.elapsed);
        EXPECT_EQ(point.frameNumber, c.frameNumber) << c.fps << " fps at " << c.elapsed;
        EXPECT_EQ(point.sleep, c.sleep) << c.fps << " fps at " << c.elapsed;
    }
}

TEST(FramePacing, WrittenPositionsOnlyGoForwardWhateverThePassesCost) {
    // The capture loop's use of the grid: sleep, grab (taking `cost` ms), write when the number
    // differs from the last. Whatever the passes cost, written positions strictly increase, and
    // a position is never written before its time on the grid.
    const uint32_t costs[] = {0, 1, 5, 17, 33, 40, 65, 66, 67, 70, 130, 199, 201, 450};
    for (int32_t fps : {8, 15, 20, 25, 30}) {
        FramePacing pacing = MakeFramePacing(fps);
        for (size_t start = 0; start < sizeof(costs) / sizeof(costs[0]); ++start) {
            uint32_t e = static_cast<uint32_t>(start) * 7;
            int32_t last = -1;
            for (int pass = 0; pass < 400; ++pass) {
                FramePoint point = NextFramePoint(pacing, e);
                ASSERT_LT(point.sleep, static_cast<uint32_t>(pacing.interval));
                e += point.sleep;
                if (point.frameNumber != last) {
                    ASSERT_GT(point.frameNumber, last) << fps << " fps at " << e;
                    // Group g's numbers 3g..3g+2 fall at P*g + k*I; none is taken early.
                    uint32_t due = static_cast<uint32_t>(point.frameNumber / 3) * pacing.groupPeriod +
                                   static_cast<uint32_t>(point.frameNumber % 3) * pacing.interval;
                    ASSERT_GE(e + 2, due) << fps << " fps, frame " << point.frameNumber;
                }
                last = point.frameNumber;
                e += costs[(start + pass) % (sizeof(costs) / sizeof(costs[0]))];
            }
        }
    }
}

TEST(FramePacing, FramePositionsPerSecondMatchTheRate) {
    // Passes that take next to no time visit every grid point: position fps * 60 comes about
    // 60 s in, and every position before it was written, each one more than the last.
    for (int32_t fps : {8, 15, 20, 25, 30}) {
        FramePacing pacing = MakeFramePacing(fps);
        uint32_t e = 0;
        int32_t last = -1;
        int32_t written = 0;
        while (last < fps * 60) {
            FramePoint point = NextFramePoint(pacing, e);
            e += point.sleep;
            if (point.frameNumber != last) {
                ASSERT_EQ(point.frameNumber, last + 1) << fps << " at " << e;
                ++written;
            }
            last = point.frameNumber;
            e += 1; // the pass itself
        }
        EXPECT_EQ(written, fps * 60 + 1) << fps;
        EXPECT_NEAR(static_cast<double>(e), 60000.0, pacing.interval) << fps;
    }
}

TEST(FramePacing, ElapsedTimeAcrossTheClockWrap) {
    // The loop computes now - start in 32-bit unsigned arithmetic: a start just before the wrap
    // of the millisecond clock gives the same numbers as one at 0.
    FramePacing pacing = MakeFramePacing(15);
    uint32_t start = 0xFFFFFF00u;
    for (uint32_t e : {0u, 30u, 256u, 1000u}) {
        uint32_t now = start + e;
        FramePoint wrapped = NextFramePoint(pacing, now - start);
        FramePoint plain = NextFramePoint(pacing, e);
        EXPECT_EQ(wrapped.frameNumber, plain.frameNumber);
        EXPECT_EQ(wrapped.sleep, plain.sleep);
    }
}

// A simulated system: a millisecond clock that moves only when the loop sleeps, grabs or starts a
// writer; a writer that finishes writeCost ms after its start, lowering pendingWrites as its last
// act; grabs and writer starts that fail at chosen passes.
class SimulatedSystem : public PassDriver {
public:
    SimulatedSystem(std::atomic<int32_t>& pending, uint32_t grabCost, uint32_t writeCost)
        : m_pending(pending), m_grabCost(grabCost), m_writeCost(writeCost) {}

    uint32_t Now() override { return m_now; }
    void Sleep(uint32_t ms) override {
        // Pending with no writer at work: the loop would wait for ever. Fail, and let it go on.
        if (m_pending.load() != 0 && !m_writerBusy && ++m_orphanWaits > 100) {
            ADD_FAILURE() << "waiting for a writer that never started";
            m_pending.store(0);
        }
        Advance(ms);
    }
    // A writer that signals its end wakes the wait at once.
    void AwaitWriter(uint32_t ms) override {
        if (writerSignalsEnd && m_writerBusy && m_writerDone > m_now && m_writerDone - m_now < ms) {
            ms = m_writerDone - m_now;
        }
        Sleep(ms);
    }
    bool Grab(int32_t slot) override {
        ++passes;
        grabbedSlots.push_back(slot);
        Advance(m_grabCost);
        return !(failGrabEvery != 0 && passes % failGrabEvery == 0);
    }
    bool StartWriter(FrameJob* job) override {
        EXPECT_EQ(m_pending.load(), 1) << "raised just before the writer starts";
        EXPECT_FALSE(m_writerBusy) << "two writers at once";
        ++starts;
        if (failStartEvery != 0 && starts % failStartEvery == 0) {
            return false;
        }
        // The writer reads the job at its start.
        written.push_back(*job);
        m_writerBusy = true;
        m_writerDone = m_now + (alternateWriteCost != 0 && starts % 2 == 0 ? alternateWriteCost : m_writeCost);
        Advance(0);
        return true;
    }
    bool StopRequested() override { return m_now >= stopAt; }

    bool writerSignalsEnd = false;
    uint32_t alternateWriteCost = 0; // every second write's cost, when not 0
    int failGrabEvery = 0;
    int failStartEvery = 0;
    uint32_t stopAt = 10000;
    int passes = 0;
    int starts = 0;
    int32_t maxPending = 0;
    std::vector<int32_t> grabbedSlots;
    std::vector<FrameJob> written;

private:
    void Advance(uint32_t ms) {
        m_now += ms;
        maxPending = std::max(maxPending, m_pending.load());
        if (m_writerBusy && m_now >= m_writerDone) {
            m_writerBusy = false;
            m_pending.fetch_sub(1);
        }
    }

    std::atomic<int32_t>& m_pending;
    uint32_t m_grabCost;
    uint32_t m_writeCost;
    uint32_t m_now = 0;
    bool m_writerBusy = false;
    uint32_t m_writerDone = 0;
    int m_orphanWaits = 0;
};

struct PassRun {
    std::atomic<int32_t> pending{0};
    int32_t writeSlot = 0;
    FrameJob job{0, 0};
};

TEST(PacedPasses, OneWriterAtATimeAndAlternatingSlots) {
    struct Case {
        int32_t fps;
        uint32_t grabCost, writeCost;
    };
    // Grabs and writes cheap, slow, and slower than a frame interval.
    const Case cases[] = {{15, 5, 10}, {15, 30, 50}, {15, 70, 90}, {30, 12, 25}, {30, 40, 60}, {8, 1, 200}};
    for (const Case& c : cases) {
        PassRun run;
        SimulatedSystem system(run.pending, c.grabCost, c.writeCost);
        RunPacedPasses(system, MakeFramePacing(c.fps), 0, run.writeSlot, run.pending, run.job);
        WaitForWriter(system, run.pending);
        ASSERT_FALSE(system.written.empty());
        EXPECT_EQ(system.maxPending, 1) << c.fps;
        EXPECT_EQ(run.pending.load(), 0);
        for (size_t i = 0; i < system.written.size(); ++i) {
            EXPECT_EQ(system.written[i].slot, static_cast<int32_t>(i % 2)) << "slot of write " << i;
            if (i > 0) {
                EXPECT_GT(system.written[i].frameNumber, system.written[i - 1].frameNumber) << "written once";
            }
        }
        // Passes that take longer than an interval leave positions empty, never repeat one.
        double seconds = 10.0;
        EXPECT_LE(static_cast<double>(system.written.size()), c.fps * seconds + 2) << c.fps;
        if (c.grabCost + 10 < static_cast<uint32_t>(1000 / c.fps) &&
            c.writeCost < static_cast<uint32_t>(1000 / c.fps)) {
            EXPECT_GE(static_cast<double>(system.written.size()), c.fps * seconds * 0.99) << c.fps;
        }
    }
}

// Writes that take less than an interval on average, every second one more: the loop waits for
// that one after its grab, and a wait that only looks again after a poll period sees its end too
// late for the next grid point.
TEST(PacedPasses, AWriteThatSignalsItsEndKeepsEveryPosition) {
    struct Case {
        int32_t fps;
        uint32_t grabCost, writeCost, alternateWriteCost;
        bool signalled;
        double leastShare;
    };
    const Case cases[] = {{30, 25, 20, 40, true, 0.99},
                          {30, 25, 20, 40, false, 0.0},
                          {15, 50, 50, 80, true, 0.99},
                          {15, 50, 50, 80, false, 0.0}};
    for (const Case& c : cases) {
        PassRun run;
        SimulatedSystem system(run.pending, c.grabCost, c.writeCost);
        system.writerSignalsEnd = c.signalled;
        system.alternateWriteCost = c.alternateWriteCost;
        RunPacedPasses(system, MakeFramePacing(c.fps), 0, run.writeSlot, run.pending, run.job);
        WaitForWriter(system, run.pending);
        double share = static_cast<double>(system.written.size()) / (c.fps * 10.0);
        EXPECT_GE(share, c.leastShare) << c.fps << " fps, signalled " << c.signalled;
        if (!c.signalled) {
            EXPECT_LT(share, 0.9) << "polling loses positions here";
        }
        EXPECT_EQ(system.maxPending, 1);
        EXPECT_EQ(run.pending.load(), 0);
    }
}

TEST(PacedPasses, FailedGrabsLeaveTheirPositionsEmpty) {
    PassRun run;
    SimulatedSystem system(run.pending, 5, 10);
    system.failGrabEvery = 3;
    RunPacedPasses(system, MakeFramePacing(15), 0, run.writeSlot, run.pending, run.job);
    // Every third pass read nothing: a third fewer frames, and no position written twice.
    EXPECT_NEAR(static_cast<double>(system.written.size()), system.passes * 2.0 / 3.0, 2.0);
    for (size_t i = 1; i < system.written.size(); ++i) {
        EXPECT_GT(system.written[i].frameNumber, system.written[i - 1].frameNumber);
        EXPECT_NE(system.written[i].slot, system.written[i - 1].slot);
    }
}

TEST(PacedPasses, AWriterThatCannotStartLeavesNothingPending) {
    PassRun run;
    SimulatedSystem system(run.pending, 5, 10);
    system.failStartEvery = 2;
    RunPacedPasses(system, MakeFramePacing(15), 0, run.writeSlot, run.pending, run.job);
    WaitForWriter(system, run.pending);
    EXPECT_EQ(run.pending.load(), 0);
    // The loop went on to the end (it did not wait for a writer that never ran), every second
    // start failed, and the lost frames' slot was reused: writes still alternate.
    EXPECT_GE(system.passes, 140);
    EXPECT_NEAR(static_cast<double>(system.written.size()), system.starts / 2.0, 1.0);
    for (size_t i = 1; i < system.written.size(); ++i) {
        EXPECT_NE(system.written[i].slot, system.written[i - 1].slot);
    }
}

TEST(PacedPasses, StopBeforeTheFirstPassEndsAfterOnePass) {
    PassRun run;
    SimulatedSystem system(run.pending, 5, 10);
    system.stopAt = 0;
    RunPacedPasses(system, MakeFramePacing(15), 0, run.writeSlot, run.pending, run.job);
    EXPECT_EQ(system.passes, 1) << "Stop lets the current pass finish";
    ASSERT_EQ(system.written.size(), 1u);
    EXPECT_EQ(system.written[0].frameNumber, 0);
}

} // namespace
