// The pause key held down: its repeats, however the keyboard is set, toggle nothing after the
// first message; a new press after the key was let go does; the remote pause always does.
#include "app/key_repeat_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The message times of one press held for `heldMs`: the press, then repeats from `delayMs` on
// every `periodMs`.
std::vector<uint32_t> HeldKey(uint32_t at, uint32_t heldMs, uint32_t delayMs, uint32_t periodMs) {
    std::vector<uint32_t> times{at};
    for (uint32_t t = delayMs; t <= heldMs; t += periodMs) {
        times.push_back(at + t);
    }
    return times;
}

TEST(KeyRepeatFilter, AHeldKeyTogglesOnceWhateverTheKeyboardsRepeat) {
    struct Case {
        uint32_t delayMs, periodMs;
    };
    // Windows' four delays at its fastest and slowest rates, and an X server's default.
    const Case cases[] = {{250, 33}, {500, 33}, {750, 400}, {1000, 400}, {660, 40}, {1000, 33}};
    for (const Case& c : cases) {
        for (uint32_t start : {0u, 0xFFFFFC00u}) { // also across the clock's wrap
            KeyRepeatFilter filter;
            int toggles = 0;
            for (uint32_t t : HeldKey(start, 1500, c.delayMs, c.periodMs)) {
                toggles += filter.Accept(t, true) ? 1 : 0;
            }
            EXPECT_EQ(toggles, 1) << c.delayMs << " ms delay, every " << c.periodMs << " ms";
            // Let go, and pressed again a moment later: a toggle of its own.
            EXPECT_TRUE(filter.Accept(start + 1500 + KeyRepeatFilter::kRepeatGapMs, true)) << c.delayMs;
        }
    }
}

TEST(KeyRepeatFilter, TheRemotePauseIsNeverARepeat) {
    KeyRepeatFilter filter;
    EXPECT_TRUE(filter.Accept(1000, true));
    // Remote pause and resume 300 ms apart, while the key's repeats come in between.
    EXPECT_TRUE(filter.Accept(1100, false));
    EXPECT_FALSE(filter.Accept(1200, true));
    EXPECT_TRUE(filter.Accept(1400, false));
    EXPECT_TRUE(filter.Accept(1410, false));
}

} // namespace
