// The sound thread: the MP3 stream of the recording's file, one encode and one write per
// delivered buffer, and the end of the track: the sound up to the stop, the encoder's last
// frames, the device closed, the stream released, then audioFlag back to 1.
#include "audio/audio_thread.h"

#include "audio/mp3_format.h"
#include "audio/sound_capture.h"
#include "audio/sound_timeline.h"
#include "audio/wave_in_device.h"
#include "recording/avi_file.h"
#include "recording/recorder_state.h"
#include "recording/recording_pause.h"

#include <mmreg.h>

#include <lame/lame.h>

std::atomic<AudioStart> audioStart{AudioStart::kStarting};
SoundCaptureReport soundCaptureReport;

namespace {

static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == sizeof(Mp3FormatRecord), "MP3 format record");
// Room LAME asks for to flush its last frames.
constexpr int kFlushBytes = 7200;
// The loop's pause between two looks at the queue; one buffer arrives per second.
constexpr DWORD kLoopSleepMs = 10;
// After the stop: how long the device may take to hand back its headers. It returns them at
// once; with the sound server gone they never come.
constexpr DWORD kHeaderReturnLimitMs = 2000;
// FinishSoundCapture polls this often, and gives up waiting after the limit: the sound thread
// itself ends within about kHeaderReturnLimitMs of the request.
constexpr DWORD kFinishPollMs = 100;
constexpr DWORD kFinishLimitMs = 20000;
// Sound reaches a buffer 8 to 16 ms after it was made (measured under Wine); the device is
// stopped only when this much more has passed since the track's end.
constexpr int64_t kDeviceDelaySamples = 40 * 44100 / 1000;
// The picture can end a frame and a half after the stop request; waiting for the device to
// record that far is bounded by this.
constexpr DWORD kEndWaitLimitMs = 500;

class AudioTrack {
public:
    bool Create() {
        AudioStreamValues values = MakeAudioStreamValues();
        AVISTREAMINFOA info{};
        info.fccType = values.fccType;
        info.dwFlags = values.flags;
        info.dwScale = values.scale;
        info.dwRate = values.rate;
        info.dwQuality = values.quality;
        info.dwSampleSize = values.sampleSize;
        if (AviFileCreateStream(recorderState.aviFile, &m_stream, &info) != AVIERR_OK || m_stream == nullptr) {
            m_stream = nullptr;
            return false;
        }
        Mp3FormatRecord format = MakeMp3FormatRecord();
        AviStreamSetFormat(m_stream, 0, &format, sizeof(format));
        return true;
    }

    // The part of a delivered buffer that belongs in the track, encoded and written.
    void WriteDelivered(const WAVEHDR& header) {
        DWORD now = GetTickCount();
        if (soundCaptureReport.deliveries > 0 && now - m_lastDelivery > soundCaptureReport.longestGapMs) {
            soundCaptureReport.longestGapMs = now - m_lastDelivery;
        }
        m_lastDelivery = now;
        soundCaptureReport.deliveries += 1;
        soundCaptureReport.deliveredSamples += FramesInBytes(header.dwBytesRecorded);
        uint32_t frames = FramesInBytes(header.dwBytesRecorded);
        // What the device took while paused is left out: the track joins pause and resume.
        for (const SamplePiece& piece :
             KeptSoundSamples(recorderState.soundStartTime.load(), m_deviceSamples, frames)) {
            SoundTimeline::Span span = m_timeline.Take(static_cast<uint32_t>(piece.count));
            if (span.frames == 0) {
                continue;
            }
            const BYTE* samples = reinterpret_cast<const BYTE*>(header.lpData) +
                                  (piece.first - m_deviceSamples + span.firstFrame) * sound_timeline::kBytesPerFrame;
            EncodeSoundBuffer(span.frames * sound_timeline::kBytesPerFrame, samples);
            Write();
        }
        m_deviceSamples += frames;
    }

    // The stop, when first seen: the track ends where the picture does.
    void NoteStop() {
        if (!m_timeline.HasEnd() && (recorderState.isIdle.load() != 0 || recorderState.audioFlag.load() == 0)) {
            m_timeline.SetEnd(
                TrackEndSample(recorderState.soundStartTime.load(), RecordedNow(), recorderState.framesPerSecond));
        }
    }

    // True once the device has recorded past the track's end (and its own delay).
    int64_t End() const { return m_timeline.End(); }

    bool EndRecorded() const {
        return SampleAtTime(recorderState.soundStartTime.load(), RecordedNow()) >=
               m_timeline.End() + kDeviceDelaySamples;
    }

    void Flush() {
        recorderState.mp3ByteCount = lame_encode_flush(recorderState.mp3Encoder, recorderState.mp3Buffer, kFlushBytes);
        Write();
    }

    void Release() {
        if (m_stream != nullptr) {
            AviStreamRelease(m_stream);
            m_stream = nullptr;
        }
    }

private:
    void Write() {
        StreamWrite write = StreamWriteFor(recorderState.mp3ByteCount);
        if (!write.write) {
            return;
        }
        AviStreamWrite(m_stream, m_position, write.samples, recorderState.mp3Buffer, write.bytes, 0, nullptr, nullptr);
        m_position += write.samples;
    }

    AviStream* m_stream = nullptr;
    LONG m_position = 0;
    DWORD m_lastDelivery = 0;
    int64_t m_deviceSamples = 0;
    SoundTimeline m_timeline;
};

// One look at the queue: a delivered buffer is written, and handed back unless the stop was asked for.
void TakeOneMessage(AudioTrack& track, bool requeue) {
    MSG message;
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        return;
    }
    WAVEHDR* header = TakeDeliveredHeader(message);
    if (header == nullptr) {
        return;
    }
    track.NoteStop();
    track.WriteDelivered(*header);
    if (requeue && recorderState.audioFlag.load() != 0) {
        RequeueSoundBuffer(header);
    }
}

// After the stop request: the device's last headers, the partial one with the sound up to the stop.
void TakeBackHeaders(AudioTrack& track) {
    StopSoundDevice();
    DWORD lastProgress = GetTickCount();
    int atDevice = HeadersAtDevice();
    while (atDevice > 0 && GetTickCount() - lastProgress < kHeaderReturnLimitMs) {
        TakeOneMessage(track, false);
        int now = HeadersAtDevice();
        if (now < atDevice) {
            atDevice = now;
            lastProgress = GetTickCount();
        } else {
            Sleep(kLoopSleepMs);
        }
    }
    // A header that came with its message still in the queue.
    MSG message;
    while (PeekMessageA(&message, nullptr, MM_WIM_DATA, MM_WIM_DATA, PM_REMOVE)) {
        if (WAVEHDR* header = TakeDeliveredHeader(message)) {
            track.WriteDelivered(*header);
        }
    }
}

} // namespace

UINT __cdecl AudioThread(LPVOID) {
    // The device posts to this thread's queue: make it before anyone learns the thread's id.
    MSG message;
    PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    AudioTrack track;
    if (!track.Create()) {
        AudioStart expected = AudioStart::kStarting;
        audioStart.compare_exchange_strong(expected, AudioStart::kFailed);
        return 0;
    }
    AudioStart expected = AudioStart::kStarting;
    if (!audioStart.compare_exchange_strong(expected, AudioStart::kReady)) {
        track.Release();
        return 0;
    }
    // StartSoundCapture opens and starts the device, or gives up.
    while (audioStart.load() == AudioStart::kReady) {
        Sleep(1);
    }
    if (audioStart.load() != AudioStart::kDeviceStarted) {
        track.Release();
        return 0;
    }

    soundCaptureReport = SoundCaptureReport{};
    // The stop is looked for on every pass, not only with a delivered buffer: a device that
    // stopped delivering (removed, sound server gone) must not hold the recording up.
    while (recorderState.audioFlag.load() != 0) {
        TakeOneMessage(track, true);
        track.NoteStop();
        Sleep(kLoopSleepMs);
    }
    DWORD stopSeen = GetTickCount();
    track.NoteStop();
    // The track may end a little after the request: keep the device recording until then.
    DWORD waitBegin = GetTickCount();
    while (!track.EndRecorded() && GetTickCount() - waitBegin < kEndWaitLimitMs) {
        TakeOneMessage(track, true);
        Sleep(kLoopSleepMs);
    }
    TakeBackHeaders(track);
    CloseSoundDevice();
    track.Flush();
    lame_close(recorderState.mp3Encoder);
    recorderState.mp3Encoder = nullptr;
    HeapFree(GetProcessHeap(), 0, recorderState.mp3Buffer);
    recorderState.mp3Buffer = nullptr;
    track.Release();
    soundCaptureReport.trackEndSample = track.End();
    soundCaptureReport.stopToEndMs = GetTickCount() - stopSeen;
    recorderState.audioFlag.store(1);
    return 0;
}

int EncodeSoundBuffer(uint32_t byteCount, const void* samples) {
    uint32_t frames = FramesInBytes(byteCount);
    recorderState.mp3ByteCount =
        lame_encode_buffer_interleaved(recorderState.mp3Encoder, static_cast<short*>(const_cast<void*>(samples)),
                                       static_cast<int>(frames), recorderState.mp3Buffer, EncodeCapacity(frames));
    return 0;
}

void FinishSoundCapture() {
    if (!audioThreadObject) {
        return;
    }
    recorderState.audioFlag.store(0);
    DWORD waited = 0;
    do {
        Sleep(kFinishPollMs);
        waited += kFinishPollMs;
    } while (recorderState.audioFlag.load() == 0 && waited < kFinishLimitMs);
    // audioFlag 1 is the thread's last act; its end follows at once.
    audioThreadObject->Wait(kFinishLimitMs - waited + kFinishPollMs);
    audioThreadObject.reset();
}
