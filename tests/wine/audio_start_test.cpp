// The sound side's start and end under Wine with the rig's sound server, the real LAME and the
// real AVI service: the state every recording leaves behind, short and repeated recordings, and
// the paths on which the recording goes on without sound and the user is told.
#include "res/encoded_texts.h"
#include "framework/text_codec.h"
#include "audio/audio_thread.h"
#include "audio/sound_capture.h"
#include "audio/sound_timeline.h"
#include "recording/avi_file.h"
#include "recording/recorder_state.h"

#include <gtest/gtest.h>

#include <lame/lame.h>

#include <string>
#include <vector>

namespace {

std::string TempAviPath(const char* name) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name;
}

struct BoxSearch {
    DWORD pid;
    std::vector<std::pair<HWND, std::string>> boxes;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<BoxSearch*>(parameter);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char className[64] = {};
    GetClassNameA(window, className, sizeof(className));
    if (pid == search->pid && std::string(className) == "#32770" && IsWindowVisible(window)) {
        char text[512] = {};
        GetDlgItemTextA(window, 0xFFFF, text, sizeof(text));
        search->boxes.emplace_back(window, text);
    }
    return TRUE;
}

// Waits up to limitMs for a message box of this process with the given text, and closes it.
bool CloseMessageBox(const std::string& text, DWORD limitMs) {
    for (DWORD waited = 0; waited <= limitMs; waited += 50) {
        BoxSearch search{GetCurrentProcessId(), {}};
        EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&search));
        for (auto& [window, boxText] : search.boxes) {
            if (boxText == text) {
                PostMessageA(window, WM_COMMAND, IDOK, 0);
                return true;
            }
        }
        Sleep(50);
    }
    return false;
}

class SoundSide : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(waveInGetNumDevs(), 1u) << "the rig's sound server is not reachable";
        AviFileInit();
        path = TempAviPath("vant-audio-start.avi");
        ASSERT_EQ(AviFileOpen(&recorderState.aviFile, path.c_str()), AVIERR_OK);
        recorderState.isIdle.store(0);
    }
    void TearDown() override {
        AviFileRelease(recorderState.aviFile);
        recorderState.aviFile = nullptr;
        AviFileExit();
        DeleteFileA(path.c_str());
    }

    // A recording of `ms` milliseconds of sound; returns how long the finish took.
    DWORD RecordFor(DWORD ms) {
        EXPECT_TRUE(StartSoundCapture());
        Sleep(ms);
        recorderState.isIdle.store(1);
        DWORD begin = GetTickCount();
        FinishSoundCapture();
        return GetTickCount() - begin;
    }

    void ExpectFinishedState() {
        EXPECT_EQ(recorderState.audioFlag.load(), 1);
        EXPECT_EQ(recorderState.mp3Buffer, nullptr);
        EXPECT_EQ(recorderState.mp3Encoder, nullptr);
        EXPECT_FALSE(audioThreadObject);
        // Closed: the handle means nothing any more.
        EXPECT_EQ(waveInClose(recorderState.soundDevice), MMSYSERR_INVALHANDLE);
        for (int i = 0; i < kSoundBufferCount; ++i) {
            const WAVEHDR& header = recorderState.soundBlock->headers[i];
            EXPECT_EQ(header.lpData, reinterpret_cast<LPSTR>(recorderState.soundBlock->buffers[i])) << i;
            EXPECT_EQ(header.dwBufferLength, static_cast<DWORD>(kSoundBufferBytes)) << i;
            EXPECT_EQ(header.dwUser, static_cast<DWORD_PTR>(i)) << i;
            // Every header came back and was unprepared before the close.
            EXPECT_EQ(header.dwFlags & (WHDR_PREPARED | WHDR_INQUEUE), 0u) << i << " flags " << header.dwFlags;
        }
    }

    std::string path;
};

TEST_F(SoundSide, RecordingsOfEveryLengthEndPromptlyAndLeaveNothingOpen) {
    // Shorter than the first buffer, a few buffers, and one ending right after a delivery.
    for (DWORD ms : {300u, 2500u, 1050u}) {
        DWORD finish = RecordFor(ms);
        EXPECT_LT(finish, 1500u) << ms << " ms recording";
        ExpectFinishedState();
    }
}

TEST_F(SoundSide, EachRecordingOpensANewDeviceOnTheSameBuffers) {
    ASSERT_TRUE(StartSoundCapture());
    HWAVEIN first = recorderState.soundDevice;
    Sleep(1200);
    recorderState.isIdle.store(1);
    FinishSoundCapture();
    recorderState.isIdle.store(0);
    ASSERT_TRUE(StartSoundCapture());
    // The first device is closed, so the handle in use now is a new open.
    EXPECT_NE(recorderState.soundDevice, nullptr);
    EXPECT_TRUE(first == recorderState.soundDevice || waveInClose(first) == MMSYSERR_INVALHANDLE);
    Sleep(1200);
    recorderState.isIdle.store(1);
    FinishSoundCapture();
    ExpectFinishedState();
}

TEST_F(SoundSide, FinishWithoutAStartReturnsAtOnce) {
    DWORD begin = GetTickCount();
    FinishSoundCapture();
    EXPECT_LT(GetTickCount() - begin, 50u);
}

TEST_F(SoundSide, NoStreamMeansNoSoundAndANoticeThatDoesNotHoldTheRecordingUp) {
    AviFile* file = recorderState.aviFile;
    recorderState.aviFile = nullptr; // the stream cannot be made
    DWORD begin = GetTickCount();
    EXPECT_FALSE(StartSoundCapture());
    EXPECT_LT(GetTickCount() - begin, 2000u);
    recorderState.aviFile = file;
    EXPECT_EQ(recorderState.mp3Encoder, nullptr);
    EXPECT_EQ(recorderState.mp3Buffer, nullptr);
    EXPECT_FALSE(audioThreadObject);
    EXPECT_TRUE(CloseMessageBox(DecodeText(encoded_text::kSoundStreamFailed), 5000));
    // Nothing runs that a finish would wait for.
    begin = GetTickCount();
    FinishSoundCapture();
    EXPECT_LT(GetTickCount() - begin, 50u);
}

TEST(SoundEncoder, LibraryErrorsAreNegativeAndNeverBecomeAWrite) {
    static short silence[44100 * 2];
    recorderState.mp3Buffer = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, kMp3BufferBytes));
    // An encoder whose set-up was never finished refuses to encode.
    recorderState.mp3Encoder = lame_init();
    EXPECT_EQ(EncodeSoundBuffer(sizeof(silence), silence), 0);
    EXPECT_LT(recorderState.mp3ByteCount, 0);
    EXPECT_FALSE(StreamWriteFor(recorderState.mp3ByteCount).write);
    lame_close(recorderState.mp3Encoder);

    // A set-up one gives about a second's worth of 128 kbit/s frames, less the encoder's delay.
    recorderState.mp3Encoder = lame_init();
    lame_set_in_samplerate(recorderState.mp3Encoder, 44100);
    lame_set_num_channels(recorderState.mp3Encoder, 2);
    lame_set_bWriteVbrTag(recorderState.mp3Encoder, 0);
    ASSERT_GE(lame_init_params(recorderState.mp3Encoder), 0);
    EXPECT_EQ(lame_get_encoder_delay(recorderState.mp3Encoder), 576);
    EncodeSoundBuffer(sizeof(silence), silence);
    EXPECT_GT(recorderState.mp3ByteCount, 14000);
    EXPECT_LE(recorderState.mp3ByteCount, 16000);
    EXPECT_EQ(recorderState.mp3Buffer[0], 0xFF); // a frame's sync word
    StreamWrite write = StreamWriteFor(recorderState.mp3ByteCount);
    EXPECT_TRUE(write.write);
    EXPECT_EQ(write.samples, (recorderState.mp3ByteCount + 1) / 2);
    lame_close(recorderState.mp3Encoder);
    recorderState.mp3Encoder = nullptr;
    HeapFree(GetProcessHeap(), 0, recorderState.mp3Buffer);
    recorderState.mp3Buffer = nullptr;
}

} // namespace
