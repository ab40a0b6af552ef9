// The wave-in device of one recording: its buffers queued, handed back, recognised when
// delivered, and the device stopped and closed, always on the session's own device and block.
#include "audio/wave_in_device.h"

#include "audio/sound_session.h"

#include <cstring>

namespace {

constexpr UINT kHeaderBytes = sizeof(WAVEHDR);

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

} // namespace

int QueueAllSoundBuffers(SoundSession& session) {
    std::memset(&session.block->headers[0], 0, kHeaderBytes);
    int queued = 0;
    for (int i = 0; i < kSoundBufferCount; ++i) {
        queued += QueueHeader(session, i) ? 1 : 0;
    }
    return queued;
}

bool RequeueSoundBuffer(SoundSession& session, WAVEHDR* header) {
    int index = static_cast<int>(header->dwUser);
    waveInUnprepareHeader(session.device, header, kHeaderBytes);
    return QueueHeader(session, index);
}

bool OpenSoundDevice(SoundSession& session, UINT id, const std::string& name, DWORD threadId) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.nAvgBytesPerSec = 176400;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    if (waveInOpen(&session.device, id, &format, threadId, 0, CALLBACK_THREAD) != MMSYSERR_NOERROR) {
        session.device = nullptr;
        return false;
    }
    session.deviceOpened = true;
    session.deviceReleased = false;
    session.deviceId = id;
    session.deviceName = name;
    if (QueueAllSoundBuffers(session) == 0) {
        session.deviceReleased = waveInClose(session.device) == MMSYSERR_NOERROR;
        session.device = nullptr;
        return false;
    }
    return true;
}

bool ReopenSoundDevice(SoundSession& session, DWORD threadId) {
    StopSoundDevice(session);
    CloseSoundDevice(session);
    session.device = nullptr;
    if (!session.deviceReleased) {
        // The old device may still write into its buffers: they are left to it.
        session.block = TakeSoundBufferBlock();
        if (session.block == nullptr) {
            return false;
        }
    }
    for (auto& atDevice : session.headerAtDevice) {
        atDevice.store(0);
    }
    if (!OpenSoundDevice(session, session.deviceId, session.deviceName, threadId)) {
        return false;
    }
    session.startTime.store(timeGetTime());
    if (waveInStart(session.device) != MMSYSERR_NOERROR) {
        StopSoundDevice(session);
        CloseSoundDevice(session);
        session.device = nullptr;
        return false;
    }
    return true;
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
