// The sound side's start and end under Wine with the rig's sound server, the real LAME and the
// real AVI service: the state every recording leaves behind, short and repeated recordings, and
// the paths on which the recording goes on without sound and the user is told.
#include "res/encoded_texts.h"
#include "framework/text_codec.h"
#include "audio/audio_thread.h"
#include "audio/sound_capture.h"
#include "audio/sound_timeline.h"
#include "avifile/avi_file.h"
#include "recording/recording_pause.h"

#include <gtest/gtest.h>

#include <lame/lame.h>

#include <atomic>
#include <memory>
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
        ASSERT_EQ(AviFileOpen(&file, path.c_str()), AVIERR_OK);
        ClearRecordingPauses();
    }
    void TearDown() override {
        AviFileRelease(file);
        AviFileExit();
        DeleteFileA(path.c_str());
    }

    std::unique_ptr<SoundCapture> NewCapture(AviFile* into) {
        stop.store(0);
        return std::make_unique<SoundCapture>(into, clock, 15);
    }

    // A recording of `ms` milliseconds of sound; returns how long the finish took. The session is
    // kept in `last` for the checks of what it left behind.
    DWORD RecordFor(DWORD ms) {
        auto capture = NewCapture(file);
        EXPECT_EQ(capture->Start(), SoundCapture::StartResult::started);
        last = capture->Session();
        Sleep(ms);
        stop.store(1);
        DWORD begin = GetTickCount();
        capture->Finish(0);
        DWORD took = GetTickCount() - begin;
        EXPECT_FALSE(capture->Running());
        return took;
    }

    void ExpectFinishedState() {
        ASSERT_TRUE(last);
        EXPECT_EQ(last->finished.load(), 1);
        // The sound thread and the capture let go: the session's objects go with the last hold.
        EXPECT_EQ(last.use_count(), 1);
        // Closed: the handle means nothing any more.
        EXPECT_EQ(waveInClose(last->device), MMSYSERR_INVALHANDLE);
        for (int i = 0; i < kSoundBufferCount; ++i) {
            const WAVEHDR& header = last->block->headers[i];
            EXPECT_EQ(header.lpData, reinterpret_cast<LPSTR>(last->block->buffers[i])) << i;
            EXPECT_EQ(header.dwBufferLength, static_cast<DWORD>(kSoundBufferBytes)) << i;
            EXPECT_EQ(header.dwUser, static_cast<DWORD_PTR>(i)) << i;
            // Every header came back and was unprepared before the close.
            EXPECT_EQ(header.dwFlags & (WHDR_PREPARED | WHDR_INQUEUE), 0u) << i << " flags " << header.dwFlags;
        }
        last.reset();
    }

    std::string path;
    AviFile* file = nullptr;
    std::atomic<uint8_t> stop{0};
    std::shared_ptr<PausedClock> clock = std::make_shared<PausedClock>(stop);
    std::shared_ptr<SoundSession> last;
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
    RecordFor(1200);
    HWAVEIN first = last->device;
    SoundBufferBlock* firstBlock = last->block;
    last.reset();
    auto second = NewCapture(file);
    ASSERT_EQ(second->Start(), SoundCapture::StartResult::started);
    // The first device is closed, so the handle in use now is a new open.
    EXPECT_NE(second->Session()->device, nullptr);
    EXPECT_TRUE(first == second->Session()->device || waveInClose(first) == MMSYSERR_INVALHANDLE);
    EXPECT_EQ(second->Session()->block, firstBlock) << "the block the first device let go of";
    last = second->Session();
    Sleep(1200);
    stop.store(1);
    second->Finish(0);
    second.reset();
    ExpectFinishedState();
}

TEST_F(SoundSide, FinishWithoutAStartReturnsAtOnce) {
    auto capture = NewCapture(file);
    DWORD begin = GetTickCount();
    capture->Finish(0);
    EXPECT_LT(GetTickCount() - begin, 50u);
}

TEST_F(SoundSide, NoStreamMeansNoSoundAndANoticeThatDoesNotHoldTheRecordingUp) {
    // No file: the stream cannot be made.
    auto capture = NewCapture(nullptr);
    DWORD begin = GetTickCount();
    EXPECT_EQ(capture->Start(), SoundCapture::StartResult::withoutSound);
    EXPECT_LT(GetTickCount() - begin, 2000u);
    EXPECT_FALSE(capture->Running());
    EXPECT_EQ(capture->Session().use_count(), 2) << "no sound thread holds the session";
    EXPECT_TRUE(CloseMessageBox(DecodeText(encoded_text::kSoundStreamFailed), 5000));
    // Nothing runs that a finish would wait for.
    begin = GetTickCount();
    capture->Finish(0);
    EXPECT_LT(GetTickCount() - begin, 50u);
}

TEST(SoundEncoder, LibraryErrorsAreNegativeAndNeverBecomeAWrite) {
    static short silence[44100 * 2];
    std::vector<uint8_t> mp3(kMp3BufferBytes);
    // An encoder whose set-up was never finished refuses to encode.
    lame_global_flags* encoder = lame_init();
    int32_t bytes = EncodeSound(encoder, mp3.data(), sizeof(silence), silence);
    EXPECT_LT(bytes, 0);
    EXPECT_FALSE(StreamWriteFor(bytes).write);
    lame_close(encoder);

    // A set-up one gives about a second's worth of 128 kbit/s frames, less the encoder's delay.
    encoder = lame_init();
    lame_set_in_samplerate(encoder, 44100);
    lame_set_num_channels(encoder, 2);
    lame_set_bWriteVbrTag(encoder, 0);
    ASSERT_GE(lame_init_params(encoder), 0);
    EXPECT_EQ(lame_get_encoder_delay(encoder), 576);
    bytes = EncodeSound(encoder, mp3.data(), sizeof(silence), silence);
    EXPECT_GT(bytes, 14000);
    EXPECT_LE(bytes, 16000);
    EXPECT_EQ(mp3[0], 0xFF); // a frame's sync word
    StreamWrite write = StreamWriteFor(bytes);
    EXPECT_TRUE(write.write);
    EXPECT_EQ(write.samples, (bytes + 1) / 2);
    lame_close(encoder);
}

} // namespace
