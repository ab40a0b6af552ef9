// The objects of one recording's sound side: its file and clock, its encoder, MP3 block, device,
// buffer block, the stop request and what the sound thread saw. The sound capture and the sound
// thread each hold the session; a sound thread that outlives its time keeps its own objects, so
// the next recording never shares one with it.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include "framework/recorded_clock.h"
#include "framework/win_event.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct AviFile;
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

static_assert(sizeof(WAVEHDR) == 32, "wave header");

// Start-up handshake between SoundCapture::Start and the sound thread.
enum class AudioStart : int {
    starting,      // thread started, making its message queue and stream
    ready,         // queue and stream made; waiting for the device
    failed,        // no stream: the thread has ended
    deviceStarted, // the device records; startTime is valid
    abandoned,     // Start gave up: release the stream and end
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
    int64_t gapSilence;       // samples of silence put where the device stalled and lost its sound
    int32_t gaps;             // how many such gaps
    int32_t mixedDevices;     // devices in the track: 1, or 2 mixed
    int32_t stoppedDevices;   // of two: bit i set when device i stopped delivering and was told
    int64_t limitedSamples;   // samples of the mix the limiter turned down
    int64_t tailFillSamples;  // silence that completed the track: the devices fell short of its end
    int64_t deliveryLag;      // samples by which a delivered buffer's sound trailed the clock, at most
    int32_t failedCalls;      // wave-in calls on the device that failed
    int32_t lastFailure;      // the last one's result
    int32_t reopens;          // times the device was opened again after a wake
};

struct SoundSession {
    SoundSession(AviFile* file, std::shared_ptr<const RecordedClock> clock, int32_t framesPerSecond);
    // Releases the encoder and the MP3 block; hands the buffer block back for the next recording
    // only when no device can still write into it.
    ~SoundSession();
    SoundSession(const SoundSession&) = delete;
    SoundSession& operator=(const SoundSession&) = delete;

    // The recording's file (the track is a stream of it) and clock.
    AviFile* const file;
    const std::shared_ptr<const RecordedClock> clock;
    const int32_t framesPerSecond;

    lame_global_struct* encoder = nullptr;
    uint8_t* mp3Buffer = nullptr;
    int32_t mp3ByteCount = 0;
    SoundBufferBlock* block = nullptr;
    HWAVEIN device = nullptr;
    // The id the device was opened with (WAVE_MAPPER for the default one), to open it again.
    UINT deviceId = WAVE_MAPPER;
    // The device's name as listed, for what the user is told about it.
    std::string deviceName;
    // A recording of two devices: the second one's session, with its own device, buffers, start
    // time and report; the track, the encoder and the stop are this session's.
    std::shared_ptr<SoundSession> partner;
    // The device was opened, and its close succeeded with every header back.
    bool deviceOpened = false;
    bool deviceReleased = false;
    // Per header: queued at the device (1) or in the sound thread's hands (0).
    std::atomic<uint8_t> headerAtDevice[kSoundBufferCount];

    std::atomic<AudioStart> start{AudioStart::starting};
    // Set when start leaves starting (the thread's move) and ready (the capture's move): what
    // each side of the handshake waits for.
    WinEvent leftStarting{WinEvent::Reset::manual};
    WinEvent leftReady{WinEvent::Reset::manual};
    // timeGetTime() when the device started (its latest run, once opened again after a wake).
    std::atomic<uint32_t> startTime{0};
    // The stop request: pictureEnd (the video position where the picture ends) is written
    // before stopRequested becomes 1.
    std::atomic<int32_t> pictureEnd{0};
    std::atomic<uint8_t> stopRequested{0};
    // The sound thread's last act on the session; report is complete from then on.
    std::atomic<uint8_t> finished{0};
    SoundCaptureReport report{};

    // Moves start on from expected to next; false when it was not at expected.
    bool MoveStart(AudioStart expected, AudioStart next);
};

// A buffer block no device holds: the last one handed back, or a new one.
SoundBufferBlock* TakeSoundBufferBlock();
