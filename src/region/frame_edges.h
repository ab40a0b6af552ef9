// Edge arithmetic of the region frame: which edge lies under the cursor and where a dragged edge
// goes. Plain values in and out, so the frame window only reads the cursor and moves itself.
#pragma once

#include <cstdint>

enum FrameEdge : int32_t {
    EdgeNone = 0,
    EdgeLeft = 10,
    EdgeRight = 11,
    EdgeTop = 20,
    EdgeBottom = 21,
};

// Width of the green band; also how far the bottom and right edges sit beyond the cursor.
constexpr int32_t kFrameBand = 5;
// An edge does not move when it would come this close to the opposite edge.
constexpr int32_t kFrameMinimumSpan = 20;

// Screen rectangle of the frame window: right and bottom are exclusive, as GetWindowRect gives them.
struct FrameBounds {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Arguments of the SetWindowPos that moves an edge.
struct FramePlacement {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};

inline bool operator==(const FramePlacement& a, const FramePlacement& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// The edge under the cursor (x, y). Each test looks at one coordinate with inclusive bounds and a
// later match wins, so in a corner the top or bottom edge is chosen.
FrameEdge EdgeUnderCursor(int32_t x, int32_t y, const FrameBounds& frame);

// Moves the dragged edge to the cursor. False when nothing moves: no edge is dragged, or the
// move would bring the edge within kFrameMinimumSpan of the opposite one.
bool MoveFrameEdge(FrameEdge drag, int32_t x, int32_t y, const FrameBounds& frame, FramePlacement* placement);

// The hollow interior of a frame of the given size, in window coordinates: what the band's
// region leaves out.
FrameBounds FrameInterior(int32_t width, int32_t height);
