// Pause and resume of the running recording, shared by the control window (which pauses and
// resumes), the capture loop (which grabs nothing while paused and paces on the recorded clock)
// and the sound thread (which leaves out what the device took while paused).
#pragma once

#include "recording/pause_ledger.h"

#include <atomic>
#include <cstdint>
#include <vector>

// A new recording begins unpaused, with no pauses behind it.
void ClearRecordingPauses();
// False when the recording was paused already (or not paused, for Resume).
bool PauseRecording();
bool ResumeRecording();
bool RecordingPaused();

// timeGetTime() less the pauses of this recording.
uint32_t RecordedNow();
// The device samples [first, first + count) that belong in the recording.
std::vector<SamplePiece> KeptSoundSamples(uint32_t startTime, int64_t first, int64_t count);

// Returns once the recording is not paused (true), or when stop becomes non-zero (false).
bool WaitWhilePaused(const std::atomic<uint8_t>& stop);
