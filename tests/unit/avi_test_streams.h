// The two streams of a recording as the AVI writer's tests set them up: x264 video at a frame
// rate and MP3 sound at 16000 bytes a second, with the 40-byte and 30-byte formats.
#pragma once

#include "avifile/avi_writer.h"

#include <cstring>
#include <vector>

namespace avitest {

// The frame rate is rate / scale, so 30000 and 1001 give 29.97 frames a second. A 0 for either one
// makes settings the writer has to refuse.
inline avi::StreamSettings VideoSettings(uint32_t rate = 15, uint32_t scale = 1, int16_t w = 320, int16_t h = 240) {
    avi::StreamSettings s;
    s.type = riff::kVids;
    s.handler = riff::FourCC('X', '2', '6', '4');
    s.flags = 0x10000;
    s.scale = scale;
    s.rate = rate;
    s.frame[2] = w;
    s.frame[3] = h;
    return s;
}

// With a sample size of 1 and a scale of 1 the unit of this stream is one byte, so its length and
// index durations are byte counts.
inline avi::StreamSettings AudioSettings() {
    avi::StreamSettings s;
    s.type = riff::kAuds;
    s.flags = 1;
    s.scale = 1;
    s.rate = 16000;
    s.quality = 0xFFFFFFFF;
    s.sampleSize = 1;
    return s;
}

// Passing 0 as compression describes uncompressed frames. The image size is 3 bytes a pixel, so 4
// by 2 gives 24.
inline std::vector<uint8_t> VideoFormat(int32_t w = 320, int32_t h = 240, uint32_t compression = 0x34363248) {
    struct {
        uint32_t size;
        int32_t width, height;
        uint16_t planes, bitCount;
        uint32_t compression, sizeImage;
        int32_t xppm, yppm;
        uint32_t clrUsed, clrImportant;
    } bih{40, w, h, 1, 24, compression, uint32_t(w * h * 3), 0, 0, 0, 0};
    // Guards the copy below: padding between the fields would shift the bytes that tests compare
    // with 'strf'.
    static_assert(sizeof(bih) == 40);
    std::vector<uint8_t> out(40);
    std::memcpy(out.data(), &bih, 40);
    return out;
}

inline std::vector<uint8_t> Mp3Format() {
    const uint8_t fmt[30] = {0x55, 0,  2, 0, 0x44, 0xAC, 0, 0, 0x80, 0x3E, 0, 0, 1, 0,    0,
                             0,    12, 0, 1, 0,    2,    0, 0, 0,    0xAB, 1, 1, 0, 0x71, 5};
    return std::vector<uint8_t>(fmt, fmt + 30);
}

// Deterministic frame contents, different for every (stream, position, size).
inline std::vector<uint8_t> Payload(int stream, int64_t position, uint32_t bytes) {
    std::vector<uint8_t> out(bytes);
    // The low bit is forced on because the xorshift steps below would turn a seed of 0 into
    // nothing but zeros.
    uint32_t x = uint32_t(stream * 7919 + position * 104729 + bytes) | 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return out;
}

// Stream handles as AddStream gives them out, for use in calls to the writer. They need not equal
// the stream numbers in the file, which follow the order of SetFormat.
struct TwoStreams {
    int video = -1;
    int audio = -1;
};

// Needs a writer that has not been started. Video gets its format first and so becomes stream 00,
// sound 01. Statuses are dropped, so a test that expects a refusal has to ask HasFormat
// afterwards.
inline TwoStreams OpenRecording(avi::Writer& w, uint32_t rate = 15) {
    TwoStreams t;
    w.Start();
    w.AddStream(VideoSettings(rate), &t.video);
    w.AddStream(AudioSettings(), &t.audio);
    auto v = VideoFormat();
    auto a = Mp3Format();
    w.SetFormat(t.video, v.data(), v.size());
    w.SetFormat(t.audio, a.data(), a.size());
    return t;
}

} // namespace avitest
