// The mouse cursor drawn into a grabbed frame: a screen copy does not contain it. The capture
// loop calls this once per frame, before the pixels are read out of the grabber's surface.
#pragma once

#include <windows.h>

// Draws the current cursor with its hotspot on the pointer's screen position, in the
// coordinates of dc (the caller moves dc's origin when its surface does not start at screen
// point (0, 0)). Draws nothing when the cursor cannot be queried. Returns DrawIcon's result.
BOOL DrawCursorOverlay(HDC dc);
