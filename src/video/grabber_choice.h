// The choice of a recording's grabber among the rows that prove they read the screen: each
// proved row's grab is timed on the capture rectangle, and the fastest is taken. A row that reads
// right but slowly (the Direct3D 9 row copies the whole primary display for any rectangle) would
// otherwise miss positions where a later row keeps up. Pure: the clock comes in from outside.
#pragma once

#include "video/grabber_table.h"

#include <cstddef>
#include <string>
#include <vector>

// A clock with sub-millisecond steps, for timing grabs of a few milliseconds.
class GrabClock {
public:
    virtual ~GrabClock() = default;
    virtual double NowMs() = 0;
};

// Timed grabs per proved row; the least of them is the row's time, the others having caught
// whatever else the machine was doing at that moment.
constexpr int kTimedGrabs = 3;

struct RowTime {
    size_t row;
    double grabMs;
};

struct GrabberChoice {
    size_t row = kNoGrabber;    // the row left open, or kNoGrabber
    std::vector<RowTime> times; // every row that proved and grabbed, in table order
};

// Opens and proves the rows from `from` on, times kTimedGrabs grabs (into `first`, without the
// cursor) of each that proved and leaves the fastest open; ties go to the earlier row. Every other
// row opened is closed again.
GrabberChoice OpenFastestProved(const GrabberTable& table, size_t from, const GrabGeometry& geometry, FrameSlot first,
                                FrameSlot second, GrabClock& clock);

// "GDI 2.1 ms, Direct3D 9 41.7 ms": the times of a choice, for the recording's report.
std::string DescribeTimes(const GrabberTable& table, const GrabberChoice& choice);
