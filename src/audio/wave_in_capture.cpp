// Wave-in capture: StartSoundCapture sets up the encoder, the sound thread and the default
// wave-in device with twenty one-second buffers; the sound thread hands buffers back, stops and
// closes the device through the operations of wave_in_device.h.
#include "audio/sound_capture.h"

#include "res/encoded_texts.h"
#include "app/tell_user.h"
#include "audio/audio_thread.h"
#include "audio/sound_source.h"
#include "audio/sound_notice.h"
#include "audio/sound_session.h"
#include "audio/wave_in_device.h"
#include "framework/afx_thread.h"
#include "recording/recorder_state.h"

#include <lame/lame.h>

#include <cstring>
#include <memory>
#include <new>

std::unique_ptr<CWinThread> audioThreadObject;
std::shared_ptr<SoundSession> currentSoundSession;

namespace {

constexpr UINT kHeaderBytes = sizeof(WAVEHDR);
// Longest wait for the sound thread to make its stream; the video set-up waits behind it.
constexpr DWORD kThreadReadyLimitMs = 5000;
// Longest wait for a sound thread that was told to give up.
constexpr DWORD kThreadEndLimitMs = 5000;

// The block that the last closed device let go of; taken by the next recording.
std::atomic<SoundBufferBlock*> spareBlock{nullptr};

void FillHeader(SoundSession& session, int index) {
    WAVEHDR& header = session.block->headers[index];
    header.lpData = reinterpret_cast<LPSTR>(session.block->buffers[index]);
    header.dwBufferLength = kSoundBufferBytes;
    header.dwBytesRecorded = 0;
    header.dwUser = static_cast<DWORD_PTR>(index);
    header.dwFlags = 0;
}

bool QueueHeader(SoundSession& session, int index) {
    WAVEHDR& header = session.block->headers[index];
    FillHeader(session, index);
    if (waveInPrepareHeader(session.device, &header, kHeaderBytes) != MMSYSERR_NOERROR) {
        return false;
    }
    if (waveInAddBuffer(session.device, &header, kHeaderBytes) != MMSYSERR_NOERROR) {
        waveInUnprepareHeader(session.device, &header, kHeaderBytes);
        return false;
    }
    session.headerAtDevice[index].store(1);
    return true;
}

// Tells a started sound thread to release its stream and end, and waits for it.
void AbandonAudioThread(SoundSession& session) {
    AudioStart expected = AudioStart::kStarting;
    if (!session.start.compare_exchange_strong(expected, AudioStart::kAbandoned) && expected == AudioStart::kReady) {
        session.start.store(AudioStart::kAbandoned);
    }
    audioThreadObject->Wait(kThreadEndLimitMs);
    audioThreadObject.reset();
}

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

// Starts the sound thread on its session and waits until it has its message queue and stream.
bool StartAudioThread(const std::shared_ptr<SoundSession>& session) {
    auto* handed = new std::shared_ptr<SoundSession>(session);
    audioThreadObject = AfxBeginThread(AudioThread, handed);
    if (!audioThreadObject) {
        delete handed;
        return false;
    }
    DWORD begin = GetTickCount();
    while (session->start.load() == AudioStart::kStarting) {
        if (GetTickCount() - begin > kThreadReadyLimitMs || audioThreadObject->HasEnded()) {
            AbandonAudioThread(*session);
            return false;
        }
        Sleep(2);
    }
    if (session->start.load() != AudioStart::kReady) {
        audioThreadObject->Wait(kThreadEndLimitMs);
        audioThreadObject.reset();
        return false;
    }
    return true;
}

// The recorder state's view of the current recording's sound objects.
void ShowSession(const SoundSession* session) {
    recorderState.mp3Encoder = session != nullptr ? session->encoder : nullptr;
    recorderState.mp3Buffer = session != nullptr ? session->mp3Buffer : nullptr;
    recorderState.soundBlock = session != nullptr ? session->block : recorderState.soundBlock;
    if (session != nullptr) {
        recorderState.soundDevice = session->device;
    }
}

} // namespace

SoundSession::SoundSession() {
    for (auto& atDevice : headerAtDevice) {
        atDevice.store(0);
    }
}

SoundSession::~SoundSession() {
    if (encoder != nullptr) {
        lame_close(encoder);
    }
    if (mp3Buffer != nullptr) {
        HeapFree(GetProcessHeap(), 0, mp3Buffer);
    }
    // A device that did not let go may still write into its buffers: they are left to it.
    if (block != nullptr && (!deviceOpened || deviceReleased)) {
        delete spareBlock.exchange(block);
    }
}

SoundBufferBlock* TakeSoundBufferBlock() {
    SoundBufferBlock* block = spareBlock.exchange(nullptr);
    return block != nullptr ? block : new (std::nothrow) SoundBufferBlock{};
}

bool StartSoundCapture(bool* endRecording) {
    auto session = std::make_shared<SoundSession>();
    session->framesPerSecond = recorderState.framesPerSecond;
    // Nothing of the picture yet; the capture loop raises it with every frame.
    recorderState.videoEndPosition.store(0);
    session->block = TakeSoundBufferBlock();
    if (session->block == nullptr || !MakeEncoder(*session)) {
        ShowSoundNotice(encoded_text::kSoundEncoderFailed);
        return false;
    }
    if (waveInGetNumDevs() < 1) {
        if (endRecording != nullptr) {
            *endRecording = true;
        }
        TellUserFatal(encoded_text::kWaveInMissing, 0);
        return false;
    }
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.nAvgBytesPerSec = 176400;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    format.cbSize = 0;

    // The thread comes first: its id is where the device posts the filled buffers.
    if (!StartAudioThread(session)) {
        ShowSoundNotice(encoded_text::kSoundStreamFailed);
        return false;
    }
    if (waveInOpen(&session->device, SoundDeviceForRecording(), &format, audioThreadObject->m_nThreadID, 0,
                   CALLBACK_THREAD) != MMSYSERR_NOERROR) {
        // A device that is listed but refuses the stream (its sound server gone, say): this
        // recording ends, the program stays.
        AbandonAudioThread(*session);
        if (endRecording != nullptr) {
            *endRecording = true;
        }
        TellUser(encoded_text::kWaveInOpenFailed);
        return false;
    }
    session->deviceOpened = true;
    std::memset(&session->block->headers[0], 0, kHeaderBytes);
    int queued = 0;
    for (int i = 0; i < kSoundBufferCount; ++i) {
        queued += QueueHeader(*session, i) ? 1 : 0;
    }
    if (queued == 0) {
        session->deviceReleased = waveInClose(session->device) == MMSYSERR_NOERROR;
        AbandonAudioThread(*session);
        ShowSoundNotice(encoded_text::kSoundDeviceFailed);
        return false;
    }
    currentSoundSession = session;
    ShowSession(session.get());
    recorderState.audioFlag.store(1);
    uint32_t startTime = timeGetTime();
    session->startTime.store(startTime);
    recorderState.soundStartTime.store(startTime);
    waveInStart(session->device);
    session->start.store(AudioStart::kDeviceStarted);
    return true;
}

void ForgetSoundSession() {
    currentSoundSession.reset();
    ShowSession(nullptr);
}

void RequeueSoundBuffer(SoundSession& session, WAVEHDR* header) {
    int index = static_cast<int>(header->dwUser);
    waveInUnprepareHeader(session.device, header, kHeaderBytes);
    QueueHeader(session, index);
}

WAVEHDR* TakeDeliveredHeader(SoundSession& session, const MSG& message) {
    if (message.message != MM_WIM_DATA) {
        return nullptr;
    }
    auto* header = reinterpret_cast<WAVEHDR*>(message.lParam);
    for (int i = 0; i < kSoundBufferCount; ++i) {
        if (header == &session.block->headers[i]) {
            session.headerAtDevice[i].store(0);
            return header;
        }
    }
    return nullptr;
}

int HeadersAtDevice(const SoundSession& session) {
    int count = 0;
    for (const auto& atDevice : session.headerAtDevice) {
        count += atDevice.load();
    }
    return count;
}

void StopSoundDevice(SoundSession& session) {
    // Windows closes a device only once every header is back: waveInStop returns the one in
    // progress, waveInReset the others. With the sound server gone (Wine) the reset fails and
    // the queued headers never come back; the caller's wait for them has a limit.
    waveInStop(session.device);
    waveInReset(session.device);
}

void CloseSoundDevice(SoundSession& session) {
    for (int i = 0; i < kSoundBufferCount; ++i) {
        WAVEHDR& header = session.block->headers[i];
        if (session.headerAtDevice[i].load() == 0 && (header.dwFlags & WHDR_PREPARED) != 0) {
            waveInUnprepareHeader(session.device, &header, kHeaderBytes);
        }
    }
    // Headers that never came back stay the device's, even where the close succeeds (Wine).
    bool closed = waveInClose(session.device) == MMSYSERR_NOERROR;
    session.deviceReleased = closed && HeadersAtDevice(session) == 0;
}
