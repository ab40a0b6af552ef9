// The sound thread: creates the MP3 stream, encodes each delivered second of sound into it,
// and finishes the track when the recording stops. Started by SoundCapture::Start on the
// recording's SoundSession, which it holds until it ends; Start waits until the thread is ready
// before it opens the device.
#pragma once

#include <windows.h>

#include "audio/sound_session.h"

#include <cstdint>

// parameter: a new std::shared_ptr<SoundSession>, which the thread takes over.
UINT __cdecl AudioThread(LPVOID parameter);

// Encodes byteCount bytes of interleaved 16-bit stereo with encoder into mp3Buffer (room for
// kMp3BufferBytes); returns the library's result.
int32_t EncodeSound(lame_global_struct* encoder, uint8_t* mp3Buffer, uint32_t byteCount, const void* samples);
