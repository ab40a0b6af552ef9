// One libx264 encoder run as the driver uses it: opened at compress-begin with the instance's
// settings, fed one I420 picture per call, giving back that picture's Annex-B access unit. The
// picture coded last stays at hand, so that the next one can be compared with it block by block.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/bgr_to_i420.h"
#include "codec/codec_settings.h"

struct x264_t;

struct EncodedFrame {
    const uint8_t* data; // valid until the next Encode or Close
    int bytes;
    bool idr;
};

class X264Encoder {
public:
    X264Encoder();
    ~X264Encoder();
    X264Encoder(const X264Encoder&) = delete;
    X264Encoder& operator=(const X264Encoder&) = delete;

    // Frame rate as a fraction, for rate control and the stream's timing information. stillBlocks:
    // Encode may be given still marks (x264 then keeps what it needs to take them).
    bool Open(const CodecSettings& settings, int width, int height, uint32_t rate, uint32_t scale, bool stillBlocks);
    void Close();
    bool IsOpen() const { return m_encoder != nullptr; }

    // Planes of the picture that the next Encode codes; the caller fills them.
    I420Planes InputPlanes() const;
    // Planes of the picture the last Encode coded; false when there is none to compare with (at
    // the start, and after a failed Encode).
    bool PreviousPlanes(I420Planes* planes) const;
    // The flags a caller marks still blocks in (BlocksAcross x BlocksDown of the picture), and
    // the value that marks one.
    uint8_t* StillFlags() { return m_stillFlags.data(); }
    static uint8_t StillValue();

    // Codes the picture in InputPlanes(); forceIdr makes it an IDR frame. withStill: StillFlags()
    // marks the blocks that are the same as in PreviousPlanes(). Returns false when x264 fails or
    // holds the picture back.
    bool Encode(bool forceIdr, bool withStill, EncodedFrame* out);

private:
    x264_t* m_encoder = nullptr;
    struct Picture;
    Picture* m_picture;
    int m_next = 0;             // which of the two input pictures the next Encode codes
    bool m_hasPrevious = false; // the other one holds the picture coded last
    bool m_stillBlocks = false; // opened to take still marks
    std::vector<uint8_t> m_stillFlags;
    int64_t m_nextPts = 0;
};
