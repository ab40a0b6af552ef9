// The choice among the rows that prove they read the screen, on a simulated clock: the fastest
// proved row is kept open (a slow row first in the table no longer wins by its place), a row that
// does not prove or whose timed grabs fail is never taken, and every row but the chosen one is
// closed again. With the choice, a recording at 15 fps behind a row of 80 ms a grab keeps its
// positions, where taking the first proved row loses about one in six.
#include "video/frame_pacing.h"
#include "video/grabber_choice.h"
#include "video/grabber_table.h"
#include "video/paced_passes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <set>
#include <vector>

namespace {

struct SimClock : GrabClock {
    double now = 0.0;
    double NowMs() override { return now; }
};

// A row on the simulated clock: its grabs take grabMs each.
class TimedRow : public Grabber {
public:
    TimedRow(SimClock& clock, const char* name, double grabMs) : m_clock(clock), m_name(name), grabMs(grabMs) {}

    const char* Name() const override { return m_name; }
    bool Open(const GrabGeometry&) override {
        EXPECT_FALSE(open) << m_name << " opened twice";
        open = true;
        ++opens;
        return opens_;
    }
    bool Prove(const GrabGeometry&, FrameSlot, FrameSlot) override { return proves; }
    bool Grab(const GrabGeometry&, FrameSlot) override {
        EXPECT_TRUE(open) << m_name << " grabbed while closed";
        m_clock.now += grabMs;
        ++grabs;
        return grabsWork;
    }
    void Close() override {
        open = false;
        ++closes;
    }

    bool opens_ = true;
    bool proves = true;
    bool grabsWork = true;
    bool open = false;
    int opens = 0, closes = 0, grabs = 0;

private:
    SimClock& m_clock;
    const char* m_name;

public:
    double grabMs;
};

const GrabGeometry kGeometry{ScreenRect{0, 0, 8, 8}, ScreenRect{0, 0, 8, 8}};
constexpr size_t kSlotBytes = 8 * 8 * 4;

struct RowBehaviour {
    double grabMs;
    bool opens, proves, grabsWork;
};

struct ChoiceCase {
    const char* name;
    std::vector<RowBehaviour> rows;
    size_t from;
    size_t expected;
    size_t timedRows; // rows that proved and whose grabs were timed
};

TEST(GrabberChoice, TakesTheFastestProvedRowAndClosesTheOthers) {
    const ChoiceCase cases[] = {
        {"slow first, fast second", {{80, true, true, true}, {3, true, true, true}}, 0, 1, 2},
        {"fast first, slow second", {{3, true, true, true}, {80, true, true, true}}, 0, 0, 2},
        {"fastest in the middle", {{40, true, true, true}, {2, true, true, true}, {5, true, true, true}}, 0, 1, 3},
        {"the faster does not prove", {{80, true, true, true}, {3, true, false, true}}, 0, 0, 1},
        {"the faster does not open", {{80, true, true, true}, {3, false, true, true}}, 0, 0, 1},
        {"the faster's grabs fail", {{80, true, true, true}, {3, true, true, false}}, 0, 0, 1},
        {"a tie goes to the earlier row", {{4, true, true, true}, {4, true, true, true}}, 0, 0, 2},
        {"rows before `from` are not tried", {{1, true, true, true}, {9, true, true, true}}, 1, 1, 1},
        {"none proves", {{3, true, false, true}, {3, false, true, true}}, 0, kNoGrabber, 0},
    };
    for (const ChoiceCase& c : cases) {
        SimClock clock;
        std::vector<TimedRow> rows;
        rows.reserve(c.rows.size());
        for (const RowBehaviour& b : c.rows) {
            rows.emplace_back(clock, "row", b.grabMs);
            rows.back().opens_ = b.opens;
            rows.back().proves = b.proves;
            rows.back().grabsWork = b.grabsWork;
        }
        GrabberTable table;
        for (TimedRow& r : rows) {
            table.push_back(&r);
        }
        std::vector<uint8_t> slots(2 * kSlotBytes);
        GrabberChoice choice = OpenFastestProved(table, c.from, kGeometry, FrameSlot{slots.data(), kSlotBytes},
                                                 FrameSlot{slots.data() + kSlotBytes, kSlotBytes}, clock);
        EXPECT_EQ(choice.row, c.expected) << c.name;
        ASSERT_EQ(choice.times.size(), c.timedRows) << c.name;
        for (const RowTime& t : choice.times) {
            EXPECT_DOUBLE_EQ(t.grabMs, rows[t.row].grabMs) << c.name << ", row " << t.row;
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].opens, i >= c.from ? 1 : 0) << c.name << ", row " << i;
            EXPECT_EQ(rows[i].open, i == c.expected) << c.name << ", row " << i;
            EXPECT_EQ(rows[i].closes, i >= c.from && i != c.expected ? 1 : 0) << c.name << ", row " << i;
        }
    }
}

TEST(GrabberChoice, TimesAreDescribedForTheReport) {
    SimClock clock;
    TimedRow slow(clock, "Direct3D 9", 41.7), fast(clock, "GDI", 2.34);
    GrabberTable table{&slow, &fast};
    GrabberChoice choice{1, {RowTime{0, 41.7}, RowTime{1, 2.34}}};
    EXPECT_EQ(DescribeTimes(table, choice), "Direct3D 9 41.7 ms, GDI 2.3 ms");
    EXPECT_EQ(DescribeTimes(table, GrabberChoice{}), "no row proved");
}

// The capture loop's passes with one row as their grab; writers finish at once.
class RowSystem : public PassDriver {
public:
    RowSystem(SimClock& clock, Grabber& row, std::atomic<int32_t>& pending)
        : m_clock(clock), m_row(row), m_pending(pending), m_slots(2 * kSlotBytes) {}

    uint32_t Now() override { return static_cast<uint32_t>(m_clock.now); }
    void Sleep(uint32_t ms) override { m_clock.now += ms; }
    bool Grab(int32_t slot) override {
        m_clock.now += 1; // the pass itself
        return m_row.Grab(kGeometry, FrameSlot{m_slots.data() + slot * kSlotBytes, kSlotBytes});
    }
    bool StartWriter(FrameJob* job) override {
        positions.insert(job->frameNumber);
        m_pending.fetch_sub(1);
        return true;
    }
    bool StopRequested() override { return m_clock.now >= stopAt; }

    std::set<int32_t> positions;
    double stopAt = 20000;

private:
    SimClock& m_clock;
    Grabber& m_row;
    std::atomic<int32_t>& m_pending;
    std::vector<uint8_t> m_slots;
};

// Share of a 20 s recording's positions at 15 fps written behind `table`'s choice.
double PositionsWritten(bool fastest, size_t* chosen) {
    SimClock clock;
    TimedRow slow(clock, "slow", 80.0), fast(clock, "fast", 4.0);
    GrabberTable table{&slow, &fast};
    std::vector<uint8_t> slots(2 * kSlotBytes);
    FrameSlot first{slots.data(), kSlotBytes}, second{slots.data() + kSlotBytes, kSlotBytes};
    *chosen = fastest ? OpenFastestProved(table, 0, kGeometry, first, second, clock).row
                      : OpenFirstProved(table, 0, kGeometry, first, second);
    if (*chosen == kNoGrabber) {
        return 0.0;
    }
    std::atomic<int32_t> pending{0};
    int32_t writeSlot = 0;
    FrameJob job{0, 0};
    RowSystem system(clock, *table[*chosen], pending);
    uint32_t start = static_cast<uint32_t>(clock.now);
    system.stopAt = clock.now + 20000;
    RunPacedPasses(system, MakeFramePacing(15), start, writeSlot, pending, job);
    table[*chosen]->Close();
    constexpr int32_t kPositions = 20 * 15;
    size_t inRecording = 0;
    for (int32_t p : system.positions) {
        inRecording += p < kPositions;
    }
    return static_cast<double>(inRecording) / kPositions;
}

TEST(GrabberChoice, ASlowRowAheadOfAFastOneLosesNoPositions) {
    size_t chosen = kNoGrabber;
    double written = PositionsWritten(true, &chosen);
    EXPECT_EQ(chosen, 1u);
    EXPECT_GE(written, 0.995);
    size_t first = kNoGrabber;
    double firstWritten = PositionsWritten(false, &first);
    std::printf("positions written at 15 fps: fastest proved row %.1f %%, first proved row %.1f %%\n", written * 100,
                firstWritten * 100);
    EXPECT_EQ(first, 0u);
    EXPECT_LT(firstWritten, 0.995) << "the slow row must lose positions, or the case shows nothing";
}

} // namespace
