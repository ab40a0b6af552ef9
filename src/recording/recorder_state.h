// The one process-wide record that the user-interface thread, the start-up worker, the
// recording thread, the frame writers and the sound thread share. The four fields that one
// thread writes while another reads are atomics of their stated width; everything else is
// written before the threads that read it are started. outputPath alone is replaced while the
// user-interface thread may read it, so it sits behind its own lock.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <ddraw.h>
#include <d3d9.h>

#include "framework/win_lock.h"

#include <atomic>
#include <cstdint>
#include <string>

struct AviFile;
struct AviStream;
struct lame_global_struct;

// One second of 44.1 kHz 16-bit stereo per buffer.
constexpr int kSoundBufferBytes = 176400;
// 20 one-second buffers: the encoder may fall 19 s behind before sound is lost.
constexpr int kSoundBufferCount = 20;
// Room for the MP3 of four seconds of sound.
constexpr int kMp3BufferBytes = 705600;

// The device's buffers and their headers; header i always describes buffer i.
struct SoundBufferBlock {
    uint8_t buffers[kSoundBufferCount][kSoundBufferBytes];
    WAVEHDR headers[kSoundBufferCount];
};

struct RecorderState {
    // Control and start-up.
    std::atomic<uint8_t> startupReady{0};
    std::atomic<uint8_t> isIdle{1};
    uint32_t elapsedSeconds = 0;
    int32_t framesPerSecond = 20;
    int32_t recordSound = 0;
    int32_t drawCursor = 0;
    HWND mainWindow = nullptr;
    std::string ddrawLibraryName;
    std::string ddrawEntryName;
    std::string codecName;

    // Recording geometry and file.
    int32_t captureLeft = 0;
    int32_t captureTop = 0;
    int32_t captureWidth = 0;
    int32_t captureHeight = 0;
    AviFile* aviFile = nullptr;

    // Video.
    int32_t frameBytes = 0;
    uint8_t* frameBuffer = nullptr;
    // The DIB section that holds frameBuffer: both slots, slot 0 the lower half of its picture.
    HBITMAP frameBitmap = nullptr;
    int32_t writeSlot = 0;
    std::atomic<int32_t> pendingWrites{0};
    BITMAPINFOHEADER videoFormat{};
    AviStream* videoStream = nullptr;

    // Sound.
    std::atomic<uint8_t> audioFlag{0};
    // timeGetTime() when the wave-in device started; with sound the video grid starts there too,
    // so that position 0 of both streams is the same instant.
    std::atomic<uint32_t> soundStartTime{0};
    // The current recording's sound objects (those of its SoundSession): device, buffer block,
    // encoder. Every recording reuses the one block unless a device may still write into it.
    HWAVEIN soundDevice = nullptr;
    SoundBufferBlock* soundBlock = nullptr;
    lame_global_struct* mp3Encoder = nullptr;
    uint8_t* mp3Buffer = nullptr;
    int32_t mp3ByteCount = 0;
    // The picture's end: the video position after the last frame handed to a frame writer, set
    // with every frame and final once the capture loop has returned. The sound track ends there.
    std::atomic<int32_t> videoEndPosition{0};

    // The full path of the current or last recording; empty until the first one is named.
    std::string OutputPath() const {
        WinLockGuard guard(outputPathLock);
        return outputPath;
    }
    void SetOutputPath(const std::string& path) {
        WinLockGuard guard(outputPathLock);
        outputPath = path;
    }

private:
    mutable WinLock outputPathLock;
    std::string outputPath;
};

static_assert(sizeof(BITMAPINFOHEADER) == 40, "frame format record");
static_assert(sizeof(WAVEHDR) == 32, "wave header");

extern RecorderState recorderState;
