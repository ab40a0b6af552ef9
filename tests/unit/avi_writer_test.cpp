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

// Adds one non-fatal failure per reader error, so the test goes on and its field checks can show
// more of what went wrong.
void ExpectClean(const AviRead& r) {
    for (const std::string& e : r.errors) {
        ADD_FAILURE() << e;
    }
}

// Start and Finish with no stream between them must still lay down both headers, a 'movi' list and
// an idx1 without entries.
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

// Two kinds of fields are checked: those copied from the stream settings, and those the writer has
// to work out from the chunks, such as lengths, largest sizes and the data rate.
TEST(AviWriterLayout, HeadersCarryTheStreamFieldsAndWhatOnlyTheWriterKnows) {
    MemoryFile file;
    avi::Writer w(file);
    TwoStreams t = OpenRecording(w);
    // The largest frame comes last and has an odd size, so the buffer size must follow the maximum
    // rather than the first frame, and must leave out the pad byte.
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
    // 1000000 / 15 is 66666.67, rounded to the nearest microsecond.
    EXPECT_EQ(r.avih.microSecPerFrame, 66667u);
    EXPECT_EQ(r.avih.streams, 2u);
    // Counts video frames alone; the sound chunk does not add to it.
    EXPECT_EQ(r.avih.totalFrames, 4u);
    // The main header takes the largest chunk of the whole file, here the sound chunk, while each
    // stream header below has its own maximum.
    EXPECT_EQ(r.avih.suggestedBufferSize, 16009u);
    EXPECT_EQ(r.avih.width, 320u);
    EXPECT_EQ(r.avih.height, 240u);
    EXPECT_EQ(r.avih.flags, riff::kAvifHasIndex | riff::kAvifIsInterleaved | riff::kAvifTrustChunkType);
    // 30110 bytes in 4 frames at 15 fps.
    EXPECT_NEAR(r.avih.maxBytesPerSec, 30110 * 15 / 4.0, 30110 * 15 / 4.0 * 0.01);
    EXPECT_EQ(r.avih.paddingGranularity, 0u);
    EXPECT_EQ(r.avih.initialFrames, 0u);
    for (uint32_t reserved : r.avih.reserved) {
        EXPECT_EQ(reserved, 0u);
    }
    // With a single RIFF the OpenDML frame count equals the one in the main header.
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
    // Video length is in frames, since its sample size is 0; the sound length further down is in
    // bytes, since one sample is one byte.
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
    // The sound settings name no handler, so the field has to be 0 in the file.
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

// The header field is 1000000 * scale / rate, rounded to nearest. 30 frames a second gives
// 33333.33 and rounds down; 30000/1001 gives 33366.67 and rounds up to 33367. No frame is written,
// so the value has to come from the settings.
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

// Mixes odd and even sizes from both streams, with 1 and 2 bytes as the smallest. The video
// positions have no gaps, so no empty frames are put in and chunk i of the file must be write i.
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
        // OpenRecording gives video its format first, hence 00 for video and 01 for sound.
        uint32_t id = writes[i].stream == 0 ? riff::FourCC('0', '0', 'd', 'c') : riff::FourCC('0', '1', 'w', 'b');
        EXPECT_EQ(c.id, id) << i;
        EXPECT_EQ(c.size, writes[i].bytes) << i;
        // An odd payload needs a pad byte to keep the next header even: 101 bytes take 8 + 101 + 1
        // = 110 in the file, yet the size field still says 101.
        EXPECT_EQ(c.pos % 2, 0u) << "chunk " << i << " not on an even offset";
        EXPECT_EQ(r.Data(c.pos, c.size), Payload(writes[i].stream, writes[i].position, writes[i].bytes)) << i;
    }
}

// The chunk id depends on the format, not on the stream settings, which are the same as for
// compressed video. A compression of 0 turns "dc" into "db".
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

// Writing positions 0, 3, 4 and 10 leaves gaps at 1 to 2 and 5 to 9. The writer fills them with 7
// empty chunks, which makes 11 frames, so that a frame's index in the file stays equal to its
// position.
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
    // Fatal on purpose, as are the two size checks below: the loop indexes these lists by
    // position.
    ASSERT_EQ(video.size(), 11u);
    const ReadStream& s = r.streams[0];
    ASSERT_EQ(s.legacy.size(), 11u);
    ASSERT_EQ(s.odml.size(), 11u);
    for (int64_t pos = 0; pos < 11; ++pos) {
        bool isWritten = pos == 0 || pos == 3 || pos == 4 || pos == 10;
        bool key = pos == 0 || pos == 10;
        EXPECT_EQ(video[size_t(pos)].size, isWritten ? 300u : 0u) << pos;
        // An empty frame has an index entry of its own, with the position of its header, size 0
        // and no key flag.
        EXPECT_EQ(s.legacy[size_t(pos)], (IndexedChunk{video[size_t(pos)].pos, isWritten ? 300u : 0u, key})) << pos;
        EXPECT_EQ(s.odml[size_t(pos)], s.legacy[size_t(pos)]) << pos;
    }
    EXPECT_EQ(s.strh.length, 11u);
    EXPECT_EQ(r.avih.totalFrames, 11u);
    EXPECT_EQ(r.dmlh.totalFrames, 11u);
    // The next free position is one past the last frame written, and it can still be asked for
    // after Finish.
    EXPECT_EQ(w.NextPosition(t.video), 11);
}

// The first write at 5 also fills 0 to 4 with empty frames, so those positions are taken as well
// and cannot be written later.
TEST(AviWriterLayout, WritesAtOrBeforeTheLastPositionAreRefusedAndChangeNothing) {
    MemoryFile file;
    avi::Writer w(file);
    TwoStreams t = OpenRecording(w);
    auto p = Payload(0, 5, 100);
    ASSERT_EQ(w.Write(t.video, 5, p.data(), 100, true), Status::ok);
    // Brings the file up to date before the snapshot. Otherwise the Commit in the loop could
    // change the file for reasons unrelated to the refused write.
    ASSERT_EQ(w.Commit(), Status::ok);
    const std::vector<uint8_t> before = file.bytes;
    // 5 was just written, 4 and 0 were filled as gaps. A negative position and a leap of 2^21
    // frames are bad arguments rather than matters of order.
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
        // Would bring out anything a refused write had left pending. It also shows that a commit
        // with nothing new leaves the bytes as they are.
        EXPECT_EQ(w.Commit(), Status::ok);
        EXPECT_EQ(file.bytes, before) << "file changed by the refused write at " << c.position;
    }
    EXPECT_EQ(w.Write(t.video, 6, p.data(), 100, false), Status::ok);
    ASSERT_EQ(w.Finish(), Status::ok);
    AviRead r(file);
    ExpectClean(r);
    // Frames 0 to 6: five empty ones, the first write at 5 and the accepted one at 6.
    EXPECT_EQ(r.streams[0].strh.length, 7u);
}

// The sizes add up to 32427 bytes. That total has to show up in the stream header, in
// StreamLength, in the stored chunks and in the super index duration.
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
        // Half the bytes, rounded up: 16009 moves the position on by 8004 + 1 = 8005. A length
        // taken from these positions would be about half the true one.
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
    // The chunks are few enough for one standard index, so its duration is that of the whole
    // stream.
    ASSERT_EQ(a.super.size(), 1u);
    EXPECT_EQ(a.super[0].duration, total);
    // The writes passed false as the key flag; for sound the writer sets it regardless.
    for (const IndexedChunk& c : a.legacy) {
        EXPECT_TRUE(c.keyFrame) << "every sound chunk starts a readable run";
    }
}

// With 4 bytes to a sample, 4410 bytes would be 1102.5 samples and are refused, while 4408 bytes
// make 1102. Lengths and durations count samples here, not bytes.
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
    // Were part of the refused write kept, this would be more than 1102.
    EXPECT_EQ(w.StreamLength(audio), 1102);
    ASSERT_EQ(w.Finish(), Status::ok);
    AviRead r(file);
    ExpectClean(r);
    EXPECT_EQ(r.streams[0].strh.length, 1102u);
    EXPECT_EQ(r.streams[0].super[0].duration, 1102u);
}

// Writes 40 frames with a key frame at 0, 15 and 30, and a sound chunk after frames 14 and 29.
// Commits fall in between, so the indexes have to come out complete although the file was brought
// up to date in several steps.
TEST(AviWriterLayout, BothIndexesNameEveryDataChunkWithItsFlags) {
    MemoryFile file;
    avi::Writer w(file);
    TwoStreams t = OpenRecording(w);
    for (int i = 0; i < 40; ++i) {
        // The step of 37 is odd, so sizes alternate between even and odd and every second frame
        // needs a pad byte.
        auto p = Payload(0, i, uint32_t(100 + i * 37));
        ASSERT_EQ(w.Write(t.video, i, p.data(), uint32_t(p.size()), i % 15 == 0), Status::ok);
        if (i % 15 == 14) {
            auto a = Payload(1, i, 16000);
            ASSERT_EQ(w.Write(t.audio, 0, a.data(), 16000, false), Status::ok);
        }
        // Commits after frames 0, 7, 14, 21, 28 and 35, which leaves the last four frames for
        // Finish to index.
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
        // Equal counts show that no chunk is missing from an index or listed twice; they also keep
        // the loop below in range.
        ASSERT_EQ(st.legacy.size(), chunks.size()) << s;
        ASSERT_EQ(st.odml.size(), chunks.size()) << s;
        for (size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(st.legacy[i].pos, chunks[i].pos);
            // Compares position, size and key flag at once, so the checks on the idx1 entry hold
            // for the OpenDML one too.
            EXPECT_EQ(st.odml[i], st.legacy[i]);
            EXPECT_EQ(st.legacy[i].keyFrame, s == 1 || i % 15 == 0) << s << " " << i;
        }
    }
}

// Video is added first but sound gets its format first, so in the file sound is stream 00 and
// video 01. The handles from AddStream go on naming the same streams in later calls.
TEST(AviWriterLayout, StreamsAreNumberedInTheOrderTheirFormatsArrive) {
    MemoryFile file;
    avi::Writer w(file);
    int video, audio;
    w.Start();
    w.AddStream(VideoSettings(), &video);
    w.AddStream(AudioSettings(), &audio);
    auto a = Mp3Format();
    auto v = VideoFormat();
    // A stream has no number in the file before its format is set, so it cannot take data yet; the
    // status tells this apart from a bad argument.
    EXPECT_EQ(w.Write(video, 0, a.data(), 10, true), Status::noFormat);
    ASSERT_EQ(w.SetFormat(audio, a.data(), a.size()), Status::ok);
    auto p = Payload(1, 0, 417);
    ASSERT_EQ(w.Write(audio, 0, p.data(), 417, false), Status::ok);
    ASSERT_EQ(w.SetFormat(video, v.data(), v.size()), Status::ok);
    EXPECT_EQ(w.SetFormat(video, v.data(), v.size()), Status::ok) << "the same format again";
    auto other = VideoFormat(640, 480);
    // Once set, a format is fixed: repeating it is accepted, changing it is not.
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

// Refusals at each stage of the writer's life: before Start, while adding streams, while setting
// formats, while writing and after Finish. Between them the valid calls must still succeed and
// leave a file with one stream.
TEST(AviWriterLayout, BadStreamsAndFormatsAreRefused) {
    MemoryFile file;
    avi::Writer w(file);
    int s = -1;
    EXPECT_EQ(w.AddStream(VideoSettings(), &s), Status::badArgument) << "before Start";
    ASSERT_EQ(w.Start(), Status::ok);
    // One fault apiece: rate 0, scale 0, a type that is neither video nor sound, and video with a
    // sample size.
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
    // One byte short of the 40-byte video format.
    EXPECT_EQ(w.SetFormat(s, f.data(), 39), Status::badArgument);
    EXPECT_EQ(w.SetFormat(s, nullptr, 40), Status::badArgument);
    // A handle that AddStream has not given out.
    EXPECT_EQ(w.SetFormat(s + 1, f.data(), 40), Status::badArgument);
    EXPECT_EQ(w.Write(s + 1, 0, f.data(), 40, true), Status::badArgument);
    ASSERT_EQ(w.SetFormat(s, f.data(), 40), Status::ok);
    EXPECT_EQ(w.Write(s, 0, nullptr, 40, true), Status::badArgument);
    ASSERT_EQ(w.Finish(), Status::ok);
    // A status of its own, although the arguments would have been valid before Finish.
    EXPECT_EQ(w.Write(s, 0, f.data(), 40, true), Status::finished);
    AviRead r(file);
    ExpectClean(r);
    EXPECT_EQ(r.streams.size(), 1u);
}

// A super index of 256 entries takes 8 + 24 + 256 * 16 = 4128 bytes. Two of them need 8256, more
// than the reserve of 6000, so the second stream cannot get its headers.
TEST(AviWriterLayout, StreamsThatDoNotFitTheHeaderReserveAreRefused) {
    MemoryFile file;
    avi::Limits limits;
    limits.headerBytes = 6000; // room for one stream's headers with a 256-entry super index
    avi::Writer w(file, limits);
    TwoStreams t = OpenRecording(w);
    // OpenRecording drops the statuses, so this is where the refused sound format shows.
    EXPECT_TRUE(w.HasFormat(t.video));
    EXPECT_FALSE(w.HasFormat(t.audio));
    auto a = Mp3Format();
    // Trying again gives the same answer, and the writer stays usable for the stream that did fit.
    EXPECT_EQ(w.SetFormat(t.audio, a.data(), a.size()), Status::headerFull);
    auto p = Payload(0, 0, 10);
    ASSERT_EQ(w.Write(t.video, 0, p.data(), 10, true), Status::ok);
    ASSERT_EQ(w.Finish(), Status::ok);
    AviRead r(file);
    ExpectClean(r);
    // The refused stream leaves no trace in the headers, neither a list nor a place in the count.
    EXPECT_EQ(r.streams.size(), 1u);
    EXPECT_EQ(r.avih.streams, 1u);
}

// The terminating zero of the name is checked by the reader's ParseStrl, so a missing one would
// show up through ExpectClean.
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
