// Which wave-in device a recording opens, from the remembered device name and the names the
// system lists now. Devices are remembered by name: their numbers shift when one is added or
// removed. Pure.
#pragma once

#include <string>
#include <vector>

struct SoundSourceChoice {
    // Position in the list, or -1 for the system's default device.
    int device;
    // The remembered device is not listed: the default device stands in for it.
    bool missing;
};

// An empty name is the default device; otherwise the first device of exactly that name.
SoundSourceChoice ChooseSoundSource(const std::vector<std::string>& names, const std::string& remembered);
