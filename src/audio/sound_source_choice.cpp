// The remembered sound source matched against the listed wave-in devices.
#include "audio/sound_source_choice.h"

SoundSourceChoice ChooseSoundSource(const std::vector<std::string>& names, const std::string& remembered) {
    if (remembered.empty()) {
        return SoundSourceChoice{-1, false};
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == remembered) {
            return SoundSourceChoice{static_cast<int>(i), false};
        }
    }
    return SoundSourceChoice{-1, true};
}
