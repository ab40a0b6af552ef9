// The video of one recording: frame buffer, screen grabber and compressed stream set up, then
// paced passes on the frame grid (grab into one slot, cursor, hand the slot to a frame writer,
// switch slots) until Stop, then everything released. Runs on the recording thread.
#pragma once

#include "video/frame_writer.h"

#include <cstdint>

// gridStart: the timeGetTime() at which position 0 of the video lies (the sound device's start
// when the recording has sound, so both streams begin at the same instant); null starts the
// grid when pacing begins. Returns after the last frame writer has finished and every object of
// the call is released; at once, with no video, when the set-up cannot be completed.
void CaptureLoop(const uint32_t* gridStart);

// How the frames of the last CaptureLoop went (also sent to the debugger at its end).
FrameWriterCounts LastRecordingCounts();
