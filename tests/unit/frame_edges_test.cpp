// Edge arithmetic of the region frame: the hover order (corners go to top and bottom), the
// guards at their limits, the smallest sizes a drag can leave, and the hollow interior.
#include "region/frame_edges.h"

#include <gtest/gtest.h>

#include <ostream>

// Found by the test macros through the argument type.
std::ostream& operator<<(std::ostream& os, const FramePlacement& p) {
    return os << "(" << p.left << ", " << p.top << ", " << p.width << " x " << p.height << ")";
}

namespace {

// A new frame: 600 x 400 at (100, 100).
constexpr FrameBounds kNewFrame{100, 100, 700, 500};

struct HoverCase {
    const char* name;
    FrameBounds frame;
    int32_t x;
    int32_t y;
    FrameEdge expected;
};

void PrintTo(const HoverCase& c, std::ostream* os) {
    *os << c.name;
}

class EdgeUnderCursorTable : public testing::TestWithParam<HoverCase> {};

TEST_P(EdgeUnderCursorTable, FindsTheEdge) {
    const HoverCase& c = GetParam();
    EXPECT_EQ(EdgeUnderCursor(c.x, c.y, c.frame), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Frame, EdgeUnderCursorTable,
    testing::Values(
        // Each band is 6 pixels wide to the test: both bounds inclusive.
        HoverCase{"left_at_left", kNewFrame, 100, 300, EdgeLeft},
        HoverCase{"left_at_left_plus_5", kNewFrame, 105, 300, EdgeLeft},
        HoverCase{"inside_of_left_band", kNewFrame, 106, 300, EdgeNone},
        HoverCase{"outside_left", kNewFrame, 99, 300, EdgeNone},
        HoverCase{"right_at_right_minus_5", kNewFrame, 695, 300, EdgeRight},
        HoverCase{"right_at_right", kNewFrame, 700, 300, EdgeRight},
        HoverCase{"inside_of_right_band", kNewFrame, 694, 300, EdgeNone},
        HoverCase{"outside_right", kNewFrame, 701, 300, EdgeNone},
        HoverCase{"top_at_top", kNewFrame, 400, 100, EdgeTop},
        HoverCase{"top_at_top_plus_5", kNewFrame, 400, 105, EdgeTop},
        HoverCase{"below_top_band", kNewFrame, 400, 106, EdgeNone},
        HoverCase{"bottom_at_bottom_minus_5", kNewFrame, 400, 495, EdgeBottom},
        HoverCase{"bottom_at_bottom", kNewFrame, 400, 500, EdgeBottom},
        HoverCase{"above_bottom_band", kNewFrame, 400, 494, EdgeNone},
        HoverCase{"interior", kNewFrame, 400, 300, EdgeNone},
        // One coordinate per test: far outside the frame still matches on the other axis.
        HoverCase{"left_column_far_above", kNewFrame, 102, 20, EdgeLeft},
        HoverCase{"top_row_far_right", kNewFrame, 1000, 102, EdgeTop},
        // Corners: the vertical tests come later and win.
        HoverCase{"top_left_corner", kNewFrame, 100, 100, EdgeTop},
        HoverCase{"top_right_corner", kNewFrame, 700, 100, EdgeTop},
        HoverCase{"bottom_left_corner", kNewFrame, 100, 500, EdgeBottom},
        HoverCase{"bottom_right_corner", kNewFrame, 700, 500, EdgeBottom},
        HoverCase{"inner_corner_of_band", kNewFrame, 105, 105, EdgeTop},
        // Bands that overlap in a small frame: the later test wins.
        HoverCase{"narrow_frame_right_over_left", FrameBounds{100, 100, 108, 500}, 104, 300, EdgeRight},
        HoverCase{"flat_frame_bottom_over_top", FrameBounds{100, 100, 700, 108}, 400, 104, EdgeBottom}));

struct MoveCase {
    const char* name;
    FrameEdge drag;
    int32_t x;
    int32_t y;
    bool moves;
    FramePlacement expected;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}

class MoveFrameEdgeTable : public testing::TestWithParam<MoveCase> {};

TEST_P(MoveFrameEdgeTable, MovesOrHolds) {
    const MoveCase& c = GetParam();
    const FramePlacement untouched{-1, -1, -1, -1};
    FramePlacement placement = untouched;
    EXPECT_EQ(MoveFrameEdge(c.drag, c.x, c.y, kNewFrame, &placement), c.moves);
    if (c.moves) {
        EXPECT_EQ(placement, c.expected);
    } else {
        EXPECT_EQ(placement, untouched) << "nothing moves when the guard fails";
    }
}

INSTANTIATE_TEST_SUITE_P(Frame, MoveFrameEdgeTable,
                         testing::Values(
                             // Top: y < bottom - 20; the top goes to the cursor. Smallest height 21.
                             MoveCase{"top_up", EdgeTop, 400, 50, true, {100, 50, 600, 450}},
                             MoveCase{"top_last_move", EdgeTop, 400, 479, true, {100, 479, 600, 21}},
                             MoveCase{"top_at_guard", EdgeTop, 400, 480, false, {}},
                             MoveCase{"top_past_bottom", EdgeTop, 400, 900, false, {}},
                             // Bottom: y > top + 20; the bottom goes 5 beyond the cursor. Smallest height 26.
                             MoveCase{"bottom_down", EdgeBottom, 400, 600, true, {100, 100, 600, 505}},
                             MoveCase{"bottom_last_move", EdgeBottom, 400, 121, true, {100, 100, 600, 26}},
                             MoveCase{"bottom_at_guard", EdgeBottom, 400, 120, false, {}},
                             MoveCase{"bottom_above_top", EdgeBottom, 400, 10, false, {}},
                             // Right: x > left + 20; the right goes 5 beyond the cursor. Smallest width 26.
                             MoveCase{"right_out", EdgeRight, 900, 300, true, {100, 100, 805, 400}},
                             MoveCase{"right_last_move", EdgeRight, 121, 300, true, {100, 100, 26, 400}},
                             MoveCase{"right_at_guard", EdgeRight, 120, 300, false, {}},
                             // Left: x < right - 20; the left goes to the cursor. Smallest width 21.
                             MoveCase{"left_out", EdgeLeft, 10, 300, true, {10, 100, 690, 400}},
                             MoveCase{"left_last_move", EdgeLeft, 679, 300, true, {679, 100, 21, 400}},
                             MoveCase{"left_at_guard", EdgeLeft, 680, 300, false, {}},
                             // Each edge looks at its own coordinate only.
                             MoveCase{"top_ignores_x", EdgeTop, -500, 200, true, {100, 200, 600, 300}},
                             MoveCase{"right_ignores_y", EdgeRight, 300, 5000, true, {100, 100, 205, 400}},
                             MoveCase{"no_drag", EdgeNone, 400, 300, false, {}}));

TEST(MoveFrameEdge, CursorStaysOnTheDraggedBand) {
    const struct {
        FrameEdge edge;
        int32_t x;
        int32_t y;
    } drags[] = {{EdgeTop, 400, 250}, {EdgeBottom, 400, 250}, {EdgeLeft, 300, 300}, {EdgeRight, 300, 300}};
    for (const auto& d : drags) {
        FramePlacement p{};
        ASSERT_TRUE(MoveFrameEdge(d.edge, d.x, d.y, kNewFrame, &p)) << d.edge;
        FrameBounds moved{p.left, p.top, p.left + p.width, p.top + p.height};
        EXPECT_EQ(EdgeUnderCursor(d.x, d.y, moved), d.edge) << "the next tick keeps dragging the same edge";
    }
}

TEST(FrameInterior, IsTheRectangleInsideTheBand) {
    FrameBounds inner = FrameInterior(600, 400);
    EXPECT_EQ(inner.left, 5);
    EXPECT_EQ(inner.top, 5);
    EXPECT_EQ(inner.right - inner.left, 590);
    EXPECT_EQ(inner.bottom - inner.top, 390);
    // The smallest frame a drag leaves still has an interior.
    inner = FrameInterior(21, 26);
    EXPECT_EQ(inner.right - inner.left, 11);
    EXPECT_EQ(inner.bottom - inner.top, 16);
}

} // namespace
