// Files that outgrow one RIFF: the switch to OpenDML at a small RIFF limit (so the tests need no
// gigabytes), the growth of the standard index chunks, a full super index, and a sparse file
// past 4 GiB with its AVIX RIFFs and 64-bit index offsets.
#include "avi_test_file.h"
#include "avi_test_reader.h"
#include "avi_test_streams.h"

#include <gtest/gtest.h>

using namespace avitest;
using avi::Status;

namespace {

void ExpectClean(const AviRead& r) {
    for (const std::string& e : r.errors) {
        ADD_FAILURE() << e;
    }
}

// Which RIFF holds a file position.
int RiffAt(const AviRead& r, uint64_t pos) {
    int riff = -1;
    for (size_t i = 0; i < r.riffStarts.size(); ++i) {
        if (r.riffStarts[i] <= pos) {
            riff = int(i);
        }
    }
    return riff;
}

TEST(AviOpenDml, SmallRiffLimitContinuesTheFileInAvixRiffs) {
    MemoryFile file;
    avi::Limits limits;
    limits.riffBytes = 64 * 1024;
    avi::Writer w(file, limits);
    TwoStreams t = OpenRecording(w);
    const int frames = 300;
    for (int i = 0; i < frames; ++i) {
        auto p = Payload(0, i, uint32_t(1000 + (i * 131) % 2000));
        ASSERT_EQ(w.Write(t.video, i, p.data(), uint32_t(p.size()), i % 15 == 0), Status::ok) << i;
        if (i % 15 == 14) {
            auto a = Payload(1, i, 16000 / 15 * 15);
            ASSERT_EQ(w.Write(t.audio, 0, a.data(), uint32_t(a.size()), false), Status::ok);
        }
        if (i % 8 == 0) {
            ASSERT_EQ(w.Commit(), Status::ok);
        }
    }
    ASSERT_EQ(w.Finish(), Status::ok);
    AviRead r(file);
    ExpectClean(r);
    ASSERT_GE(r.riffTypes.size(), 5u);
    EXPECT_EQ(w.RiffCount(), int(r.riffTypes.size()));
    for (size_t i = 1; i < r.riffStarts.size(); ++i) {
        uint64_t size = r.riffStarts[i] - r.riffStarts[i - 1];
        EXPECT_LE(size, limits.riffBytes + 4000) << "RIFF " << i - 1 << " overgrown";
    }

    // The first RIFF is a plain AVI: idx1 names exactly its own chunks.
    std::vector<MoviChunk> video = r.MoviOf(0);
    ASSERT_EQ(video.size(), size_t(frames));
    size_t firstRiffFrames = 0;
    for (const MoviChunk& c : video) {
        firstRiffFrames += c.riff == 0;
    }
    EXPECT_EQ(r.streams[0].legacy.size(), firstRiffFrames);
    EXPECT_EQ(r.avih.totalFrames, firstRiffFrames);
    EXPECT_LT(firstRiffFrames, size_t(frames));
    EXPECT_EQ(r.dmlh.totalFrames, uint32_t(frames));
    EXPECT_EQ(r.streams[0].strh.length, uint32_t(frames));
    EXPECT_EQ(r.streams[1].strh.length, 20u * 15990);

    // The OpenDML index names every chunk of the file, from index chunks inside the same RIFF.
    for (int s = 0; s < 2; ++s) {
        const ReadStream& st = r.streams[size_t(s)];
        std::vector<MoviChunk> chunks = r.MoviOf(s);
        ASSERT_EQ(st.odml.size(), chunks.size()) << s;
        for (size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(st.odml[i].pos, chunks[i].pos);
            EXPECT_EQ(r.Data(chunks[i].pos, chunks[i].size),
                      Payload(s, s == 0 ? int64_t(i) : int64_t(i * 15 + 14), chunks[i].size));
        }
        for (const riff::SuperIndexEntry& e : st.super) {
            auto base = riff::StandardIndexHeader{};
            file.Read(e.offset + 8, &base, sizeof(base));
            const uint64_t baseOffset = base.baseOffset; // packed field: copied before comparing
            EXPECT_EQ(baseOffset, r.riffStarts[size_t(RiffAt(r, e.offset))]);
        }
    }
}

TEST(AviOpenDml, IndexChunksGrowAndTheirDurationsAddUp) {
    MemoryFile file;
    avi::Limits limits;
    limits.firstIndexEntries = 4;
    limits.largestIndexEntries = 16;
    avi::Writer w(file, limits);
    TwoStreams t = OpenRecording(w);
    for (int i = 0; i < 100; ++i) {
        auto p = Payload(0, i, 50);
        ASSERT_EQ(w.Write(t.video, i * 2, p.data(), 50, true), Status::ok); // every other position empty
        if (i % 3 == 0) {
            ASSERT_EQ(w.Commit(), Status::ok);
        }
    }
    ASSERT_EQ(w.Finish(), Status::ok);
    AviRead r(file);
    ExpectClean(r);
    const ReadStream& v = r.streams[0];
    // 199 entries in chunks of 4, 8, 16, 16, ...
    ASSERT_EQ(v.super.size(), 3u + (199 - 28 + 15) / 16);
    const uint32_t expected[] = {4, 8, 16};
    uint64_t total = 0;
    for (size_t i = 0; i < v.super.size(); ++i) {
        uint32_t capacity = (v.super[i].size - 32) / 8;
        EXPECT_EQ(capacity, i < 3 ? expected[i] : 16u) << i;
        total += v.super[i].duration;
    }
    EXPECT_EQ(total, 199u);
    EXPECT_EQ(v.odml.size(), 199u);
}

TEST(AviOpenDml, FullSuperIndexRefusesWritesAndKeepsTheFileValid) {
    MemoryFile file;
    avi::Limits limits;
    limits.superIndexEntries = 2;
    limits.firstIndexEntries = 4;
    limits.largestIndexEntries = 4;
    avi::Writer w(file, limits);
    TwoStreams t = OpenRecording(w);
    int accepted = 0;
    for (int i = 0; i < 20; ++i) {
        auto p = Payload(0, i, 40);
        Status st = w.Write(t.video, i, p.data(), 40, true);
        if (st != Status::ok) {
            EXPECT_EQ(st, Status::indexFull);
            break;
        }
        ++accepted;
        ASSERT_EQ(w.Commit(), Status::ok);
    }
    EXPECT_EQ(accepted, 8);
    ASSERT_EQ(w.Finish(), Status::ok);
    AviRead r(file);
    ExpectClean(r);
    EXPECT_EQ(r.streams[0].odml.size(), 8u);
    EXPECT_EQ(r.streams[0].strh.length, 8u);
}

TEST(AviOpenDml, FilePastFourGibibytesHasAvixRiffsAndSixtyFourBitIndexOffsets) {
    SparseFile file;
    avi::Writer w(file);
    TwoStreams t = OpenRecording(w);
    // 16 MiB frames of zeros (the sparse file does not keep them) with a sound chunk each second.
    static std::vector<uint8_t> frame(16u << 20, 0);
    // The sixth RIFF begins past 4 GiB, and with it its first index chunk.
    const int frames = 340;
    for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(w.Write(t.video, i, frame.data(), uint32_t(frame.size()), i % 15 == 0), Status::ok) << i;
        if (i % 15 == 0) {
            auto a = Payload(1, i, 16000);
            ASSERT_EQ(w.Write(t.audio, 0, a.data(), 16000, false), Status::ok);
            ASSERT_EQ(w.Commit(), Status::ok);
        }
    }
    ASSERT_EQ(w.Finish(), Status::ok);
    ASSERT_GT(file.Size(), uint64_t(4) << 30);
    AviRead r(file);
    ExpectClean(r);
    EXPECT_EQ(r.riffTypes.size(), 6u); // 340 x 16 MiB in RIFFs of at most 1 GiB
    for (size_t i = 0; i < r.riffTypes.size(); ++i) {
        EXPECT_EQ(r.riffTypes[i], i == 0 ? riff::kAvi : riff::kAvix);
    }
    EXPECT_EQ(r.streams[0].odml.size(), size_t(frames));
    EXPECT_EQ(r.streams[1].odml.size(), 23u);
    EXPECT_EQ(r.dmlh.totalFrames, uint32_t(frames));
    EXPECT_EQ(r.avih.totalFrames, r.streams[0].legacy.size());
    EXPECT_LT(r.avih.totalFrames, uint32_t(frames));
    bool beyond4G = false;
    for (const riff::SuperIndexEntry& e : r.streams[0].super) {
        beyond4G |= e.offset > (uint64_t(4) << 30);
    }
    EXPECT_TRUE(beyond4G) << "the last index chunks lie past 4 GiB";
    EXPECT_GT(r.streams[0].odml.back().pos, uint64_t(4) << 30);
    for (size_t i = 0; i < r.streams[1].odml.size(); ++i) {
        const IndexedChunk& c = r.streams[1].odml[i];
        EXPECT_EQ(r.Data(c.pos, c.size), Payload(1, int64_t(i) * 15, 16000)) << i;
    }
}

TEST(AviOpenDml, TenHourRecordingIsOneValidFile) {
    // 15 fps H.264 at about 3.3 Mbit/s (27.5 KB frames) with MP3 sound, ten hours, committed
    // twice a second as the service does: about 15 GB in 1 GiB RIFFs.
    // One dummy buffer for frames and sound, whose bytes the sparse file does not keep.
    static std::vector<uint8_t> dummy(60000, 0);
    SparseFile file(1 << 20, dummy.data());
    avi::Writer w(file);
    TwoStreams t = OpenRecording(w);
    const int64_t frames = 15 * 3600 * 10;
    uint32_t x = 1;
    for (int64_t i = 0; i < frames; ++i) {
        x = x * 1103515245 + 12345;
        uint32_t bytes = i % 15 == 0 ? 60000 : 20000 + (x >> 8) % 12000;
        ASSERT_EQ(w.Write(t.video, i, dummy.data(), bytes, i % 15 == 0), Status::ok) << i;
        if (i % 15 == 14) {
            ASSERT_EQ(w.Write(t.audio, 0, dummy.data(), 16000, false), Status::ok);
        }
        if (i % 8 == 7) {
            ASSERT_EQ(w.Commit(), Status::ok);
        }
    }
    ASSERT_EQ(w.Finish(), Status::ok);
    AviRead r(file);
    ExpectClean(r);
    EXPECT_GT(file.Size(), uint64_t(14) << 30);
    EXPECT_GE(r.riffTypes.size(), 14u);
    EXPECT_EQ(r.dmlh.totalFrames, uint32_t(frames));
    EXPECT_EQ(r.streams[0].strh.length, uint32_t(frames));
    EXPECT_EQ(r.streams[1].strh.length, 36000u * 16000);
    EXPECT_EQ(r.streams[0].odml.size(), size_t(frames));
    EXPECT_EQ(r.streams[1].odml.size(), 36000u);
    // About one standard index per RIFF and stream after the first RIFF: far from the 256.
    EXPECT_LE(r.streams[0].super.size(), r.riffTypes.size() + 12);
    EXPECT_LE(r.streams[1].super.size(), r.riffTypes.size() + 12);
    printf("ten hours: %.1f GB, %zu RIFFs, %zu + %zu super index entries\n", double(file.Size()) / 1e9,
           r.riffTypes.size(), r.streams[0].super.size(), r.streams[1].super.size());
}

} // namespace
