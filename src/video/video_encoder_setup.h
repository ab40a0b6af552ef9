// The set-up of a recording's video before its first frame: the two-slot frame buffer, sized
// after the capture rectangle, and the video stream of the AVI file, an uncompressed stream of
// 32-bit BGRA frames wrapped in one that runs every frame through the x264 codec driver.
#pragma once

#include "framework/gdi_handles.h"
#include "video/codec_registration.h"
#include "video/grabber_table.h"

#include <windows.h>

#include <cstdint>
#include <string>

struct AviFile;
struct AviStream;

// Frames are 32-bit BGRA whatever the display's depth: the grabbers convert while they copy.
constexpr int32_t kFrameBitsPerPixel = 32;

struct FrameBufferLayout {
    int32_t bitsPerPixel; // the display's depth, as the display mode reports it
    int32_t rowBytes;     // the row stride of a slot: the capture width * 4
};

// The recording's two frame slots. They lie in one bottom-up DIB section of the capture width and
// twice its height, so that the GDI grabber copies the screen straight into them: memory holds
// slot 0's rows, then slot 1's, each bottom-up as the frames are.
class FrameBuffer {
public:
    FrameBuffer() = default;
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // Sizes the slots after width x height (not cleared). False, with no buffer, when the frame
    // is empty, too large for signed 32-bit sizes, or the memory cannot be had.
    bool PrepareFrameBuffer(int32_t width, int32_t height, FrameBufferLayout* layout);
    // Slot index (0 or 1), with its place in the DIB section.
    FrameSlot Slot(int32_t index) const;
    int32_t frameBytes() const { return m_frameBytes; }
    const uint8_t* frameBuffer() const { return m_frameBuffer; }

private:
    ScopedGdiObject<HBITMAP> m_frameBitmap;
    uint8_t* m_frameBuffer = nullptr;
    int32_t m_frameBytes = 0;
    int32_t m_height = 0;
};

// What a recording asks of its video stream.
struct VideoStreamRequest {
    AviFile* file;
    int32_t width;
    int32_t height;
    int32_t framesPerSecond;
    std::string codecName;
};

// The streams of one recording's video; Release lets go of both.
struct VideoStreams {
    BITMAPINFOHEADER videoFormat{};      // the uncompressed frames
    AviStream* videoStream = nullptr;    // the compressed stream that frames are written to
    AviStream* rawVideoStream = nullptr; // the uncompressed stream under it
    CodecState codecState;               // the driver's state block, the compressor's parameters
    void Release();
};

// Fills videoFormat, installs the codec driver, reads its state and creates the streams in the
// file. False when the driver or a stream cannot be had: then the user has been told, nothing of
// it is left made and the driver is removed.
bool OpenVideoStream(const VideoStreamRequest& request, VideoStreams* streams);

// The FourCC of a codec name: its first four characters, the first in the lowest byte.
DWORD CodecFourCC(const std::string& codecName);
