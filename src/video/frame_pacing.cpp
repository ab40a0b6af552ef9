// Frame numbering and sleeps of the capture loop's paced passes.
#include "video/frame_pacing.h"

FramePacing MakeFramePacing(int32_t framesPerSecond) {
    int32_t rate = framesPerSecond < 1 ? 1 : (framesPerSecond > 1000 ? 1000 : framesPerSecond);
    return FramePacing{1000 / rate, 3000 / rate};
}

FramePoint NextFramePoint(const FramePacing& pacing, uint32_t elapsed) {
    uint32_t interval = static_cast<uint32_t>(pacing.interval);
    uint32_t group = static_cast<uint32_t>(pacing.groupPeriod);
    uint32_t intoGroup = elapsed % group;
    uint32_t number = 3 * (elapsed / group) + intoGroup / interval;
    uint32_t rest = intoGroup % interval;
    FramePoint point{static_cast<int32_t>(number), 0};
    if (rest != 0) {
        point.sleep = interval - rest;
        point.frameNumber += 1;
    }
    return point;
}
