// Sample arithmetic of the sound track (see sound_timeline.h).
#include "audio/sound_timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Subtracting the truncated negative product adds 1.25 bytes per frame rounded down: 3 frames give
// -3.75, cut to -3, so 7203.
int EncodeCapacity(uint32_t frames) {
    // 7200 - trunc(frames x -1.25), as LAME's documentation puts the worst case.
    return sound_timeline::kEncodeHeadroomBytes - static_cast<int>(std::trunc(static_cast<double>(frames) * -1.25));
}

StreamWrite StreamWriteFor(int32_t encoderResult) {
    if (encoderResult < 0) {
        return {false, 0, 0};
    }
    uint32_t n = static_cast<uint32_t>(encoderResult);
    // Halving before adding the odd bit rounds up without overflow: 5 bytes declare 2 + 1 = 3
    // samples. A result of 0 still counts as a write, of no bytes.
    return {true, static_cast<int32_t>((n >> 1) + (n & 1)), encoderResult};
}

int32_t StreamWriteStart(int64_t position, int32_t streamEnd) {
    return position >= 0 && position <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(position)
                                                                            : streamEnd;
}

// The unsigned subtraction survives the clock's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms, sample
// 1411. Instants more than about 24.8 days after the start turn negative and give 0.
int64_t SampleAtTime(uint32_t startTime, uint32_t time) {
    // The difference of two readings of a wrapping clock, taken as signed.
    int32_t elapsed = static_cast<int32_t>(time - startTime);
    if (elapsed <= 0) {
        return 0;
    }
    return static_cast<int64_t>(elapsed) * sound_timeline::kSampleRate / 1000;
}

int64_t EndWaitSamples(int64_t deliveryLagSamples) {
    return std::max(sound_timeline::kDeviceDelaySamples, deliveryLagSamples + sound_timeline::kDelayMarginSamples);
}

int64_t TailFillSamples(int64_t encoded, int64_t end) {
    int64_t shortfall = end - encoded;
    return shortfall > 0 && shortfall <= sound_timeline::kMaxTailFillSamples ? shortfall : 0;
}

// With the default lead of 1105, a first buffer of 44100 frames yields {1105, 42995}. The
// delivered count advances even when nothing is taken, so every buffer has to pass through here
// once, in order.
SoundTimeline::Span SoundTimeline::Take(uint32_t frames) {
    int64_t begin = m_delivered;
    int64_t end = begin + frames;
    m_delivered = end;
    int64_t from = std::max(begin, m_lead);
    int64_t to = std::min(end, m_end);
    if (to <= from) {
        return {0, 0};
    }
    return {static_cast<uint32_t>(from - begin), static_cast<uint32_t>(to - from)};
}

// Doubling the numerator and adding fps rounds to nearest in integers: position 30 at 15 fps gives
// 88200, less 624 is 87576. Very short pictures would go negative and end at 0.
int64_t TrackEndForPicture(int32_t endPosition, int32_t framesPerSecond) {
    int64_t fps = framesPerSecond < 1 ? 1 : framesPerSecond;
    int64_t position = endPosition < 0 ? 0 : endPosition;
    int64_t rate = sound_timeline::kSampleRate;
    // Rounded to the nearest sample: 44100 / 15 is whole, 44100 / 20 too, not every rate is.
    int64_t end = (position * rate * 2 + fps) / (2 * fps) - sound_timeline::kMeanFlushTailSamples;
    return end < 0 ? 0 : end;
}
