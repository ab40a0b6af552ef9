// The mouse cursor drawn into a grabbed frame: a screen copy does not contain it. The recording's
// grabber calls this once per frame, on the frame slot itself after the copy.
#pragma once

#include <windows.h>

// Draws the current cursor, if it is showing, with its hotspot on the pointer's screen position,
// in the coordinates of dc (the caller moves dc's origin when its surface does not start at
// screen point (0, 0)), at the cursor's own size and, for an animated cursor, at the step due
// now. The click marks go under it (also when the image is hidden). Draws nothing when the cursor
// cannot be queried. Returns whether the cursor image was drawn.
BOOL DrawCursorOverlay(HDC dc);
