// The fixed description of the recording's MP3 sound track: the 30-byte format record and the
// values of the audio stream's header, as plain data. The sound thread copies them into the
// system's records when it creates the stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mp3_format {
constexpr uint16_t kFormatTag = 0x0055; // MPEG Layer III
constexpr uint16_t kChannels = 2;
constexpr uint32_t kSampleRate = 44100;
// 128 kbit/s, what LAME's defaults give for this input.
constexpr uint32_t kBytesPerSecond = 16000;
constexpr uint16_t kExtraBytes = 12;
constexpr uint16_t kIdMpeg = 1;
constexpr uint32_t kPaddingOff = 2;
constexpr uint16_t kBlockSize = 427;
constexpr uint16_t kCodecDelay = 1393;
} // namespace mp3_format

#pragma pack(push, 1)
// Laid out as MPEGLAYER3WAVEFORMAT: little-endian, no padding.
struct Mp3FormatRecord {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
    uint16_t wID;
    uint32_t fdwFlags;
    uint16_t nBlockSize;
    uint16_t nFramesPerBlock;
    uint16_t nCodecDelay;
};
#pragma pack(pop)

static_assert(sizeof(Mp3FormatRecord) == 30, "MP3 format record");
static_assert(offsetof(Mp3FormatRecord, nAvgBytesPerSec) == 8, "MP3 format record");
static_assert(offsetof(Mp3FormatRecord, cbSize) == 16, "MP3 format record");
static_assert(offsetof(Mp3FormatRecord, wID) == 18, "MP3 format record");
static_assert(offsetof(Mp3FormatRecord, fdwFlags) == 20, "MP3 format record");
static_assert(offsetof(Mp3FormatRecord, nBlockSize) == 24, "MP3 format record");
static_assert(offsetof(Mp3FormatRecord, nCodecDelay) == 28, "MP3 format record");
static_assert(sizeof(Mp3FormatRecord) - offsetof(Mp3FormatRecord, wID) == mp3_format::kExtraBytes,
              "cbSize counts the bytes after the wave format");

Mp3FormatRecord MakeMp3FormatRecord();

// The header values of the audio stream that are not zero (every other field is cleared).
struct AudioStreamValues {
    uint32_t fccType;
    uint32_t flags;
    uint32_t scale;
    uint32_t rate;
    uint32_t quality;
    uint32_t sampleSize;
};

AudioStreamValues MakeAudioStreamValues();
