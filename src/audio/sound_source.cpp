// The chosen sound source: kept by name for the user, matched against the wave-in devices at each
// recording, with one notice per run when the chosen device has gone; for the microphone and the
// computer's sound together, the two devices of the pair.
#include "audio/sound_source.h"

#include "res/encoded_texts.h"
#include "framework/wide_text.h"
#include "framework/settings_store.h"
#include "audio/sound_notice.h"
#include "audio/sound_pair_choice.h"
#include "audio/sound_source_choice.h"
#include "framework/afx_message_box.h"
#include "framework/afx_thread.h"
#include "framework/win_lock.h"

#include <mmsystem.h>

#include <atomic>
#include <memory>

namespace {

// The user-interface thread writes the choice; the recording thread reads it at each start.
WinLock sourceLock;
bool sourceLoaded = false;
std::string sourceName;
bool pairChosen = false;
std::string loopbackName;

std::atomic<bool> missingTold{false};
// What was told of the pair's devices in this run, one flag per notice.
std::atomic<bool> pairGoneTold{false};
std::atomic<bool> noComputerTold{false};

// Under sourceLock.
void LoadChoice() {
    if (!sourceLoaded) {
        sourceName = ReadUserString(user_setting::kSoundSource, "");
        pairChosen = ReadUserNumber(user_setting::kSoundPair, 0) != 0;
        loopbackName = ReadUserString(user_setting::kSoundLoopback, "");
        sourceLoaded = true;
    }
}

void ForgetNotices() {
    missingTold.store(false);
    pairGoneTold.store(false);
    noComputerTold.store(false);
}

SoundDevice ListedDevice(const std::vector<std::string>& names, int index) {
    if (index < 0) {
        // Named in the system's code page, as the listed devices are.
        return SoundDevice{WAVE_MAPPER, CodePageFromWide(StoredText(encoded_text::kSoundSourceDefault), CP_ACP)};
    }
    return SoundDevice{static_cast<UINT>(index), names[static_cast<size_t>(index)]};
}

UINT __cdecl ShowMissingNotice(LPVOID parameter) {
    std::unique_ptr<std::wstring> text(static_cast<std::wstring*>(parameter));
    AfxMessageBox(text->c_str(), MB_OK | MB_ICONWARNING, 0);
    return 0;
}

void TellMissing(const std::string& name) {
    if (missingTold.exchange(true)) {
        return;
    }
    // The device's name is in the system's code page, the notice's words in 936: each is made wide
    // on its own and the name put in the place of the "%s".
    std::wstring notice = StoredText(encoded_text::kSoundSourceMissing);
    size_t at = notice.find(L"%s");
    if (at != std::wstring::npos) {
        notice.replace(at, 2, WideFromSystem(name));
    }
    // On a thread of its own: the recording goes on with the default device meanwhile.
    auto text = std::make_unique<std::wstring>(notice);
    if (AfxBeginThread(ShowMissingNotice, text.get()) != nullptr) {
        text.release();
    }
}

} // namespace

std::vector<std::string> WaveInDeviceNames() {
    std::vector<std::string> names;
    UINT count = waveInGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        WAVEINCAPSA caps{};
        if (waveInGetDevCapsA(i, &caps, sizeof(caps)) != MMSYSERR_NOERROR) {
            caps.szPname[0] = '\0';
        }
        caps.szPname[sizeof(caps.szPname) - 1] = '\0';
        names.push_back(caps.szPname);
    }
    return names;
}

std::string SoundSourceName() {
    WinLockGuard guard(sourceLock);
    LoadChoice();
    return sourceName;
}

void SetSoundSource(const std::string& name) {
    bool loopback = IsLoopbackName(name);
    {
        WinLockGuard guard(sourceLock);
        LoadChoice();
        sourceName = name;
        if (loopback) {
            loopbackName = name;
        }
    }
    WriteUserString(user_setting::kSoundSource, name);
    if (loopback) {
        WriteUserString(user_setting::kSoundLoopback, name);
    }
    // A new choice that goes missing later is worth telling again.
    ForgetNotices();
}

bool SoundPairChosen() {
    WinLockGuard guard(sourceLock);
    LoadChoice();
    return pairChosen;
}

void SetSoundPair(bool on) {
    {
        WinLockGuard guard(sourceLock);
        LoadChoice();
        pairChosen = on;
    }
    WriteUserNumber(user_setting::kSoundPair, on ? 1 : 0);
    ForgetNotices();
}

std::string SoundLoopbackName() {
    WinLockGuard guard(sourceLock);
    LoadChoice();
    return loopbackName;
}

UINT SoundDeviceForRecording() {
    std::string name = SoundSourceName();
    SoundSourceChoice choice = ChooseSoundSource(WaveInDeviceNames(), name);
    if (choice.missing) {
        TellMissing(name);
    }
    return choice.device < 0 ? WAVE_MAPPER : static_cast<UINT>(choice.device);
}

std::vector<SoundDevice> SoundDevicesForRecording() {
    std::vector<std::string> names = WaveInDeviceNames();
    std::string source = SoundSourceName();
    if (!SoundPairChosen()) {
        SoundSourceChoice choice = ChooseSoundSource(names, source);
        if (choice.missing) {
            TellMissing(source);
        }
        return {ListedDevice(names, choice.device)};
    }
    std::string loopback = SoundLoopbackName();
    SoundPairChoice pair = ChooseSoundPair(names, source, loopback);
    if (pair.microphoneGone && !pairGoneTold.exchange(true)) {
        ShowSoundNoticeAbout(encoded_text::kSoundPairDeviceGone, source);
    }
    if (pair.computerGone && !pairGoneTold.exchange(true)) {
        ShowSoundNoticeAbout(encoded_text::kSoundPairDeviceGone, IsLoopbackName(source) ? source : loopback);
    }
    if (pair.computer < 0 && !pair.computerGone && !noComputerTold.exchange(true)) {
        ShowSoundNotice(encoded_text::kSoundPairNoComputer);
    }
    std::vector<SoundDevice> devices;
    if (!pair.microphoneGone) {
        devices.push_back(ListedDevice(names, pair.microphone));
    }
    if (pair.computer >= 0) {
        devices.push_back(ListedDevice(names, pair.computer));
    }
    if (devices.empty()) {
        devices.push_back(ListedDevice(names, -1));
    }
    return devices;
}
