// The sound thread: the MP3 stream of the recording's file, one encode and one write per
// delivered buffer, and the end of the track: the sound up to the stop, the encoder's last
// frames, the device closed, the stream released, then the session marked finished.
#include "audio/audio_thread.h"

#include "audio/clock_drift.h"
#include "audio/mp3_format.h"
#include "audio/sound_capture.h"
#include "audio/sound_timeline.h"
#include "audio/wave_in_device.h"
#include "avifile/avi_file.h"

#include <mmreg.h>

#include <lame/lame.h>

#include <vector>

namespace {

static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == sizeof(Mp3FormatRecord), "MP3 format record");
// Room LAME asks for to flush its last frames.
constexpr int kFlushBytes = 7200;
// The loop's pause between two looks at the queue; one buffer arrives per second.
constexpr DWORD kLoopSleepMs = 10;
// While the device is being opened the thread looks this often whether Start gave up.
constexpr DWORD kDeviceDecisionLookMs = 1000;
// After the stop: how long the device may take to hand back its headers. It returns them at
// once; with the sound server gone they never come.
constexpr DWORD kHeaderReturnLimitMs = 2000;
// Sound reaches a buffer 8 to 16 ms after it was made (measured under Wine); the device is
// stopped only when this much more has passed since the track's end.
constexpr int64_t kDeviceDelaySamples = 40 * 44100 / 1000;
// The picture can end a frame and a half after the stop request; waiting for the device to
// record that far is bounded by this.
constexpr DWORD kEndWaitLimitMs = 500;

// A one-second buffer at the most drift the resampler follows, and its history.
constexpr size_t kCorrectedRoomFrames = 44100 * 101 / 100 + 8;

class AudioTrack {
public:
    explicit AudioTrack(SoundSession& session) : m_session(session) {}

    bool Create() {
        AudioStreamValues values = MakeAudioStreamValues();
        AVISTREAMINFOA info{};
        info.fccType = values.fccType;
        info.dwFlags = values.flags;
        info.dwScale = values.scale;
        info.dwRate = values.rate;
        info.dwQuality = values.quality;
        info.dwSampleSize = values.sampleSize;
        if (AviFileCreateStream(m_session.file, &m_stream, &info) != AVIERR_OK || m_stream == nullptr) {
            m_stream = nullptr;
            return false;
        }
        Mp3FormatRecord format = MakeMp3FormatRecord();
        AviStreamSetFormat(m_stream, 0, &format, sizeof(format));
        return true;
    }

    // The part of a delivered buffer that belongs in the track, encoded and written.
    void WriteDelivered(const WAVEHDR& header) {
        SoundCaptureReport& report = m_session.report;
        DWORD now = GetTickCount();
        if (report.deliveries > 0 && now - m_lastDelivery > report.longestGapMs) {
            report.longestGapMs = now - m_lastDelivery;
        }
        m_lastDelivery = now;
        report.deliveries += 1;
        uint32_t frames = FramesInBytes(header.dwBytesRecorded);
        report.deliveredSamples += frames;
        // What the device took while paused is left out: the track joins pause and resume. The
        // rest goes on the picture's clock: as many samples as timeGetTime says passed (pauses
        // aside), whatever the card's crystal makes of a second.
        m_corrected.clear();
        // Sound the device lost (a jump in its position, not a drift) is made up over the
        // following seconds, so that what follows is back in step with the picture.
        m_resampler.SetMadeUp(m_tracker.Lost());
        const int16_t* delivered = reinterpret_cast<const int16_t*>(header.lpData);
        for (const SamplePiece& piece :
             m_session.clock->KeptSamples(m_session.startTime.load(), m_deviceSamples, frames)) {
            m_resampler.Process(delivered + static_cast<size_t>(piece.first - m_deviceSamples) * 2,
                                static_cast<uint32_t>(piece.count), m_tracker.Ratio(), m_corrected);
        }
        m_deviceSamples += frames;
        report.driftRatio = m_tracker.Ratio();
        report.driftEstimate = m_tracker.Estimate();
        report.driftEngaged = m_tracker.Engaged() ? 1 : 0;
        report.driftLost = m_tracker.Lost();
        report.driftJumps = m_tracker.Jumps();
        SoundTimeline::Span span = m_timeline.Take(static_cast<uint32_t>(m_corrected.size() / 2));
        if (span.frames == 0) {
            return;
        }
        const int16_t* samples = m_corrected.data() + static_cast<size_t>(span.firstFrame) * 2;
        m_session.mp3ByteCount =
            EncodeSound(m_session.encoder, m_session.mp3Buffer, span.frames * sound_timeline::kBytesPerFrame, samples);
        Write();
    }

    // One reading of the device's position against the clock, while it records.
    void ObserveDevice() {
        MMTIME position{};
        position.wType = TIME_SAMPLES;
        if (waveInGetPosition(m_session.device, &position, sizeof(position)) == MMSYSERR_NOERROR &&
            position.wType == TIME_SAMPLES) {
            m_tracker.ObserveCount(timeGetTime() - m_session.startTime.load(), position.u.sample);
        }
    }

    // The stop, when first seen: the track ends where the capture loop's last frame ends.
    void NoteStop() {
        if (!m_timeline.HasEnd() && m_session.stopRequested.load() != 0) {
            m_timeline.SetEnd(TrackEndForPicture(m_session.pictureEnd.load(), m_session.framesPerSecond));
        }
    }

    // True once the device has recorded past the track's end (and its own delay).
    int64_t End() const { return m_timeline.End(); }

    bool EndRecorded() const {
        // Both on the recorded clock: a pause during set-up may lie before the device's start.
        const RecordedClock& clock = *m_session.clock;
        return SampleAtTime(clock.RecordedAt(m_session.startTime.load()), clock.Now()) >=
               m_timeline.End() + kDeviceDelaySamples;
    }

    void Flush() {
        m_session.mp3ByteCount = lame_encode_flush(m_session.encoder, m_session.mp3Buffer, kFlushBytes);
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
        StreamWrite write = StreamWriteFor(m_session.mp3ByteCount);
        if (!write.write) {
            return;
        }
        AviStreamWrite(m_stream, StreamWriteStart(m_position, kAviStreamEnd), write.samples, m_session.mp3Buffer,
                       write.bytes, 0, nullptr, nullptr);
        m_position += write.samples;
    }

    SoundSession& m_session;
    AviStream* m_stream = nullptr;
    int64_t m_position = 0; // outgrows a LONG after 74.6 h
    DWORD m_lastDelivery = 0;
    int64_t m_deviceSamples = 0;
    SoundTimeline m_timeline;
    DriftTracker m_tracker;
    DriftResampler m_resampler;
    // The delivered buffer on the picture's clock; room for a buffer and the most drift.
    std::vector<int16_t> m_corrected = std::vector<int16_t>(kCorrectedRoomFrames * 2);
};

// One look at the queue: a delivered buffer is written, and handed back unless the stop was asked for.
void TakeOneMessage(SoundSession& session, AudioTrack& track, bool requeue) {
    MSG message;
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        return;
    }
    WAVEHDR* header = TakeDeliveredHeader(session, message);
    if (header == nullptr) {
        return;
    }
    track.NoteStop();
    track.WriteDelivered(*header);
    if (requeue) {
        RequeueSoundBuffer(session, header);
    }
}

// After the stop request: the device's last headers, the partial one with the sound up to the stop.
void TakeBackHeaders(SoundSession& session, AudioTrack& track) {
    StopSoundDevice(session);
    DWORD lastProgress = GetTickCount();
    int atDevice = HeadersAtDevice(session);
    while (atDevice > 0 && GetTickCount() - lastProgress < kHeaderReturnLimitMs) {
        TakeOneMessage(session, track, false);
        int now = HeadersAtDevice(session);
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
        if (WAVEHDR* header = TakeDeliveredHeader(session, message)) {
            track.WriteDelivered(*header);
        }
    }
}

// The thread's part of the session: from the handshake to the end of the track.
void RunSoundThread(SoundSession& session) {
    // The device posts to this thread's queue: make it before anyone learns the thread's id.
    MSG message;
    PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    AudioTrack track(session);
    if (!track.Create()) {
        session.MoveStart(AudioStart::starting, AudioStart::failed);
        return;
    }
    if (!session.MoveStart(AudioStart::starting, AudioStart::ready)) {
        track.Release();
        return;
    }
    // SoundCapture::Start opens and starts the device, or gives up.
    while (session.start.load() == AudioStart::ready) {
        session.leftReady.Wait(kDeviceDecisionLookMs);
    }
    if (session.start.load() != AudioStart::deviceStarted) {
        track.Release();
        return;
    }

    // The stop is looked for on every pass, not only with a delivered buffer: a device that
    // stopped delivering (removed, sound server gone) must not hold the recording up.
    while (session.stopRequested.load() == 0) {
        TakeOneMessage(session, track, true);
        track.ObserveDevice();
        Sleep(kLoopSleepMs);
    }
    DWORD stopSeen = GetTickCount();
    track.NoteStop();
    // The picture may end a little after the request: keep the device recording until then.
    DWORD waitBegin = GetTickCount();
    while (!track.EndRecorded() && GetTickCount() - waitBegin < kEndWaitLimitMs) {
        TakeOneMessage(session, track, true);
        Sleep(kLoopSleepMs);
    }
    TakeBackHeaders(session, track);
    CloseSoundDevice(session);
    track.Flush();
    track.Release();
    session.report.trackEndSample = track.End();
    session.report.stopToEndMs = GetTickCount() - stopSeen;
}

} // namespace

UINT __cdecl AudioThread(LPVOID parameter) {
    // The thread's own hold: the session's objects outlive it only as long as someone else holds them.
    std::shared_ptr<SoundSession> session;
    {
        auto* handed = static_cast<std::shared_ptr<SoundSession>*>(parameter);
        session = std::move(*handed);
        delete handed;
    }
    RunSoundThread(*session);
    session->finished.store(1);
    return 0;
}

int32_t EncodeSound(lame_global_struct* encoder, uint8_t* mp3Buffer, uint32_t byteCount, const void* samples) {
    uint32_t frames = FramesInBytes(byteCount);
    return lame_encode_buffer_interleaved(encoder, static_cast<short*>(const_cast<void*>(samples)),
                                          static_cast<int>(frames), mp3Buffer, EncodeCapacity(frames));
}
