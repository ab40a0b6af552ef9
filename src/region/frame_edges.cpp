// Edge arithmetic of the region frame.
#include "region/frame_edges.h"

FrameEdge EdgeUnderCursor(int32_t x, int32_t y, const FrameBounds& frame) {
    FrameEdge edge = EdgeNone;
    if (frame.left <= x && x <= frame.left + kFrameBand) {
        edge = EdgeLeft;
    }
    if (frame.right - kFrameBand <= x && x <= frame.right) {
        edge = EdgeRight;
    }
    if (frame.top <= y && y <= frame.top + kFrameBand) {
        edge = EdgeTop;
    }
    if (frame.bottom - kFrameBand <= y && y <= frame.bottom) {
        edge = EdgeBottom;
    }
    return edge;
}

bool MoveFrameEdge(FrameEdge drag, int32_t x, int32_t y, const FrameBounds& frame, FramePlacement* placement) {
    const int32_t width = frame.right - frame.left;
    const int32_t height = frame.bottom - frame.top;
    // Top and left go to the cursor; bottom and right one band beyond it, so the cursor stays on the band.
    switch (drag) {
    case EdgeTop:
        if (y >= frame.bottom - kFrameMinimumSpan) {
            return false;
        }
        *placement = {frame.left, y, width, frame.bottom - y};
        return true;
    case EdgeBottom:
        if (y <= frame.top + kFrameMinimumSpan) {
            return false;
        }
        *placement = {frame.left, frame.top, width, y - frame.top + kFrameBand};
        return true;
    case EdgeRight:
        if (x <= frame.left + kFrameMinimumSpan) {
            return false;
        }
        *placement = {frame.left, frame.top, x - frame.left + kFrameBand, height};
        return true;
    case EdgeLeft:
        if (x >= frame.right - kFrameMinimumSpan) {
            return false;
        }
        *placement = {x, frame.top, frame.right - x, height};
        return true;
    default:
        return false;
    }
}

FrameBounds FrameInterior(int32_t width, int32_t height) {
    return {kFrameBand, kFrameBand, width - kFrameBand, height - kFrameBand};
}
