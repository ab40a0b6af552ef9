// The arithmetic of the sound track: how many samples a delivered buffer holds, how much room
// the encoder needs, what a stream write declares, and which part of each delivered buffer
// belongs in the track so that its position 0 and its end are the instants of the picture's.
#pragma once

#include <cstdint>
#include <limits>

namespace sound_timeline {
constexpr uint32_t kSampleRate = 44100;
// 16-bit stereo: one sample of both channels.
constexpr uint32_t kBytesPerFrame = 4;
// LAME's encoder delay (576) and the MP3 decoder's own (529): a decoder's output reaches the
// first input sample only this many samples in. Leaving that much out at the start makes
// decoded position p the sound the device recorded at p.
constexpr int64_t kDecoderLeadSamples = 1105;
// Output room LAME asks for beyond 1.25 bytes per sample.
constexpr int kEncodeHeadroomBytes = 7200;
// The flush pads the last frame and adds one more: the decoded track runs on 48 to 1199 samples
// past the last input sample; the track's end is aimed this mean tail early.
constexpr int64_t kMeanFlushTailSamples = 624;
// Sound reaches a buffer 8 to 16 ms after it was made (measured under Wine on a quiet machine);
// the device is stopped no sooner than this much after the track's end.
constexpr int64_t kDeviceDelaySamples = 40 * kSampleRate / 1000;
// Beyond the delay the deliveries showed, so much more is waited for.
constexpr int64_t kDelayMarginSamples = 20 * kSampleRate / 1000;
// On a loaded machine the sound can reach the buffers a few hundred milliseconds late (seen up to
// 400 ms on two busy cores), more than the wait at the stop allows for: a track that falls that
// little short of its end is made up with silence, so that it lasts as long as the picture. A
// larger shortfall is a device that stopped delivering, and the track stays as short as it is.
constexpr int64_t kMaxTailFillSamples = kSampleRate;
} // namespace sound_timeline

// Samples per channel in a buffer of interleaved 16-bit stereo.
inline uint32_t FramesInBytes(uint32_t byteCount) {
    return byteCount >> 2;
}

// The MP3 output room for frames samples: 7200 + 1.25 x frames, rounded down.
int EncodeCapacity(uint32_t frames);

// What one stream write of an encoder result declares. A negative result (a library error)
// gives no write at all; otherwise the position counts half of the bytes, rounded up.
struct StreamWrite {
    bool write;
    int32_t samples;
    int32_t bytes;
};
StreamWrite StreamWriteFor(int32_t encoderResult);

// The start a stream write declares for the track's position `position` (in the stream's
// samples): the position while the service's 32-bit start holds it, after that `streamEnd`
// (the service's "after what the stream holds"): 2^31 samples of 8000 a second are 74.6 h.
int32_t StreamWriteStart(int64_t position, int32_t streamEnd);

// The device position of the instant `time` for a device started at `startTime` (both in
// milliseconds of the same wrapping 32-bit clock); 0 for instants before the start.
int64_t SampleAtTime(uint32_t startTime, uint32_t time);

// Where the track ends for a picture that ends at video position endPosition (the position after
// its last frame) on a grid that starts with the device: the end of that frame, less the
// encoder's mean tail.
int64_t TrackEndForPicture(int32_t endPosition, int32_t framesPerSecond);

// How far past the track's end the device's clock must be before the device is stopped, when its
// deliveries showed the sound reaching the buffers `deliveryLagSamples` after it was made.
int64_t EndWaitSamples(int64_t deliveryLagSamples);

// The silence that completes a track of `encoded` samples whose end is at track position `end`:
// the shortfall, when it is no more than kMaxTailFillSamples; otherwise none.
int64_t TailFillSamples(int64_t encoded, int64_t end);

// Follows the delivered buffers in device order and says which of their samples go into the
// track: none of the decoder's lead at the start, none from the end instant on.
class SoundTimeline {
public:
    struct Span {
        uint32_t firstFrame;
        uint32_t frames;
    };

    explicit SoundTimeline(int64_t leadSamples = sound_timeline::kDecoderLeadSamples) : m_lead(leadSamples) {}

    // The first device position that is no longer part of the track. Set once; later calls
    // keep the first end.
    void SetEnd(int64_t endSample) {
        if (!HasEnd()) {
            m_end = endSample < 0 ? 0 : endSample;
        }
    }
    bool HasEnd() const { return m_end != kNoEnd; }
    int64_t End() const { return m_end; }

    // The next delivered buffer of `frames` samples: the part of it to encode.
    Span Take(uint32_t frames);

    int64_t Delivered() const { return m_delivered; }

private:
    static constexpr int64_t kNoEnd = std::numeric_limits<int64_t>::max();
    int64_t m_lead;
    int64_t m_end = kNoEnd;
    int64_t m_delivered = 0;
};
