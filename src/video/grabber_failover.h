// The grab call of a recording, around the grabber in use: a screen surface can go away
// mid-recording (a secure desktop, the lock screen, a display-mode change, a lost device) and then
// every grab fails until the grabber is made again. After a short run of failed grabs the grabber
// is reopened; when that fails the next rows down the table are tried, proved as at set-up. Until
// one works the grabs report no frame (their positions stay empty) and the recording goes on.
// Pure: the clock comes in with every call.
#pragma once

#include "video/grabber_table.h"

#include <cstdint>

// Failed grabs for this long mean the surface is gone, not one frame missed: reopen.
constexpr uint32_t kReopenAfterMs = 200;
// With no grabber working, the next attempt to open one comes this long after the last: making
// a Direct3D 9 device can take most of a second, and while the screen cannot be read at all (a
// secure desktop) the attempts would otherwise take every pass.
constexpr uint32_t kRetryOpenMs = 1000;

struct FailoverCounts {
    int32_t failedGrabs;
    int32_t reopenings; // attempts to open a grabber again after an outage
    int32_t switches;   // times a row other than the one in use before the outage took over
};

class GrabberFailover {
public:
    // `current` is the open, proved row of the table (or kNoGrabber). The table outlives this.
    GrabberFailover(const GrabberTable& table, size_t current, const GrabGeometry& geometry);
    ~GrabberFailover();
    GrabberFailover(const GrabberFailover&) = delete;
    GrabberFailover& operator=(const GrabberFailover&) = delete;

    // One grab at `now` (milliseconds, wrapping). False: no frame in the slot.
    bool Grab(uint32_t now, FrameSlot slot);
    // Closes the row in use.
    void Close();

    size_t Current() const { return m_current; }
    const FailoverCounts& Counts() const { return m_counts; }

private:
    void Reopen(uint32_t now);

    const GrabberTable& m_table;
    size_t m_current;
    // The row that worked before the outage: reopening starts there.
    size_t m_lost = kNoGrabber;
    GrabGeometry m_geometry;
    bool m_failing = false;
    uint32_t m_failingSince = 0;
    uint32_t m_lastAttempt = 0;
    FailoverCounts m_counts{0, 0, 0};
};
