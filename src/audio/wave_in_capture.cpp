// Wave-in capture: StartSoundCapture sets up the encoder, the sound thread and the default
// wave-in device with twenty one-second buffers; the sound thread hands buffers back, stops and
// closes the device through the operations of wave_in_device.h.
#include "audio/sound_capture.h"

#include "app/encoded_texts.h"
#include "audio/audio_thread.h"
#include "audio/sound_source.h"
#include "audio/sound_notice.h"
#include "audio/wave_in_device.h"
#include "framework/afx_message_box.h"
#include "framework/afx_thread.h"
#include "recording/recorder_state.h"

#include <lame/lame.h>

#include <cstdlib>
#include <cstring>
#include <memory>

std::unique_ptr<CWinThread> audioThreadObject;

namespace {

constexpr UINT kHeaderBytes = sizeof(WAVEHDR);
// Longest wait for the sound thread to make its stream; the video set-up waits behind it.
constexpr DWORD kThreadReadyLimitMs = 5000;
// Longest wait for a sound thread that was told to give up.
constexpr DWORD kThreadEndLimitMs = 5000;

// Per header: queued at the device (1) or in the sound thread's hands (0).
std::atomic<uint8_t> headerAtDevice[kSoundBufferCount];

void FillHeader(WAVEHDR& header, int index) {
    header.lpData = reinterpret_cast<LPSTR>(recorderState.soundBuffers[index]);
    header.dwBufferLength = kSoundBufferBytes;
    header.dwBytesRecorded = 0;
    header.dwUser = static_cast<DWORD_PTR>(index);
    header.dwFlags = 0;
}

bool QueueHeader(int index) {
    WAVEHDR& header = recorderState.soundHeaders[index];
    FillHeader(header, index);
    if (waveInPrepareHeader(recorderState.soundDevice, &header, kHeaderBytes) != MMSYSERR_NOERROR) {
        return false;
    }
    if (waveInAddBuffer(recorderState.soundDevice, &header, kHeaderBytes) != MMSYSERR_NOERROR) {
        waveInUnprepareHeader(recorderState.soundDevice, &header, kHeaderBytes);
        return false;
    }
    headerAtDevice[index].store(1);
    return true;
}

void ReleaseEncoder() {
    if (recorderState.mp3Encoder != nullptr) {
        lame_close(recorderState.mp3Encoder);
        recorderState.mp3Encoder = nullptr;
    }
    if (recorderState.mp3Buffer != nullptr) {
        HeapFree(GetProcessHeap(), 0, recorderState.mp3Buffer);
        recorderState.mp3Buffer = nullptr;
    }
}

// Tells a started sound thread to release its stream and end, and waits for it.
void AbandonAudioThread() {
    AudioStart expected = AudioStart::kStarting;
    if (!audioStart.compare_exchange_strong(expected, AudioStart::kAbandoned) && expected == AudioStart::kReady) {
        audioStart.store(AudioStart::kAbandoned);
    }
    audioThreadObject->Wait(kThreadEndLimitMs);
    audioThreadObject.reset();
}

bool MakeEncoder() {
    recorderState.mp3Buffer = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, kMp3BufferBytes));
    if (recorderState.mp3Buffer == nullptr) {
        return false;
    }
    std::memset(recorderState.mp3Buffer, 0, kMp3BufferBytes);
    recorderState.mp3Encoder = lame_init();
    if (recorderState.mp3Encoder == nullptr) {
        return false;
    }
    lame_set_in_samplerate(recorderState.mp3Encoder, 44100);
    lame_set_num_channels(recorderState.mp3Encoder, 2);
    // No Info tag frame: LAME expects to rewrite it at the head of an MP3 file, which never
    // happens inside an AVI stream, and decoders play it as 1152 samples of silence that would
    // put the sound behind the picture.
    lame_set_bWriteVbrTag(recorderState.mp3Encoder, 0);
    return lame_init_params(recorderState.mp3Encoder) >= 0;
}

// Starts the sound thread and waits until it has its message queue and stream.
bool StartAudioThread() {
    audioStart.store(AudioStart::kStarting);
    audioThreadObject = AfxBeginThread(AudioThread, nullptr);
    if (!audioThreadObject) {
        return false;
    }
    DWORD begin = GetTickCount();
    while (audioStart.load() == AudioStart::kStarting) {
        if (GetTickCount() - begin > kThreadReadyLimitMs || audioThreadObject->HasEnded()) {
            AbandonAudioThread();
            return false;
        }
        Sleep(2);
    }
    if (audioStart.load() != AudioStart::kReady) {
        audioThreadObject->Wait(kThreadEndLimitMs);
        audioThreadObject.reset();
        return false;
    }
    return true;
}

} // namespace

bool StartSoundCapture() {
    if (!MakeEncoder()) {
        ReleaseEncoder();
        ShowSoundNotice(encoded_text::kSoundEncoderFailed);
        return false;
    }
    if (waveInGetNumDevs() < 1) {
        AfxMessageBox("Not Find WaveIn", MB_OK);
        exit(0);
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
    if (!StartAudioThread()) {
        ReleaseEncoder();
        ShowSoundNotice(encoded_text::kSoundStreamFailed);
        return false;
    }
    if (waveInOpen(&recorderState.soundDevice, SoundDeviceForRecording(), &format, audioThreadObject->m_nThreadID, 0,
                   CALLBACK_THREAD) != MMSYSERR_NOERROR) {
        AfxMessageBox("open waveIn err!\\n", MB_OK);
        exit(0);
    }
    std::memset(&recorderState.soundHeaders[0], 0, kHeaderBytes);
    int queued = 0;
    for (int i = 0; i < kSoundBufferCount; ++i) {
        headerAtDevice[i].store(0);
        queued += QueueHeader(i) ? 1 : 0;
    }
    if (queued == 0) {
        waveInClose(recorderState.soundDevice);
        AbandonAudioThread();
        ReleaseEncoder();
        ShowSoundNotice(encoded_text::kSoundDeviceFailed);
        return false;
    }
    recorderState.audioFlag.store(1);
    recorderState.soundStartTime.store(timeGetTime());
    waveInStart(recorderState.soundDevice);
    audioStart.store(AudioStart::kDeviceStarted);
    return true;
}

void RequeueSoundBuffer(WAVEHDR* header) {
    int index = static_cast<int>(header->dwUser);
    waveInUnprepareHeader(recorderState.soundDevice, header, kHeaderBytes);
    QueueHeader(index);
}

WAVEHDR* TakeDeliveredHeader(const MSG& message) {
    if (message.message != MM_WIM_DATA) {
        return nullptr;
    }
    auto* header = reinterpret_cast<WAVEHDR*>(message.lParam);
    for (int i = 0; i < kSoundBufferCount; ++i) {
        if (header == &recorderState.soundHeaders[i]) {
            headerAtDevice[i].store(0);
            return header;
        }
    }
    return nullptr;
}

int HeadersAtDevice() {
    int count = 0;
    for (const auto& atDevice : headerAtDevice) {
        count += atDevice.load();
    }
    return count;
}

void StopSoundDevice() {
    // Windows closes a device only once every header is back: waveInStop returns the one in
    // progress, waveInReset the others. With the sound server gone (Wine) the reset fails and
    // the queued headers never come back; the caller's wait for them has a limit.
    waveInStop(recorderState.soundDevice);
    waveInReset(recorderState.soundDevice);
}

void CloseSoundDevice() {
    for (int i = 0; i < kSoundBufferCount; ++i) {
        if (headerAtDevice[i].load() == 0 && (recorderState.soundHeaders[i].dwFlags & WHDR_PREPARED) != 0) {
            waveInUnprepareHeader(recorderState.soundDevice, &recorderState.soundHeaders[i], kHeaderBytes);
        }
    }
    waveInClose(recorderState.soundDevice);
}
