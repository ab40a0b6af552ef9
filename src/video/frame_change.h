// Whether a frame holds the same pixels as the frame handed before it. A screen changes where it
// changed a moment ago (a video, a moving window, typing), so the part of the frame where the last
// difference was found is looked at first: a changed 3840x2160 frame is then told from a few
// kilobytes, where a scan from the start read up to its 33 MB (5 ms under Wine), in every pass of
// the capture loop before the frame could be handed on. Pure.
#pragma once

#include <cstddef>
#include <cstdint>

class FrameChange {
public:
    // The pieces the frames are compared in; the one that last differed is the first looked at.
    static constexpr size_t kPieceBytes = 64 * 1024;

    // True when the bytes bytes at a and at b are the same.
    bool Same(const uint8_t* a, const uint8_t* b, size_t bytes);

private:
    size_t m_lastDifference = 0; // start of the piece that differed last
};
