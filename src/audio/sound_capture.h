// The sound side of one recording, from its Start to its Finish: the encoder, the sound thread and
// the chosen wave-in device (44.1 kHz 16-bit stereo), encoded to MP3 by the sound thread into the
// file's audio stream. The object owns its thread and session; a thread that outlives its time
// keeps the session's objects until it ends.
#pragma once

#include "audio/sound_session.h"
#include "framework/afx_thread.h"
#include "framework/recorded_clock.h"

#include <cstdint>
#include <memory>

struct AviFile;

class SoundCapture {
public:
    SoundCapture(AviFile* file, std::shared_ptr<const RecordedClock> clock, int32_t framesPerSecond);
    // Finishes a sound side that is still running, at the picture end reached by then.
    ~SoundCapture();
    SoundCapture(const SoundCapture&) = delete;
    SoundCapture& operator=(const SoundCapture&) = delete;

    enum class StartResult {
        started,      // the device records; StartTime() is where position 0 of both streams lies
        withoutSound, // the recording goes on without sound (the user has been told why)
        endRecording, // the device cannot be used: the recording ends before it began (told)
    };
    // Encoder, sound thread, device, buffers; nothing of the sound side is left running unless
    // the result is started.
    StartResult Start();
    // timeGetTime() when the device started.
    uint32_t StartTime() const;
    bool Running() const { return m_thread != nullptr; }

    // After the capture loop: asks the sound thread to stop with the track ending at the video
    // position pictureEnd, waits until it has written everything recorded up to now, flushed the
    // encoder and released the audio stream. Always returns within a few seconds, also when the
    // device stopped delivering.
    void Finish(int32_t pictureEnd);

    // What the sound thread saw (overran is 1 when it had not finished when Finish returned).
    const SoundCaptureReport& Report() const { return m_report; }
    // The session of a running sound side, for the tests that watch it outlive its recording.
    std::shared_ptr<SoundSession> Session() const { return m_session; }

private:
    bool StartThread();
    void AbandonThread();

    std::shared_ptr<SoundSession> m_session;
    std::unique_ptr<CWinThread> m_thread;
    SoundCaptureReport m_report{};
};
