// Frame-rate list positions.
#include "app/frame_rate_choice.h"

int32_t FramesPerSecondFor(long position, int32_t current) {
    switch (position) {
    case 0:
        return 8;
    case 1:
        return 15;
    case 2:
        return 25;
    case 3:
        return 30;
    default:
        return current;
    }
}
