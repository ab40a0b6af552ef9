// The fixed MP3 format record and audio stream header values of a recording's sound track.
#include "audio/mp3_format.h"

Mp3FormatRecord MakeMp3FormatRecord() {
    Mp3FormatRecord format{};
    format.wFormatTag = mp3_format::kFormatTag;
    format.nChannels = mp3_format::kChannels;
    format.nSamplesPerSec = mp3_format::kSampleRate;
    format.nAvgBytesPerSec = mp3_format::kBytesPerSecond;
    format.nBlockAlign = 1;
    format.wBitsPerSample = 0;
    format.cbSize = mp3_format::kExtraBytes;
    format.wID = mp3_format::kIdMpeg;
    format.fdwFlags = mp3_format::kPaddingOff;
    format.nBlockSize = mp3_format::kBlockSize;
    format.nFramesPerBlock = 1;
    format.nCodecDelay = mp3_format::kCodecDelay;
    return format;
}

AudioStreamValues MakeAudioStreamValues() {
    AudioStreamValues values{};
    values.fccType = 'a' | ('u' << 8) | ('d' << 16) | (static_cast<uint32_t>('s') << 24);
    // The track is marked disabled (AVISTREAMINFO_DISABLED); players still play it.
    values.flags = 1;
    values.scale = 1;
    values.rate = mp3_format::kBytesPerSecond;
    values.quality = 0xFFFFFFFFu;
    values.sampleSize = 1;
    return values;
}
