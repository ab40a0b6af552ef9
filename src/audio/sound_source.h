// The sound source of the recordings: the system's default wave-in device, or one the user chose
// in the system menu, remembered by name for the next start.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The names of the wave-in devices, in device order.
std::vector<std::string> WaveInDeviceNames();

// The chosen device's name, empty for the default device. Loaded from the user's settings on
// first use.
std::string SoundSourceName();
// Chooses and remembers a source (empty: the default device) for the next recordings.
void SetSoundSource(const std::string& name);

// The device a recording opens now: the chosen one, or WAVE_MAPPER when that is the default or is
// gone. A chosen device that is gone is told to the user once per run, without holding up the
// recording.
UINT SoundDeviceForRecording();
