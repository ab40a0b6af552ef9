// The capture rate chosen by the position selected in the frame-rate list.
#pragma once

#include <cstdint>

// 8, 15, 25 or 30 frames per second for positions 0 to 3; any other position (no selection is
// -1) leaves current as it is.
int32_t FramesPerSecondFor(long position, int32_t current);
