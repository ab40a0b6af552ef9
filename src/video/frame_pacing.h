// The frame grid of a recording: which position a pass of the capture loop fills and how long it
// sleeps to reach that position's point in time. Pure arithmetic, shared by the capture loop
// and its native tests.
#pragma once

#include <cstdint>

struct FramePacing {
    int32_t interval;    // I: milliseconds between two grid points, 1000 / fps
    int32_t groupPeriod; // P: milliseconds of a group of three frames, 3000 / fps
};

// The grid for a frame rate. Rates outside 1..1000 are taken as the nearest end of that range,
// so that neither length is ever 0.
FramePacing MakeFramePacing(int32_t framesPerSecond);

struct FramePoint {
    int32_t frameNumber; // the position the pass's frame goes to
    uint32_t sleep;      // milliseconds to sleep first; 0 when the pass is on a grid point
};

// For a pass that begins `elapsed` ms after the start of the grid: the numbering advances by
// exactly three per group period, so over time there are fps positions per second; a point that
// has already passed gets no frame.
FramePoint NextFramePoint(const FramePacing& pacing, uint32_t elapsed);
