// The frame grid of the capture loop: interval and group lengths per rate, frame numbers and
// sleeps at and between grid points, the worked example at 15 fps and the group edges at 15 and
// 30 fps, the clock's wrap, and the long-run count of positions.
#include "video/frame_pacing.h"

#include <gtest/gtest.h>

#include <cstdint>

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

} // namespace
