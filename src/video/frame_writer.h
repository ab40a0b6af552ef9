// The frame writer: a short-lived thread per frame that writes one slot of the frame buffer at
// its position into the compressed video stream, while the capture loop grabs the next frame
// into the other slot. At most one runs at a time (pendingWrites is 0 or 1).
#pragma once

#include <windows.h>

#include "video/paced_passes.h"

#include <cstdint>

// Thread procedure; job is the capture loop's FrameJob. Lowers pendingWrites as its last act.
UINT __cdecl FrameWriterThread(LPVOID job);
