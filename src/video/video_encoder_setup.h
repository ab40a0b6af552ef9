// The set-up of a recording's video before its first frame: the two-slot frame buffer, sized
// after the capture rectangle, and the video stream of the AVI file, an uncompressed stream of
// 32-bit BGRA frames wrapped in one that runs every frame through the x264 codec driver.
#pragma once

#include "video/codec_registration.h"
#include "video/grabber_table.h"

#include <cstdint>
#include <string>

struct AviStream;

// Frames are 32-bit BGRA whatever the display's depth: the grabbers convert while they copy.
constexpr int32_t kFrameBitsPerPixel = 32;

struct FrameBufferLayout {
    int32_t bitsPerPixel; // the display's depth, as the display mode reports it
    int32_t rowBytes;     // the row stride of a slot: captureWidth * 4
};

// Sets frameBytes, writeSlot = 0, pendingWrites = 0 and allocates frameBuffer (two slots, not
// cleared). False, with frameBuffer null, when the frame is empty or the memory cannot be had.
// The slots lie in one bottom-up DIB section of the capture width and twice its height
// (frameBitmap), so that the GDI grabber copies the screen straight into them.
bool PrepareFrameBuffer(FrameBufferLayout* layout);
// Frees what PrepareFrameBuffer allocated; frameBuffer is null after it.
void FreeFrameBuffer();
// Slot index (0 or 1) of the frame buffer, with its place in frameBitmap.
FrameSlot FrameBufferSlot(int32_t index);

struct VideoStreams {
    CodecState codecState;               // the driver's state block, the compressor's parameters
    AviStream* rawVideoStream = nullptr; // the uncompressed stream under videoStream
};

// Fills videoFormat, installs the codec driver, reads its state and creates the streams in
// aviFile; videoStream is the one to write frames to. False when the driver or a stream cannot
// be had: then the user has been told, nothing of it is left made and the driver is removed.
bool OpenVideoStream(VideoStreams* streams);

// The FourCC of a codec name: its first four characters, the first in the lowest byte.
DWORD CodecFourCC(const std::string& codecName);
