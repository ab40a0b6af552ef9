// The sound thread: creates the MP3 stream, encodes each delivered second of sound into it,
// and finishes the track when the recording stops. Started by StartSoundCapture on the
// recording's SoundSession, which it holds until it ends; StartSoundCapture waits until the
// thread is ready before it opens the device.
#pragma once

#include <windows.h>

#include "audio/sound_session.h"
#include "framework/afx_thread.h"

#include <cstdint>
#include <memory>

// The running sound thread of the current recording; empty when sound is off.
extern std::unique_ptr<CWinThread> audioThreadObject;

// What the last recording's sound thread saw of its device: a copy of its session's report,
// taken when FinishSoundCapture returns (overran is 1 when the thread had not finished by then).
extern SoundCaptureReport soundCaptureReport;

// parameter: a new std::shared_ptr<SoundSession>, which the thread takes over.
UINT __cdecl AudioThread(LPVOID parameter);

// Encodes byteCount bytes of interleaved 16-bit stereo with encoder into mp3Buffer (room for
// kMp3BufferBytes); returns the library's result.
int32_t EncodeSound(lame_global_struct* encoder, uint8_t* mp3Buffer, uint32_t byteCount, const void* samples);

// EncodeSound with the recorder state's encoder and block; the result lands in mp3ByteCount.
// Returns 0.
int EncodeSoundBuffer(uint32_t byteCount, const void* samples);
