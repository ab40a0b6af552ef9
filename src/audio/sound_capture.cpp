// The sound side of a recording: Start sets up the encoder, the sound thread and the chosen
// wave-in device with twenty one-second buffers; Finish hands the stop to the sound thread and
// waits for the end of its track.
#include "audio/sound_capture.h"

#include "audio/audio_thread.h"
#include "audio/sound_notice.h"
#include "audio/sound_source.h"
#include "audio/wave_in_device.h"
#include "framework/user_notice.h"
#include "res/encoded_texts.h"

#include <lame/lame.h>

#include <cstring>

namespace {

// Longest wait for the sound thread to make its stream; the video set-up waits behind it.
constexpr DWORD kThreadReadyLimitMs = 5000;
// Longest wait for a sound thread that was told to give up.
constexpr DWORD kThreadEndLimitMs = 5000;
// How long Finish waits for the sound thread: it ends within about two seconds of the request
// even when the device never hands its headers back.
constexpr DWORD kFinishLimitMs = 20000;

bool MakeEncoder(SoundSession& session) {
    session.mp3Buffer = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, kMp3BufferBytes));
    if (session.mp3Buffer == nullptr) {
        return false;
    }
    std::memset(session.mp3Buffer, 0, kMp3BufferBytes);
    session.encoder = lame_init();
    if (session.encoder == nullptr) {
        return false;
    }
    lame_set_in_samplerate(session.encoder, 44100);
    lame_set_num_channels(session.encoder, 2);
    // No Info tag frame: LAME expects to rewrite it at the head of an MP3 file, which never
    // happens inside an AVI stream, and decoders play it as 1152 samples of silence that would
    // put the sound behind the picture.
    lame_set_bWriteVbrTag(session.encoder, 0);
    return lame_init_params(session.encoder) >= 0;
}

} // namespace

SoundCapture::SoundCapture(AviFile* file, std::shared_ptr<const RecordedClock> clock, int32_t framesPerSecond)
    : m_session(std::make_shared<SoundSession>(file, std::move(clock), framesPerSecond)) {}

SoundCapture::~SoundCapture() {
    if (m_thread) {
        Finish(m_session->pictureEnd.load());
    }
}

uint32_t SoundCapture::StartTime() const {
    return m_session->startTime.load();
}

// Tells a started sound thread to release its stream and end, and waits for it.
void SoundCapture::AbandonThread() {
    if (!m_session->MoveStart(AudioStart::starting, AudioStart::abandoned)) {
        m_session->MoveStart(AudioStart::ready, AudioStart::abandoned);
    }
    m_thread->Wait(kThreadEndLimitMs);
    m_thread.reset();
}

// Starts the sound thread on the session and waits until it has its message queue and stream.
bool SoundCapture::StartThread() {
    auto* handed = new std::shared_ptr<SoundSession>(m_session);
    m_thread = AfxBeginThread(AudioThread, handed);
    if (!m_thread) {
        delete handed;
        return false;
    }
    // The thread moves on from starting, or ends without doing so.
    HANDLE waits[2] = {m_session->leftStarting.Handle(), m_thread->m_hThread};
    WaitForMultipleObjects(2, waits, FALSE, kThreadReadyLimitMs);
    if (m_session->start.load() == AudioStart::starting) {
        AbandonThread();
        return false;
    }
    if (m_session->start.load() != AudioStart::ready) {
        m_thread->Wait(kThreadEndLimitMs);
        m_thread.reset();
        return false;
    }
    return true;
}

SoundCapture::StartResult SoundCapture::Start() {
    SoundSession& session = *m_session;
    session.block = TakeSoundBufferBlock();
    if (session.block == nullptr || !MakeEncoder(session)) {
        ShowSoundNotice(encoded_text::kSoundEncoderFailed);
        return StartResult::withoutSound;
    }
    if (waveInGetNumDevs() < 1) {
        TellUserFatal(encoded_text::kWaveInMissing, 0);
        return StartResult::endRecording;
    }
    // The thread comes first: its id is where the device posts the filled buffers.
    if (!StartThread()) {
        ShowSoundNotice(encoded_text::kSoundStreamFailed);
        return StartResult::withoutSound;
    }
    std::vector<SoundDevice> devices = m_devices.empty() ? SoundDevicesForRecording() : m_devices;
    std::shared_ptr<SoundSession> partner;
    bool opened = false;
    for (const SoundDevice& device : devices) {
        SoundSession* into = &session;
        if (opened) {
            partner = std::make_shared<SoundSession>(session.file, session.clock, session.framesPerSecond);
            partner->block = TakeSoundBufferBlock();
            if (partner->block == nullptr) {
                partner.reset();
                ShowSoundNoticeAbout(encoded_text::kSoundPairOpenFailed, device.name);
                break;
            }
            into = partner.get();
        }
        if (OpenDevice(*into, device)) {
            opened = true;
        } else if (devices.size() > 1) {
            // One of two: the recording goes on with the other.
            ShowSoundNoticeAbout(encoded_text::kSoundPairOpenFailed, device.name);
            partner.reset();
        } else if (!session.deviceOpened) {
            // A device that is listed but refuses the stream (its sound server gone, say): this
            // recording ends, the program stays.
            AbandonThread();
            TellUser(encoded_text::kWaveInOpenFailed);
            return StartResult::endRecording;
        } else {
            AbandonThread();
            ShowSoundNotice(encoded_text::kSoundDeviceFailed);
            return StartResult::withoutSound;
        }
    }
    if (!opened) {
        AbandonThread();
        TellUser(encoded_text::kWaveInOpenFailed);
        return StartResult::endRecording;
    }
    // The two start a moment apart; the sound thread places the second by its own start time.
    session.startTime.store(timeGetTime());
    waveInStart(session.device);
    if (partner) {
        partner->startTime.store(timeGetTime());
        waveInStart(partner->device);
        session.partner = partner;
    }
    session.MoveStart(AudioStart::ready, AudioStart::deviceStarted);
    return StartResult::started;
}

bool SoundCapture::OpenDevice(SoundSession& session, const SoundDevice& device) {
    return OpenSoundDevice(session, device.id, device.name, m_thread->m_nThreadID);
}

void SoundCapture::Finish(int32_t pictureEnd) {
    if (!m_thread) {
        return;
    }
    m_session->pictureEnd.store(pictureEnd);
    m_session->stopRequested.store(1);
    // finished is the thread's last act on the session; its end follows at once.
    if (m_thread->Wait(kFinishLimitMs) && m_session->finished.load() != 0) {
        m_report = m_session->report;
    } else {
        // The thread runs on with its own hold on the session: it frees the session's objects when
        // it ends, and its buffers only go to a later recording if its device let go of them.
        m_report = SoundCaptureReport{};
        m_report.overran = 1;
    }
    m_thread.reset();
}
