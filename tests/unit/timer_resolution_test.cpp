// The capture loop's passes when sleeps end on timer ticks: Windows' default tick of 15.6 ms,
// the 1 ms a recording asks for, and Wine's exact sleeps. Every position of the grid is still
// written at 8, 15 and 25 fps with a small region's and a full screen's costs; the grabs begin up
// to a tick after their grid points, so a 1 ms tick keeps them within about a millisecond of the
// exact figures while the default tick lets them lag up to 15.6 ms.
#include "tick_clock_system.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr uint32_t kDefaultTickUs = 15625;
constexpr uint32_t kAskedTickUs = 1000;

struct Costs {
    const char* what;
    uint32_t grabUs, writeUs;
};

// Grab 2-4 ms for a 590x390 region and 11-14 ms for 1366x768 under Wine; a frame's coding well
// within the interval at these rates.
const Costs kCosts[] = {{"region", 3000, 8000}, {"full screen", 13000, 20000}};

TEST(TimerResolution, EveryPositionIsWrittenAndGrabsLagAtMostOneTick) {
    for (int32_t fps : {8, 15, 25}) {
        for (const Costs& costs : kCosts) {
            TickClockFigures exact = WorstOverTickPhases({fps, 0, costs.grabUs, costs.writeUs, 60});
            TickClockFigures asked = WorstOverTickPhases({fps, kAskedTickUs, costs.grabUs, costs.writeUs, 60});
            TickClockFigures coarse = WorstOverTickPhases({fps, kDefaultTickUs, costs.grabUs, costs.writeUs, 60});
            std::printf("%2d fps %-11s share exact %.4f 1 ms %.4f 15.6 ms %.4f | late mean/worst ms: exact "
                        "%.2f/%.2f 1 ms %.2f/%.2f 15.6 ms %.2f/%.2f\n",
                        fps, costs.what, exact.positionShare, asked.positionShare, coarse.positionShare,
                        exact.meanLateMs, exact.worstLateMs, asked.meanLateMs, asked.worstLateMs, coarse.meanLateMs,
                        coarse.worstLateMs);
            SCOPED_TRACE(testing::Message() << fps << " fps, " << costs.what);
            EXPECT_GE(exact.positionShare, 0.999);
            EXPECT_GE(asked.positionShare, exact.positionShare - 0.001);
            EXPECT_GE(coarse.positionShare, exact.positionShare - 0.001);
            // The millisecond clock the grid reads rounds down: up to 1 ms late with exact sleeps.
            EXPECT_LE(exact.worstLateMs, 1.0);
            EXPECT_LE(asked.worstLateMs, exact.worstLateMs + 1.0);
            EXPECT_LE(coarse.worstLateMs, exact.worstLateMs + kDefaultTickUs / 1000.0);
        }
    }
}

TEST(TimerResolution, TheDefaultTickCostsPositionsOnceAPassNoLongerFitsTheInterval) {
    // 25 fps leaves 40 ms per position: a 30 ms grab (1920x1080 under load) plus a tick's lateness
    // no longer fits, and positions go empty that exact sleeps (and a 1 ms tick) still fill.
    TickClockFigures exact = WorstOverTickPhases({25, 0, 30000, 20000, 60});
    TickClockFigures asked = WorstOverTickPhases({25, kAskedTickUs, 30000, 20000, 60});
    TickClockFigures coarse = WorstOverTickPhases({25, kDefaultTickUs, 30000, 20000, 60});
    std::printf("25 fps, 30 ms grabs: share exact %.4f 1 ms %.4f 15.6 ms %.4f\n", exact.positionShare,
                asked.positionShare, coarse.positionShare);
    EXPECT_GE(exact.positionShare, 0.999);
    EXPECT_GE(asked.positionShare, 0.999);
    EXPECT_LT(coarse.positionShare, 0.9);
}

} // namespace
