// The two devices of a recording of the microphone and the computer's sound: loopback devices told
// apart by name, the chosen microphone or the default one, the chosen loopback device or the first
// listed, and a remembered device that has gone.
#include "audio/sound_pair_choice.h"

#include <gtest/gtest.h>

namespace {

TEST(IsLoopbackName, MonitorsAndStereoMixesAgainstMicrophones) {
    const struct {
        const char* name;
        bool loopback;
    } cases[] = {
        {"Monitor of Null Output", true},
        {"Monitor of Built-in Audio Analog Stereo", true},
        {"Stereo Mix (Realtek High Definition Audio)", true},
        {"STEREO MIX", true},
        {"What U Hear (Sound Blaster)", true},
        {"\xc1\xa2\xcc\xe5\xc9\xf9\xbb\xec\xd2\xf4 (Realtek High Definition Audio)", true},
        {"\xe7\xab\x8b\xe4\xbd\x93\xe5\xa3\xb0\xe6\xb7\xb7\xe9\x9f\xb3 (Realtek)", true},
        {"Microphone (Realtek High Definition Audio)", false},
        {"Line In", false},
        {"Built-in Audio Analog Stereo", false},
        {"Monitors Headset", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsLoopbackName(c.name), c.loopback) << c.name;
    }
}

TEST(ChooseSoundPair, MicrophoneAndComputerSoundFromTheChoices) {
    const std::vector<std::string> listed = {"Microphone", "Monitor of Speakers", "Line In", "Monitor of HDMI"};
    const struct {
        std::vector<std::string> names;
        std::string source;
        std::string loopback;
        int microphone;
        int computer;
        bool microphoneGone;
        bool computerGone;
    } cases[] = {
        // Nothing chosen: the default device and the first monitor.
        {listed, "", "", -1, 1, false, false},
        // A microphone chosen; a loopback device chosen before it stays the computer's sound.
        {listed, "Line In", "", 2, 1, false, false},
        {listed, "Line In", "Monitor of HDMI", 2, 3, false, false},
        // A loopback device chosen is the computer's sound, with the default microphone.
        {listed, "Monitor of HDMI", "", -1, 3, false, false},
        {listed, "Monitor of HDMI", "Monitor of Speakers", -1, 3, false, false},
        // No loopback device at all: the microphone alone.
        {{"Microphone", "Line In"}, "", "", -1, -1, false, false},
        // The chosen microphone has gone: the computer's sound alone.
        {listed, "USB Headset", "", -1, 1, true, false},
        // The chosen loopback device has gone: the first one listed stands in, or none.
        {listed, "", "Monitor of Unplugged", -1, 1, false, true},
        {{"Microphone"}, "Monitor of Unplugged", "", -1, -1, false, true},
        // The microphone is never the computer's sound as well.
        {{"Monitor of Speakers", "Monitor of HDMI"}, "", "", -1, 0, false, false},
        {{"Stereo Mix", "Microphone"}, "Microphone", "", 1, 0, false, false},
    };
    for (const auto& c : cases) {
        SoundPairChoice choice = ChooseSoundPair(c.names, c.source, c.loopback);
        EXPECT_EQ(choice.microphone, c.microphone) << c.source << " / " << c.loopback;
        EXPECT_EQ(choice.computer, c.computer) << c.source << " / " << c.loopback;
        EXPECT_EQ(choice.microphoneGone, c.microphoneGone) << c.source << " / " << c.loopback;
        EXPECT_EQ(choice.computerGone, c.computerGone) << c.source << " / " << c.loopback;
    }
}

} // namespace
