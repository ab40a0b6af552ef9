// Where the pointer goes in a frame slot: the slots lie one above the other in the frame
// buffer's bottom-up DIB section, and the pointer is drawn there in screen coordinates through
// a moved origin, clipped to the slot's part that shows the screen, so nothing reaches the other
// slot. Pure.
#pragma once

#include "video/capture_rect.h"

#include <cstdint>

struct SlotPlacement {
    // The device context's origin: screen point (x, y) lands at DIB pixel (x + originX, y + originY).
    int32_t originX;
    int32_t originY;
    // The part of the DIB that may be drawn on, in DIB pixels: the slot's rows, where the
    // capture rectangle lies on the display.
    ScreenRect clip;
};

// For the slot whose top picture row is dibTop in the DIB.
SlotPlacement PlaceInSlot(const ScreenRect& capture, const ScreenRect& display, int32_t dibTop);
