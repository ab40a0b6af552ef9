// The MP3 sound track's fixed format record, byte for byte as a reader of the file sees it,
// and the audio stream header values.
#include "audio/mp3_format.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

uint32_t ReadLe(const unsigned char* bytes, int offset, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = (value << 8) | bytes[offset + i];
    }
    return value;
}

TEST(Mp3Format, RecordBytesMatchTheLayoutReadersExpect) {
    struct Field {
        const char* name;
        int offset;
        int width;
        uint32_t value;
    };
    const Field fields[] = {
        {"wFormatTag", 0, 2, 85},        {"nChannels", 2, 2, 2},
        {"nSamplesPerSec", 4, 4, 44100}, {"nAvgBytesPerSec", 8, 4, 16000},
        {"nBlockAlign", 12, 2, 1},       {"wBitsPerSample", 14, 2, 0},
        {"cbSize", 16, 2, 12},           {"wID", 18, 2, 1},
        {"fdwFlags", 20, 4, 2},          {"nBlockSize", 24, 2, 427},
        {"nFramesPerBlock", 26, 2, 1},   {"nCodecDelay", 28, 2, 1393},
    };
    Mp3FormatRecord record = MakeMp3FormatRecord();
    unsigned char bytes[sizeof(record)];
    std::memcpy(bytes, &record, sizeof(record));
    int covered = 0;
    for (const Field& field : fields) {
        EXPECT_EQ(ReadLe(bytes, field.offset, field.width), field.value) << field.name;
        covered += field.width;
    }
    EXPECT_EQ(covered, 30);
}

TEST(Mp3Format, StreamHeaderValues) {
    AudioStreamValues values = MakeAudioStreamValues();
    EXPECT_EQ(std::memcmp(&values.fccType, "auds", 4), 0);
    EXPECT_EQ(values.flags, 1u);
    EXPECT_EQ(values.scale, 1u);
    EXPECT_EQ(values.rate, 16000u);
    EXPECT_EQ(values.quality, 0xFFFFFFFFu);
    EXPECT_EQ(values.sampleSize, 1u);
    // One declared sample per byte at the format's byte rate.
    EXPECT_EQ(values.rate / values.scale, MakeMp3FormatRecord().nAvgBytesPerSec);
}

} // namespace
