// The objects of one recording's sound side: its encoder, MP3 block, device, buffer block, the
// stop request and what the sound thread saw. The recording thread and the sound thread each hold
// the session; a sound thread that outlives its time keeps its own objects, so the next recording
// never shares one with it.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include "recording/recorder_state.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct lame_global_struct;

// Start-up handshake between StartSoundCapture and the sound thread.
enum class AudioStart : int {
    kStarting,      // thread started, making its message queue and stream
    kReady,         // queue and stream made; waiting for the device
    kFailed,        // no stream: the thread has ended
    kDeviceStarted, // the device records; startTime is valid
    kAbandoned,     // StartSoundCapture gave up: release the stream and end
};

// What a sound thread saw of its device, for the tests and benchmarks.
struct SoundCaptureReport {
    int32_t deliveries;       // MM_WIM_DATA messages with one of our headers
    int64_t deliveredSamples; // samples those headers carried
    uint32_t longestGapMs;    // longest time between two deliveries
    int64_t trackEndSample;   // where the track was cut
    uint32_t stopToEndMs;     // from the stop request to the end of the thread
    int32_t overran;          // 1: the thread had not finished when the recording gave up waiting
    int32_t driftEngaged;     // 1: the card's clock was found off and the sound resampled
    double driftRatio;        // card samples per picture-clock sample at the last buffer
    double driftEstimate;     // the last estimate of the card's drift, acted on or not
    int64_t driftLost;        // samples the device lost in jumps of its position, made up
    int32_t driftJumps;       // how many such jumps
};

struct SoundSession {
    SoundSession();
    // Releases the encoder and the MP3 block; hands the buffer block back for the next recording
    // only when no device can still write into it.
    ~SoundSession();
    SoundSession(const SoundSession&) = delete;
    SoundSession& operator=(const SoundSession&) = delete;

    lame_global_struct* encoder = nullptr;
    uint8_t* mp3Buffer = nullptr;
    int32_t mp3ByteCount = 0;
    SoundBufferBlock* block = nullptr;
    HWAVEIN device = nullptr;
    // The device was opened, and its close succeeded with every header back.
    bool deviceOpened = false;
    bool deviceReleased = false;
    // Per header: queued at the device (1) or in the sound thread's hands (0).
    std::atomic<uint8_t> headerAtDevice[kSoundBufferCount];

    std::atomic<AudioStart> start{AudioStart::kStarting};
    // timeGetTime() when the device started.
    std::atomic<uint32_t> startTime{0};
    int32_t framesPerSecond = 15;
    // The stop request: pictureEnd (the video position where the picture ends) is written
    // before stopRequested becomes 1.
    std::atomic<int32_t> pictureEnd{0};
    std::atomic<uint8_t> stopRequested{0};
    // The sound thread's last act on the session; report is complete from then on.
    std::atomic<uint8_t> finished{0};
    SoundCaptureReport report{};
};

// A buffer block no device holds: the last one handed back, or a new one.
SoundBufferBlock* TakeSoundBufferBlock();

// The session of the recording in progress (or of the last one, until FinishSoundCapture);
// used on the recording thread only.
extern std::shared_ptr<SoundSession> currentSoundSession;

// Drops the recording thread's hold on the session and clears the recorder state's view of it.
void ForgetSoundSession();
