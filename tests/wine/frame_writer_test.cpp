// The long-lived frame writer under Wine with the recorder's own video set-up and the real x264
// driver: frames handed one at a time land at their positions, frames equal to the one before
// are stored empty unless a key frame is due or the frame before was not stored, pendingWrites
// comes back to 0 after every hand-over, failures included, and the thread ends at Stop.
#include "avifile/avi_file.h"
#include "video/codec_registration.h"
#include "video/frame_writer.h"
#include "video/video_encoder_setup.h"

#include "avi_test_reader.h"
#include "disk_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

using avitest::AviRead;
using avitest::Load;
using avitest::MemoryFile;

namespace {

std::string OutPath() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + "vant-frame-writer.avi";
}

// Picture k of the test: a gradient moved by k, so that each k codes differently.
void Paint(uint8_t* slot, int width, int height, int k) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = slot + (size_t(y) * width + x) * 4;
            p[0] = uint8_t(x * 4 + k * 16);
            p[1] = uint8_t(y * 5 + k * 8);
            p[2] = uint8_t((x + y) * 2 + k * 32);
            p[3] = 0;
        }
    }
}

bool WaitIdle(const std::atomic<int32_t>& pendingWrites) {
    for (int i = 0; i < 500; ++i) {
        if (pendingWrites.load() == 0) {
            return true;
        }
        Sleep(10);
    }
    return false;
}

} // namespace

TEST(FrameWriter, UnchangedFramesAreStoredEmptyExceptWhereTheyMustBeCoded) {
    if (!LoadLibraryA("x264vfw.dll")) {
        GTEST_SKIP() << "x264vfw.dll not beside the program";
    }
    const int width = 64, height = 48;
    const std::string path = OutPath();
    AviFileInit();
    AviFile* file = nullptr;
    ASSERT_EQ(AviFileOpen(&file, path.c_str()), AVIERR_OK);
    FrameBuffer frames;
    FrameBufferLayout layout{};
    ASSERT_TRUE(frames.PrepareFrameBuffer(width, height, &layout));
    VideoStreams streams;
    ASSERT_TRUE(OpenVideoStream(VideoStreamRequest{file, width, height, 15, "X264"}, &streams));

    struct Step {
        int32_t position;
        int picture;    // what the slot holds
        bool unchanged; // as the capture loop would say
        bool stored;    // a chunk with data at the position
        const char* why;
    };
    const Step steps[] = {
        {0, 1, false, true, "the first frame"},
        {1, 1, true, true, "the first positions are coded even when nothing changed"},
        {2, 1, true, false, "nothing changed"},
        {3, 2, false, true, "a change"},
        {6, 2, true, false, "nothing changed, after a gap"},
        {6, 3, false, false, "a position written twice is refused"},
        {7, 3, true, true, "the frame before was not stored: coded"},
        {15, 3, true, true, "a key frame is due"},
        {16, 3, true, false, "nothing changed"},
        {17, 3, true, false, "the recording ends on unchanged frames"},
    };
    std::atomic<int32_t> pendingWrites{0};
    FrameWriter writer(streams.videoStream, frames, pendingWrites, 2);
    ASSERT_TRUE(writer.Start());
    int32_t slot = 0;
    for (const Step& step : steps) {
        Paint(frames.Slot(slot).bytes, width, height, step.picture);
        pendingWrites.fetch_add(1);
        ASSERT_TRUE(writer.Hand(FrameJob{step.position, slot}, step.unchanged)) << step.why;
        ASSERT_TRUE(WaitIdle(pendingWrites)) << step.why;
        slot = 1 - slot;
    }
    writer.Stop();
    EXPECT_FALSE(writer.Hand(FrameJob{18, 0}, false)) << "no thread after Stop";
    FrameWriterCounts counts = writer.Counts();
    EXPECT_EQ(counts.coded, 5);
    EXPECT_EQ(counts.unchanged, 4);
    EXPECT_EQ(counts.failed, 1);

    streams.Release();
    RemoveCodecDriver();
    AviFileRelease(file);
    AviFileExit();

    auto disk = Load(path);
    AviRead r(*disk);
    for (const std::string& e : r.errors) {
        ADD_FAILURE() << e;
    }
    ASSERT_EQ(r.streams.size(), 1u);
    EXPECT_EQ(r.streams[0].strh.length, 18u) << "unchanged frames at the end count in the length";
    ASSERT_EQ(r.streams[0].odml.size(), 18u);
    std::vector<bool> stored(18, false);
    for (const Step& step : steps) {
        stored[size_t(step.position)] = stored[size_t(step.position)] || step.stored;
    }
    for (size_t p = 0; p < 18; ++p) {
        EXPECT_EQ(r.streams[0].odml[p].size != 0, stored[p]) << "position " << p;
    }
    EXPECT_TRUE(r.streams[0].odml[0].keyFrame);
    EXPECT_TRUE(r.streams[0].odml[15].keyFrame);
    DeleteFileA(path.c_str());
}
