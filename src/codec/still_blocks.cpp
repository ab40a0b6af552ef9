// The comparison runs row by row over the planes, eight bytes at a time, and stops looking at a
// block once one of its rows differs.
#include "codec/still_blocks.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

bool SameBytes(const uint8_t* a, const uint8_t* b, int bytes) {
    int i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            return false;
        }
    }
    for (; i < bytes; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// Clears the flag of every block whose part of the plane rows [firstRow, endRow) differs.
// side: the block's width and height in this plane's samples.
void ClearChanged(const uint8_t* now, int nowStride, const uint8_t* before, int beforeStride, int planeWidth,
                  int firstRow, int endRow, int side, int blocks, uint8_t* flags) {
    for (int row = firstRow; row < endRow; ++row) {
        const uint8_t* a = now + std::ptrdiff_t(row) * nowStride;
        const uint8_t* b = before + std::ptrdiff_t(row) * beforeStride;
        for (int block = 0; block < blocks; ++block) {
            if (flags[block] == 0) {
                continue;
            }
            const int left = block * side;
            if (!SameBytes(a + left, b + left, std::min(side, planeWidth - left))) {
                flags[block] = 0;
            }
        }
    }
}

} // namespace

void MarkStillBlocks(const I420Planes& now, const I420Planes& before, int width, int height, int firstBlockRow,
                     int blockRows, uint8_t still, uint8_t* flags) {
    if (width <= 0 || height <= 0 || firstBlockRow < 0) {
        return;
    }
    const int across = BlocksAcross(width);
    const int endBlockRow = std::min(firstBlockRow + blockRows, BlocksDown(height));
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    constexpr int kChromaSide = kBlockSide / 2;
    for (int blockRow = firstBlockRow; blockRow < endBlockRow; ++blockRow) {
        uint8_t* rowFlags = flags + std::ptrdiff_t(blockRow) * across;
        std::fill(rowFlags, rowFlags + across, still);
        const int top = blockRow * kBlockSide;
        ClearChanged(now.y, now.strideY, before.y, before.strideY, width, top, std::min(top + kBlockSide, height),
                     kBlockSide, across, rowFlags);
        const int chromaTop = blockRow * kChromaSide;
        const int chromaEnd = std::min(chromaTop + kChromaSide, chromaHeight);
        ClearChanged(now.u, now.strideU, before.u, before.strideU, chromaWidth, chromaTop, chromaEnd, kChromaSide,
                     across, rowFlags);
        ClearChanged(now.v, now.strideV, before.v, before.strideV, chromaWidth, chromaTop, chromaEnd, kChromaSide,
                     across, rowFlags);
    }
}
