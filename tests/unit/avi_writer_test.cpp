// The layout of a single-RIFF AVI file as the writer lays it down, read back by the tests' own
// strict reader: headers field by field, chunk order and padding, both indexes, empty frames at
// skipped positions, refused writes and the audio byte count.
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

TEST(AviWriterLayout, EmptyFileIsAValidAvi) {
    MemoryFile file;
    avi::Writer w(file);
    ASSERT_EQ(w.Start(), Status::ok);
    ASSERT_EQ(w.Finish(), Status::ok);
    AviRead r(file);
    ExpectClean(r);
    ASSERT_EQ(r.riffTypes.size(), 1u);
    EXPECT_TRUE(r.hasIdx1);
    EXPECT_TRUE(r.hasDmlh);
    EXPECT_EQ(r.avih.streams, 0u);
    EXPECT_EQ(r.avih.flags & riff::kAvifHasIndex, riff::kAvifHasIndex);
    EXPECT_TRUE(r.movi.empty());
}

TEST(AviWriterLayout, HeadersCarryTheStreamFieldsAndWhatOnlyTheWriterKnows) {
    MemoryFile file;
    avi::Writer w(file);
    TwoStreams t = OpenRecording(w);
    const uint32_t videoSizes[] = {5000, 1200, 900, 7001};
    for (int i = 0; i < 4; ++i) {
        auto p = Payload(0, i, videoSizes[i]);
        ASSERT_EQ(w.Write(t.video, i, p.data(), videoSizes[i], i == 0), Status::ok);
    }
    auto mp3 = Payload(1, 0, 16009);
    ASSERT_EQ(w.Write(t.audio, 0, mp3.data(), 16009, false), Status::ok);
    ASSERT_EQ(w.Finish(), Status::ok);

    AviRead r(file);
    ExpectClean(r);
    ASSERT_EQ(r.streams.size(), 2u);
    EXPECT_EQ(r.avih.microSecPerFrame, 66667u);
    EXPECT_EQ(r.avih.streams, 2u);
    EXPECT_EQ(r.avih.totalFrames, 4u);
    EXPECT_EQ(r.avih.suggestedBufferSize, 16009u);
    EXPECT_EQ(r.avih.width, 320u);
    EXPECT_EQ(r.avih.height, 240u);
    // Chunk types not trusted: the key frames are the index's.
    EXPECT_EQ(r.avih.flags, riff::kAvifHasIndex | riff::kAvifIsInterleaved);
    // All 30110 bytes belong to the first second.
    EXPECT_EQ(r.avih.maxBytesPerSec, 30110u);
    EXPECT_EQ(r.avih.paddingGranularity, 0u);
    EXPECT_EQ(r.avih.initialFrames, 0u);
    for (uint32_t reserved : r.avih.reserved) {
        EXPECT_EQ(reserved, 0u);
    }
    EXPECT_EQ(r.dmlh.totalFrames, 4u);

    const riff::StreamHeader& v = r.streams[0].strh;
    EXPECT_EQ(v.fccType, riff::kVids);
    EXPECT_EQ(v.fccHandler, riff::FourCC('X', '2', '6', '4'));
    EXPECT_EQ(v.flags, 0x10000u);
    EXPECT_EQ(v.priority, 0);
    EXPECT_EQ(v.language, 0);
    EXPECT_EQ(v.initialFrames, 0u);
    EXPECT_EQ(v.scale, 1u);
    EXPECT_EQ(v.rate, 15u);
    EXPECT_EQ(v.start, 0u);
    EXPECT_EQ(v.length, 4u);
    EXPECT_EQ(v.suggestedBufferSize, 7001u);
    EXPECT_EQ(v.quality, 0u);
    EXPECT_EQ(v.sampleSize, 0u);
    EXPECT_EQ(v.frame[0], 0);
    EXPECT_EQ(v.frame[1], 0);
    EXPECT_EQ(v.frame[2], 320);
    EXPECT_EQ(v.frame[3], 240);
    EXPECT_EQ(r.streams[0].strf, VideoFormat());

    const riff::StreamHeader& a = r.streams[1].strh;
    EXPECT_EQ(a.fccType, riff::kAuds);
    EXPECT_EQ(a.fccHandler, 0u);
    EXPECT_EQ(a.flags, 1u);
    EXPECT_EQ(a.start, 0u);
    EXPECT_EQ(a.frame[2], 0);
    EXPECT_EQ(a.rate, 16000u);
    EXPECT_EQ(a.scale, 1u);
    EXPECT_EQ(a.length, 16009u);
    EXPECT_EQ(a.suggestedBufferSize, 16009u);
    EXPECT_EQ(a.quality, 0xFFFFFFFFu);
    EXPECT_EQ(a.sampleSize, 1u);
    EXPECT_EQ(r.streams[1].strf, Mp3Format());
    EXPECT_EQ(r.streams[1].strf.size(), 30u);
}

TEST(AviWriterLayout, FrameDurationFollowsTheVideoRate) {
    struct Case {
        uint32_t rate, scale, microSeconds;
    } cases[] = {{15, 1, 66667}, {8, 1, 125000}, {20, 1, 50000}, {25, 1, 40000}, {30, 1, 33333}, {30000, 1001, 33367}};
    for (const Case& c : cases) {
        MemoryFile file;
        avi::Writer w(file);
        int video;
        w.Start();
        w.AddStream(VideoSettings(c.rate, c.scale), &video);
        auto f = VideoFormat();
        w.SetFormat(video, f.data(), f.size());
        ASSERT_EQ(w.Finish(), Status::ok);
        AviRead r(file);
        ExpectClean(r);
        EXPECT_EQ(r.avih.microSecPerFrame, c.microSeconds) << c.rate << "/" << c.scale;
    }
}

TEST(AviWriterLayout, ChunksInWriteOrderWithPadBytesAndExactData) {
    MemoryFile file;
    avi::Writer w(file);
    TwoStreams t = OpenRecording(w);
    struct Write {
        int stream;
        int64_t position;
        uint32_t bytes;
    } writes[] = {{0, 0, 101}, {1, 0, 417}, {0, 1, 2}, {0, 2, 1}, {1, 0, 418}, {0, 3, 64}};
    for (const Write& x : writes) {
        int s = x.stream == 0 ? t.video : t.audio;
        auto p = Payload(x.stream, x.position, x.bytes);
        ASSERT_EQ(w.Write(s, x.position, p.data(), x.bytes, true), Status::ok);
    }
    ASSERT_EQ(w.Finish(), Status::ok);
    AviRead r(file);
    ExpectClean(r);
    ASSERT_EQ(r.movi.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const MoviChunk& c = r.movi[i];
        uint32_t id = writes[i].stream == 0 ? riff::FourCC('0', '0', 'd', 'c') : riff::FourCC('0', '1', 'w', 'b');
        EXPECT_EQ(c.id, id) << i;
        EXPECT_EQ(c.size, writes[i].bytes) << i;
        EXPECT_EQ(c.pos % 2, 0u) << "chunk " << i << " not on an even offset";
        EXPECT_EQ(r.Data(c.pos, c.size), Payload(writes[i].stream, writes[i].position, writes[i].bytes)) << i;
    }
}

TEST(AviWriterLayout, UncompressedVideoUsesTheDbChunkId) {
    MemoryFile file;
    avi::Writer w(file);
    int video;
    w.Start();
    w.AddStream(VideoSettings(), &video);
    auto f = VideoFormat(4, 2, 0);
    w.SetFormat(video, f.data(), f.size());
    auto p = Payload(0, 0, 24);
    ASSERT_EQ(w.Write(video, 0, p.data(), 24, true), Status::ok);
    ASSERT_EQ(w.Finish(), Status::ok);
    AviRead r(file);
    ExpectClean(r);
    ASSERT_EQ(r.movi.size(), 1u);
    EXPECT_EQ(r.movi[0].id, riff::FourCC('0', '0', 'd', 'b'));
}

TEST(AviWriterLayout, SkippedPositionsBecomeEmptyFramesThatAreNotKeyFrames) {
    MemoryFile file;
    avi::Writer w(file);
    TwoStreams t = OpenRecording(w);
    const int64_t written[] = {0, 3, 4, 10};
    for (int64_t pos : written) {
        auto p = Payload(0, pos, 300);
        ASSERT_EQ(w.Write(t.video, pos, p.data(), 300, pos == 0 || pos == 10), Status::ok);
    }
    ASSERT_EQ(w.Finish(), Status::ok);
    AviRead r(file);
    ExpectClean(r);
    std::vector<MoviChunk> video = r.MoviOf(0);
    ASSERT_EQ(video.size(), 11u);
    const ReadStream& s = r.streams[0];
    ASSERT_EQ(s.legacy.size(), 11u);
    ASSERT_EQ(s.odml.size(), 11u);
    for (int64_t pos = 0; pos < 11; ++pos) {
        bool isWritten = pos == 0 || pos == 3 || pos == 4 || pos == 10;
        bool key = pos == 0 || pos == 10;
        EXPECT_EQ(video[size_t(pos)].size, isWritten ? 300u : 0u) << pos;
        EXPECT_EQ(s.legacy[size_t(pos)], (IndexedChunk{video[size_t(pos)].pos, isWritten ? 300u : 0u, key})) << pos;
        EXPECT_EQ(s.odml[size_t(pos)], s.legacy[size_t(pos)]) << pos;
    }
    EXPECT_EQ(s.strh.length, 11u);
    EXPECT_EQ(r.avih.totalFrames, 11u);
    EXPECT_EQ(r.dmlh.totalFrames, 11u);
    EXPECT_EQ(w.NextPosition(t.video), 11);
}

TEST(AviWriterLayout, WritesAtOrBeforeTheLastPositionAreRefusedAndChangeNothing) {
    MemoryFile file;
    avi::Writer w(file);
    TwoStreams t = OpenRecording(w);
    auto p = Payload(0, 5, 100);
    ASSERT_EQ(w.Write(t.video, 5, p.data(), 100, true), Status::ok);
    ASSERT_EQ(w.Commit(), Status::ok);
    const std::vector<uint8_t> before = file.bytes;
    struct Case {
        int64_t position;
        Status expected;
    } cases[] = {{5, Status::outOfOrder},
                 {4, Status::outOfOrder},
                 {0, Status::outOfOrder},
                 {-1, Status::badArgument},
                 {5 + (int64_t(1) << 21), Status::badArgument}};
    for (const Case& c : cases) {
        EXPECT_EQ(w.Write(t.video, c.position, p.data(), 100, true), c.expected) << c.position;
        EXPECT_EQ(w.Commit(), Status::ok);
        EXPECT_EQ(file.bytes, before) << "file changed by the refused write at " << c.position;
    }
    EXPECT_EQ(w.Write(t.video, 6, p.data(), 100, false), Status::ok);
    ASSERT_EQ(w.Finish(), Status::ok);
    AviRead r(file);
    ExpectClean(r);
    EXPECT_EQ(r.streams[0].strh.length, 7u);
}

TEST(AviWriterLayout, AudioHeaderCountsTheBytesReallyStored) {
    MemoryFile file;
    avi::Writer w(file);
    TwoStreams t = OpenRecording(w);
    // The caller's positions run in half the bytes; the writer ignores them for sampled streams.
    const uint32_t sizes[] = {16000, 16009, 0, 417, 1};
    int64_t callerPosition = 0;
    uint64_t total = 0;
    for (uint32_t n : sizes) {
        auto p = Payload(1, callerPosition, n);
        ASSERT_EQ(w.Write(t.audio, callerPosition, p.data(), n, false), Status::ok);
        callerPosition += (n >> 1) + (n & 1);
        total += n;
    }
    ASSERT_EQ(w.Finish(), Status::ok);
    AviRead r(file);
    ExpectClean(r);
    const ReadStream& a = r.streams[1];
    EXPECT_EQ(a.strh.length, total);
    EXPECT_EQ(w.StreamLength(t.audio), int64_t(total));
    std::vector<MoviChunk> chunks = r.MoviOf(1);
    ASSERT_EQ(chunks.size(), 4u) << "a write of 0 bytes stores no chunk";
    uint64_t stored = 0;
    for (const MoviChunk& c : chunks) {
        stored += c.size;
    }
    EXPECT_EQ(stored, total);
    ASSERT_EQ(a.super.size(), 1u);
    EXPECT_EQ(a.super[0].duration, total);
    for (const IndexedChunk& c : a.legacy) {
        EXPECT_TRUE(c.keyFrame) << "every sound chunk starts a readable run";
    }
}

TEST(AviWriterLayout, SampledStreamsTakeWholeSamplesOnly) {
    MemoryFile file;
    avi::Writer w(file);
    avi::StreamSettings pcm = AudioSettings();
    pcm.sampleSize = 4;
    pcm.rate = 44100;
    int audio;
    w.Start();
    ASSERT_EQ(w.AddStream(pcm, &audio), Status::ok);
    const uint8_t fmt[16] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0};
    ASSERT_EQ(w.SetFormat(audio, fmt, sizeof(fmt)), Status::ok);
    auto p = Payload(1, 0, 4410);
    EXPECT_EQ(w.Write(audio, 0, p.data(), 4410, false), Status::badArgument);
    EXPECT_EQ(w.Write(audio, 0, p.data(), 4408, false), Status::ok);
    EXPECT_EQ(w.StreamLength(audio), 1102);
    ASSERT_EQ(w.Finish(), Status::ok);
    AviRead r(file);
    ExpectClean(r);
    EXPECT_EQ(r.streams[0].strh.length, 1102u);
    EXPECT_EQ(r.streams[0].super[0].duration, 1102u);
}

TEST(AviWriterLayout, BothIndexesNameEveryDataChunkWithItsFlags) {
    MemoryFile file;
    avi::Writer w(file);
    TwoStreams t = OpenRecording(w);
    for (int i = 0; i < 40; ++i) {
        auto p = Payload(0, i, uint32_t(100 + i * 37));
        ASSERT_EQ(w.Write(t.video, i, p.data(), uint32_t(p.size()), i % 15 == 0), Status::ok);
        if (i % 15 == 14) {
            auto a = Payload(1, i, 16000);
            ASSERT_EQ(w.Write(t.audio, 0, a.data(), 16000, false), Status::ok);
        }
        if (i % 7 == 0) {
            ASSERT_EQ(w.Commit(), Status::ok);
        }
    }
    ASSERT_EQ(w.Finish(), Status::ok);
    AviRead r(file);
    ExpectClean(r);
    for (int s = 0; s < 2; ++s) {
        std::vector<MoviChunk> chunks = r.MoviOf(s);
        const ReadStream& st = r.streams[size_t(s)];
        ASSERT_EQ(st.legacy.size(), chunks.size()) << s;
        ASSERT_EQ(st.odml.size(), chunks.size()) << s;
        for (size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(st.legacy[i].pos, chunks[i].pos);
            EXPECT_EQ(st.odml[i], st.legacy[i]);
            EXPECT_EQ(st.legacy[i].keyFrame, s == 1 || i % 15 == 0) << s << " " << i;
        }
    }
}

TEST(AviWriterLayout, StreamsAreNumberedInTheOrderTheirFormatsArrive) {
    MemoryFile file;
    avi::Writer w(file);
    int video, audio;
    w.Start();
    w.AddStream(VideoSettings(), &video);
    w.AddStream(AudioSettings(), &audio);
    auto a = Mp3Format();
    auto v = VideoFormat();
    EXPECT_EQ(w.Write(video, 0, a.data(), 10, true), Status::noFormat);
    ASSERT_EQ(w.SetFormat(audio, a.data(), a.size()), Status::ok);
    auto p = Payload(1, 0, 417);
    ASSERT_EQ(w.Write(audio, 0, p.data(), 417, false), Status::ok);
    ASSERT_EQ(w.SetFormat(video, v.data(), v.size()), Status::ok);
    EXPECT_EQ(w.SetFormat(video, v.data(), v.size()), Status::ok) << "the same format again";
    auto other = VideoFormat(640, 480);
    EXPECT_EQ(w.SetFormat(video, other.data(), other.size()), Status::formatMismatch);
    ASSERT_EQ(w.Write(video, 0, p.data(), 100, true), Status::ok);
    ASSERT_EQ(w.Finish(), Status::ok);
    AviRead r(file);
    ExpectClean(r);
    ASSERT_EQ(r.streams.size(), 2u);
    EXPECT_EQ(r.streams[0].strh.fccType, riff::kAuds);
    EXPECT_EQ(r.streams[1].strh.fccType, riff::kVids);
    ASSERT_EQ(r.movi.size(), 2u);
    EXPECT_EQ(r.movi[0].id, riff::FourCC('0', '0', 'w', 'b'));
    EXPECT_EQ(r.movi[1].id, riff::FourCC('0', '1', 'd', 'c'));
    EXPECT_EQ(r.avih.width, 320u) << "the main header takes its size from the video stream";
}

TEST(AviWriterLayout, BadStreamsAndFormatsAreRefused) {
    MemoryFile file;
    avi::Writer w(file);
    int s = -1;
    EXPECT_EQ(w.AddStream(VideoSettings(), &s), Status::badArgument) << "before Start";
    ASSERT_EQ(w.Start(), Status::ok);
    avi::StreamSettings noRate = VideoSettings(0), noScale = VideoSettings(15, 0), text = VideoSettings();
    text.type = riff::FourCC('t', 'x', 't', 's');
    avi::StreamSettings sampledVideo = VideoSettings();
    sampledVideo.sampleSize = 3;
    for (const avi::StreamSettings& bad : {noRate, noScale, text, sampledVideo}) {
        EXPECT_EQ(w.AddStream(bad, &s), Status::badArgument);
    }
    EXPECT_EQ(w.AddStream(VideoSettings(), nullptr), Status::badArgument);
    ASSERT_EQ(w.AddStream(VideoSettings(), &s), Status::ok);
    auto f = VideoFormat();
    EXPECT_EQ(w.SetFormat(s, f.data(), 39), Status::badArgument);
    EXPECT_EQ(w.SetFormat(s, nullptr, 40), Status::badArgument);
    EXPECT_EQ(w.SetFormat(s + 1, f.data(), 40), Status::badArgument);
    EXPECT_EQ(w.Write(s + 1, 0, f.data(), 40, true), Status::badArgument);
    ASSERT_EQ(w.SetFormat(s, f.data(), 40), Status::ok);
    EXPECT_EQ(w.Write(s, 0, nullptr, 40, true), Status::badArgument);
    ASSERT_EQ(w.Finish(), Status::ok);
    EXPECT_EQ(w.Write(s, 0, f.data(), 40, true), Status::finished);
    AviRead r(file);
    ExpectClean(r);
    EXPECT_EQ(r.streams.size(), 1u);
}

TEST(AviWriterLayout, StreamsThatDoNotFitTheHeaderReserveAreRefused) {
    MemoryFile file;
    avi::Limits limits;
    limits.headerBytes = 6000; // room for one stream's headers with a 256-entry super index
    avi::Writer w(file, limits);
    TwoStreams t = OpenRecording(w);
    EXPECT_TRUE(w.HasFormat(t.video));
    EXPECT_FALSE(w.HasFormat(t.audio));
    auto a = Mp3Format();
    EXPECT_EQ(w.SetFormat(t.audio, a.data(), a.size()), Status::headerFull);
    auto p = Payload(0, 0, 10);
    ASSERT_EQ(w.Write(t.video, 0, p.data(), 10, true), Status::ok);
    ASSERT_EQ(w.Finish(), Status::ok);
    AviRead r(file);
    ExpectClean(r);
    EXPECT_EQ(r.streams.size(), 1u);
    EXPECT_EQ(r.avih.streams, 1u);
}

TEST(AviWriterLayout, StreamNameGoesIntoStrn) {
    MemoryFile file;
    avi::Writer w(file);
    int s;
    w.Start();
    avi::StreamSettings named = AudioSettings();
    named.name = "sound";
    w.AddStream(named, &s);
    auto a = Mp3Format();
    ASSERT_EQ(w.SetFormat(s, a.data(), a.size()), Status::ok);
    ASSERT_EQ(w.Finish(), Status::ok);
    AviRead r(file);
    ExpectClean(r);
    EXPECT_EQ(r.streams[0].name, "sound");
}

} // namespace

// The children of the first RIFF's hdrl, in file order: chunk ids, and list types for lists.
std::vector<uint32_t> HdrlChildren(const MemoryFile& file) {
    std::vector<uint32_t> out;
    auto u32 = [&file](uint64_t pos) {
        uint32_t v = 0;
        file.Read(pos, &v, 4);
        return v;
    };
    const uint64_t end = 20 + u32(16);
    for (uint64_t pos = 24; pos + 8 <= end;) {
        const uint32_t id = u32(pos);
        const uint32_t size = u32(pos + 4);
        out.push_back(id == riff::kList ? u32(pos + 8) : id);
        pos += 8 + size + (size & 1);
    }
    return out;
}

TEST(AviWriterLayout, OpenDmlListFollowsTheStreamListsAtEveryStage) {
    // Readers count the children after avih against the stream count: the stream lists come
    // first, whatever else hdrl holds, before any stream, with one and with two.
    using riff::kAvih, riff::kStrl, riff::kJunk, riff::kOdml;
    MemoryFile file;
    avi::Writer w(file);
    ASSERT_EQ(w.Start(), Status::ok);
    EXPECT_EQ(HdrlChildren(file), (std::vector<uint32_t>{kAvih, kJunk, kOdml}));
    int video = -1, audio = -1;
    w.AddStream(VideoSettings(), &video);
    w.AddStream(AudioSettings(), &audio);
    auto v = VideoFormat();
    ASSERT_EQ(w.SetFormat(video, v.data(), v.size()), Status::ok);
    EXPECT_EQ(HdrlChildren(file), (std::vector<uint32_t>{kAvih, kStrl, kJunk, kOdml}));
    auto a = Mp3Format();
    ASSERT_EQ(w.SetFormat(audio, a.data(), a.size()), Status::ok);
    EXPECT_EQ(HdrlChildren(file), (std::vector<uint32_t>{kAvih, kStrl, kStrl, kJunk, kOdml}));
    auto p = Payload(0, 0, 100);
    ASSERT_EQ(w.Write(video, 0, p.data(), 100, true), Status::ok);
    ASSERT_EQ(w.Finish(), Status::ok);
    EXPECT_EQ(HdrlChildren(file), (std::vector<uint32_t>{kAvih, kStrl, kStrl, kJunk, kOdml}));
    AviRead r(file);
    ExpectClean(r);
    EXPECT_TRUE(r.hasDmlh);
    EXPECT_EQ(r.dmlh.totalFrames, 1u);
}

TEST(AviWriterLayout, MaxBytesPerSecondIsTheBusiestSecondOfTheRecording) {
    // Video at 15 fps and sound written a second or more after its picture, as the recorder
    // does; each chunk counts in the second it belongs to, not the one it was written in.
    struct Case {
        const char* name;
        uint32_t frameBytes[4]; // each frame of second k
        uint32_t soundBytes;    // a second of sound, written two seconds late
        uint32_t expected;
    } cases[] = {
        {"even", {1000, 1000, 1000, 1000}, 0, 15000},
        {"burst in the third second", {1000, 1000, 9000, 1000}, 0, 135000},
        {"burst with sound", {1000, 9000, 1000, 1000}, 16000, 151000},
        {"sound alone decides", {100, 100, 100, 100}, 16000, 17500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile file;
        avi::Writer w(file);
        TwoStreams t = OpenRecording(w);
        for (int second = 0; second < 4; ++second) {
            for (int i = 0; i < 15; ++i) {
                const int position = second * 15 + i;
                auto p = Payload(0, position, c.frameBytes[second]);
                ASSERT_EQ(w.Write(t.video, position, p.data(), c.frameBytes[second], i == 0), Status::ok);
            }
            if (c.soundBytes > 0 && second >= 2) {
                auto mp3 = Payload(1, second, c.soundBytes);
                ASSERT_EQ(w.Write(t.audio, 0, mp3.data(), c.soundBytes, false), Status::ok);
            }
        }
        for (int late = 2; c.soundBytes > 0 && late < 4; ++late) {
            auto mp3 = Payload(1, late, c.soundBytes);
            ASSERT_EQ(w.Write(t.audio, 0, mp3.data(), c.soundBytes, false), Status::ok);
        }
        ASSERT_EQ(w.Finish(), Status::ok);
        AviRead r(file);
        ExpectClean(r);
        EXPECT_EQ(r.avih.maxBytesPerSec, c.expected);
    }
}

TEST(AviWriterLayout, MaxBytesPerSecondSurvivesLongPausesAndLateSound) {
    // Seconds far apart (a long pause between them) and sound older than every open second.
    avi::PeakRate rate;
    rate.Add(0, 500);
    rate.Add(0, 700);
    rate.Add(1000000, 900);
    EXPECT_EQ(rate.Largest(), 1200u);
    rate.Add(3, 5000); // long closed: counts in the oldest open second
    EXPECT_EQ(rate.Largest(), 5000u);
    rate.Add(1000001, 100);
    rate.Add(2000000, 1);
    EXPECT_EQ(rate.Largest(), 5000u);
}

TEST(AviWriterLayout, FirstDataChunkOpensTheMoviListWithItsIndexAfterIt) {
    // Readers that place the legacy index by its first entry take that chunk to follow 'movi'.
    // With the disk full right after it the chunk cannot be indexed: refused and cut off again.
    const uint64_t moviData = avi::Limits().headerBytes + 12;
    for (uint64_t capacity : {UINT64_MAX, moviData + 8 + 100 + 16}) {
        SCOPED_TRACE(capacity);
        MemoryFile file;
        avi::Writer w(file);
        TwoStreams t = OpenRecording(w);
        file.capacity = capacity;
        auto p = Payload(0, 2, 100);
        const Status first = w.Write(t.video, 2, p.data(), 100, true);
        file.capacity = UINT64_MAX;
        auto mp3 = Payload(1, 0, 418);
        ASSERT_EQ(w.Write(t.audio, 0, mp3.data(), 418, false), Status::ok);
        ASSERT_EQ(w.Finish(), Status::ok);
        AviRead r(file);
        ExpectClean(r);
        uint32_t id = 0;
        file.Read(moviData, &id, 4);
        if (capacity == UINT64_MAX) {
            ASSERT_EQ(first, Status::ok);
            EXPECT_EQ(id, riff::FourCC('0', '0', 'd', 'c'));
            ASSERT_EQ(r.streams[0].legacy.size(), 3u);
            EXPECT_EQ(r.streams[0].legacy[0].pos, moviData);
            EXPECT_EQ(r.streams[0].legacy[2].pos, moviData + 16);
            EXPECT_EQ(r.streams[0].odml, r.streams[0].legacy);
        } else {
            EXPECT_EQ(first, Status::writeFailed);
            EXPECT_EQ(id, riff::FourCC('0', '1', 'w', 'b')) << "the sound opens 'movi' instead";
            EXPECT_TRUE(r.streams[0].legacy.empty());
            ASSERT_EQ(r.streams[1].legacy.size(), 1u);
            EXPECT_EQ(r.streams[1].legacy[0].pos, moviData);
        }
    }
}

TEST(AviWriterLayout, FirstFrameAfterTheStartLeadsTheStream) {
    // Positions before the first frame show it: the stream opens with a key frame. A first
    // frame that is no key frame, or one at position 0, is placed as it comes.
    struct Case {
        const char* name;
        int64_t first;
        bool key;
        size_t leadingEmpty; // empty positions before the first coded one
    } cases[] = {{"key frame at 3", 3, true, 0}, {"delta frame at 3", 3, false, 3}, {"key frame at 0", 0, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile file;
        avi::Limits limits;
        limits.firstFrameLeads = true;
        avi::Writer w(file, limits);
        TwoStreams t = OpenRecording(w);
        auto first = Payload(0, c.first, 501);
        ASSERT_EQ(w.Write(t.video, c.first, first.data(), 501, c.key), Status::ok);
        auto next = Payload(0, c.first + 1, 300);
        ASSERT_EQ(w.Write(t.video, c.first + 1, next.data(), 300, false), Status::ok);
        ASSERT_EQ(w.Finish(), Status::ok);
        AviRead r(file);
        ExpectClean(r);
        const ReadStream& v = r.streams[0];
        ASSERT_EQ(v.odml.size(), size_t(c.first + 2));
        EXPECT_EQ(v.odml, v.legacy);
        EXPECT_EQ(v.strh.length, uint32_t(c.first + 2));
        const IndexedChunk& coded = v.odml[c.leadingEmpty];
        EXPECT_EQ(coded.size, 501u);
        EXPECT_EQ(coded.keyFrame, c.key);
        EXPECT_EQ(r.Data(coded.pos, 501), first);
        for (size_t i = 0; i < size_t(c.first) + 1; ++i) {
            if (i != c.leadingEmpty) {
                EXPECT_EQ(v.odml[i].size, 0u) << i;
                EXPECT_FALSE(v.odml[i].keyFrame) << i;
            }
        }
        EXPECT_EQ(r.Data(v.odml[size_t(c.first + 1)].pos, 300), next) << "the next frame keeps its place";
    }
}
