// Which 16x16 blocks of a picture hold what they held in the picture coded before it: the encoder
// is told those blocks are still and skips them without looking for motion or coding anything.
// On a desktop most of the screen stands still; at 3840x2160 the search over unchanged blocks was
// most of x264's time per frame. Pure.
#pragma once

#include "codec/bgr_to_i420.h"

#include <cstdint>

constexpr int kBlockSide = 16; // luma samples; the block's chroma is 8x8 in I420

inline int BlocksAcross(int width) {
    return (width + kBlockSide - 1) / kBlockSide;
}
inline int BlocksDown(int height) {
    return (height + kBlockSide - 1) / kBlockSide;
}

// For block rows [firstBlockRow, firstBlockRow + blockRows) of a width x height picture, writes
// `still` into flags[row * BlocksAcross(width) + column] where every luma and chroma byte of the
// block inside the picture is the same in `now` and `before`, and 0 where one differs. Block rows
// past the picture are not touched.
void MarkStillBlocks(const I420Planes& now, const I420Planes& before, int width, int height, int firstBlockRow,
                     int blockRows, uint8_t still, uint8_t* flags);
