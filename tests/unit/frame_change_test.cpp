// The comparison of a frame with the frame before: every difference is found wherever it lies,
// also when the part looked at first (where the last one was) is the same, and frames of any size.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "video/frame_change.h"

namespace {

constexpr size_t kPiece = FrameChange::kPieceBytes;

} // namespace

TEST(FrameChange, FindsADifferenceAnywhereInFramesOfAnySize) {
    const size_t sizes[] = {1, kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 5};
    for (const size_t bytes : sizes) {
        const std::vector<uint8_t> a(bytes, 0x42);
        const size_t positions[] = {0, bytes / 2, kPiece - 1, kPiece, bytes - 1};
        for (const size_t at : positions) {
            if (at >= bytes) {
                continue;
            }
            FrameChange change;
            std::vector<uint8_t> b = a;
            EXPECT_TRUE(change.Same(a.data(), b.data(), bytes)) << bytes;
            b[at] ^= 0x01;
            EXPECT_FALSE(change.Same(a.data(), b.data(), bytes)) << bytes << " at " << at;
        }
    }
    FrameChange change;
    EXPECT_TRUE(change.Same(nullptr, nullptr, 0));
}

TEST(FrameChange, ADifferenceBeforeTheLastOneIsFoundToo) {
    const size_t bytes = 5 * kPiece + 100;
    const std::vector<uint8_t> a(bytes, 7);
    std::vector<uint8_t> b = a;
    FrameChange change;
    // Differences that move from the end to the start of the frame, then away, then a frame
    // smaller than where the last one was.
    const size_t sequence[] = {bytes - 1, 3 * kPiece + 9, 2, 4 * kPiece};
    for (const size_t at : sequence) {
        b = a;
        b[at] = 8;
        EXPECT_FALSE(change.Same(a.data(), b.data(), bytes)) << at;
        b = a;
        EXPECT_TRUE(change.Same(a.data(), b.data(), bytes)) << "after " << at;
    }
    b = a;
    b[10] = 9;
    EXPECT_FALSE(change.Same(a.data(), b.data(), kPiece)) << "smaller frame";
    EXPECT_TRUE(change.Same(a.data() + 11, b.data() + 11, kPiece));
}
