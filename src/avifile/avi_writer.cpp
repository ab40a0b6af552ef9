// The AVI layout and its crash-safe update order (see avi_writer.h). Every in-place update is a
// write of at most one header record whose fields are 4-byte aligned, so a process killed
// between or during writes leaves each field either old or new, and every such mix is valid.
#include "avifile/avi_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace avi {

using namespace riff;

namespace {

// Fixed places of the first RIFF's headers: RIFF, LIST hdrl, avih, LIST odml with dmlh; the
// stream lists follow from kHdrlStart on, then a JUNK reserve up to the first 'movi'.
constexpr uint64_t kHdrlSizePos = 16;
// Sizes of RIFF lists count from the type word onwards. The hdrl list starts at 12, its size field
// is at 16 and its type word here at 20, so the size to store is the end of the headers minus 20.
constexpr uint64_t kHdrlDataPos = 20;
constexpr uint64_t kAvihPos = 32;
// From the main header's data at 32: 56 bytes of it end at 88, a 12-byte list header reaches 100
// and an 8-byte chunk header reaches 108.
constexpr uint64_t kDmlhPos = 108;
constexpr uint64_t kHdrlStart = kDmlhPos + sizeof(ExtendedHeader);
static_assert(kHdrlStart == 356);

constexpr uint32_t kStrlHeadBytes = sizeof(ListHeader) + sizeof(ChunkHeader) + sizeof(StreamHeader);

// Builds a chunk id from a stream number in two decimal digits: 7 with 'w' and 'b' gives "07wb".
// The number must be below 100, which SetFormat makes sure of.
uint32_t Digits(int n, char c, char d) {
    return FourCC(char('0' + n / 10), char('0' + n % 10), c, d);
}

// Gives 0 when the bytes are too short. The copy avoids an unaligned read through a cast pointer.
uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t v = 0;
    if (bytes.size() >= offset + 4) {
        std::memcpy(&v, bytes.data() + offset, 4);
    }
    return v;
}

// Copies the object's memory as it is, so T must have exactly the layout of the file record, with
// no padding inside.
template <typename T> void Append(std::vector<uint8_t>& out, const T& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

void AppendChunkHeader(std::vector<uint8_t>& out, uint32_t id, uint32_t size) {
    Append(out, ChunkHeader{id, size});
}

} // namespace

const char* StatusText(Status status) {
    switch (status) {
    case Status::ok:
        return "ok";
    case Status::badArgument:
        return "bad argument";
    case Status::outOfOrder:
        return "position at or before the last written one";
    case Status::noFormat:
        return "stream has no format";
    case Status::formatMismatch:
        return "stream already has another format";
    case Status::headerFull:
        return "no room for another stream";
    case Status::indexFull:
        return "stream index full";
    case Status::writeFailed:
        return "write to the file failed";
    case Status::finished:
        return "file already finished";
    }
    return "?";
}

Writer::Writer(ByteSink& sink, const Limits& limits) : m_sink(sink), m_limits(limits) {
    // With at most 2 GiB asked for per RIFF, the offsets and sizes kept inside one stay within 32
    // bits.
    m_limits.riffBytes = std::clamp<uint64_t>(m_limits.riffBytes, 4096, uint64_t(2) << 30);
    // Clearing the low bit keeps the first 'movi' on an even offset, as RIFF chunks need: 4097
    // becomes 4096. The minimum of 1024 leaves room for the fixed headers, which end at 356, and
    // the JUNK after them.
    m_limits.headerBytes = std::clamp<uint32_t>(m_limits.headerBytes & ~1u, 1024, 1u << 20);
    m_limits.superIndexEntries = std::max<uint32_t>(m_limits.superIndexEntries, 1);
    // At least one entry per index chunk, so that a new chunk can always take a pending entry and
    // WriteSlots makes progress.
    m_limits.firstIndexEntries = std::max<uint32_t>(m_limits.firstIndexEntries, 1);
    m_limits.largestIndexEntries = std::max(m_limits.largestIndexEntries, m_limits.firstIndexEntries);
}

Writer::Stream* Writer::Find(int stream) {
    return stream >= 0 && size_t(stream) < m_streams.size() ? &m_streams[size_t(stream)] : nullptr;
}

const Writer::Stream* Writer::Find(int stream) const {
    return stream >= 0 && size_t(stream) < m_streams.size() ? &m_streams[size_t(stream)] : nullptr;
}

// The number stays negative until SetFormat has put the stream's header into the file.
bool Writer::HasFormat(int stream) const {
    const Stream* s = Find(stream);
    return s && s->number >= 0;
}

int64_t Writer::StreamLength(int stream) const {
    const Stream* s = Find(stream);
    return s ? s->length : 0;
}

int64_t Writer::NextPosition(int stream) const {
    const Stream* s = Find(stream);
    return s ? s->nextPosition : 0;
}

// Picks the video stream with the lowest number, which is the first that was given its format. Its
// rate, size and length fill the main header.
const Writer::Stream* Writer::VideoStream() const {
    const Stream* best = nullptr;
    for (const Stream& s : m_streams) {
        if (s.number >= 0 && s.settings.type == kVids && (!best || s.number < best->number)) {
            best = &s;
        }
    }
    return best;
}

MainHeader Writer::MakeMainHeader() const {
    MainHeader h{};
    h.flags = kAvifTrustChunkType | kAvifIsInterleaved | (m_legacyIndexWritten ? kAvifHasIndex : 0);
    h.streams = uint32_t(m_numbered);
    for (const Stream& s : m_streams) {
        h.suggestedBufferSize = std::max(h.suggestedBufferSize, s.largestChunk);
    }
    if (const Stream* v = VideoStream()) {
        const StreamSettings& st = v->settings;
        // Half the rate is added so that the division rounds. For 30000/1001 this is 1001015000 /
        // 30000 = 33367, where plain division would give 33366.
        h.microSecPerFrame = uint32_t((uint64_t(1000000) * st.scale + st.rate / 2) / st.rate);
        // Counts the frames of the first RIFF alone; WriteHeaders stores the count over all RIFFs
        // in dmlh.
        h.totalFrames = uint32_t(v->firstRiffLength);
        h.width = ReadU32(v->format, 4);
        // The height in a BITMAPINFOHEADER is negative for a top-down picture, and the main header
        // takes the plain size.
        h.height = uint32_t(std::abs(int32_t(ReadU32(v->format, 8))));
        if (v->length > 0) {
            // Average over the recording so far: what a reader must sustain to keep up.
            uint64_t seconds1000 = uint64_t(v->length) * st.scale * 1000 / st.rate;
            // The length is in milliseconds. It can come out as 0 for a very short stream at a
            // high rate, and it is the divisor below.
            if (seconds1000 > 0) {
                // For example 300 frames at 30 a second last 10000 ms, and 5000000 bytes in that
                // time give 500000 bytes a second.
                h.maxBytesPerSec = uint32_t(std::min<uint64_t>(m_dataBytes * 1000 / seconds1000, 0xFFFFFFFFu));
            }
        }
    }
    return h;
}

// Rebuilt from the stream's state each time. The zero initialisation matters, because WriteHeaders
// compares the whole record with memcmp to see whether it changed.
StreamHeader Writer::MakeStreamHeader(const Stream& s) const {
    const StreamSettings& st = s.settings;
    StreamHeader h{};
    h.fccType = st.type;
    h.fccHandler = st.handler;
    h.flags = st.flags;
    h.priority = st.priority;
    h.language = st.language;
    h.initialFrames = st.initialFrames;
    h.scale = st.scale;
    h.rate = st.rate;
    h.start = st.start;
    // Held at the largest 32-bit value when a stream grows longer, so that the count does not wrap
    // to a small one.
    h.length = uint32_t(std::min<int64_t>(s.length, 0xFFFFFFFF));
    h.suggestedBufferSize = s.largestChunk;
    h.quality = st.quality;
    h.sampleSize = st.sampleSize;
    std::memcpy(h.frame, st.frame, sizeof(h.frame));
    return h;
}

// Builds the headers, the reserve and an empty 'movi' in memory and appends them in one call. The
// state is set only after that succeeds, so a failed Start leaves the writer not started.
Status Writer::Start() {
    if (m_started) {
        return Status::badArgument;
    }
    const uint32_t movi = m_limits.headerBytes;
    std::vector<uint8_t> head;
    head.reserve(movi + sizeof(ListHeader));
    // The file ends at movi + 12 once the 'movi' list header is added, and the RIFF size leaves
    // out its own first 8 bytes, hence movi + 4.
    Append(head, ListHeader{kRiff, movi + 4, kAvi});
    Append(head, ListHeader{kList, uint32_t(kHdrlStart - kHdrlDataPos), kHdrl});
    AppendChunkHeader(head, kAvih, sizeof(MainHeader));
    m_mainOnDisk = MakeMainHeader();
    Append(head, m_mainOnDisk);
    Append(head, ListHeader{kList, 4 + sizeof(ChunkHeader) + sizeof(ExtendedHeader), kOdml});
    AppendChunkHeader(head, kDmlh, sizeof(ExtendedHeader));
    Append(head, ExtendedHeader{});
    // Fills the space up to 'movi'. With a header area of 1024 bytes the JUNK holds 1024 - 356 - 8
    // = 660 bytes, from which SetFormat later takes room for the stream lists.
    AppendChunkHeader(head, kJunk, uint32_t(movi - kHdrlStart - sizeof(ChunkHeader)));
    head.resize(movi, 0);
    Append(head, ListHeader{kList, 4, kMovi});
    if (!PutAtEnd(head.data(), head.size())) {
        return Status::writeFailed;
    }
    m_started = true;
    m_hdrlEnd = kHdrlStart;
    m_riffStart = 0;
    m_moviPos = movi;
    m_appendPos = head.size();
    m_riffSizeOnDisk = movi + 4;
    m_moviSizeOnDisk = 4;
    m_riffCount = 1;
    m_riffOpen = true;
    return Status::ok;
}

Status Writer::AddStream(const StreamSettings& settings, int* stream) {
    if (!stream) {
        return Status::badArgument;
    }
    if (!m_started || m_finished) {
        return m_finished ? Status::finished : Status::badArgument;
    }
    // Rate and scale are divisors in the header calculations and for readers, so neither may be
    // zero.
    if ((settings.type != kVids && settings.type != kAuds) || settings.rate == 0 || settings.scale == 0) {
        return Status::badArgument;
    }
    if (settings.type == kVids && settings.sampleSize != 0) {
        return Status::badArgument;
    }
    // Nothing is written yet. The stream gets its number and its header in SetFormat, so the
    // numbers in the file follow the order of the formats and not that of these calls.
    Stream s;
    s.settings = settings;
    m_streams.push_back(std::move(s));
    *stream = int(m_streams.size() - 1);
    return Status::ok;
}

Status Writer::SetFormat(int stream, const void* format, size_t bytes) {
    Stream* s = Find(stream);
    if (!m_started || !s || !format) {
        return Status::badArgument;
    }
    if (m_finished) {
        return Status::finished;
    }
    const auto* f = static_cast<const uint8_t*>(format);
    if (s->number >= 0) {
        // Setting the same format again is harmless. Another one is refused, because the header is
        // laid out and chunks may already depend on it.
        bool same = s->format.size() == bytes && std::memcmp(s->format.data(), f, bytes) == 0;
        return same ? Status::ok : Status::formatMismatch;
    }
    // A BITMAPINFOHEADER for video, at least a WAVEFORMAT for sound.
    const size_t smallest = s->settings.type == kVids ? 40 : 14;
    if (bytes < smallest || bytes > 65536) {
        return Status::badArgument;
    }
    // Chunk ids have two decimal digits for the stream, so 99 is the highest number.
    if (m_numbered >= 100) {
        return Status::headerFull;
    }
    const int number = m_numbered;
    const uint32_t cap = m_limits.superIndexEntries;
    std::vector<uint8_t> fmt(f, f + bytes);

    // LIST strl: strh, strf, a JUNK that puts the super index entries on 8-byte boundaries,
    // indx, and strn when the stream has a name.
    std::vector<uint8_t> strl;
    Append(strl, ListHeader{kList, 0, kStrl});
    AppendChunkHeader(strl, kStrh, sizeof(StreamHeader));
    s->length = 0;
    StreamHeader strh = MakeStreamHeader(*s);
    Append(strl, strh);
    AppendChunkHeader(strl, kStrf, uint32_t(bytes));
    strl.insert(strl.end(), fmt.begin(), fmt.end());
    // RIFF chunks start on even offsets. The padding byte is not part of the size in the chunk
    // header.
    if (bytes & 1) {
        strl.push_back(0);
    }
    uint32_t misalign = uint32_t((m_hdrlEnd + strl.size()) % 8);
    if (misalign != 0) {
        // A JUNK header is itself 8 bytes and does not change the remainder: with a remainder of
        // 4, the pad of 4 makes 12 bytes and ends on a multiple of 8. The 32 bytes ahead of the
        // first index entry keep that alignment.
        uint32_t pad = 8 - misalign;
        AppendChunkHeader(strl, kJunk, pad);
        strl.resize(strl.size() + pad, 0);
    }
    const uint64_t indxPos = m_hdrlEnd + strl.size();
    uint32_t chunkId;
    if (s->settings.type == kVids) {
        chunkId = Digits(number, 'd', ReadU32(fmt, 16) == 0 ? 'b' : 'c'); // 'db' uncompressed
    } else {
        chunkId = Digits(number, 'w', 'b');
    }
    // The super index is reserved at full size with a use count of 0. Commit fills its entries in
    // place, so the headers do not have to move later.
    AppendChunkHeader(strl, kIndx, uint32_t(sizeof(SuperIndexHeader) + sizeof(SuperIndexEntry) * cap));
    Append(strl, SuperIndexHeader{4, 0, kIndexOfIndexes, 0, chunkId, {0, 0, 0}});
    strl.resize(strl.size() + sizeof(SuperIndexEntry) * cap, 0);
    if (!s->settings.name.empty()) {
        const std::string& name = s->settings.name;
        // The name is cut to 255 bytes and n counts the terminating zero: "Video" gives 6 and
        // needs no padding, while a name of 4 bytes gives 5 and gets one.
        uint32_t n = uint32_t(std::min<size_t>(name.size(), 255) + 1);
        AppendChunkHeader(strl, kStrn, n);
        strl.insert(strl.end(), name.begin(), name.begin() + (n - 1));
        strl.push_back(0);
        if (n & 1) {
            strl.push_back(0);
        }
    }
    // The list header was written with size 0, since the size is known only now that the contents
    // are complete.
    uint32_t listSize = uint32_t(strl.size() - 8);
    std::memcpy(strl.data() + 4, &listSize, 4);

    const uint64_t end = m_hdrlEnd + strl.size();
    // Checked before the first write, so a stream that does not fit leaves the file's headers
    // untouched. The 8 bytes kept back hold the header of the JUNK that remains.
    if (end + sizeof(ChunkHeader) > m_limits.headerBytes) {
        return Status::headerFull;
    }
    // The new JUNK first and the strl body inside the old JUNK, then the strl's own header in
    // one small write: until then readers see the old reserve.
    ChunkHeader junk{kJunk, uint32_t(m_limits.headerBytes - end - sizeof(ChunkHeader))};
    if (!Put(end, &junk, sizeof(junk)) || !Put(m_hdrlEnd + 8, strl.data() + 8, strl.size() - 8) ||
        !Put(m_hdrlEnd, strl.data(), 8) || !PutU32(kHdrlSizePos, uint32_t(end - kHdrlDataPos))) {
        return Status::writeFailed;
    }
    // Set only once the header is on disk. After a failed write the stream still has no number and
    // m_hdrlEnd has not moved, so another try writes to the same place.
    s->number = number;
    s->format = std::move(fmt);
    s->chunkId = chunkId;
    s->indexId = FourCC('i', 'x', char('0' + number / 10), char('0' + number % 10));
    s->strhPos = m_hdrlEnd + sizeof(ListHeader) + sizeof(ChunkHeader);
    s->indxPos = indxPos;
    s->headerOnDisk = strh;
    s->nextSlotCapacity = m_limits.firstIndexEntries;
    m_hdrlEnd = end;
    ++m_numbered;
    m_dirty = true;
    return WriteHeaders();
}

// Estimates the bytes that indexing will still take in this RIFF: one more index chunk for each
// numbered stream and, in the first RIFF, the legacy index. With 999 legacy entries and one new,
// that last part is 8 + 1000 * 16 = 16008 bytes.
uint64_t Writer::IndexReserve(uint32_t newEntries) const {
    uint64_t bytes = 0;
    for (const Stream& s : m_streams) {
        if (s.number >= 0) {
            bytes += sizeof(ChunkHeader) + sizeof(StandardIndexHeader) +
                     uint64_t(s.nextSlotCapacity) * sizeof(StandardIndexEntry);
        }
    }
    if (m_riffCount == 1) {
        bytes += sizeof(ChunkHeader) + (m_legacyIndex.size() + newEntries) * sizeof(LegacyIndexEntry);
    }
    return bytes;
}

// Checks the call, changes to a new RIFF if this one is full, reserves index room and then appends
// the data. Positions and counts are recorded last, so a refused or failed chunk is not indexed.
Status Writer::Write(int stream, int64_t position, const void* data, uint32_t bytes, bool keyFrame) {
    Stream* s = Find(stream);
    if (!m_started || !s || (bytes > 0 && !data)) {
        return Status::badArgument;
    }
    if (m_finished) {
        return Status::finished;
    }
    if (s->number < 0) {
        return Status::noFormat;
    }
    if (bytes > m_limits.largestChunk) {
        return Status::badArgument;
    }
    const uint32_t sampleSize = s->settings.sampleSize;
    int64_t gap = 0;
    if (sampleSize > 0) {
        if (bytes % sampleSize != 0) {
            return Status::badArgument;
        }
        if (bytes == 0) {
            return Status::ok;
        }
        // The chunks of a stream with fixed-size samples are all marked as key frames, whatever
        // the caller passed.
        keyFrame = true;
    } else {
        if (position < 0) {
            return Status::badArgument;
        }
        if (position < s->nextPosition) {
            return Status::outOfOrder;
        }
        // The number of skipped positions. With 10 expected next and 13 given, the gap is 3, and
        // four entries are needed: three empty frames and this one.
        gap = position - s->nextPosition;
        if (gap > int64_t(m_limits.largestGap)) {
            return Status::badArgument;
        }
    }
    const uint32_t entries = uint32_t(gap) + 1;
    // No further index chunk can be listed in the super index, so the pending and the new entries
    // must fit into the last one. The test comes before any data is written, so that no chunk is
    // stored that cannot be indexed.
    if (s->slotsMade >= m_limits.superIndexEntries) {
        const IndexSlot& open = s->slots.empty() ? IndexSlot{} : s->slots.back();
        if (s->pending.size() + entries > open.capacity - open.written) {
            return Status::indexFull;
        }
    }
    // For a gap of 3 and 1001 bytes of data this is 24 + 8 + 1001 + 1 = 1034.
    const uint64_t chunkBytes = gap * sizeof(ChunkHeader) + sizeof(ChunkHeader) + bytes + (bytes & 1);

    // A RIFF without chunks is not closed here. Otherwise a chunk larger than the limit would just
    // move from one empty RIFF to the next.
    if (m_riffOpen && m_riffChunks > 0) {
        // The room still needed for indexes counts as used, so that they fit inside the limit when
        // the RIFF is closed.
        bool full = m_appendPos + chunkBytes + IndexReserve(entries) - m_riffStart > m_limits.riffBytes;
        bool legacyFull = m_riffCount == 1 && m_legacyIndex.size() + entries > m_limits.legacyIndexEntries;
        if (full || legacyFull) {
            Status st = CloseRiff();
            if (st != Status::ok) {
                return st;
            }
        }
    }
    if (!m_riffOpen) {
        Status st = OpenRiff();
        if (st != Status::ok) {
            return st;
        }
    }
    // Comes before the data, so the index space is already in the file if the disk fills up later.
    // It can move m_appendPos, so chunk positions must not be taken before this point.
    Status reserved = ReserveIndexRoom(*s, entries);
    if (reserved != Status::ok) {
        return reserved;
    }

    std::vector<ChunkHeader> empties(size_t(gap), ChunkHeader{s->chunkId, 0});
    ChunkHeader header{s->chunkId, bytes};
    const uint8_t pad = 0;
    ByteSpan spans[4];
    size_t count = 0;
    if (gap > 0) {
        spans[count++] = {empties.data(), empties.size() * sizeof(ChunkHeader)};
    }
    spans[count++] = {&header, sizeof(header)};
    if (bytes > 0) {
        spans[count++] = {data, bytes};
    }
    if (bytes & 1) {
        spans[count++] = {&pad, 1};
    }
    // The empty frames, the header, the data and the padding go out in one call, so a failure cuts
    // all of them off together and leaves the recorded state matching the file.
    if (!PutAtEnd(spans, count)) {
        return Status::writeFailed;
    }

    const bool firstRiff = m_riffCount == 1;
    const uint32_t duration = sampleSize > 0 ? bytes / sampleSize : 1;
    auto record = [&](uint64_t pos, uint32_t size, bool key, uint32_t dur) {
        s->pending.push_back({pos, size, key, dur});
        if (firstRiff) {
            // Legacy offsets count from the type word of 'movi'. A chunk directly behind the
            // 12-byte list header would have offset 4.
            m_legacyIndex.push_back({s->chunkId, key ? kIndexKeyFrame : 0, uint32_t(pos - (m_moviPos + 8)), size});
        }
    };
    for (int64_t i = 0; i < gap; ++i) {
        record(m_appendPos + uint64_t(i) * sizeof(ChunkHeader), 0, false, 1);
    }
    record(m_appendPos + uint64_t(gap) * sizeof(ChunkHeader), bytes, keyFrame, duration);
    m_appendPos += chunkBytes;
    m_riffChunks += entries;
    s->riffEntries += entries;
    m_dataBytes += bytes;
    s->length += gap + duration;
    // With a sample size the next position is simply the total so far. For the others it is the
    // position just written plus one.
    s->nextPosition = sampleSize > 0 ? s->length : position + 1;
    if (firstRiff) {
        s->firstRiffLength = s->length;
    }
    s->largestChunk = std::max(s->largestChunk, bytes);
    m_dirty = true;
    return Status::ok;
}

Status Writer::AddSlot(Stream& s, uint32_t capacity, const std::vector<StandardIndexEntry>& entries,
                       uint32_t duration) {
    if (s.slotsMade >= m_limits.superIndexEntries) {
        return Status::indexFull;
    }
    // The whole capacity is written now, so later entries land in space the file owns.
    const uint32_t n = uint32_t(entries.size());
    std::vector<uint8_t> chunk;
    // 32 is the 8-byte chunk header plus the 24-byte index header, and every entry takes 8 bytes.
    // The same numbers give the places written to in WriteSlots and Commit.
    chunk.reserve(32 + size_t(capacity) * 8);
    AppendChunkHeader(chunk, s.indexId, uint32_t(sizeof(StandardIndexHeader) + capacity * 8));
    // The RIFF's start is the base offset that a reader adds to each entry, which lets the entries
    // stay 32 bits wide in a file beyond 4 GiB.
    Append(chunk, StandardIndexHeader{2, 0, kIndexOfChunks, n, s.chunkId, m_riffStart, 0});
    for (const StandardIndexEntry& e : entries) {
        Append(chunk, e);
    }
    chunk.resize(32 + size_t(capacity) * 8, 0);
    if (!PutAtEnd(chunk.data(), chunk.size())) {
        return Status::writeFailed;
    }
    // The -1 says that no super index entry points here yet; Commit assigns one once the slot
    // holds entries.
    s.slots.push_back({m_appendPos, capacity, n, n, duration, -1, 0});
    m_appendPos += chunk.size();
    ++s.slotsMade;
    // Doubling keeps the number of index chunks small in a long recording, and the limit bounds
    // the space reserved at one time.
    s.nextSlotCapacity = std::min(capacity * 2, m_limits.largestIndexEntries);
    return Status::ok;
}

Status Writer::ReserveIndexRoom(Stream& s, uint32_t entries) {
    auto freeRoom = [&s] {
        return s.slots.empty() ? uint64_t(0) : uint64_t(s.slots.back().capacity - s.slots.back().written);
    };
    // Pending entries already have a claim on the free room. With capacity 100, 60 written and 30
    // pending, 10 more entries fit and 11 do not.
    if (s.pending.size() + entries <= freeRoom()) {
        return Status::ok;
    }
    // The pending entries into the room they have, then a new chunk for the ones to come.
    Status st = WriteSlots(s);
    // WriteSlots has emptied the pending list, perhaps into a new chunk with room to spare, so
    // only the new entries count now.
    if (st != Status::ok || entries <= freeRoom()) {
        return st;
    }
    // A pause longer than the largest chunk holds is indexed at the next commit as before.
    const uint32_t capacity = std::max(s.nextSlotCapacity, std::min(entries, m_limits.largestIndexEntries));
    return AddSlot(s, capacity, {}, 0);
}

bool Writer::PutAtEnd(const ByteSpan* spans, size_t count) {
    if (m_sink.WriteAt(m_appendPos, spans, count)) {
        return true;
    }
    // Cuts off whatever part of the write reached the file. m_appendPos is advanced by the callers
    // after success, so it still marks the old end.
    m_sink.Truncate(m_appendPos);
    return false;
}

// Moves pending entries into the open index chunk and then into new ones until none is left.
// Entries are removed after their write succeeded, so the next call takes up those that failed.
Status Writer::WriteSlots(Stream& s) {
    std::vector<StandardIndexEntry> entries;
    while (!s.pending.empty()) {
        IndexSlot* open = s.slots.empty() ? nullptr : &s.slots.back();
        // A new slot is also started when the open one's total duration would no longer fit in 32
        // bits, the width of that field in the super index.
        const bool newSlot = !open || open->written == open->capacity ||
                             uint64_t(open->duration) + s.pending.front().duration > 0xFFFFFFFFu;
        uint32_t room = newSlot ? s.nextSlotCapacity : open->capacity - open->written;
        uint64_t duration = newSlot ? 0 : open->duration;
        entries.clear();
        for (const PendingEntry& e : s.pending) {
            if (entries.size() == room || duration + e.duration > 0xFFFFFFFFu) {
                break;
            }
            uint32_t size = e.bytes | (e.keyFrame ? 0 : kDeltaFrameBit);
            // The offset points at the chunk's data, past its 8-byte header, and counts from the
            // current RIFF. Pending entries must therefore be written before m_riffStart changes,
            // which the Commit in CloseRiff does.
            entries.push_back({uint32_t(e.chunkPos + sizeof(ChunkHeader) - m_riffStart), size});
            duration += e.duration;
        }
        const uint32_t n = uint32_t(entries.size());
        if (newSlot) {
            Status st = AddSlot(s, room, entries, uint32_t(duration));
            if (st != Status::ok) {
                return st;
            }
        } else {
            // Lands behind the entries already there: with 10 written, at 32 + 80 = 112 bytes into
            // the chunk.
            if (!Put(open->pos + 32 + uint64_t(open->written) * 8, entries.data(), n * sizeof(StandardIndexEntry))) {
                return Status::writeFailed;
            }
            open->written += n;
            open->duration = uint32_t(duration);
        }
        s.pending.erase(s.pending.begin(), s.pending.begin() + n);
    }
    return Status::ok;
}

// Compares freshly built headers with copies of what is on disk and writes those that differ. A
// copy is updated after its write succeeded, so a failed header is written again next time.
Status Writer::WriteHeaders() {
    for (Stream& s : m_streams) {
        if (s.number < 0) {
            continue;
        }
        StreamHeader h = MakeStreamHeader(s);
        if (std::memcmp(&h, &s.headerOnDisk, sizeof(h)) != 0) {
            if (!Put(s.strhPos, &h, sizeof(h))) {
                return Status::writeFailed;
            }
            s.headerOnDisk = h;
        }
    }
    MainHeader m = MakeMainHeader();
    if (std::memcmp(&m, &m_mainOnDisk, sizeof(m)) != 0) {
        if (!Put(kAvihPos, &m, sizeof(m))) {
            return Status::writeFailed;
        }
        m_mainOnDisk = m;
    }
    const Stream* v = VideoStream();
    uint32_t total = v ? uint32_t(std::min<int64_t>(v->length, 0xFFFFFFFF)) : 0;
    if (total != m_totalFramesOnDisk) {
        if (!PutU32(kDmlhPos, total)) {
            return Status::writeFailed;
        }
        m_totalFramesOnDisk = total;
    }
    return Status::ok;
}

// Each step makes visible only what the earlier ones have put in place, so the steps must keep
// their order. The remembered on-disk values change after each successful write, so a commit after
// a failed one goes on with what is still missing.
Status Writer::Commit() {
    if (!m_started) {
        return Status::badArgument;
    }
    if (m_finished) {
        return Status::ok;
    }
    // 1. Index entries into free room of the standard index chunks (new chunks go past the
    //    declared end), invisible until the counts below say so.
    for (Stream& s : m_streams) {
        if (s.number >= 0) {
            Status st = WriteSlots(s);
            if (st != Status::ok) {
                return st;
            }
        }
    }
    // 2. The sizes of the open RIFF and its 'movi' take in every chunk written so far.
    if (m_riffOpen) {
        uint32_t riffSize = uint32_t(m_appendPos - m_riffStart - 8);
        if (riffSize != m_riffSizeOnDisk) {
            if (!PutU32(m_riffStart + 4, riffSize)) {
                return Status::writeFailed;
            }
            m_riffSizeOnDisk = riffSize;
        }
        uint32_t moviSize = uint32_t(m_appendPos - m_moviPos - 8);
        if (moviSize != m_moviSizeOnDisk) {
            if (!PutU32(m_moviPos + 4, moviSize)) {
                return Status::writeFailed;
            }
            m_moviSizeOnDisk = moviSize;
        }
    }
    // 3. Entry counts of the standard indexes, then the super index entries that point at them.
    for (Stream& s : m_streams) {
        for (IndexSlot& slot : s.slots) {
            if (slot.inUse != slot.written) {
                // The count of entries in use lies 4 bytes into the index header, which follows
                // the 8-byte chunk header.
                if (!PutU32(slot.pos + 12, slot.written)) {
                    return Status::writeFailed;
                }
                slot.inUse = slot.written;
            }
        }
        for (IndexSlot& slot : s.slots) {
            if (slot.written == 0) {
                continue; // reserved ahead of its first chunk
            }
            // Entries are 16 bytes wide and start 32 bytes into the super index: with two in use,
            // the next goes to 32 + 32 = 64.
            const uint64_t entryPos = s.indxPos + 32 + uint64_t(sizeof(SuperIndexEntry)) * s.superInUse;
            if (slot.superEntry < 0) {
                SuperIndexEntry e{slot.pos, 32 + slot.capacity * 8, slot.duration};
                // The entry is written before the count that reveals it, and the || keeps that
                // order. If the second write fails, the entry stays hidden and is written again at
                // the same place.
                if (!Put(entryPos, &e, sizeof(e)) || !PutU32(s.indxPos + 12, s.superInUse + 1)) {
                    return Status::writeFailed;
                }
                slot.superEntry = int(s.superInUse++);
                slot.listedDuration = slot.duration;
            } else if (slot.listedDuration != slot.duration) {
                // A slot that was listed while partly filled gains duration as entries are added.
                // The field follows the 8-byte position and the 4-byte size, hence the 12.
                uint64_t pos = s.indxPos + 32 + uint64_t(sizeof(SuperIndexEntry)) * uint64_t(slot.superEntry) + 12;
                if (!PutU32(pos, slot.duration)) {
                    return Status::writeFailed;
                }
                slot.listedDuration = slot.duration;
            }
        }
    }
    // 4. Lengths, largest chunks and frame counts.
    Status st = WriteHeaders();
    // Cleared only when all steps succeeded, so HasUncommitted can go on reporting work after a
    // failure.
    if (st == Status::ok) {
        m_dirty = false;
    }
    return st;
}

// Appends a further RIFF with an empty 'movi'. Its size of 16 is the 24 bytes of the two list
// headers without the first 8. The old RIFF must have been committed, since the state that
// describes it is overwritten here.
Status Writer::OpenRiff() {
    struct {
        ListHeader riff;
        ListHeader movi;
    } head{{kRiff, 16, kAvix}, {kList, 4, kMovi}};
    static_assert(sizeof(head) == 24);
    if (!PutAtEnd(&head, sizeof(head))) {
        return Status::writeFailed;
    }
    m_riffStart = m_appendPos;
    m_moviPos = m_appendPos + sizeof(ListHeader);
    m_appendPos += sizeof(head);
    m_riffSizeOnDisk = 16;
    m_moviSizeOnDisk = 4;
    m_riffChunks = 0;
    ++m_riffCount;
    m_riffOpen = true;
    for (Stream& s : m_streams) {
        // A stream that wrote nothing in the last RIFF keeps its capacity. One with 800 entries
        // gets 800 + 100 = 900, within the limits.
        if (s.riffEntries > 0) {
            // What the last RIFF needed and an eighth more, so that one chunk usually does.
            s.nextSlotCapacity =
                std::clamp(s.riffEntries + s.riffEntries / 8, m_limits.firstIndexEntries, m_limits.largestIndexEntries);
        }
        s.riffEntries = 0;
    }
    return Status::ok;
}

Status Writer::CloseRiff() {
    Status st = Commit();
    if (st != Status::ok) {
        return st;
    }
    // The flag keeps a repeated finish from appending the legacy index a second time.
    if (m_riffCount == 1 && !m_legacyIndexWritten) {
        // idx1 goes past the RIFF's end, then one size write takes it in.
        ChunkHeader header{kIdx1, uint32_t(m_legacyIndex.size() * sizeof(LegacyIndexEntry))};
        ByteSpan spans[2] = {{&header, sizeof(header)}, {m_legacyIndex.data(), header.size}};
        const uint64_t end = m_appendPos + sizeof(header) + header.size;
        if (!PutAtEnd(spans, header.size > 0 ? 2 : 1)) {
            return Status::writeFailed;
        }
        if (!PutU32(m_riffStart + 4, uint32_t(end - m_riffStart - 8))) {
            // The index lies beyond the declared end of the RIFF and m_appendPos has not moved, so
            // cutting it off restores the state before it.
            m_sink.Truncate(m_appendPos);
            return Status::writeFailed;
        }
        m_appendPos = end;
        m_riffSizeOnDisk = uint32_t(end - m_riffStart - 8);
        m_legacyIndexWritten = true;
        // Swapping with an empty vector gives the memory back, which clear would keep allocated.
        std::vector<riff::LegacyIndexEntry>().swap(m_legacyIndex);
        st = WriteHeaders(); // the main header now announces the index
    }
    for (Stream& s : m_streams) {
        // Slots belong to the RIFF just closed and are fully listed by now. Without them the next
        // write has to start an index chunk in the new RIFF; slotsMade and superInUse go on
        // counting across RIFFs.
        s.slots.clear();
    }
    m_riffOpen = false;
    return st;
}

Status Writer::Finish() {
    if (!m_started) {
        return Status::badArgument;
    }
    if (m_finished) {
        return Status::ok;
    }
    // No RIFF is open when an earlier close succeeded but opening the next one or the final
    // truncation failed; then Commit is enough to write what is outstanding.
    Status st = m_riffOpen ? CloseRiff() : Commit();
    // Also after a failure: every state the steps above leave is a valid file, and nothing past
    // its last whole chunk may stay behind.
    if (!m_sink.Truncate(m_appendPos) && st == Status::ok) {
        st = Status::writeFailed;
    }
    m_finished = st == Status::ok; // a failed finish may be tried again
    return st;
}

} // namespace avi
