// Writes one AVI file: a plain AVI 1.0 first RIFF with its legacy index, continued as OpenDML
// (further 'AVIX' RIFFs, super and standard indexes, the extended header). Crash-safe layout:
// data goes past the end that the headers declare, and Commit makes it part of the file in an
// order of small writes after each of which the file on disk is valid. Pure logic over a
// ByteSink; the Windows service (avi_file.cpp) adds locking, the codec and the commit timer.
#pragma once

#include "avifile/byte_sink.h"
#include "avifile/riff_layout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace avi {

enum class Status {
    ok,
    badArgument,    // a value the file cannot hold or a call out of place
    outOfOrder,     // a video write at or before the last written position
    noFormat,       // data before the stream's format
    formatMismatch, // a second, different format for a stream
    headerFull,     // no room left for another stream's headers
    indexFull,      // the stream's super index has no free entry
    writeFailed,    // the sink refused bytes (disk full, I/O error)
    finished,       // the file is complete; nothing more can be written
};

const char* StatusText(Status status);

struct StreamSettings {
    uint32_t type = 0; // riff::kVids or riff::kAuds
    uint32_t handler = 0;
    uint32_t flags = 0;
    uint16_t priority = 0;
    uint16_t language = 0;
    uint32_t initialFrames = 0;
    uint32_t scale = 1;
    uint32_t rate = 0;
    uint32_t start = 0;
    uint32_t quality = 0;
    uint32_t sampleSize = 0; // 0: one chunk per position (video); n: chunks hold whole n-byte samples
    int16_t frame[4] = {0, 0, 0, 0};
    std::string name;
};

struct Limits {
    // A RIFF is closed once it would grow past this; ffmpeg's own cap, and well inside the
    // 32-bit sizes and index offsets of a RIFF.
    uint64_t riffBytes = uint64_t(1) << 30;
    // Room ahead of the first 'movi' for the headers, so that streams created after the first
    // data still fit: about 5 KiB per stream with a 256-entry super index.
    uint32_t headerBytes = 24 * 1024;
    uint32_t superIndexEntries = 256;
    // Standard index chunks are reserved with room to grow in place. In the first RIFF their
    // capacity doubles from the first to the largest, so short files waste little; each later
    // RIFF starts an eighth above the count its predecessor needed, so long files need about one super entry
    // per RIFF and stream.
    // With 256 super entries of up to 65536 entries each, a stream holds at least 16 million
    // chunks: 300 hours at 15 frames a second.
    uint32_t firstIndexEntries = 128;
    uint32_t largestIndexEntries = 65536;
    // The legacy index is kept in memory until the first RIFF closes (16 bytes an entry).
    uint32_t legacyIndexEntries = 1u << 20;
    // A video write this far past the stream's end is taken as a bad position, not a pause.
    uint32_t largestGap = 1u << 20;
    uint32_t largestChunk = 256u << 20;
};

class Writer {
public:
    explicit Writer(ByteSink& sink, const Limits& limits = Limits());
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Lays down the empty file: headers, reserve and an empty 'movi'.
    Status Start();
    // A stream without a number yet; it gets the next number, and its headers in the file, when
    // its format is set.
    Status AddStream(const StreamSettings& settings, int* stream);
    Status SetFormat(int stream, const void* format, size_t bytes);
    // Video (sample size 0): one chunk at position; skipped positions become empty chunks that
    // are not key frames. Sampled streams: bytes whole samples appended at the stream's end,
    // position unused.
    Status Write(int stream, int64_t position, const void* data, uint32_t bytes, bool keyFrame);
    // Indexes what was written and brings every header up to date.
    Status Commit();
    // Final commit and the legacy index if the first RIFF is still open. A finish that fails (no
    // room for the legacy index) still leaves a valid file, cut after its last whole chunk.
    Status Finish();

    bool HasUncommitted() const { return m_dirty; }
    bool HasFormat(int stream) const;
    int64_t StreamLength(int stream) const; // positions (video) or samples
    int64_t NextPosition(int stream) const;
    uint64_t FileBytes() const { return m_appendPos; }
    int RiffCount() const { return m_riffCount; }

private:
    struct PendingEntry {
        uint64_t chunkPos;
        uint32_t bytes;
        bool keyFrame;
        uint32_t duration;
    };
    struct IndexSlot { // a standard index chunk of the open RIFF
        uint64_t pos;
        uint32_t capacity;
        uint32_t written;  // entries in the file
        uint32_t inUse;    // entriesInUse as the file says
        uint32_t duration; // of the written entries
        int superEntry;    // -1 until the super index lists it
        uint32_t listedDuration;
    };
    struct Stream {
        StreamSettings settings;
        int number = -1;
        std::vector<uint8_t> format;
        uint32_t chunkId = 0;
        uint32_t indexId = 0;
        uint64_t strhPos = 0;
        uint64_t indxPos = 0;
        int64_t length = 0;
        int64_t nextPosition = 0;
        int64_t firstRiffLength = 0;
        uint32_t largestChunk = 0;
        std::vector<PendingEntry> pending;
        std::vector<IndexSlot> slots;
        uint32_t nextSlotCapacity = 0;
        uint32_t riffEntries = 0; // in the open RIFF
        uint32_t slotsMade = 0;
        uint32_t superInUse = 0;
        riff::StreamHeader headerOnDisk{};
    };

    Status OpenRiff();
    Status CloseRiff();
    Status WriteSlots(Stream& s);
    Status AddSlot(Stream& s, uint32_t capacity, const std::vector<riff::StandardIndexEntry>& entries,
                   uint32_t duration);
    // Room in the open standard index chunk for the pending entries and `entries` more, made
    // before their data is written: a disk that fills up then never keeps from the index what
    // was written before.
    Status ReserveIndexRoom(Stream& s, uint32_t entries);
    // Appends at the end of the file. A failed append is cut off again: no part of it is ever
    // read as a chunk, and its space goes back to the disk.
    bool PutAtEnd(const ByteSpan* spans, size_t count);
    bool PutAtEnd(const void* data, size_t bytes) {
        ByteSpan span{data, bytes};
        return PutAtEnd(&span, 1);
    }
    Status WriteHeaders();
    bool Put(uint64_t offset, const void* data, size_t bytes) { return m_sink.WriteAt(offset, data, bytes); }
    bool PutU32(uint64_t offset, uint32_t value) { return Put(offset, &value, 4); }
    riff::MainHeader MakeMainHeader() const;
    riff::StreamHeader MakeStreamHeader(const Stream& s) const;
    const Stream* VideoStream() const;
    uint64_t IndexReserve(uint32_t newEntries) const;
    Stream* Find(int stream);
    const Stream* Find(int stream) const;

    ByteSink& m_sink;
    Limits m_limits;
    std::vector<Stream> m_streams;
    bool m_started = false;
    bool m_finished = false;
    bool m_dirty = false;
    int m_numbered = 0;
    int m_riffCount = 0;
    bool m_riffOpen = false;
    uint64_t m_riffStart = 0;
    uint64_t m_moviPos = 0; // the 'LIST' of the open RIFF's 'movi'
    uint64_t m_appendPos = 0;
    uint32_t m_riffSizeOnDisk = 0;
    uint32_t m_moviSizeOnDisk = 0;
    uint32_t m_riffChunks = 0; // data chunks in the open RIFF
    uint64_t m_hdrlEnd = 0;
    uint64_t m_dataBytes = 0;
    bool m_legacyIndexWritten = false;
    std::vector<riff::LegacyIndexEntry> m_legacyIndex;
    riff::MainHeader m_mainOnDisk{};
    uint32_t m_totalFramesOnDisk = 0;
};

} // namespace avi
