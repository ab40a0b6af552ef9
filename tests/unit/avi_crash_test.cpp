// What a killed writer or a failing disk leaves behind. The file is replayed as it stood after
// every write of a recording (and half-way through each write), and each of those files must be
// valid and hold everything up to the last commit before the cut. A disk that fills up or a
// write that fails must cost nothing that was already reported written.
#include "avi_test_file.h"
#include "avi_test_reader.h"
#include "avi_test_streams.h"

#include <gtest/gtest.h>

using namespace avitest;
using avi::Status;

namespace {

struct CommitMark {
    size_t writes; // length of the write log when the commit returned
    size_t video;  // chunks indexed by then
    size_t audio;
};

struct Recording {
    WriteLog log;
    std::vector<CommitMark> marks;
};

// A recording with gaps, sound, frequent commits and a small RIFF limit, so the log holds
// index chunk allocation and growth, RIFF switches and the legacy index.
void Record(Recording& rec) {
    avi::Limits limits;
    limits.riffBytes = 12 * 1024;
    limits.firstIndexEntries = 4;
    limits.largestIndexEntries = 8;
    avi::Writer w(rec.log, limits);
    TwoStreams t = OpenRecording(w);
    size_t video = 0, audio = 0;
    int64_t pos = 0;
    for (int i = 0; i < 60; ++i) {
        pos += (i % 9 == 4) ? 3 : 1;
        auto p = Payload(0, pos, uint32_t(200 + (i * 53) % 700));
        ASSERT_EQ(w.Write(t.video, pos, p.data(), uint32_t(p.size()), i % 10 == 0), Status::ok);
        video = size_t(pos) + 1;
        if (i % 6 == 5) {
            auto a = Payload(1, i, 417 + i % 2);
            ASSERT_EQ(w.Write(t.audio, 0, a.data(), uint32_t(a.size()), false), Status::ok);
            ++audio;
        }
        if (i % 4 == 3) {
            ASSERT_EQ(w.Commit(), Status::ok);
            rec.marks.push_back({rec.log.log.size(), video, audio});
        }
    }
    ASSERT_EQ(w.Finish(), Status::ok);
    rec.marks.push_back({rec.log.log.size(), video, audio});
}

void CheckCut(const Recording& rec, size_t writes, size_t partial) {
    std::unique_ptr<MemoryFile> file = rec.log.Replay(writes, partial);
    AviRead r(*file, true);
    for (const std::string& e : r.errors) {
        ADD_FAILURE() << "cut after " << writes << " writes + " << partial << " bytes: " << e;
    }
    if (!r.errors.empty() || r.streams.size() < 2) {
        return;
    }
    CommitMark last{0, 0, 0};
    for (const CommitMark& m : rec.marks) {
        if (m.writes <= writes) {
            last = m;
        }
    }
    EXPECT_GE(r.streams[0].odml.size(), last.video) << "cut after " << writes;
    EXPECT_GE(r.streams[1].odml.size(), last.audio) << "cut after " << writes;
    // Headers never claim more than the index holds.
    EXPECT_LE(r.streams[0].strh.length, r.streams[0].odml.size()) << "cut after " << writes;
    EXPECT_LE(r.dmlh.totalFrames, r.streams[0].odml.size()) << "cut after " << writes;
    for (const IndexedChunk& c : r.streams[0].odml) {
        EXPECT_TRUE(c.pos + 8 + c.size <= r.end) << "indexed chunk outside the RIFFs, cut after " << writes;
    }
}

TEST(AviCrash, EveryCutOfTheWriteSequenceLeavesAValidFile) {
    Recording rec;
    Record(rec);
    ASSERT_FALSE(HasFatalFailure());
    // The first two writes lay down the header and the first stream list; from the third on
    // the file must always be readable.
    const size_t first = 5;
    ASSERT_GT(rec.log.log.size(), 200u);
    for (size_t k = first; k <= rec.log.log.size(); ++k) {
        CheckCut(rec, k, 0);
        // A kill inside a write leaves a prefix of it; header fields are 4-byte aligned, so the
        // prefix is cut at a multiple of 4 within a header record.
        if (k < rec.log.log.size()) {
            CheckCut(rec, k, (rec.log.log[k].bytes.size() / 2) & ~size_t(3));
        }
    }
    std::unique_ptr<MemoryFile> whole = rec.log.Replay(rec.log.log.size());
    AviRead r(*whole);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_GE(r.riffTypes.size(), 3u);
    EXPECT_TRUE(r.hasIdx1);
}

TEST(AviCrash, FullDiskReportsTheFailureAndKeepsEverythingReportedWritten) {
    for (uint64_t capacity : {40000u, 60000u, 90000u}) {
        MemoryFile file;
        file.capacity = capacity;
        avi::Writer w(file);
        TwoStreams t = OpenRecording(w);
        size_t accepted = 0;
        Status failure = Status::ok;
        for (int i = 0; i < 200; ++i) {
            auto p = Payload(0, i, 1500);
            Status st = w.Write(t.video, i, p.data(), 1500, i % 15 == 0);
            if (st != Status::ok) {
                failure = st;
                break;
            }
            accepted = size_t(i) + 1;
            if (i % 5 == 4) {
                w.Commit();
            }
        }
        EXPECT_EQ(failure, Status::writeFailed) << capacity;
        // The failed write left part of its chunk on the disk: room enough for the legacy index
        // in the cases here, so Finish completes the file, and cuts off the rest.
        EXPECT_EQ(w.Finish(), Status::ok) << capacity;
        AviRead r(file);
        for (const std::string& e : r.errors) {
            ADD_FAILURE() << capacity << ": " << e;
        }
        ASSERT_EQ(r.streams.size(), 2u);
        // The reserved room of the standard index takes the entries even on a full disk.
        EXPECT_EQ(r.streams[0].odml.size(), accepted) << capacity;
        EXPECT_EQ(r.streams[0].strh.length, accepted) << capacity;
        for (size_t i = 0; i < r.streams[0].odml.size(); ++i) {
            const IndexedChunk& c = r.streams[0].odml[i];
            EXPECT_EQ(r.Data(c.pos, c.size), Payload(0, int64_t(i), 1500));
        }
    }
}

TEST(AviCrash, DiskThatFillsAtAnyWriteLeavesEveryAcceptedChunkIndexedAndNothingElse) {
    // The disk fills at every kind of moment: inside a frame, a sound chunk, next to the
    // allocation of an index chunk (small ones here, so that they come often). What was accepted
    // is indexed without any further space; the failed chunk is cut off, not left half-written
    // for readers that scan past the index.
    int withoutLegacyIndex = 0;
    for (uint64_t capacity = 25500; capacity < 90000; capacity += 337) {
        MemoryFile file;
        file.capacity = capacity;
        avi::Limits limits;
        limits.firstIndexEntries = 4;
        limits.largestIndexEntries = 16;
        avi::Writer w(file, limits);
        TwoStreams t = OpenRecording(w);
        ASSERT_TRUE(w.HasFormat(t.audio)) << capacity;
        size_t video = 0, audio = 0;
        Status failure = Status::ok;
        for (int i = 0; failure == Status::ok; ++i) {
            ASSERT_LT(i, 1000) << capacity;
            auto p = Payload(0, i, uint32_t(300 + (i * 71) % 900));
            failure = w.Write(t.video, i, p.data(), uint32_t(p.size()), i % 15 == 0);
            if (failure != Status::ok) {
                break;
            }
            video = size_t(i) + 1;
            if (i % 7 == 6) {
                auto a = Payload(1, int64_t(audio), 417);
                failure = w.Write(t.audio, 0, a.data(), 417, false);
                audio += failure == Status::ok;
            }
            if (i % 5 == 4) {
                ASSERT_EQ(w.Commit(), Status::ok) << capacity << ": a commit needs no new space";
            }
        }
        EXPECT_EQ(failure, Status::writeFailed) << capacity;
        EXPECT_EQ(w.Commit(), Status::ok) << capacity;
        // The legacy index needs room of its own; without it the file stays valid, and says so.
        Status finish = w.Finish();
        AviRead r(file);
        for (const std::string& e : r.errors) {
            ADD_FAILURE() << capacity << ": " << e;
        }
        ASSERT_EQ(r.streams.size(), 2u) << capacity;
        EXPECT_EQ(r.hasIdx1, finish == Status::ok) << capacity;
        withoutLegacyIndex += !r.hasIdx1;
        EXPECT_EQ(r.MoviOf(0).size(), video) << capacity << ": no data chunk past the accepted ones";
        EXPECT_EQ(r.MoviOf(1).size(), audio) << capacity;
        ASSERT_EQ(r.streams[0].odml.size(), video) << capacity;
        ASSERT_EQ(r.streams[1].odml.size(), audio) << capacity;
        EXPECT_EQ(r.streams[0].strh.length, video) << capacity;
        for (size_t i = 0; i < video; ++i) {
            const IndexedChunk& c = r.streams[0].odml[i];
            EXPECT_EQ(r.Data(c.pos, c.size), Payload(0, int64_t(i), uint32_t(300 + (i * 71) % 900))) << capacity;
        }
        for (size_t i = 0; i < audio; ++i) {
            const IndexedChunk& c = r.streams[1].odml[i];
            EXPECT_EQ(r.Data(c.pos, c.size), Payload(1, int64_t(i), 417)) << capacity;
        }
        if (r.hasIdx1) {
            EXPECT_EQ(r.streams[0].legacy.size(), video) << capacity;
        }
    }
    // Both ends of the finish are met: with and without room for the legacy index.
    EXPECT_GT(withoutLegacyIndex, 0);
}

TEST(AviCrash, FailedWritesChangeNothingAndTheRecordingGoesOn) {
    // Fail each of a range of writes in turn: the failing call reports it, and the same call
    // repeated afterwards completes the file as if nothing had happened.
    for (int failing = 0; failing < 40; ++failing) {
        MemoryFile file;
        avi::Limits limits;
        limits.riffBytes = 8 * 1024;
        limits.firstIndexEntries = 2;
        avi::Writer w(file, limits);
        TwoStreams t = OpenRecording(w);
        file.failWrite = file.writes + failing;
        int failures = 0;
        for (int i = 0; i < 20; ++i) {
            auto p = Payload(0, i, 700);
            while (w.Write(t.video, i, p.data(), 700, true) != Status::ok) {
                ASSERT_LT(++failures, 3);
            }
            if (i % 3 == 2) {
                while (w.Commit() != Status::ok) {
                    ASSERT_LT(++failures, 3);
                }
            }
        }
        while (w.Finish() != Status::ok) {
            ASSERT_LT(++failures, 3);
        }
        EXPECT_EQ(failures, file.failWrite < file.writes ? 1 : 0) << failing;
        AviRead r(file);
        for (const std::string& e : r.errors) {
            ADD_FAILURE() << "write " << failing << " failed: " << e;
        }
        ASSERT_EQ(r.streams.size(), 2u);
        ASSERT_EQ(r.streams[0].odml.size(), 20u) << failing;
        for (size_t i = 0; i < 20; ++i) {
            EXPECT_EQ(r.Data(r.streams[0].odml[i].pos, 700), Payload(0, int64_t(i), 700)) << failing;
        }
    }
}

TEST(AviCrash, FailedWritesDuringSetUpCanBeRetried) {
    // The same for the writes that lay down the file and the stream lists.
    for (int failing = 0; failing < 12; ++failing) {
        MemoryFile file;
        file.failWrite = failing;
        avi::Writer w(file);
        int tries = 0;
        while (w.Start() != Status::ok) {
            ASSERT_LT(++tries, 2);
        }
        int video, audio;
        ASSERT_EQ(w.AddStream(VideoSettings(), &video), Status::ok);
        ASSERT_EQ(w.AddStream(AudioSettings(), &audio), Status::ok);
        auto v = VideoFormat();
        auto a = Mp3Format();
        while (w.SetFormat(video, v.data(), v.size()) != Status::ok) {
            ASSERT_LT(++tries, 2);
        }
        while (w.SetFormat(audio, a.data(), a.size()) != Status::ok) {
            ASSERT_LT(++tries, 2);
        }
        auto p = Payload(0, 0, 500);
        while (w.Write(video, 0, p.data(), 500, true) != Status::ok) {
            ASSERT_LT(++tries, 2);
        }
        while (w.Finish() != Status::ok) {
            ASSERT_LT(++tries, 2);
        }
        EXPECT_EQ(tries, 1) << failing;
        AviRead r(file);
        for (const std::string& e : r.errors) {
            ADD_FAILURE() << "write " << failing << " failed: " << e;
        }
        ASSERT_EQ(r.streams.size(), 2u) << failing;
        EXPECT_EQ(r.streams[0].strf, v);
        EXPECT_EQ(r.streams[1].strf, a);
        EXPECT_EQ(r.streams[0].odml.size(), 1u);
    }
}

} // namespace
