// A strict reader of the tests' own for AVI files: walks the RIFF tree, checks that every chunk
// lies inside its parent with its pad byte, and resolves the legacy and OpenDML indexes to the
// chunks they name. Anything it dislikes goes to `errors`; the tests expect that list empty.
#pragma once

#include "avi_test_file.h"
#include "avifile/riff_layout.h"

#include <cstdio>
#include <string>
#include <vector>

namespace avitest {

// Position, size and key flag as an index states them. ResolveIndexes brings entries from both
// kinds of index into this one form, so a test can compare an OpenDML entry with its idx1
// counterpart through operator==.
struct IndexedChunk {
    uint64_t pos; // of the chunk header
    // Payload bytes, without the 8-byte chunk header and the pad byte; the delta mark that a
    // standard index keeps in its size field has been masked off.
    uint32_t size;
    // The two indexes mark this in opposite ways: idx1 sets a flag on key frames, a standard index
    // sets a bit on frames that are not.
    bool keyFrame;
    bool operator==(const IndexedChunk& o) const { return pos == o.pos && size == o.size && keyFrame == o.keyFrame; }
};

struct MoviChunk {
    uint32_t id;
    uint64_t pos;
    uint32_t size;
    // Index into riffTypes and riffStarts of the RIFF that holds the chunk.
    int riff;
};

// One 'strl' list. ParseStrl fills the headers and the super index entries; odml and legacy stay
// empty until ResolveIndexes has followed the indexes. Its place in AviRead::streams is the number
// that chunk ids carry.
struct ReadStream {
    riff::StreamHeader strh{};
    std::vector<uint8_t> strf;
    std::string name;
    riff::SuperIndexHeader indx{};
    // Entries the 'indx' chunk has room for, worked out from its size, as opposed to
    // indx.entriesInUse.
    uint32_t indxCapacity = 0;
    std::vector<riff::SuperIndexEntry> super;
    std::vector<IndexedChunk> odml;   // through the super index
    std::vector<IndexedChunk> legacy; // through idx1
    // Position of the header's data, 8 bytes past the start of its chunk.
    uint64_t strhPos = 0;
};

// The constructor does the whole job: Parse walks the RIFFs from front to back and collects
// headers, data chunks and index positions, then ResolveIndexes follows the indexes once the
// 'movi' lists are known. Results are plain public fields. The file is held by reference and read
// again by Data, so it must outlive the reader.
class AviRead {
public:
    // killed: the file of a writer killed at any moment. Tolerated then: bytes past the last
    // RIFF (the uncommitted tail, a RIFF header cut short), and the states between two size
    // updates of one commit: data or index chunks or a new stream list just past 'movi' or
    // 'hdrl', a super index duration behind its standard index's count.
    explicit AviRead(const FileView& file, bool killed = false) : m_file(file), m_killed(killed) { Parse(killed); }

    // Parsing goes on after many errors, so one fault can leave several entries, and the other
    // fields hold whatever was read up to then.
    std::vector<std::string> errors;
    riff::MainHeader avih{};
    bool hasDmlh = false;
    riff::ExtendedHeader dmlh{};
    std::vector<ReadStream> streams;
    std::vector<uint32_t> riffTypes;
    std::vector<uint64_t> riffStarts;
    std::vector<MoviChunk> movi; // data chunks, in file order
    bool hasIdx1 = false;
    // Stays 0 until a whole RIFF has been walked. In a killed file it can be less than the file's
    // size, as the tail is left out.
    uint64_t end = 0; // of the last RIFF

    // Takes the position of the chunk header, as MoviChunk and IndexedChunk store it, and skips
    // those 8 bytes. The size is the caller's and is not compared with the header.
    std::vector<uint8_t> Data(uint64_t chunkPos, uint32_t size) const {
        std::vector<uint8_t> out(size);
        m_file.Read(chunkPos + 8, out.data(), size);
        return out;
    }
    // Keeps file order and includes empty chunks, so for video element i is the frame at position
    // i.
    std::vector<MoviChunk> MoviOf(int stream) const {
        std::vector<MoviChunk> out;
        for (const MoviChunk& c : movi) {
            if (StreamOf(c.id) == stream) {
                out.push_back(c);
            }
        }
        return out;
    }
    // Reads the two leading characters of a chunk id, the first being the lowest byte: "01wb"
    // gives 1. An index chunk such as "ix01" begins with letters and gives -1. The last two
    // characters are not looked at.
    static int StreamOf(uint32_t id) {
        int a = int(id & 0xFF) - '0', b = int((id >> 8) & 0xFF) - '0';
        return a >= 0 && a <= 9 && b >= 0 && b <= 9 ? a * 10 + b : -1;
    }

private:
    // Copies file bytes straight into the struct, so T must have the layout of the file. Bytes
    // past the end come back as zeros, which is why some callers can fetch a header first and
    // check its bounds afterwards.
    template <typename T> T Get(uint64_t pos) const {
        T v{};
        m_file.Read(pos, &v, sizeof(T));
        return v;
    }
    void Error(const char* what, uint64_t pos) {
        char buf[160];
        std::snprintf(buf, sizeof(buf), "%s at %llu", what, (unsigned long long)pos);
        errors.push_back(buf);
    }

    void Parse(bool allowTrailing) {
        const uint64_t size = m_file.Size();
        uint64_t pos = 0;
        // A RIFF header takes 12 bytes: id, size and type. A shorter rest ends the loop and is
        // left to the trailing bytes check below.
        while (pos + 12 <= size) {
            auto h = Get<riff::ListHeader>(pos);
            if (h.id != riff::kRiff) {
                if (!allowTrailing) {
                    Error("not a RIFF", pos);
                }
                break;
            }
            // The size leaves out the 8-byte header and the pad byte. A list at 100 with size 5
            // ends at 100 + 8 + 5 + 1 = 114. The sum is done in 64 bits, so a size near 4 GiB does
            // not wrap.
            uint64_t next = pos + 8 + h.size + (h.size & 1);
            if (next > size) {
                // Even a killed file must hold one complete RIFF; a later one that is cut short
                // counts as uncommitted tail.
                if (!allowTrailing || riffTypes.empty()) {
                    Error("RIFF past the end of the file", pos);
                }
                break;
            }
            bool first = riffTypes.empty();
            if (h.type != (first ? riff::kAvi : riff::kAvix)) {
                Error("wrong RIFF type", pos);
            }
            // Must come before ParseRiff, which takes the number of its RIFF from the length of
            // this list.
            riffTypes.push_back(h.type);
            riffStarts.push_back(pos);
            ParseRiff(pos + 12, next, first);
            pos = end = next;
        }
        if (riffTypes.empty()) {
            Error("no RIFF", 0);
            return;
        }
        // In strict mode a break out of the loop also lands here, so one bad RIFF can be reported
        // twice.
        if (!allowTrailing && pos != size) {
            Error("bytes after the last RIFF", pos);
        }
        ResolveIndexes();
    }

    // Walks the chunks in [pos, end), where pos is just past the RIFF type. A chunk that overruns
    // ends the walk, since the place of the next one is then unknown. The parameter hides the
    // member called end.
    void ParseRiff(uint64_t pos, uint64_t end, bool first) {
        bool seenMovi = false;
        // This local shares its name with the namespace, yet riff::ChunkHeader below still
        // resolves, because a name in front of :: is looked up among namespaces and types.
        int riff = int(riffTypes.size()) - 1;
        while (pos < end) {
            if (pos + 8 > end) {
                Error("chunk header past its RIFF", pos);
                return;
            }
            auto c = Get<riff::ChunkHeader>(pos);
            uint64_t next = pos + 8 + c.size + (c.size & 1);
            if (next > end) {
                Error("chunk past its RIFF", pos);
                return;
            }
            // The type field exists in lists alone; other chunks get 0, so payload bytes are not
            // mistaken for a list type.
            uint32_t type = c.id == riff::kList ? Get<uint32_t>(pos + 8) : 0;
            if (type == riff::kHdrl) {
                // Position 12 is right behind the header of a RIFF at offset 0, so nothing, not
                // even padding, may come before 'hdrl'.
                if (!first || pos != 12) {
                    Error("hdrl out of place", pos);
                }
                ParseHdrl(pos + 12, next);
            } else if (type == riff::kMovi) {
                seenMovi = true;
                // The position of the LIST header itself; CheckTarget reads the list's size from
                // it again, and the first one anchors the idx1 offsets.
                m_moviPos.push_back(pos);
                ParseMovi(pos + 12, next, riff);
            } else if (c.id == riff::kIdx1) {
                if (!first || !seenMovi) {
                    Error("idx1 out of place", pos);
                }
                hasIdx1 = true;
                m_idx1Pos = pos;
                m_idx1Size = c.size;
            } else if (c.id != riff::kJunk &&
                       !(m_killed && (StreamOf(c.id) >= 0 || (c.id & 0xFFFF) == 0x7869 || type == riff::kStrl))) {
                // In the test above, 0x7869 is the characters 'i' and 'x' as they sit in the low
                // half of an id, the same match ParseMovi makes for index chunks.
                Error("unexpected chunk in RIFF", pos);
            }
            pos = next;
        }
        if (!seenMovi) {
            Error("RIFF without movi", end);
        }
    }

    void ParseHdrl(uint64_t pos, uint64_t end) {
        bool seenAvih = false;
        while (pos < end) {
            auto c = Get<riff::ChunkHeader>(pos);
            uint64_t next = pos + 8 + c.size + (c.size & 1);
            if (pos + 8 > end || next > end) {
                Error("chunk past hdrl", pos);
                return;
            }
            uint32_t type = c.id == riff::kList ? Get<uint32_t>(pos + 8) : 0;
            if (c.id == riff::kAvih) {
                if (c.size != sizeof(riff::MainHeader)) {
                    Error("avih size", pos);
                }
                avih = Get<riff::MainHeader>(pos + 8);
                seenAvih = true;
            } else if (type == riff::kOdml) {
                // The first chunk inside a list starts 12 bytes in, past id, size and type, and
                // its data 8 bytes later at pos + 20. The size test demands that 'dmlh' be the
                // sole content of the list.
                auto d = Get<riff::ChunkHeader>(pos + 12);
                if (d.id != riff::kDmlh || d.size != sizeof(riff::ExtendedHeader) || c.size != 4 + 8 + d.size) {
                    Error("odml list", pos);
                }
                hasDmlh = true;
                dmlh = Get<riff::ExtendedHeader>(pos + 20);
            } else if (type == riff::kStrl) {
                ParseStrl(pos + 12, next);
            } else if (c.id != riff::kJunk) {
                Error("unexpected chunk in hdrl", pos);
            }
            pos = next;
        }
        if (!seenAvih) {
            Error("no avih", pos);
        }
    }

    // Collects one stream and appends it at the end. An overrunning chunk drops the stream
    // altogether, so the streams after it would move down by one number.
    void ParseStrl(uint64_t pos, uint64_t end) {
        ReadStream s;
        // Counts chunks of every kind, padding included: 'strh' has to be number 0 and 'strf'
        // number 1, with nothing between them.
        int n = 0;
        while (pos < end) {
            auto c = Get<riff::ChunkHeader>(pos);
            uint64_t next = pos + 8 + c.size + (c.size & 1);
            if (pos + 8 > end || next > end) {
                Error("chunk past strl", pos);
                return;
            }
            if (n == 0 && c.id != riff::kStrh) {
                Error("strl does not begin with strh", pos);
            }
            if (n == 1 && c.id != riff::kStrf) {
                Error("strf does not follow strh", pos);
            }
            if (c.id == riff::kStrh) {
                s.strh = Get<riff::StreamHeader>(pos + 8);
                s.strhPos = pos + 8;
            } else if (c.id == riff::kStrf) {
                s.strf.resize(c.size);
                m_file.Read(pos + 8, s.strf.data(), c.size);
            } else if (c.id == riff::kStrn) {
                std::vector<char> name(c.size);
                m_file.Read(pos + 8, name.data(), c.size);
                if (c.size == 0 || name.back() != 0) {
                    Error("strn not terminated", pos);
                }
                s.name = name.data();
            } else if (c.id == riff::kIndx) {
                s.indx = Get<riff::SuperIndexHeader>(pos + 8);
                // The entries follow a 24-byte header and take 16 bytes apiece: a chunk of 4120
                // bytes has room for (4120 - 24) / 16 = 256.
                s.indxCapacity = uint32_t((c.size - sizeof(riff::SuperIndexHeader)) / sizeof(riff::SuperIndexEntry));
                if (s.indx.longsPerEntry != 4 || s.indx.indexType != riff::kIndexOfIndexes ||
                    s.indx.entriesInUse > s.indxCapacity) {
                    Error("super index header", pos);
                }
                // Bounded by the capacity as well, so a wrong entriesInUse cannot carry the loop
                // beyond the chunk.
                for (uint32_t i = 0; i < s.indx.entriesInUse && i < s.indxCapacity; ++i) {
                    s.super.push_back(Get<riff::SuperIndexEntry>(pos + 32 + 16 * uint64_t(i)));
                }
            } else if (c.id != riff::kJunk) {
                Error("unexpected chunk in strl", pos);
            }
            ++n;
            pos = next;
        }
        streams.push_back(std::move(s));
    }

    // Records data chunks and passes over index chunks, which ResolveIndexes reaches through the
    // super index instead. The level is flat: a nested list is reported as unexpected.
    void ParseMovi(uint64_t pos, uint64_t end, int riff) {
        while (pos < end) {
            auto c = Get<riff::ChunkHeader>(pos);
            uint64_t next = pos + 8 + c.size + (c.size & 1);
            if (pos + 8 > end || next > end) {
                Error("chunk past movi", pos);
                return;
            }
            if ((c.size & 1) && Get<uint8_t>(pos + 8 + c.size) != 0) {
                Error("pad byte not zero", pos);
            }
            int stream = StreamOf(c.id);
            // An index chunk has its letters first and the stream digits last, the reverse of a
            // data chunk, so StreamOf has already given -1 for it.
            bool index = (c.id & 0xFFFF) == (uint32_t('i') | uint32_t('x') << 8);
            if (stream >= 0) {
                movi.push_back({c.id, pos, c.size, riff});
            } else if (!index && c.id != riff::kJunk) {
                Error("unexpected chunk in movi", pos);
            }
            pos = next;
        }
    }

    // An index entry must name a data chunk of its stream with its size, inside a 'movi'.
    bool CheckTarget(uint64_t pos, uint32_t id, uint32_t size, const char* which) {
        auto c = Get<riff::ChunkHeader>(pos);
        bool inMovi = false;
        for (size_t i = 0; i < m_moviPos.size(); ++i) {
            auto l = Get<riff::ListHeader>(m_moviPos[i]);
            // The chunk must start at or after the list's first child and its payload must end
            // within the list. An empty frame passes if its 8-byte header fits.
            if (pos >= m_moviPos[i] + 12 && pos + 8 + size <= m_moviPos[i] + 8 + l.size) {
                inMovi = true;
            }
        }
        if (c.id != id || c.size != size || !inMovi) {
            Error(which, pos);
            return false;
        }
        return true;
    }

    // Runs once the whole tree is known. For each stream it goes from super index entry to
    // standard index to data chunk, then deals out the idx1 entries by stream number. Entries that
    // fail a check are left out, so the lists keep index order but may come up short.
    void ResolveIndexes() {
        for (size_t si = 0; si < streams.size(); ++si) {
            ReadStream& s = streams[si];
            for (const riff::SuperIndexEntry& e : s.super) {
                auto c = Get<riff::ChunkHeader>(e.offset);
                auto h = Get<riff::StandardIndexHeader>(e.offset + 8);
                uint32_t expected = riff::FourCC('i', 'x', char('0' + si / 10), char('0' + si % 10));
                // The super index counts the 8-byte chunk header in its size while the chunk's own
                // size does not. The entries have to fit in the chunk, but unused room behind them
                // is accepted.
                if (c.id != expected || e.size != c.size + 8 || h.longsPerEntry != 2 ||
                    h.indexType != riff::kIndexOfChunks || h.chunkId != s.indx.chunkId ||
                    24 + uint64_t(h.entriesInUse) * 8 > c.size) {
                    Error("standard index", e.offset);
                    continue;
                }
                uint64_t duration = 0;
                for (uint32_t i = 0; i < h.entriesInUse; ++i) {
                    auto ie = Get<riff::StandardIndexEntry>(e.offset + 32 + 8 * uint64_t(i));
                    // A standard index points at the payload, so the header is 8 bytes earlier:
                    // base 1000 and offset 508 name the chunk at 1500.
                    uint64_t pos = h.baseOffset + ie.offset - 8;
                    uint32_t size = ie.size & ~riff::kDeltaFrameBit;
                    if (CheckTarget(pos, h.chunkId, size, "standard index entry")) {
                        s.odml.push_back({pos, size, (ie.size & riff::kDeltaFrameBit) == 0});
                    }
                    // Durations are in stream units. Without a sample size a chunk counts 1, even
                    // when empty; with a sample size of 4, a chunk of 4408 bytes counts 1102.
                    duration += s.strh.sampleSize ? size / s.strh.sampleSize : 1;
                }
                if (duration != e.duration && !m_killed) { // two writes apart in a commit
                    Error("super index duration", e.offset);
                }
            }
        }
        if (hasIdx1) {
            // Offsets in idx1 count from the 'movi' type field, 8 bytes into the list. With the
            // list at 1000 the base is 1008, and a first chunk at 1012 has offset 4.
            uint64_t base = m_moviPos.front() + 8;
            for (uint32_t i = 0; i < m_idx1Size / 16; ++i) {
                auto e = Get<riff::LegacyIndexEntry>(m_idx1Pos + 8 + 16 * uint64_t(i));
                int stream = StreamOf(e.chunkId);
                if (stream < 0 || size_t(stream) >= streams.size()) {
                    Error("idx1 stream", m_idx1Pos);
                    continue;
                }
                if (CheckTarget(base + e.offset, e.chunkId, e.size, "idx1 entry")) {
                    streams[size_t(stream)].legacy.push_back(
                        {base + e.offset, e.size, (e.flags & riff::kIndexKeyFrame) != 0});
                }
            }
        }
    }

    const FileView& m_file;
    bool m_killed;
    std::vector<uint64_t> m_moviPos;
    uint64_t m_idx1Pos = 0;
    uint32_t m_idx1Size = 0;
};

} // namespace avitest
