// Pure pieces of the recording controls: the elapsed-time caption of the Start button and the
// frame rate chosen by the list position.
#include "app/elapsed_caption.h"
#include "app/frame_rate_choice.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ElapsedCaption, MinutesAndSecondsWithoutPaddingOrCap) {
    const struct {
        uint32_t seconds;
        const char* caption;
    } cases[] = {
        {0, "0:0"},
        {1, "0:1"},
        {9, "0:9"},
        {59, "0:59"},
        {60, "1:0"},
        {65, "1:5"},
        {599, "9:59"},
        {600, "10:0"},
        {3599, "59:59"},
        {3600, "60:0"},
        {6000, "100:0"},
        {86399, "1439:59"},
        // The largest count: unsigned division, and still no sign.
        {UINT32_MAX, "71582788:15"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ElapsedCaption(c.seconds), c.caption) << c.seconds << " s";
    }
}

TEST(FramesPerSecondFor, TableOfListPositions) {
    const struct {
        long position;
        int32_t expected;
    } cases[] = {{0, 8}, {1, 15}, {2, 25}, {3, 30}, {-1, 20}, {4, 20}, {100, 20}};
    for (const auto& c : cases) {
        EXPECT_EQ(FramesPerSecondFor(c.position, 20), c.expected) << "position " << c.position;
    }
    // Without a selection the rate set by an earlier Start stays.
    EXPECT_EQ(FramesPerSecondFor(-1, 25), 25);
}

} // namespace
