// The step of an animated pointer to draw into a frame: the system steps such a pointer with
// time, so a frame shows the step that is due when it is grabbed, counted from when the
// recording first saw that pointer. Pure.
#pragma once

#include <cstdint>
#include <vector>

// An animated pointer's rate is given in jiffies, sixtieths of a second.
uint32_t JiffiesToMs(uint32_t jiffies);

// The step due `elapsedMs` after the first, for steps of the given lengths shown in a loop.
// Step 0 when no length is known (or all are 0).
uint32_t AnimationStep(const std::vector<uint32_t>& stepMs, uint32_t elapsedMs);

// Follows the pointer from frame to frame: a new pointer starts again at its first step.
class PointerAnimation {
public:
    // The step of pointer `handle` at `now` (milliseconds, wrapping).
    uint32_t Step(uintptr_t handle, uint32_t now, const std::vector<uint32_t>& stepMs);

private:
    uintptr_t m_handle = 0;
    uint32_t m_since = 0;
};
