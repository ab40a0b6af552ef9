// A sound thread that outlives the recording's wait for it, with the real wave-in device: the
// driver (audio_overrun_check.py) pauses this test's own sound server on request, so that the
// thread of the first recording hangs in a device call past SoundCapture::Finish's limit; the
// second recording starts while that thread still holds its objects, and must neither share
// them nor be hurt when the old thread wakes up and frees its own.
//
// Requests go to the driver as files in VANT_OVERRUN_DIR: "pause" (stop the server, answered
// with "paused") and "resume" (let it go on). The driver checks the files afterwards.
#include "audio/audio_thread.h"
#include "audio/sound_capture.h"
#include "audio/sound_session.h"
#include "audio/sound_timeline.h"
#include "avifile/avi_file.h"
#include "recording/recording_pause.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int32_t kFps = 15;

std::string Folder() {
    const char* folder = std::getenv("VANT_OVERRUN_DIR");
    return folder != nullptr ? folder : "";
}

void Request(const char* name) {
    HANDLE file = CreateFileA((Folder() + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    CloseHandle(file);
}

bool Answered(const char* name, DWORD limitMs) {
    for (DWORD waited = 0; waited < limitMs; waited += 50) {
        if (GetFileAttributesA((Folder() + "\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES) {
            return true;
        }
        Sleep(50);
    }
    return false;
}

DWORD WINAPI ResumeLater(LPVOID) {
    // Long enough for the second recording to be under way before the old thread can wake.
    Sleep(1500);
    Request("resume");
    return 0;
}

struct Recording {
    std::string path;
    AviFile* file = nullptr;
    std::atomic<uint8_t> stop{0};
    std::unique_ptr<SoundCapture> sound;

    explicit Recording(const char* name) : path(Folder() + "\\" + name) {
        AviFileInit();
        EXPECT_EQ(AviFileOpen(&file, path.c_str()), AVIERR_OK);
        sound = std::make_unique<SoundCapture>(file, std::make_shared<PausedClock>(stop), kFps);
    }
    bool Start() { return sound->Start() == SoundCapture::StartResult::started; }
    // The picture of `seconds`, as the capture loop hands it on, then the finish.
    DWORD Finish(int32_t seconds) {
        stop.store(1);
        DWORD begin = GetTickCount();
        sound->Finish(seconds * kFps);
        return GetTickCount() - begin;
    }
    const SoundCaptureReport& Report() const { return sound->Report(); }
    ~Recording() {
        sound.reset();
        AviFileRelease(file);
        AviFileExit();
    }
};

TEST(SoundOverrun, ANewRecordingSharesNothingWithAThreadThatRunsOn) {
    ASSERT_FALSE(Folder().empty()) << "VANT_OVERRUN_DIR names the driver's folder";
    ASSERT_GE(waveInGetNumDevs(), 1u);

    std::weak_ptr<SoundSession> old;
    SoundBufferBlock* oldBlock = nullptr;
    lame_global_struct* oldEncoder = nullptr;
    uint8_t* oldMp3 = nullptr;
    {
        Recording first("overrun-1.avi");
        ASSERT_TRUE(first.Start());
        std::shared_ptr<SoundSession> session = first.sound->Session();
        old = session;
        oldBlock = session->block;
        oldEncoder = session->encoder;
        oldMp3 = session->mp3Buffer;
        session.reset();
        Sleep(2500);
        Request("pause");
        ASSERT_TRUE(Answered("paused", 10000)) << "the driver did not pause the sound server";
        DWORD finish = first.Finish(3);
        // The recording gives up on its sound thread after the limit and goes on.
        EXPECT_GE(finish, 19000u);
        EXPECT_LT(finish, 23000u);
        EXPECT_EQ(first.Report().overran, 1);
        EXPECT_FALSE(first.sound->Running());
    }
    ASSERT_FALSE(old.expired()) << "the first thread should still hang in the paused server";

    HANDLE resumer = CreateThread(nullptr, 0, ResumeLater, nullptr, 0, nullptr);
    {
        Recording second("overrun-2.avi");
        // Its objects are made while the old thread still holds its own (asserted above); only
        // then does its device open wait for the server, as the old thread's calls do.
        ASSERT_TRUE(second.Start());
        std::printf("second recording started with the first thread %s\n", old.expired() ? "ended" : "still running");
        std::shared_ptr<SoundSession> session = second.sound->Session();
        EXPECT_NE(session->block, oldBlock);
        EXPECT_NE(session->encoder, oldEncoder);
        EXPECT_NE(session->mp3Buffer, oldMp3);
        EXPECT_NE(session->encoder, nullptr);
        EXPECT_NE(session->mp3Buffer, nullptr);
        session.reset();
        Sleep(3300);
        DWORD finish = second.Finish(3);
        EXPECT_LT(finish, 1500u);
        const SoundCaptureReport& report = second.Report();
        EXPECT_EQ(report.overran, 0);
        // The whole picture's worth of sound came through the woken server.
        EXPECT_EQ(report.trackEndSample, TrackEndForPicture(3 * kFps, kFps));
        EXPECT_GE(report.deliveredSamples, report.trackEndSample);
        std::printf("second recording: %d buffers, %lld samples, track end %lld\n", report.deliveries,
                    static_cast<long long>(report.deliveredSamples), static_cast<long long>(report.trackEndSample));
    }
    WaitForSingleObject(resumer, 10000);
    CloseHandle(resumer);
    // The old thread wakes with the server, frees its own objects and ends.
    for (DWORD waited = 0; !old.expired() && waited < 10000; waited += 50) {
        Sleep(50);
    }
    EXPECT_TRUE(old.expired()) << "the first sound thread never ended";
    // And a third recording runs on the one block that is free now.
    {
        Recording third("overrun-3.avi");
        ASSERT_TRUE(third.Start());
        Sleep(1200);
        EXPECT_LT(third.Finish(1), 1500u);
        EXPECT_EQ(third.Report().overran, 0);
    }
}

} // namespace
