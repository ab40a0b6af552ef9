// Which two wave-in devices a recording of the microphone and the computer's sound together opens,
// from the names the system lists now and what the user chose: the microphone is the chosen device
// (or the default one), the computer's sound the loopback device chosen, or the first one listed.
// Devices are remembered by name, as for one device. Pure.
#pragma once

#include <string>
#include <vector>

// A device that records what the computer plays rather than a microphone: a sound server's monitor
// of an output ("Monitor of ..."), or a card's own mix of its output ("Stereo Mix", "立体声混音").
bool IsLoopbackName(const std::string& name);

struct SoundPairChoice {
    // Position in the list, or -1 for the system's default device; -1 with microphoneGone: none.
    int microphone;
    // Position in the list, or -1: no computer-sound device is listed.
    int computer;
    // A remembered device that is not listed now; the pair goes on with what is there.
    bool microphoneGone;
    bool computerGone;
};

// `source`: the device chosen in the list (empty: the default device), as for one device.
// `loopback`: the loopback device the user chose last (empty: none). A chosen source that is a
// loopback device is the computer's sound, and the default device the microphone.
SoundPairChoice ChooseSoundPair(const std::vector<std::string>& names, const std::string& source,
                                const std::string& loopback);
