// The frame writer: a short-lived thread per frame that writes one slot of the frame buffer at
// its position into the compressed video stream, while the capture loop grabs the next frame
// into the other slot. At most one runs at a time (pendingWrites is 0 or 1).
#pragma once

#include <windows.h>

#include <cstdint>

// The record handed to a writer; the capture loop rewrites it only after pendingWrites is 0
// again, and a writer reads it only at its start.
struct FrameJob {
    int32_t frameNumber; // position in the video stream
    int32_t slot;        // slot of frameBuffer that holds the frame (0 or 1)
};

// Thread procedure; job is the capture loop's FrameJob. Lowers pendingWrites as its last act.
UINT __cdecl FrameWriterThread(LPVOID job);
