// Defaults of the x264vfw encoder settings and the field-by-field reading and writing of their
// state block. The layout is in codec_settings.h; a block that does not match it is not used.
#include "codec/codec_settings.h"

#include <cstring>

namespace {

constexpr char kMagic[4] = {'V', 'X', 'S', '1'};

static_assert(state_offset::zeroLatency == 28, "the recorder sets byte 28");
static_assert(state_offset::logLevel == 604, "the recorder sets byte 604");
static_assert(state_offset::vbvBufferKbit + 4 <= state_offset::extraOptions, "fields overlap");
static_assert(state_offset::extraOptions + sizeof(CodecSettings::extraOptions) <= state_offset::logLevel,
              "options overlap the log level");
static_assert(state_offset::logLevel < kStateBlockBytes, "block too short");

void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
    }
}

uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool InRange(const CodecSettings& s) {
    if (s.preset > 9 || uint8_t(s.rateControl) > 2 || uint8_t(s.matrix) > 1 || s.crfTenths > 510 || s.qp > 51) {
        return false;
    }
    if (s.rateControl == RateControl::averageBitrate && s.bitrateKbps == 0) {
        return false;
    }
    if (s.keyIntMax == 0 || s.logLevel > 3) {
        return false;
    }
    return std::memchr(s.extraOptions, 0, sizeof s.extraOptions) != nullptr;
}

} // namespace

int ChooseSliceThreads(int processors, int width, int height, uint32_t rate, uint32_t scale) {
    // One thread codes about 47 million changing pixels a second at veryfast under Wine (1366x768
    // at 45 frames per second); half of that keeps a frame's coding within half its time. Every
    // further slice costs bits and every thread's wake a trip to the Wine server.
    constexpr double kPixelsPerSecondPerThread = 23e6;
    constexpr int kMostThreads = 4;
    const double fps = scale == 0 || rate == 0 ? 15.0 : double(rate) / double(scale);
    const double pixelsPerSecond = double(width > 0 ? width : 0) * double(height > 0 ? height : 0) * fps;
    int wanted = 1;
    while (wanted < kMostThreads && pixelsPerSecond > wanted * kPixelsPerSecondPerThread) {
        ++wanted;
    }
    const int most = processors < 1 ? 1 : processors > kMostThreads ? kMostThreads : processors;
    return wanted < most ? wanted : most;
}

CodecSettings DefaultCodecSettings() {
    CodecSettings s{};
    // veryfast at CRF 20 (bench/codec_bench.py, desktop frames with a key frame every second):
    // about 2 Mbit/s at 1366x768 and 15 frames per second with luma PSNR near 48 dB, so one-pixel
    // text strokes stay crisp; at equal bitrate 1.5-2 dB better than superfast for about 10% more
    // time, and 1080p still codes at about 100 frames per second on four threads. CRF 23 saves only
    // a tenth of the bits (key frames of text dominate) but loses about 3 dB.
    s.preset = 2;
    s.rateControl = RateControl::constantQuality;
    s.crfTenths = 200;
    s.qp = 20;
    s.bitrateKbps = 2000;
    s.zeroLatency = true;
    s.threads = 0;
    // Ten seconds at 30 frames per second; the recorder asks for a key frame every second anyway.
    s.keyIntMax = 300;
    s.matrix = ColourMatrix::bt709;
    s.fullRange = false;
    s.logLevel = 1;
    return s;
}

void WriteStateBlock(const CodecSettings& s, uint8_t* block) {
    using namespace state_offset;
    std::memset(block, 0, kStateBlockBytes);
    std::memcpy(block + magic, kMagic, sizeof kMagic);
    Put32(block + version, kStateBlockVersion);
    Put32(block + size, kStateBlockBytes);
    block[preset] = s.preset;
    block[rateControl] = uint8_t(s.rateControl);
    block[matrix] = uint8_t(s.matrix);
    block[fullRange] = s.fullRange ? 1 : 0;
    Put16(block + crfTenths, s.crfTenths);
    block[qp] = s.qp;
    Put32(block + bitrateKbps, s.bitrateKbps);
    Put32(block + vbvMaxKbps, s.vbvMaxKbps);
    block[zeroLatency] = s.zeroLatency ? 1 : 0;
    block[threads] = s.threads;
    Put16(block + keyIntMax, s.keyIntMax);
    Put32(block + vbvBufferKbit, s.vbvBufferKbit);
    std::memcpy(block + extraOptions, s.extraOptions, sizeof s.extraOptions);
    block[extraOptions + sizeof s.extraOptions - 1] = 0;
    block[logLevel] = s.logLevel;
}

bool ReadStateBlock(const uint8_t* block, size_t blockSize, CodecSettings* settings) {
    using namespace state_offset;
    if (block == nullptr || blockSize != kStateBlockBytes || std::memcmp(block + magic, kMagic, sizeof kMagic) != 0 ||
        Get32(block + version) != kStateBlockVersion || Get32(block + size) != kStateBlockBytes) {
        return false;
    }
    CodecSettings s{};
    s.preset = block[preset];
    s.rateControl = RateControl(block[rateControl]);
    s.matrix = ColourMatrix(block[matrix]);
    s.fullRange = block[fullRange] != 0;
    s.crfTenths = Get16(block + crfTenths);
    s.qp = block[qp];
    s.bitrateKbps = Get32(block + bitrateKbps);
    s.vbvMaxKbps = Get32(block + vbvMaxKbps);
    s.zeroLatency = block[zeroLatency] != 0;
    s.threads = block[threads];
    s.keyIntMax = Get16(block + keyIntMax);
    s.vbvBufferKbit = Get32(block + vbvBufferKbit);
    std::memcpy(s.extraOptions, block + extraOptions, sizeof s.extraOptions);
    s.logLevel = block[logLevel];
    if (!InRange(s)) {
        return false;
    }
    *settings = s;
    return true;
}
