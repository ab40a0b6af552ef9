// Sound written a second or more after its picture, as the recorder's one-second sound buffers
// deliver it, and the file's chunks still in time order: the writer holds the picture until the
// sound has caught up, or until the hold runs out when the sound stops coming.
#include "avi_test_file.h"
#include "avi_test_reader.h"
#include "avi_test_streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace avitest;
using avi::Status;

namespace {

constexpr uint32_t kSoundChunk = 3344; // 209 ms at 16000 bytes a second

struct Order {
    double worstLateness = 0; // how far a chunk's time lies behind the latest time before it
    size_t firstSound = 0;    // index in 'movi' of the first sound chunk
    size_t videoChunks = 0, soundChunks = 0;
};

Order ReadOrder(const MemoryFile& file) {
    AviRead r(file);
    for (const std::string& e : r.errors) {
        ADD_FAILURE() << e;
    }
    Order o;
    double latest = 0;
    uint64_t soundBytes = 0;
    int64_t videoPosition = 0;
    o.firstSound = r.movi.size();
    for (size_t i = 0; i < r.movi.size(); ++i) {
        const MoviChunk& c = r.movi[i];
        double t;
        if (AviRead::StreamOf(c.id) == 1) {
            t = soundBytes / 16000.0;
            soundBytes += c.size;
            o.firstSound = std::min(o.firstSound, i);
            ++o.soundChunks;
        } else {
            t = videoPosition++ / 15.0;
            ++o.videoChunks;
        }
        o.worstLateness = std::max(o.worstLateness, latest - t);
        latest = std::max(latest, t);
    }
    return o;
}

// Six seconds at 15 fps; each second's sound comes in five chunks 1.1 s after that second, until
// soundStops (seconds).
void Record(avi::Writer& w, const TwoStreams& t, double soundStops) {
    uint64_t soundWritten = 0;
    for (int position = 0; position < 90; ++position) {
        const double now = position / 15.0;
        auto p = Payload(0, position, 700 + position % 5);
        ASSERT_EQ(w.Write(t.video, position, p.data(), uint32_t(p.size()), position % 30 == 0), Status::ok);
        // Sound up to a second before now - 0.1 s is delivered, in whole seconds.
        const double delivered = std::min(soundStops, std::floor(now - 0.1));
        while (delivered > 0 && (soundWritten + kSoundChunk) / 16000.0 <= delivered + 0.0001) {
            auto mp3 = Payload(1, int64_t(soundWritten), kSoundChunk);
            ASSERT_EQ(w.Write(t.audio, 0, mp3.data(), kSoundChunk, false), Status::ok);
            soundWritten += kSoundChunk;
        }
    }
    ASSERT_EQ(w.Finish(), Status::ok);
}

TEST(AviInterleave, HeldPictureLiesBesideItsSound) {
    struct Case {
        const char* name;
        uint32_t holdMs;
        double soundStops;
        double worstLateness; // at most
        bool soundBeforeTenthFrame;
    } cases[] = {
        {"held two seconds", 2000, 99, 0.25, true},
        {"sound stops after two seconds: the picture waits no longer than the hold", 1500, 2, 1.6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile file;
        avi::Limits limits;
        limits.interleaveHoldMs = c.holdMs;
        avi::Writer w(file, limits);
        TwoStreams t = OpenRecording(w);
        Record(w, t, c.soundStops);
        Order o = ReadOrder(file);
        EXPECT_EQ(o.videoChunks, 90u) << "every frame in the file";
        EXPECT_LE(o.worstLateness, c.worstLateness);
        EXPECT_EQ(o.firstSound < 10, c.soundBeforeTenthFrame) << o.firstSound;
    }
}

TEST(AviInterleave, WithoutTheHoldTheSoundLagsItsPictureByOverASecond) {
    // The layout the hold mends: the same writes, each chunk written as it came.
    MemoryFile file;
    avi::Writer w(file);
    TwoStreams t = OpenRecording(w);
    Record(w, t, 99);
    Order o = ReadOrder(file);
    EXPECT_GE(o.worstLateness, 1.0);
    EXPECT_GE(o.firstSound, 15u);
}

TEST(AviInterleave, PictureIsNotHeldWithoutSoundAndHeldFramesKeepTheirOrderAndData) {
    struct Case {
        const char* name;
        bool sound;
    } cases[] = {{"no sound stream", false}, {"sound stream that never gets data", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile file;
        avi::Limits limits;
        limits.interleaveHoldMs = 2000;
        avi::Writer w(file, limits);
        int video = -1, audio = -1;
        w.Start();
        w.AddStream(VideoSettings(), &video);
        auto v = VideoFormat();
        w.SetFormat(video, v.data(), v.size());
        if (c.sound) {
            w.AddStream(AudioSettings(), &audio);
            auto a = Mp3Format();
            w.SetFormat(audio, a.data(), a.size());
        }
        const int64_t positions[] = {0, 1, 5, 6, 40};
        for (int64_t p : positions) {
            auto d = Payload(0, p, 300);
            ASSERT_EQ(w.Write(video, p, d.data(), 300, p == 0), Status::ok);
            EXPECT_EQ(w.Write(video, p, d.data(), 300, false), Status::outOfOrder) << "held or not";
        }
        EXPECT_EQ(w.NextPosition(video), 41);
        ASSERT_EQ(w.Commit(), Status::ok);
        AviRead during(file, true);
        EXPECT_EQ(during.streams[0].odml.size(), c.sound ? 7u : 41u) << "held: what lies within 2 s of the newest";
        ASSERT_EQ(w.Finish(), Status::ok);
        AviRead r(file);
        ASSERT_EQ(r.streams[0].odml.size(), 41u);
        for (int64_t p : positions) {
            EXPECT_EQ(r.Data(r.streams[0].odml[size_t(p)].pos, 300), Payload(0, p, 300)) << p;
        }
    }
}

} // namespace
