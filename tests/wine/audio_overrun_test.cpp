// A sound thread that outlives the recording's wait for it, with the real wave-in device: the
// driver (audio_overrun_check.py) pauses this test's own sound server on request, so that the
// thread of the first recording hangs in a device call past FinishSoundCapture's limit; the
// second recording starts while that thread still holds its objects, and must neither share
// them nor be hurt when the old thread wakes up and frees its own.
//
// Requests go to the driver as files in VANT_OVERRUN_DIR: "pause" (stop the server, answered
// with "paused") and "resume" (let it go on). The driver checks the files afterwards.
#include "audio/audio_thread.h"
#include "audio/sound_capture.h"
#include "audio/sound_session.h"
#include "audio/sound_timeline.h"
#include "recording/avi_file.h"
#include "recording/recorder_state.h"

#include <gtest/gtest.h>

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

    explicit Recording(const char* name) : path(Folder() + "\\" + name) {
        AviFileInit();
        EXPECT_EQ(AviFileOpen(&recorderState.aviFile, path.c_str()), AVIERR_OK);
        recorderState.isIdle.store(0);
        recorderState.framesPerSecond = kFps;
    }
    // The picture of `seconds`, as the capture loop publishes it, then the finish.
    DWORD Finish(int32_t seconds) {
        recorderState.videoEndPosition.store(seconds * kFps);
        recorderState.isIdle.store(1);
        DWORD begin = GetTickCount();
        FinishSoundCapture();
        return GetTickCount() - begin;
    }
    ~Recording() {
        AviFileRelease(recorderState.aviFile);
        recorderState.aviFile = nullptr;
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
        ASSERT_TRUE(StartSoundCapture());
        old = currentSoundSession;
        oldBlock = recorderState.soundBlock;
        oldEncoder = recorderState.mp3Encoder;
        oldMp3 = recorderState.mp3Buffer;
        Sleep(2500);
        Request("pause");
        ASSERT_TRUE(Answered("paused", 10000)) << "the driver did not pause the sound server";
        DWORD finish = first.Finish(3);
        // The recording gives up on its sound thread after the limit and goes on.
        EXPECT_GE(finish, 19000u);
        EXPECT_LT(finish, 23000u);
        EXPECT_EQ(soundCaptureReport.overran, 1);
        EXPECT_EQ(recorderState.audioFlag.load(), 1);
        EXPECT_EQ(recorderState.mp3Encoder, nullptr);
        EXPECT_FALSE(audioThreadObject);
    }
    ASSERT_FALSE(old.expired()) << "the first thread should still hang in the paused server";

    HANDLE resumer = CreateThread(nullptr, 0, ResumeLater, nullptr, 0, nullptr);
    {
        Recording second("overrun-2.avi");
        // Its objects are made while the old thread still holds its own (asserted above); only
        // then does its device open wait for the server, as the old thread's calls do.
        ASSERT_TRUE(StartSoundCapture());
        std::printf("second recording started with the first thread %s\n", old.expired() ? "ended" : "still running");
        EXPECT_NE(recorderState.soundBlock, oldBlock);
        EXPECT_NE(recorderState.mp3Encoder, oldEncoder);
        EXPECT_NE(recorderState.mp3Buffer, oldMp3);
        EXPECT_NE(recorderState.mp3Encoder, nullptr);
        EXPECT_NE(recorderState.mp3Buffer, nullptr);
        Sleep(3300);
        DWORD finish = second.Finish(3);
        EXPECT_LT(finish, 1500u);
        EXPECT_EQ(soundCaptureReport.overran, 0);
        // The whole picture's worth of sound came through the woken server.
        EXPECT_EQ(soundCaptureReport.trackEndSample, TrackEndForPicture(3 * kFps, kFps));
        EXPECT_GE(soundCaptureReport.deliveredSamples, soundCaptureReport.trackEndSample);
        std::printf("second recording: %d buffers, %lld samples, track end %lld\n", soundCaptureReport.deliveries,
                    static_cast<long long>(soundCaptureReport.deliveredSamples),
                    static_cast<long long>(soundCaptureReport.trackEndSample));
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
        ASSERT_TRUE(StartSoundCapture());
        Sleep(1200);
        EXPECT_LT(third.Finish(1), 1500u);
        EXPECT_EQ(soundCaptureReport.overran, 0);
    }
}

} // namespace
