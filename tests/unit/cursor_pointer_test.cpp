// The pointer in a frame slot, as far as it is arithmetic: its place in either slot of the frame
// buffer (the image's top-left corner, hotspot taken off, lands where the capture rectangle
// shows the pointer, and drawing is clipped to the slot's part on the display), and the step of
// an animated pointer from the time since the recording first saw it.
#include "video/cursor_animation.h"
#include "video/cursor_placement.h"

#include <gtest/gtest.h>

namespace {

struct PlacementCase {
    const char* name;
    ScreenRect capture;
    int32_t dibTop;
    // The pointer's image, top-left corner in screen coordinates, and where it must land.
    int32_t imageX, imageY;
    int32_t dibX, dibY;
    ScreenRect clip;
};

TEST(PointerPlacement, LandsAtItsPlaceInEitherSlotAndStaysInside) {
    const ScreenRect display{0, 0, 1366, 768};
    // Hotspot (16, 16) at (500, 300): the image begins at (484, 284).
    const PlacementCase cases[] = {
        {"region, first slot", {105, 105, 590, 390}, 0, 484, 284, 379, 179, {0, 0, 590, 390}},
        {"region, second slot", {105, 105, 590, 390}, 390, 484, 284, 379, 569, {0, 390, 590, 390}},
        {"whole display", {0, 0, 1366, 768}, 768, 484, 284, 484, 1052, {0, 768, 1366, 768}},
        {"past the top-left corner", {-100, -60, 400, 300}, 300, 10, 20, 110, 380, {100, 360, 300, 240}},
        {"past the bottom-right corner", {1266, 668, 200, 200}, 0, 1300, 700, 34, 32, {0, 0, 100, 100}},
        {"off the display", {2000, 0, 100, 100}, 100, 500, 300, -1500, 400, {0, 100, 0, 0}},
    };
    for (const PlacementCase& c : cases) {
        SlotPlacement p = PlaceInSlot(c.capture, display, c.dibTop);
        EXPECT_EQ(c.imageX + p.originX, c.dibX) << c.name;
        EXPECT_EQ(c.imageY + p.originY, c.dibY) << c.name;
        EXPECT_EQ(p.clip.left, c.clip.left) << c.name;
        EXPECT_EQ(p.clip.top, c.clip.top) << c.name;
        EXPECT_EQ(p.clip.width, c.clip.width) << c.name;
        EXPECT_EQ(p.clip.height, c.clip.height) << c.name;
        // Never a row of the other slot.
        if (!p.clip.IsEmpty()) {
            EXPECT_GE(p.clip.top, c.dibTop) << c.name;
            EXPECT_LE(p.clip.top + p.clip.height, c.dibTop + c.capture.height) << c.name;
        }
    }
}

TEST(PointerAnimation, StepFollowsElapsedTimeAndTheStepsLengths) {
    EXPECT_EQ(JiffiesToMs(6), 100u);
    EXPECT_EQ(JiffiesToMs(1), 17u);
    EXPECT_EQ(JiffiesToMs(0), 0u);

    struct StepCase {
        const char* name;
        std::vector<uint32_t> steps;
        uint32_t elapsed;
        uint32_t expected;
    };
    const StepCase cases[] = {
        {"start", {100, 100, 100}, 0, 0},
        {"just before the second", {100, 100, 100}, 99, 0},
        {"second", {100, 100, 100}, 100, 1},
        {"third", {100, 100, 100}, 250, 2},
        {"round again", {100, 100, 100}, 300, 0},
        {"many rounds", {100, 100, 100}, 100 * 3 * 1000 + 150, 1},
        {"steps of their own lengths", {50, 200, 50}, 240, 1},
        {"steps of their own lengths, last", {50, 200, 50}, 260, 2},
        {"a step of no length is passed over", {100, 0, 100}, 100, 2},
        {"still pointer", {0}, 5000, 0},
        {"rate unknown", {}, 5000, 0},
        {"elapsed near the clock's end", {100, 100, 100}, 0xFFFFFFFFu, (0xFFFFFFFFu % 300) / 100},
    };
    for (const StepCase& c : cases) {
        EXPECT_EQ(AnimationStep(c.steps, c.elapsed), c.expected) << c.name;
    }
}

TEST(PointerAnimation, ANewPointerStartsAtItsFirstStepAndTheClockMayWrap) {
    const std::vector<uint32_t> steps{100, 100, 100, 100};
    PointerAnimation a;
    EXPECT_EQ(a.Step(1, 1000, steps), 0u);
    EXPECT_EQ(a.Step(1, 1150, steps), 1u);
    EXPECT_EQ(a.Step(1, 1390, steps), 3u);
    EXPECT_EQ(a.Step(2, 1400, steps), 0u) << "another pointer";
    EXPECT_EQ(a.Step(2, 1610, steps), 2u);
    EXPECT_EQ(a.Step(1, 1700, steps), 0u) << "the first again, anew";

    PointerAnimation wrapping;
    EXPECT_EQ(wrapping.Step(7, 0xFFFFFFF0u, steps), 0u);
    EXPECT_EQ(wrapping.Step(7, 0x00000100u, steps), 2u) << "272 ms later, past the clock's wrap";
}

} // namespace
