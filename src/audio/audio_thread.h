// The sound thread: creates the MP3 stream, encodes each delivered second of sound into it,
// and finishes the track when the recording stops. Started by StartSoundCapture, which waits
// until the thread is ready before it opens the device.
#pragma once

#include <windows.h>

#include "framework/afx_thread.h"

#include <atomic>
#include <cstdint>
#include <memory>

// Start-up handshake between StartSoundCapture and the sound thread.
enum class AudioStart : int {
    kStarting,      // thread started, making its message queue and stream
    kReady,         // queue and stream made; waiting for the device
    kFailed,        // no stream: the thread has ended
    kDeviceStarted, // the device records; soundStartTime is valid
    kAbandoned,     // StartSoundCapture gave up: release the stream and end
};
extern std::atomic<AudioStart> audioStart;

// The running sound thread of the current recording; empty when sound is off.
extern std::unique_ptr<CWinThread> audioThreadObject;

// What the last recording's sound thread saw of its device, for the tests and benchmarks:
// filled by the thread, valid once FinishSoundCapture has returned.
struct SoundCaptureReport {
    int32_t deliveries;       // MM_WIM_DATA messages with one of our headers
    int64_t deliveredSamples; // samples those headers carried
    uint32_t longestGapMs;    // longest time between two deliveries
    int64_t trackEndSample;   // where the track was cut
    uint32_t stopToEndMs;     // from the stop request to the end of the thread
};
extern SoundCaptureReport soundCaptureReport;

UINT __cdecl AudioThread(LPVOID parameter);

// Encodes byteCount bytes of interleaved 16-bit stereo into mp3Buffer; the library's result
// lands in mp3ByteCount. Returns 0.
int EncodeSoundBuffer(uint32_t byteCount, const void* samples);
