// The capture loop's paced passes on a simulated clock whose sleeps end on timer ticks, as
// Windows' Sleep does: a sleep of n ms returns at the first tick at or after n ms from now. A
// tick of 0 is an exact sleep (Wine's). Grabs take grabUs, a frame writer is done writeUs after
// its start. What comes out: the share of the grid's positions written and how late each
// written frame's grab began after its grid point. Shared by the native test and the bench.
#pragma once

#include "video/frame_pacing.h"
#include "video/paced_passes.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

struct TickClockRun {
    int32_t fps;
    uint32_t tickUs;  // 0: exact sleeps
    uint32_t grabUs;  // one grab of the screen
    uint32_t writeUs; // one frame writer, from its start to pendingWrites lowered
    uint32_t seconds;
    uint32_t phaseUs = 0; // where the recording starts between two ticks
};

struct TickClockFigures {
    double positionShare = 0; // written positions / positions of the grid up to the stop
    double meanLateMs = 0;    // grab start after its grid point, over the written frames
    double worstLateMs = 0;
    int32_t written = 0;
};

class TickClockSystem : public PassDriver {
public:
    TickClockSystem(const TickClockRun& run, std::atomic<int32_t>& pending)
        : m_run(run), m_pending(pending), m_nowUs(run.phaseUs), m_startUs(uint64_t(Now()) * 1000) {}

    uint32_t Now() override { return static_cast<uint32_t>(m_nowUs / 1000); }
    void Sleep(uint32_t milliseconds) override {
        uint64_t due = m_nowUs + uint64_t(milliseconds) * 1000;
        if (m_run.tickUs != 0) {
            due = (due + m_run.tickUs - 1) / m_run.tickUs * m_run.tickUs;
        }
        Advance(due - m_nowUs);
    }
    bool Grab(int32_t) override {
        m_grabStartUs = m_nowUs;
        Advance(m_run.grabUs);
        return true;
    }
    bool StartWriter(FrameJob* job) override {
        FramePacing pacing = MakeFramePacing(m_run.fps);
        uint64_t dueUs = m_startUs + (uint64_t(job->frameNumber / 3) * uint64_t(pacing.groupPeriod) +
                                      uint64_t(job->frameNumber % 3) * uint64_t(pacing.interval)) *
                                         1000;
        lateUs.push_back(m_grabStartUs >= dueUs ? m_grabStartUs - dueUs : 0);
        m_writerBusy = true;
        m_writerDoneUs = m_nowUs + m_run.writeUs;
        return true;
    }
    bool StopRequested() override { return m_nowUs >= m_startUs + uint64_t(m_run.seconds) * 1000000; }

    std::vector<uint64_t> lateUs;

private:
    void Advance(uint64_t us) {
        m_nowUs += us;
        if (m_writerBusy && m_nowUs >= m_writerDoneUs) {
            m_writerBusy = false;
            m_pending.fetch_sub(1);
        }
    }

    TickClockRun m_run;
    std::atomic<int32_t>& m_pending;
    uint64_t m_nowUs;
    uint64_t m_startUs;
    uint64_t m_grabStartUs = 0;
    bool m_writerBusy = false;
    uint64_t m_writerDoneUs = 0;
};

inline TickClockFigures RunOnTickClock(const TickClockRun& run) {
    std::atomic<int32_t> pending{0};
    int32_t writeSlot = 0;
    FrameJob job{0, 0};
    TickClockSystem system(run, pending);
    RunPacedPasses(system, MakeFramePacing(run.fps), system.Now(), writeSlot, pending, job);
    WaitForWriter(system, pending);
    TickClockFigures figures;
    figures.written = static_cast<int32_t>(system.lateUs.size());
    // Positions 0 .. fps * seconds: the grid point at the stop itself counts.
    figures.positionShare = figures.written / (double(run.fps) * run.seconds + 1);
    uint64_t sum = 0;
    uint64_t worst = 0;
    for (uint64_t late : system.lateUs) {
        sum += late;
        worst = std::max(worst, late);
    }
    figures.meanLateMs = system.lateUs.empty() ? 0 : sum / 1000.0 / double(system.lateUs.size());
    figures.worstLateMs = worst / 1000.0;
    return figures;
}

// The least share and the latest grabs over recordings that start at several points between two
// ticks: a grid that happens to fall on the ticks (125 ms at 8 fps is eight ticks) shows nothing.
inline TickClockFigures WorstOverTickPhases(TickClockRun run) {
    TickClockFigures worst;
    worst.positionShare = 1.0;
    for (uint32_t phaseUs : {0u, 3300u, 7800u, 12100u, 15000u}) {
        run.phaseUs = phaseUs;
        TickClockFigures figures = RunOnTickClock(run);
        worst.positionShare = std::min(worst.positionShare, figures.positionShare);
        worst.meanLateMs = std::max(worst.meanLateMs, figures.meanLateMs);
        worst.worstLateMs = std::max(worst.worstLateMs, figures.worstLateMs);
        worst.written = worst.written == 0 ? figures.written : std::min(worst.written, figures.written);
    }
    return worst;
}
