// The pointer and the click marks drawn into a grabbed frame, the same way for every grabber:
// into the frame slot itself after the copy, not into the grabber's surface, whose device
// context may be refused (IDirect3DSurface9::GetDC fails on the A8R8G8B8 surface the Direct3D 9
// grabber reads into) and which may not start at the capture rectangle's corner.
#pragma once

#include "video/grabber_table.h"

// Draws the cursor overlay into slot, at the pointer's place relative to geometry.capture and
// only where the capture rectangle lies on the display. A slot of the recording's frame buffer
// is drawn on in its DIB section; any other slot through a DIB of its own. False when the slot
// could not be drawn on (the frame then has no pointer).
bool DrawPointerIntoSlot(const GrabGeometry& geometry, FrameSlot slot);
