// The on-disk records of a RIFF AVI file with the OpenDML extension, as plain little-endian
// structs with their sizes and offsets checked at compile time. The writer (avi_writer.cpp) fills
// them; nothing here depends on <windows.h>, so the layout is tested natively.
#pragma once

#include <cstddef>
#include <cstdint>

namespace riff {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

constexpr uint32_t kRiff = FourCC('R', 'I', 'F', 'F');
constexpr uint32_t kList = FourCC('L', 'I', 'S', 'T');
constexpr uint32_t kJunk = FourCC('J', 'U', 'N', 'K');
constexpr uint32_t kAvi = FourCC('A', 'V', 'I', ' ');
constexpr uint32_t kAvix = FourCC('A', 'V', 'I', 'X');
constexpr uint32_t kHdrl = FourCC('h', 'd', 'r', 'l');
constexpr uint32_t kAvih = FourCC('a', 'v', 'i', 'h');
constexpr uint32_t kStrl = FourCC('s', 't', 'r', 'l');
constexpr uint32_t kStrh = FourCC('s', 't', 'r', 'h');
constexpr uint32_t kStrf = FourCC('s', 't', 'r', 'f');
constexpr uint32_t kStrn = FourCC('s', 't', 'r', 'n');
constexpr uint32_t kIndx = FourCC('i', 'n', 'd', 'x');
constexpr uint32_t kOdml = FourCC('o', 'd', 'm', 'l');
constexpr uint32_t kDmlh = FourCC('d', 'm', 'l', 'h');
constexpr uint32_t kMovi = FourCC('m', 'o', 'v', 'i');
constexpr uint32_t kIdx1 = FourCC('i', 'd', 'x', '1');
constexpr uint32_t kVids = FourCC('v', 'i', 'd', 's');
constexpr uint32_t kAuds = FourCC('a', 'u', 'd', 's');

// Main header flags (avih dwFlags) and legacy index flags.
constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifIsInterleaved = 0x100;
constexpr uint32_t kAvifTrustChunkType = 0x800;
constexpr uint32_t kIndexKeyFrame = 0x10;

// OpenDML index types and the flag of a standard index entry that marks a delta frame.
constexpr uint8_t kIndexOfIndexes = 0x00;
constexpr uint8_t kIndexOfChunks = 0x01;
constexpr uint32_t kDeltaFrameBit = 0x80000000u;

// Natural alignment gives every record its on-disk layout (checked below); only the standard
// index header, with its 64-bit base at offset 12, is packed.

struct ChunkHeader {
    uint32_t id;
    uint32_t size; // bytes after this header, without the pad byte of an odd size
};
static_assert(sizeof(ChunkHeader) == 8);

struct ListHeader {
    uint32_t id; // 'RIFF' or 'LIST'
    uint32_t size;
    uint32_t type;
};
static_assert(sizeof(ListHeader) == 12);

struct MainHeader { // 'avih'
    uint32_t microSecPerFrame;
    uint32_t maxBytesPerSec;
    uint32_t paddingGranularity;
    uint32_t flags;
    uint32_t totalFrames; // video frames in the first RIFF only; 'dmlh' holds the whole count
    uint32_t initialFrames;
    uint32_t streams;
    uint32_t suggestedBufferSize;
    uint32_t width;
    uint32_t height;
    uint32_t reserved[4];
};
static_assert(sizeof(MainHeader) == 56);
static_assert(offsetof(MainHeader, totalFrames) == 16);
static_assert(offsetof(MainHeader, width) == 32);

struct StreamHeader { // 'strh'
    uint32_t fccType;
    uint32_t fccHandler;
    uint32_t flags;
    uint16_t priority;
    uint16_t language;
    uint32_t initialFrames;
    uint32_t scale;
    uint32_t rate;
    uint32_t start;
    uint32_t length; // whole stream, over every RIFF
    uint32_t suggestedBufferSize;
    uint32_t quality;
    uint32_t sampleSize;
    int16_t frame[4]; // left, top, right, bottom
};
static_assert(sizeof(StreamHeader) == 56);
static_assert(offsetof(StreamHeader, scale) == 20);
static_assert(offsetof(StreamHeader, length) == 32);
static_assert(offsetof(StreamHeader, frame) == 48);

struct LegacyIndexEntry { // one entry of 'idx1'
    uint32_t chunkId;
    uint32_t flags;
    uint32_t offset; // of the chunk header, from the 'movi' tag
    uint32_t size;
};
static_assert(sizeof(LegacyIndexEntry) == 16);

struct SuperIndexHeader {   // 'indx' after its chunk header
    uint16_t longsPerEntry; // 4
    uint8_t indexSubType;
    uint8_t indexType; // kIndexOfIndexes
    uint32_t entriesInUse;
    uint32_t chunkId;
    uint32_t reserved[3];
};
static_assert(sizeof(SuperIndexHeader) == 24);
static_assert(offsetof(SuperIndexHeader, entriesInUse) == 4);

struct SuperIndexEntry {
    uint64_t offset; // of the standard index chunk's header
    uint32_t size;   // of that chunk, header included
    uint32_t duration;
};
static_assert(sizeof(SuperIndexEntry) == 16);
static_assert(offsetof(SuperIndexEntry, duration) == 12);

#pragma pack(push, 4)
struct StandardIndexHeader { // 'ix##' after its chunk header
    uint16_t longsPerEntry;  // 2
    uint8_t indexSubType;
    uint8_t indexType; // kIndexOfChunks
    uint32_t entriesInUse;
    uint32_t chunkId;
    uint64_t baseOffset;
    uint32_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(StandardIndexHeader) == 24);
static_assert(offsetof(StandardIndexHeader, baseOffset) == 12);

struct StandardIndexEntry {
    uint32_t offset; // of the chunk's data (past its header), from baseOffset
    uint32_t size;   // data bytes; kDeltaFrameBit set for a frame that is not a key frame
};
static_assert(sizeof(StandardIndexEntry) == 8);

struct ExtendedHeader { // 'dmlh'
    uint32_t totalFrames;
    uint32_t future[61];
};
static_assert(sizeof(ExtendedHeader) == 248);

} // namespace riff
