// Encoder settings of the x264vfw driver and their state block, the record that
// ICM_GETSTATE hands out and ICM_SETSTATE takes back (the recorder keeps it as the compressor's
// parameters). Pure data: no Windows or x264 types, so it is tested natively.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/bgr_to_i420.h"

enum class RateControl : uint8_t {
    constantQuality = 0, // x264 CRF: quality held, bitrate follows the content
    constantQp = 1,
    averageBitrate = 2,
};

// Every field that the driver acts on. Values are checked when a block is read; a block whose
// fields are out of range is not used.
struct CodecSettings {
    uint8_t preset; // index into x264's preset names: 0 ultrafast .. 9 placebo
    RateControl rateControl;
    uint16_t crfTenths;     // constant quality in tenths (200 = CRF 20.0), 0..510
    uint8_t qp;             // constant QP, 0..51
    uint32_t bitrateKbps;   // average bitrate, > 0 when used
    uint32_t vbvMaxKbps;    // peak rate cap, 0 = none
    uint32_t vbvBufferKbit; // buffer for the cap, 0 = one second of vbvMaxKbps
    bool zeroLatency;       // slices coded in parallel; off: one thread per frame
    uint8_t threads;        // 0 = from the pixels per second (ChooseSliceThreads)
    uint16_t keyIntMax;     // longest run of frames without an IDR frame, >= 1
    ColourMatrix matrix;
    bool fullRange;
    uint8_t logLevel;       // 0 silent, 1 errors, 2 warnings, 3 information and statistics
    char extraOptions[512]; // further x264 options "name=value:name=value", NUL-terminated
};

// The defaults, chosen for screen content at 8 to 30 frames per second (see bench/codec_bench.py).
CodecSettings DefaultCodecSettings();

// Slice threads when the settings leave the number to the driver: as few as keep the coding of a
// frame within about half a frame's time, from the pixels per second (rate / scale frames per
// second of width x height), at most one per processor and at most four.
int ChooseSliceThreads(int processors, int width, int height, uint32_t rate, uint32_t scale);

// State block layout, little-endian, kStateBlockBytes long:
//   0  char[4] magic "VXS1"        4  u32 version (1)        8  u32 block size (608)
//  12  u8  preset                  13 u8  rate control       14 u8 colour matrix   15 u8 full range
//  16  u16 CRF in tenths           18 u8  QP                 19 u8 reserved
//  20  u32 bitrate kbit/s          24 u32 peak rate kbit/s
//  28  u8  zero latency (the recorder sets 1)                29 u8 threads   30 u16 key frame interval limit
//  32  u32 peak buffer kbit        36..63 reserved (zero)
//  64  char[512] extra x264 options, NUL-terminated
// 576..603 reserved (zero)
// 604  u8  log level (the recorder sets 0: no log and no statistics)
// 605..607 reserved (zero)
constexpr size_t kStateBlockBytes = 608;
constexpr uint32_t kStateBlockVersion = 1;

namespace state_offset {
constexpr size_t magic = 0, version = 4, size = 8, preset = 12, rateControl = 13, matrix = 14, fullRange = 15,
                 crfTenths = 16, qp = 18, bitrateKbps = 20, vbvMaxKbps = 24, zeroLatency = 28, threads = 29,
                 keyIntMax = 30, vbvBufferKbit = 32, extraOptions = 64, logLevel = 604;
}

// Writes settings as a complete block of kStateBlockBytes bytes.
void WriteStateBlock(const CodecSettings& settings, uint8_t* block);

// Reads a block. Returns false, leaving *settings untouched, when the block has the wrong size,
// marker or version or a field out of range.
bool ReadStateBlock(const uint8_t* block, size_t size, CodecSettings* settings);
