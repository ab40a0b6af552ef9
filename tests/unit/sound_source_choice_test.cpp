// The sound source a recording opens: the remembered device found by its name among the listed
// ones, the default device for no choice, and a stand-in default for a device that has gone.
#include "audio/sound_source_choice.h"

#include <gtest/gtest.h>

namespace {

TEST(ChooseSoundSource, RememberedNameAgainstTheListedDevices) {
    const std::vector<std::string> listed = {"Microphone", "Monitor of Speakers", "Microphone", "Line In"};
    const struct {
        std::vector<std::string> names;
        std::string remembered;
        int device;
        bool missing;
    } cases[] = {
        {listed, "", -1, false},
        {{}, "", -1, false},
        {listed, "Monitor of Speakers", 1, false},
        {listed, "Line In", 3, false},
        // Two devices of one name: the first.
        {listed, "Microphone", 0, false},
        // Names match whole and exactly.
        {listed, "Monitor of", -1, true},
        {listed, "line in", -1, true},
        {listed, "USB Headset", -1, true},
        {{}, "Microphone", -1, true},
        // The device moved: it is found at its new place.
        {{"Line In", "Monitor of Speakers"}, "Monitor of Speakers", 1, false},
    };
    for (const auto& c : cases) {
        SoundSourceChoice choice = ChooseSoundSource(c.names, c.remembered);
        EXPECT_EQ(choice.device, c.device) << c.remembered;
        EXPECT_EQ(choice.missing, c.missing) << c.remembered;
    }
}

} // namespace
