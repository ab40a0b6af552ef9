// The grabber table and the failover around the recording's grab, on the simulated clock of the
// capture loop's passes: the first row that opens and proves is taken (a row whose device opens
// but whose surface does not, or one that does not read the screen, is closed and the next one
// tried); a grabber whose surface goes away mid-recording is reopened after about 200 ms of
// failed grabs, or replaced by the next row down, or retried while none works; the positions of
// the outage stay empty and every frame written after it is fresh.
#include "video/frame_pacing.h"
#include "video/grabber_failover.h"
#include "video/grabber_table.h"
#include "video/paced_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A millisecond clock that moves only when something takes time.
struct SimClock {
    uint32_t now = 0;
};

// A grabber on the simulated clock. Its "screen" is the clock: a grab writes the time it read
// into the slot, so a written frame tells when it was grabbed.
class FakeGrabber : public Grabber {
public:
    FakeGrabber(SimClock& clock, const char* name) : m_clock(clock), m_name(name) {}

    const char* Name() const override { return m_name; }
    bool Open(const GrabGeometry&) override {
        EXPECT_FALSE(open) << m_name << " opened twice";
        open = true;
        ++opens;
        m_clock.now += openCost;
        bool ok = openWorks && !(lost && m_clock.now - lostAt < reopenFailsMs);
        if (ok) {
            lost = false; // made again: the surface is back
            openedAt = m_clock.now;
        }
        return ok;
    }
    bool Prove(const GrabGeometry&, FrameSlot, FrameSlot) override {
        EXPECT_TRUE(open) << m_name;
        m_clock.now += proveCost;
        return provesOk;
    }
    bool Grab(const GrabGeometry&, FrameSlot slot) override {
        EXPECT_TRUE(open) << m_name << " grabbed while closed";
        m_clock.now += grabCost;
        ++grabs;
        if (grabs == loseAtGrab) {
            lost = true;
            lostAt = m_clock.now;
        }
        if (lost || grabs == missGrab) {
            return false;
        }
        std::memcpy(slot.bytes, &m_clock.now, sizeof(m_clock.now));
        return true;
    }
    void Close() override {
        open = false;
        ++closes;
    }

    // Behaviour.
    bool openWorks = true;
    bool provesOk = true;
    int loseAtGrab = 0;         // from this grab on every grab fails until reopened
    uint32_t reopenFailsMs = 0; // and opening fails for this long after the loss
    int missGrab = 0;           // this one grab alone fails
    uint32_t openCost = 0, proveCost = 0, grabCost = 5;

    // What happened.
    bool open = false;
    bool lost = false;
    int opens = 0, closes = 0, grabs = 0;
    uint32_t lostAt = 0, openedAt = 0;

private:
    SimClock& m_clock;
    const char* m_name;
};

const GrabGeometry kGeometry{ScreenRect{0, 0, 8, 8}, ScreenRect{0, 0, 8, 8}};
constexpr size_t kSlotBytes = 8 * 8 * 4;

struct OpenCase {
    const char* name;
    // Per row: whether it opens, whether it proves.
    std::vector<std::pair<bool, bool>> rows;
    size_t from;
    size_t expected;
};

TEST(GrabberTable, TakesTheFirstRowThatOpensAndProvesAndClosesTheOthers) {
    const OpenCase cases[] = {
        {"all work", {{true, true}, {true, true}, {true, true}}, 0, 0},
        // A Direct3D 9 device whose surface cannot be made counts as no device: on to DirectDraw.
        {"first does not open", {{false, true}, {true, true}, {true, true}}, 0, 1},
        {"first and second do not read the screen", {{true, false}, {true, false}, {true, true}}, 0, 2},
        {"a proved mode starts further down", {{true, true}, {true, true}, {true, true}}, 2, 2},
        {"none", {{false, false}, {true, false}, {false, true}}, 0, kNoGrabber},
    };
    for (const OpenCase& c : cases) {
        SimClock clock;
        std::vector<FakeGrabber> fakes;
        fakes.reserve(c.rows.size());
        for (const auto& behaviour : c.rows) {
            fakes.emplace_back(clock, "row");
            fakes.back().openWorks = behaviour.first;
            fakes.back().provesOk = behaviour.second;
        }
        GrabberTable table;
        for (FakeGrabber& f : fakes) {
            table.push_back(&f);
        }
        std::vector<uint8_t> slots(2 * kSlotBytes);
        size_t row = OpenFirstProved(table, c.from, kGeometry, FrameSlot{slots.data(), kSlotBytes},
                                     FrameSlot{slots.data() + kSlotBytes, kSlotBytes});
        EXPECT_EQ(row, c.expected) << c.name;
        for (size_t i = 0; i < fakes.size(); ++i) {
            bool tried = i >= c.from && (c.expected == kNoGrabber || i <= c.expected);
            EXPECT_EQ(fakes[i].opens, tried ? 1 : 0) << c.name << ", row " << i;
            // Only the chosen row stays open; every other one that was opened is closed again.
            EXPECT_EQ(fakes[i].open, i == c.expected) << c.name << ", row " << i;
            EXPECT_EQ(fakes[i].closes, tried && i != c.expected ? 1 : 0) << c.name << ", row " << i;
        }
    }
}

// The capture loop's passes with the failover as their grab: writers finish at once and write
// down which position got which frame.
class FailoverSystem : public PassDriver {
public:
    FailoverSystem(SimClock& clock, GrabberFailover& failover, std::atomic<int32_t>& pending)
        : m_clock(clock), m_failover(failover), m_pending(pending), m_slots(2 * kSlotBytes) {}

    uint32_t Now() override { return m_clock.now; }
    void Sleep(uint32_t ms) override { m_clock.now += ms; }
    bool Grab(int32_t slot) override {
        m_clock.now += 1; // the pass itself, also when no grabber is at work
        return m_failover.Grab(m_clock.now, FrameSlot{m_slots.data() + slot * kSlotBytes, kSlotBytes});
    }
    bool StartWriter(FrameJob* job) override {
        uint32_t grabbedAt = 0;
        std::memcpy(&grabbedAt, m_slots.data() + job->slot * kSlotBytes, sizeof(grabbedAt));
        written.push_back(Written{job->frameNumber, grabbedAt});
        m_pending.fetch_sub(1);
        return true;
    }
    bool StopRequested() override { return m_clock.now >= stopAt; }

    struct Written {
        int32_t position;
        uint32_t grabbedAt;
    };
    std::vector<Written> written;
    uint32_t stopAt = 8000;

private:
    SimClock& m_clock;
    GrabberFailover& m_failover;
    std::atomic<int32_t>& m_pending;
    std::vector<uint8_t> m_slots;
};

uint32_t GridTime(const FramePacing& p, int32_t position) {
    return static_cast<uint32_t>(position / 3) * p.groupPeriod + static_cast<uint32_t>(position % 3) * p.interval;
}

struct OutageCase {
    const char* name;
    // The first row: loses its surface at this grab; opening it fails for this long from then on.
    int loseAtGrab;
    uint32_t firstReopenFailsMs;
    // The second row opens at all.
    bool secondOpens;
    // Cost of opening the first row (a Direct3D 9 device takes most of a second).
    uint32_t firstOpenCost;
    // Expected: the row in use at the end, and the outage's length.
    size_t finalRow;
    uint32_t shortestOutageMs, longestOutageMs;
};

TEST(GrabberFailover, AnOutageLeavesItsPositionsEmptyAndTheFramesAfterItFresh) {
    const uint32_t I = 66; // 15 fps
    // A grab's time after its grid point: the pass and the grab itself.
    const uint32_t kPassMs = 6;
    const OutageCase cases[] = {
        // A lost device: reopened after about 200 ms of failed grabs.
        {"reopened", 30, 0, true, 0, 0, kReopenAfterMs, kReopenAfterMs + I + 10},
        {"reopened, slowly", 30, 0, true, 700, 0, kReopenAfterMs + 700, kReopenAfterMs + I + 700 + 10},
        // It cannot be made again: the next row down takes over, proved as at set-up.
        {"next row", 30, 100000, true, 0, 1, kReopenAfterMs, kReopenAfterMs + I + 10},
        // Nothing reads the screen for 2.5 s (a secure desktop): retried once a second.
        {"none for a while", 30, 2500, false, 0, 0, 2500, 2500 + kRetryOpenMs + I + 10},
    };
    for (const OutageCase& c : cases) {
        SimClock clock;
        FakeGrabber first(clock, "first");
        FakeGrabber second(clock, "second");
        first.loseAtGrab = c.loseAtGrab;
        first.reopenFailsMs = c.firstReopenFailsMs;
        second.openWorks = c.secondOpens;
        GrabberTable table{&first, &second};
        ASSERT_TRUE(first.Open(kGeometry)); // as at set-up
        first.openCost = c.firstOpenCost;
        std::atomic<int32_t> pending{0};
        int32_t writeSlot = 0;
        FrameJob job{0, 0};
        FramePacing pacing = MakeFramePacing(15);
        {
            GrabberFailover failover(table, 0, kGeometry);
            FailoverSystem system(clock, failover, pending);
            RunPacedPasses(system, pacing, 0, writeSlot, pending, job);
            EXPECT_EQ(failover.Current(), c.finalRow) << c.name;
            EXPECT_EQ(failover.Counts().switches, c.finalRow == 1 ? 1 : 0) << c.name;
            failover.Close();

            ASSERT_GT(first.lostAt, 0u) << c.name;
            uint32_t lostAt = first.lostAt;
            uint32_t backAt = (c.finalRow == 0 ? first : second).openedAt;
            ASSERT_GT(backAt, lostAt) << c.name;
            EXPECT_LE(backAt - lostAt, c.longestOutageMs) << c.name;
            EXPECT_GE(backAt - lostAt, c.shortestOutageMs) << c.name;

            // Positions before the loss and after the return all written, none in between, and
            // every frame grabbed at its own grid point: nothing stale fills the outage.
            int32_t last = -1;
            int32_t empty = 0;
            for (const auto& w : system.written) {
                uint32_t due = GridTime(pacing, w.position);
                EXPECT_GE(w.grabbedAt, due) << c.name << ", position " << w.position;
                EXPECT_LT(w.grabbedAt - due, I) << c.name << ", position " << w.position << " is stale";
                EXPECT_FALSE(due + kPassMs > lostAt && due < backAt)
                    << c.name << ", position " << w.position << " written during the outage";
                for (int32_t p = last + 1; p < w.position; ++p) {
                    uint32_t gap = GridTime(pacing, p);
                    EXPECT_TRUE(gap + kPassMs >= lostAt && gap <= backAt + I)
                        << c.name << ", position " << p << " empty outside the outage";
                    ++empty;
                }
                last = w.position;
            }
            EXPECT_GE(empty, static_cast<int32_t>((backAt - lostAt) / I) - 1) << c.name;
            EXPECT_GT(GridTime(pacing, last), backAt + 1000) << c.name << ": the recording went on";
            std::printf("%s: outage %u ms, %d positions empty, %zu frames written\n", c.name, backAt - lostAt, empty,
                        system.written.size());
        }
        // One release path: every open row closed again.
        EXPECT_FALSE(first.open) << c.name;
        EXPECT_FALSE(second.open) << c.name;
        EXPECT_EQ(first.opens, first.closes) << c.name;
        EXPECT_EQ(second.opens, second.closes) << c.name;
    }
}

TEST(GrabberFailover, AFrameMissedNowAndThenIsNoOutage) {
    SimClock clock;
    FakeGrabber only(clock, "only");
    only.missGrab = 20;
    GrabberTable table{&only};
    ASSERT_TRUE(only.Open(kGeometry));
    std::atomic<int32_t> pending{0};
    int32_t writeSlot = 0;
    FrameJob job{0, 0};
    GrabberFailover failover(table, 0, kGeometry);
    FailoverSystem system(clock, failover, pending);
    system.stopAt = 3000;
    RunPacedPasses(system, MakeFramePacing(15), 0, writeSlot, pending, job);
    EXPECT_EQ(failover.Counts().failedGrabs, 1);
    EXPECT_EQ(failover.Counts().reopenings, 0);
    EXPECT_EQ(only.opens, 1) << "not reopened for one missed frame";
    EXPECT_EQ(system.written.size(), static_cast<size_t>(only.grabs - 1));
}

TEST(GrabberFailover, NoGrabberAtTheStartIsRetriedNotFatal) {
    // The set-up found none (kNoGrabber): nothing to reopen, nothing is written, and the passes go on.
    SimClock clock;
    FakeGrabber only(clock, "only");
    GrabberTable table{&only};
    std::atomic<int32_t> pending{0};
    int32_t writeSlot = 0;
    FrameJob job{0, 0};
    GrabberFailover failover(table, kNoGrabber, kGeometry);
    FailoverSystem system(clock, failover, pending);
    system.stopAt = 2000;
    RunPacedPasses(system, MakeFramePacing(15), 0, writeSlot, pending, job);
    EXPECT_TRUE(system.written.empty());
    EXPECT_EQ(only.opens, 0);
}

} // namespace
