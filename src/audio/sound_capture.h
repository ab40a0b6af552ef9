// The sound side of a recording: the default wave-in device, 44.1 kHz 16-bit stereo, encoded to
// MP3 by the sound thread into the AVI file's audio stream.
#pragma once

// Starts the sound side on the recording thread: encoder, sound thread, device, buffers. On
// success recorderState.audioFlag is 1 and recorderState.soundStartTime holds the timeGetTime()
// at which the device started, so that the video grid can start at the same instant. Returns
// false when the recording must go on without sound (the user has been told why), or, with
// *endRecording set, when the device cannot be used and the recording must end before it began
// (the user has been told; nothing of the sound side is left running).
bool StartSoundCapture(bool* endRecording = nullptr);

// Ends the sound side after the capture loop: asks the sound thread to stop (audioFlag 0), waits
// until it has written everything recorded up to now, flushed the encoder and released the audio
// stream. Always returns within a few seconds, also when the device stopped delivering.
void FinishSoundCapture();
