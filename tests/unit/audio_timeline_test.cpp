// The sound track's arithmetic: samples per buffer, encoder room, what each stream write
// declares, device positions of clock readings, and which delivered samples the track keeps.
#include "audio/sound_timeline.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace {

TEST(SoundTimeline, FramesAndEncoderRoom) {
    struct Case {
        uint32_t bytes;
        uint32_t frames;
        int capacity;
    };
    const Case cases[] = {
        {0, 0, 7200},  {3, 0, 7200},           {4, 1, 7201},           {12, 3, 7203},
        {16, 4, 7205}, {176400, 44100, 62325}, {176399, 44099, 62323}, {1764, 441, 7751},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FramesInBytes(c.bytes), c.frames) << c.bytes;
        EXPECT_EQ(EncodeCapacity(c.frames), c.capacity) << c.bytes;
    }
    // A full buffer's room is far inside the MP3 block of four buffers.
    EXPECT_LT(EncodeCapacity(44100), 705600);
}

TEST(SoundTimeline, StreamWritesCountHalfTheBytesRoundedUp) {
    struct Case {
        int32_t result;
        bool write;
        int32_t samples;
        int32_t bytes;
    };
    const Case cases[] = {
        {16000, true, 8000, 16000},
        {16009, true, 8005, 16009},
        {1, true, 1, 1},
        {0, true, 0, 0},
        {-1, false, 0, 0},
        {-4, false, 0, 0},
        {INT_MIN, false, 0, 0},
        {INT_MAX, true, 1073741824, INT_MAX},
    };
    for (const Case& c : cases) {
        StreamWrite write = StreamWriteFor(c.result);
        EXPECT_EQ(write.write, c.write) << c.result;
        EXPECT_EQ(write.samples, c.samples) << c.result;
        EXPECT_EQ(write.bytes, c.bytes) << c.result;
    }
}

TEST(SoundTimeline, StreamWriteStartsPastTheLongRange) {
    // The track counts 8000 stream samples a second (half the MP3 bytes): 2^31 of them come
    // 74.6 h in, where the service's 32-bit start would turn negative and be refused.
    const int32_t kEnd = -1;
    struct Case {
        int64_t position;
        int32_t start;
    };
    const Case cases[] = {
        {0, 0},
        {8000, 8000},
        {INT32_MAX - 1, INT32_MAX - 1},
        {INT32_MAX, INT32_MAX},
        {int64_t(INT32_MAX) + 1, kEnd},
        {int64_t(8000) * 3600 * 75, kEnd},
        {int64_t(1) << 40, kEnd},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StreamWriteStart(c.position, kEnd), c.start) << c.position;
    }
    // A write a second for 80 hours: every start is the position or the end, never negative
    // otherwise, and the end is needed from 74.6 h on.
    int64_t position = 0;
    int64_t firstAtEnd = -1;
    for (int64_t second = 0; second < 80 * 3600; ++second) {
        int32_t start = StreamWriteStart(position, kEnd);
        ASSERT_TRUE(start == kEnd || start == position) << second;
        if (start == kEnd && firstAtEnd < 0) {
            firstAtEnd = second;
        }
        position += StreamWriteFor(16000).samples;
    }
    EXPECT_NEAR(static_cast<double>(firstAtEnd) / 3600.0, 74.6, 0.05);
}

TEST(SoundTimeline, DevicePositionOfAClockReading) {
    struct Case {
        uint32_t start;
        uint32_t time;
        int64_t sample;
    };
    const Case cases[] = {
        {1000, 1000, 0},
        {1000, 2000, 44100},
        {1000, 1001, 44},
        {1000, 999, 0},                    // a reading from before the start
        {0xFFFFFF00u, 0x00000100u, 22579}, // across the clock's wrap: 512 ms
        {0, 600000, 26460000},             // ten minutes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SampleAtTime(c.start, c.time), c.sample) << c.start << " " << c.time;
    }
}

struct Taken {
    uint32_t first;
    uint32_t frames;
    bool operator==(const Taken& other) const { return first == other.first && frames == other.frames; }
};

std::vector<Taken> TakeAll(SoundTimeline& timeline, const std::vector<uint32_t>& buffers) {
    std::vector<Taken> taken;
    for (uint32_t frames : buffers) {
        SoundTimeline::Span span = timeline.Take(frames);
        taken.push_back({span.firstFrame, span.frames});
    }
    return taken;
}

TEST(SoundTimeline, KeepsTheDeviceSoundFromTheLeadToTheEnd) {
    struct Case {
        const char* name;
        int64_t lead;
        int64_t end; // -1: no end set
        std::vector<uint32_t> buffers;
        std::vector<Taken> taken;
    };
    const Case cases[] = {
        {"no end: all but the lead", 1105, -1, {44100, 44100}, {{1105, 42995}, {0, 44100}}},
        {"lead longer than the first buffers", 1105, -1, {441, 441, 441, 441}, {{0, 0}, {0, 0}, {223, 218}, {0, 441}}},
        {"end inside the second buffer", 1105, 50000, {44100, 44100, 44100}, {{1105, 42995}, {0, 5900}, {0, 0}}},
        {"end on a buffer boundary", 1105, 88200, {44100, 44100, 44100}, {{1105, 42995}, {0, 44100}, {0, 0}}},
        {"stop within the lead", 1105, 900, {44100}, {{0, 0}}},
        {"stop at the start", 1105, 0, {44100, 20000}, {{0, 0}, {0, 0}}},
        {"partial stop buffer after full ones", 1105, 60000, {44100, 15000, 0}, {{1105, 42995}, {0, 15000}, {0, 0}}},
        {"empty buffers after a reset", 1105, 47000, {44100, 2000, 0, 0}, {{1105, 42995}, {0, 2000}, {0, 0}, {0, 0}}},
        {"no lead", 0, 100, {64, 64}, {{0, 64}, {0, 36}}},
    };
    for (const Case& c : cases) {
        SoundTimeline timeline(c.lead);
        if (c.end >= 0) {
            timeline.SetEnd(c.end);
        }
        EXPECT_EQ(TakeAll(timeline, c.buffers), c.taken) << c.name;
    }
}

TEST(SoundTimeline, TheFirstEndStaysAndANegativeEndIsTheStart) {
    SoundTimeline timeline;
    EXPECT_FALSE(timeline.HasEnd());
    timeline.SetEnd(-5);
    ASSERT_TRUE(timeline.HasEnd());
    EXPECT_EQ(timeline.End(), 0);
    timeline.SetEnd(100000);
    EXPECT_EQ(timeline.End(), 0);
    EXPECT_EQ(timeline.Take(44100).frames, 0u);
    EXPECT_EQ(timeline.Delivered(), 44100);
}

TEST(SoundTimeline, AnEndSetAfterSomeBuffersCutsOnlyLaterOnes) {
    SoundTimeline timeline;
    EXPECT_EQ(timeline.Take(44100).frames, 42995u);
    timeline.SetEnd(SampleAtTime(5000, 6500)); // 1.5 s after the start
    SoundTimeline::Span span = timeline.Take(44100);
    EXPECT_EQ(span.firstFrame, 0u);
    EXPECT_EQ(span.frames, 22050u);
}

} // namespace

namespace {

TEST(SoundTimeline, TrackEndsWhereThePicturesLastFrameEnds) {
    struct Case {
        int32_t position;
        int32_t fps;
        int64_t end;
    };
    const Case cases[] = {
        {75, 15, 220500 - 624}, // 5 s of picture
        {76, 15, 223440 - 624}, // one frame more: 2940 samples later
        {1, 15, 2940 - 624},    // a single frame
        {0, 15, 0},             // no picture: no sound
        {-3, 15, 0},            // never below the start
        {30, 30, 44100 - 624},
        {7, 8, 38588 - 624},        // 7 x 5512.5, rounded to the nearest sample
        {9000, 15, 26460000 - 624}, // ten minutes
        {3, 0, 132300 - 624},       // a rate below 1 is taken as 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrackEndForPicture(c.position, c.fps), c.end) << c.position << " at " << c.fps;
    }
}

TEST(SoundTimeline, DecodedTrackEndsWithinHalfAFrameOfThePicture) {
    // The decoded track runs on 48 to 1199 samples past its last input sample.
    for (int32_t fps : {8, 15, 25, 30}) {
        double frame = 44100.0 / fps;
        for (int32_t position = 1; position < 200; ++position) {
            int64_t end = TrackEndForPicture(position, fps);
            for (int64_t tail : {48, 1199}) {
                EXPECT_LT(std::abs(end + tail - position * frame), frame / 2) << position << " at " << fps << " fps";
            }
        }
    }
}

} // namespace

namespace {

TEST(SoundTimeline, StopWaitsForTheDelayTheDeliveriesShowed) {
    struct Case {
        int64_t lagSamples;
        int64_t wait;
    };
    const Case cases[] = {
        {0, 1764},            // a quiet machine: the measured 8 to 16 ms are within the 40 ms
        {441, 1764},          // 10 ms late
        {800, 1764},          // 18 ms: with the margin still within the 40 ms
        {4410, 4410 + 882},   // 100 ms late: that and 20 ms more
        {17640, 17640 + 882}, // 400 ms, seen on two busy cores
        {-500, 1764},         // a buffer ahead of the clock (a device that started early)
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EndWaitSamples(c.lagSamples), c.wait) << c.lagSamples;
    }
}

TEST(SoundTimeline, ATrackALittleShortIsMadeUpToItsEnd) {
    struct Case {
        const char* name;
        int64_t encoded;
        int64_t end;
        int64_t fill;
    };
    const Case cases[] = {
        {"complete", 220500, 220500, 0},
        {"longer than its end", 220600, 220500, 0},
        {"77 ms short (a one-second recording under load)", 49500, 52896, 3396},
        {"one second short: still the stop's delay", 176400, 220500, 44100},
        {"more than a second short: the device stopped, left as it is", 176399, 220500, 0},
        {"no end inside the lead", 0, -1105, 0},
        {"nothing delivered, a short picture", 0, 2316, 2316},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TailFillSamples(c.encoded, c.end), c.fill) << c.name;
    }
}

} // namespace
