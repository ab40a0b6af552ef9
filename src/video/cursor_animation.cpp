// Steps of an animated pointer from elapsed time.
#include "video/cursor_animation.h"

uint32_t JiffiesToMs(uint32_t jiffies) {
    return static_cast<uint32_t>((static_cast<uint64_t>(jiffies) * 1000 + 30) / 60);
}

uint32_t AnimationStep(const std::vector<uint32_t>& stepMs, uint32_t elapsedMs) {
    uint64_t cycle = 0;
    for (uint32_t ms : stepMs) {
        cycle += ms;
    }
    if (cycle == 0) {
        return 0;
    }
    uint64_t at = elapsedMs % cycle;
    uint32_t step = 0;
    for (uint32_t ms : stepMs) {
        if (at < ms) {
            return step;
        }
        at -= ms;
        ++step;
    }
    return 0; // not reached: at < cycle
}

uint32_t PointerAnimation::Step(uintptr_t handle, uint32_t now, const std::vector<uint32_t>& stepMs) {
    if (handle != m_handle) {
        m_handle = handle;
        m_since = now;
    }
    return AnimationStep(stepMs, now - m_since);
}
