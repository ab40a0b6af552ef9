// Visible clicks drawn into a grabbed frame's device context, under the cursor image: the cursor
// overlay calls this once per frame when the option is on. Never drawn on the screen itself.
#pragma once

#include <windows.h>

// The system menu's toggle of the visible clicks.
void SetShowClicks(bool show);
bool ShowClicks();

// Looks at the mouse buttons and, when the clicks are shown, draws the highlight (and the ring of a
// recent press) around pointer, given in the logical coordinates of dc.
void DrawClickOverlay(HDC dc, POINT pointer);
