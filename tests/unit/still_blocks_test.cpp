// Still blocks: a block is still only when none of its luma or chroma bytes inside the picture
// changed; bytes past the picture's width (the planes' padding) do not count; bands of block rows
// give the flags of the whole picture and touch nothing outside their rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/still_blocks.h"

namespace {

constexpr uint8_t kStill = 1;
constexpr uint8_t kUntouched = 0x77;

// I420 planes of a picture with strides wider than its rows, as x264 allocates them.
struct Picture {
    Picture(int w, int h) : width(w), height(h), strideY(w + 24), strideC((w + 1) / 2 + 12) {
        y.assign(size_t(strideY) * h, 0);
        u.assign(size_t(strideC) * ((h + 1) / 2), 0);
        v.assign(size_t(strideC) * ((h + 1) / 2), 0);
        for (size_t i = 0; i < y.size(); ++i) {
            y[i] = uint8_t(i * 7 + 3);
        }
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = uint8_t(i * 5 + 1);
            v[i] = uint8_t(i * 11 + 9);
        }
    }
    I420Planes Planes() { return I420Planes{y.data(), u.data(), v.data(), strideY, strideC, strideC}; }
    int width, height, strideY, strideC;
    std::vector<uint8_t> y, u, v;
};

std::vector<uint8_t> Mark(Picture& now, Picture& before) {
    std::vector<uint8_t> flags(size_t(BlocksAcross(now.width)) * BlocksDown(now.height), kUntouched);
    MarkStillBlocks(now.Planes(), before.Planes(), now.width, now.height, 0, BlocksDown(now.height), kStill,
                    flags.data());
    return flags;
}

enum class Plane { y, u, v };

struct Change {
    std::string name;
    int width, height;
    Plane plane;
    int x, y;           // in the plane's samples
    int blockX, blockY; // the block that must show it
};

} // namespace

TEST(StillBlocks, AChangedByteClearsItsOwnBlockAndNoOther) {
    const Change cases[] = {
        {"luma top left", 64, 48, Plane::y, 0, 0, 0, 0},
        {"luma last column of a block", 64, 48, Plane::y, 15, 20, 0, 1},
        {"luma first column of the next block", 64, 48, Plane::y, 16, 20, 1, 1},
        {"luma in the narrow right column", 70, 38, Plane::y, 69, 3, 4, 0},
        {"luma in the short bottom row", 70, 38, Plane::y, 20, 37, 1, 2},
        {"luma bottom right corner", 70, 38, Plane::y, 69, 37, 4, 2},
        {"blue difference only", 64, 48, Plane::u, 9, 9, 1, 1},
        {"red difference only", 70, 38, Plane::v, 34, 18, 4, 2},
        {"chroma first sample of a block", 64, 48, Plane::v, 8, 16, 1, 2},
    };
    for (const Change& c : cases) {
        Picture before(c.width, c.height), now(c.width, c.height);
        std::vector<uint8_t>& plane = c.plane == Plane::y ? now.y : c.plane == Plane::u ? now.u : now.v;
        const int stride = c.plane == Plane::y ? now.strideY : now.strideC;
        plane[size_t(c.y) * stride + c.x] ^= 0x01;
        const std::vector<uint8_t> flags = Mark(now, before);
        const int across = BlocksAcross(c.width);
        for (int by = 0; by < BlocksDown(c.height); ++by) {
            for (int bx = 0; bx < across; ++bx) {
                const bool changed = bx == c.blockX && by == c.blockY;
                EXPECT_EQ(flags[size_t(by) * across + bx], changed ? 0 : kStill)
                    << c.name << ": block " << bx << "," << by;
            }
        }
    }
}

TEST(StillBlocks, UnchangedPicturesAreStillWhateverThePaddingHolds) {
    for (const int width : {16, 64, 70, 1366}) {
        Picture before(width, 38), now(width, 38);
        // The padding past each row differs: it is not part of the picture.
        for (int row = 0; row < 38; ++row) {
            now.y[size_t(row) * now.strideY + width] ^= 0xFF;
        }
        for (int row = 0; row < 19; ++row) {
            now.u[size_t(row) * now.strideC + (width + 1) / 2] ^= 0xFF;
            now.v[size_t(row) * now.strideC + (width + 1) / 2 + 3] ^= 0xFF;
        }
        for (const uint8_t flag : Mark(now, before)) {
            EXPECT_EQ(flag, kStill) << width;
        }
    }
}

TEST(StillBlocks, BandsOfBlockRowsGiveTheWholePictureAndTouchOnlyTheirRows) {
    Picture before(70, 70), now(70, 70);
    now.y[size_t(17) * now.strideY + 40] ^= 0x10; // block 2,1
    now.u[size_t(34) * now.strideC + 1] ^= 0x10;  // block 0,4 (the short last row)
    const std::vector<uint8_t> whole = Mark(now, before);

    const int across = BlocksAcross(70), down = BlocksDown(70);
    std::vector<uint8_t> banded(size_t(across) * down, kUntouched);
    MarkStillBlocks(now.Planes(), before.Planes(), 70, 70, 1, 2, kStill, banded.data());
    for (int i = 0; i < across * down; ++i) {
        const int row = i / across;
        if (row < 1 || row >= 3) {
            EXPECT_EQ(banded[size_t(i)], kUntouched) << "block row " << row << " is outside the band";
        }
    }
    MarkStillBlocks(now.Planes(), before.Planes(), 70, 70, 0, 1, kStill, banded.data());
    // A band that runs past the picture stops at its last block row.
    MarkStillBlocks(now.Planes(), before.Planes(), 70, 70, 3, 9, kStill, banded.data());
    EXPECT_EQ(banded, whole);
    EXPECT_EQ(whole[size_t(1) * across + 2], 0);
    EXPECT_EQ(whole[size_t(4) * across + 0], 0);
}
