// One libx264 encoder run as the driver uses it: opened at compress-begin with the instance's
// settings, fed one I420 picture per call, giving back that picture's Annex-B access unit.
#pragma once

#include <cstdint>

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

    // Frame rate as a fraction, for rate control and the stream's timing information.
    bool Open(const CodecSettings& settings, int width, int height, uint32_t rate, uint32_t scale);
    void Close();
    bool IsOpen() const { return m_encoder != nullptr; }

    // Planes of the picture that the next Encode codes; the caller fills them.
    I420Planes InputPlanes() const;

    // Codes the picture in InputPlanes(); forceIdr makes it an IDR frame. Returns false when x264
    // fails or holds the picture back.
    bool Encode(bool forceIdr, EncodedFrame* out);

private:
    x264_t* m_encoder = nullptr;
    struct Picture;
    Picture* m_picture;
    int64_t m_nextPts = 0;
};
