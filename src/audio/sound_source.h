// The sound source of the recordings: the system's default wave-in device, or one the user chose
// in the system menu, or the microphone and the computer's sound together, remembered by name for
// the next start.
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

// Both together: the microphone (the chosen device or the default one) and the computer's sound
// (the loopback device chosen, or the first listed) mixed into one track. Loaded on first use.
bool SoundPairChosen();
void SetSoundPair(bool on);
// The loopback device chosen last (empty: none); a microphone chosen after it leaves it in place.
std::string SoundLoopbackName();

// A wave-in device to open and its name as listed (the default device's own text for WAVE_MAPPER).
struct SoundDevice {
    UINT id;
    std::string name;
};
// The devices a recording opens now: the one of SoundDeviceForRecording, or for the pair the
// microphone and then the computer's sound. A remembered device of the pair that has gone, or a
// computer's sound that none is listed for, is told once per run and left out: the recording goes
// on with the one that is there (the default device when neither is).
std::vector<SoundDevice> SoundDevicesForRecording();
