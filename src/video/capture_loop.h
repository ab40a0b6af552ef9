// The video of one recording: frame buffer, screen grabber and compressed stream set up, then
// paced passes on the frame grid (grab into one slot, cursor, hand the slot to the frame writer,
// switch slots) until the recording's clock says it was stopped, then everything released. Runs
// on the recording thread, which hands it everything it works on.
#pragma once

#include "framework/recorded_clock.h"
#include "video/capture_rect.h"
#include "video/frame_writer.h"

#include <cstdint>
#include <string>

struct AviFile;

struct CaptureRequest {
    ScreenRect capture; // the capture rectangle in screen pixels, width and height even
    int32_t framesPerSecond;
    bool drawCursor;
    std::string codecName; // the configuration record's codec handler
    AviFile* file;         // the recording's open file
    std::string fileName;  // its name, for the report of the frames
};

struct CaptureResult {
    FrameWriterCounts counts;
    int32_t pictureEnd = 0; // the video position after the last frame handed to the writer
    bool failed = false;    // an exception (a failed allocation) ended the passes early
};

// gridStart: the timeGetTime() at which position 0 of the video lies (the sound device's start
// when the recording has sound, so both streams begin at the same instant); null starts the
// grid when pacing begins. Returns after the frame writer has finished and every object of the
// call is released; at once, with no video, when the set-up cannot be completed. An exception
// in the set-up is passed on once what was made is released.
CaptureResult CaptureLoop(const CaptureRequest& request, const RecordedClock& clock, const uint32_t* gridStart);
