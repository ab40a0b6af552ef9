// Visible clicks drawn into a grabbed frame's device context, under the cursor image: the cursor
// overlay calls this once per frame when the option is on. Never drawn on the screen itself.
#pragma once

#include <windows.h>

#include <atomic>

// The system menu's toggle; read by the recording thread at every frame.
extern std::atomic<bool> showClicks;

// Looks at the mouse buttons and, when showClicks is on, draws the highlight (and the ring of a
// recent press) around pointer, given in the logical coordinates of dc.
void DrawClickOverlay(HDC dc, POINT pointer);
