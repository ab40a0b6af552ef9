// The microphone and the computer-sound device of a recording of both (see sound_pair_choice.h).
#include "audio/sound_pair_choice.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(const std::string& text) {
    std::string lower = text;
    // The unsigned char parameter matters: names hold bytes above 127, and std::tolower is
    // undefined for negative values other than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The match is exact, case included, and the first of several equal names wins.
int Find(const std::vector<std::string>& names, const std::string& name) {
    auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? -1 : static_cast<int>(at - names.begin());
}

} // namespace

bool IsLoopbackName(const std::string& name) {
    std::string lower = Lower(name);
    // "Stereo Mix" in Chinese, as the system code page (936) and as UTF-8 give it.
    static const char* const kMarks[] = {"monitor of ",
                                         "stereo mix",
                                         "what u hear",
                                         "wave out mix",
                                         "loopback",
                                         "\xc1\xa2\xcc\xe5\xc9\xf9\xbb\xec\xd2\xf4",
                                         "\xe7\xab\x8b\xe4\xbd\x93\xe5\xa3\xb0\xe6\xb7\xb7\xe9\x9f\xb3"};
    for (const char* mark : kMarks) {
        // A mark counts anywhere in the name, not just at its start.
        if (lower.find(mark) != std::string::npos) {
            return true;
        }
    }
    return false;
}

SoundPairChoice ChooseSoundPair(const std::vector<std::string>& names, const std::string& source,
                                const std::string& loopback) {
    SoundPairChoice choice{-1, -1, false, false};
    std::string wantedLoopback = loopback;
    // A loopback source replaces the remembered loopback device and leaves the microphone at -1
    // with microphoneGone false, which means the default device.
    if (!source.empty() && IsLoopbackName(source)) {
        wantedLoopback = source;
    } else if (!source.empty()) {
        choice.microphone = Find(names, source);
        choice.microphoneGone = choice.microphone < 0;
    }
    if (!wantedLoopback.empty()) {
        choice.computer = Find(names, wantedLoopback);
        choice.computerGone = choice.computer < 0;
    }
    // This also runs when the wanted device is not listed, and computerGone stays true then, so
    // the caller can tell a substitute from the user's choice. With "Mic" and "Stereo Mix" listed,
    // source "Mic" and an unlisted loopback name, the result is microphone 0, computer 1 and
    // computerGone true.
    if (choice.computer < 0) {
        // The first loopback device listed, other than the microphone itself.
        for (size_t i = 0; i < names.size(); ++i) {
            if (IsLoopbackName(names[i]) && static_cast<int>(i) != choice.microphone) {
                choice.computer = static_cast<int>(i);
                break;
            }
        }
    }
    return choice;
}
