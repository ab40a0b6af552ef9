// The pointer's origin and clip in a slot of the frame buffer.
#include "video/cursor_placement.h"

SlotPlacement PlaceInSlot(const ScreenRect& capture, const ScreenRect& display, int32_t dibTop) {
    ScreenRect shown = Intersect(capture, display);
    return SlotPlacement{
        -capture.left, dibTop - capture.top,
        ScreenRect{shown.left - capture.left, dibTop + shown.top - capture.top, shown.width, shown.height}};
}
