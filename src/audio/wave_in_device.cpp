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
